// A test central-management server of the camera protocol on loopback: it
// greets each connection, hands out a session key, takes the registration
// (deciphering its 8-byte block), answers the management commands, pushes
// file data on the status connection when a transfer starts, and records
// everything. Written from the protocol, independently of the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korcms {

constexpr uint32_t kRequestSync = 0x56724F6B;  // "kOrV"
constexpr uint32_t kReplySync = 0x76526F4B;    // "KoRv"
constexpr uint32_t kOk = 0xF0000000;

struct File {
    std::string name;  // as the package info names it
    std::vector<uint8_t> data;
    int64_t declared_size = -1;  // size in the package info; -1: data.size()
};

struct Config {
    uint32_t kind = 3102;
    uint32_t version = 0x15000;
    uint32_t client_id = 0x77;                   // assigned at the command connection's registration
    uint32_t register_result = kOk;
    uint32_t register_reply_sync = kReplySync;
    uint32_t register_reply_id = 1792;
    bool register_status_assigns = false;        // the status registration's reply carries another id

    // Package info (1794).
    std::string package = "update-7";
    uint32_t value84 = 0x84, value88 = 0x88, value92 = 0x92;
    int64_t value96 = 0x0102030405060708LL;
    std::vector<File> files;
    int64_t package_info_length = -1;            // length word override; -1: the real length
    int64_t file_count = -1;                     // file count override
    // Firmware (1798 and 1799).
    File firmware;

    // File data pushed on the status connection.
    uint32_t fs_status_id = 0x0E01;
    size_t chunk = 4000;                         // data bytes per frame
    uint32_t ack_every = 3;                      // every n-th frame and the last ask for an ack
    std::vector<uint32_t> serials;               // serials for the first file sent; empty: 0, 1, 2, ...
    uint32_t ack_result = kOk;
};

struct Registration {
    int connection;
    uint32_t client_id;  // header word of the request
    uint32_t type;
    uint32_t a;
    uint32_t b;
    uint8_t block[8];    // deciphered
};

struct Request {
    int connection;
    uint32_t id;
    uint32_t client_id;
    std::vector<uint8_t> bytes;
};

class Server {
public:
    explicit Server(Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Start();
    void Stop();
    uint16_t port() const { return m_port; }

    std::vector<Registration> Registrations() const;
    std::vector<Request> Requests() const;
    std::vector<Request> Of(uint32_t id) const;
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms) const;
    bool WaitForRegistrations(size_t count, int timeout_ms) const;
    // Pushes a status message as it is on every status connection.
    void PushStatusRaw(const std::vector<uint8_t>& bytes);
    // The file-data frames the server sends for one file.
    std::vector<std::vector<uint8_t>> FileFrames(const File& file, const std::vector<uint32_t>& serials) const;
    // The package info reply as configured.
    std::vector<uint8_t> PackageInfo() const;

private:
    struct Conn;
    void AcceptLoop();
    void Serve(std::shared_ptr<Conn> conn);
    bool Handshake(Conn& conn);
    void CommandLoop(Conn& conn);
    void StatusLoop(Conn& conn);
    std::vector<uint8_t> Answer(Conn& conn, const Request& req);
    void Record(const Request& req);
    void Queue(const std::vector<std::vector<uint8_t>>& frames);

    Config m_config;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Registration> m_registrations;
    std::vector<Request> m_requests;
    std::vector<std::shared_ptr<Conn>> m_conns;
    std::vector<std::thread> m_threads;
    int m_next = 0;
    bool m_first_file_sent = false;
};

}  // namespace korcms
