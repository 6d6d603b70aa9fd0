// A test camera speaking the server side of the maker's camera protocol on
// loopback: it greets every connection, hands out a session key, checks the
// login, answers commands with scripted replies, pushes keep-alives and
// status messages, streams H.264 frames on the data connection, records every
// request, and misbehaves on cue. Written from the protocol, independently of
// the client's framing code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace korcam {

// Little-endian byte helpers for building and reading messages.
void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v);
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
// Whole reads and writes on a stream socket; false once the peer is gone.
// SendAll holds m so that messages of several threads do not interleave.
bool RecvAll(int fd, uint8_t* buf, size_t len);
bool SendAll(int fd, std::mutex& m, const uint8_t* data, size_t len);
// A message of length bytes (zeroed) with a header of the given sync.
std::vector<uint8_t> Message(uint32_t sync, uint32_t id, uint32_t length, uint32_t client_id);

constexpr uint32_t kRequestSync = 0x56724F6B;  // "kOrV"
constexpr uint32_t kReplySync = 0x76526F4B;    // "KoRv"
constexpr uint32_t kFrameSync = 0x526F5365;    // "eSoR"
constexpr uint32_t kOk = 0xF0000000;

// One request as the camera received it.
struct Request {
    int connection = 0;          // connection number, 1 for the first accepted
    int32_t type = -1;           // login connection type of that connection; -1 before login
    uint32_t id = 0;
    uint32_t client_id = 0;
    std::vector<uint8_t> bytes;  // the whole request, header first
    // CMD_LOGIN: the deciphered fields; the encrypted command: the inner
    // message after removing its layers.
    std::string user;
    std::string password;
    std::vector<uint8_t> inner;
};

// How the camera answers one command id.
struct Reply {
    bool raw = false;                 // send bytes exactly, else the default reply with result
    std::vector<uint8_t> bytes;
    uint32_t result = kOk;
    size_t stall_after = SIZE_MAX;    // send this many bytes, then wait stall_ms before the rest
    int stall_ms = 0;                 // -1: until ClearReply
    bool silent = false;              // send nothing
    bool close = false;               // close the connection instead of answering
};

struct Config {
    // IPv4 address to listen on (the veth's 10.77.0.1, or 0.0.0.0 for all).
    std::string address = "127.0.0.1";
    uint32_t kind = 3102;             // server kind in INIT_IDENTIFY
    uint32_t version = 0x15000;
    std::string user = "admin";
    std::string password = "secret";
    uint32_t client_id = 0x4D2;       // assigned at the command connection's login
    uint32_t login_result = kOk;      // forced result when not kOk (even for a right password)
    // A camera whose account is not set up yet: only the factory account
    // logs in, every other gets 0xF0000024 until an accepted account update
    // (encrypted command 2564) sets user and password.
    bool account_initialised = true;
    std::string factory_user;
    std::string factory_password;
    bool fixed_session_key = false;   // all connections get session_key below
    uint8_t session_key[16] = {};

    // Greeting faults.
    bool greet = true;                     // false: accept and stay silent
    uint32_t identify_sync = kReplySync;
    std::vector<uint8_t> after_identify;   // raw bytes sent right after INIT_IDENTIFY
    bool close_after_identify = false;
    uint32_t version_reply_sync = kReplySync;
    uint32_t login_reply_sync = kReplySync;
    int login_delay_ms = 0;                // before answering a login
    bool accept_connections = true;        // false: listen with backlog 0 and never accept

    // Records handed out.
    std::vector<uint8_t> capabilities;     // 2648 bytes; default: resolution word 1, flags 0x14
    std::vector<uint8_t> permission;       // 192
    std::vector<uint8_t> dome;             // 64; default: no dome
    uint32_t stream_count = 2;             // CMD_GET_STREAM_CODEC_INFO
    // CMD_GET_CAMERA_RESO2 by stream index; past the list: codec 3, width x height below.
    struct Resolution {
        uint8_t codec = 3;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t frame_rate = 25;
    };
    std::vector<Resolution> resolutions;
    std::vector<uint32_t> entry_counts = {2, 1};  // CMD_GET_CODEC_DETAIL3 per stream index

    // Pushes and frames.
    int keepalive_ms = 0;                  // periodic STA_KEEP_ALIVE on status connections; 0 none
    std::string h264_path;                 // Annex B file streamed as frames; empty: none
    int frame_interval_ms = 40;
    uint32_t frame_data_type = 25;         // "X264"
    bool frame_extension = true;           // size index 255 with width, height, checksum
    bool frame_checksum = true;
    uint32_t width = 320;
    uint32_t height = 240;
};

// Ends a loopback server: stops its accept thread, wakes the connection
// threads by shutting their sockets down, joins them and closes every socket.
template <typename Conn>
void StopLoopbackServer(std::atomic<bool>& stop, std::condition_variable& changed, std::thread& accept,
                        std::mutex& mutex, std::vector<std::shared_ptr<Conn>>& conns,
                        std::vector<std::thread>& threads, int& listen_fd) {
    if (!accept.joinable()) return;
    stop = true;
    changed.notify_all();
    accept.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& c : conns) shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& t : threads) t.join();
    threads.clear();
    for (auto& c : conns) close(c->fd);
    conns.clear();
    close(listen_fd);
    listen_fd = -1;
}

class Camera {
public:
    explicit Camera(Config config);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Listens on the configured address (port 0: the system picks); false on
    // failure or a bad address.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t port() const { return m_port; }

    // Scripted replies, by command id (the inner id for encrypted commands
    // is not scripted: the envelope reply is).
    void SetReply(uint32_t id, const Reply& reply);
    void ClearReply(uint32_t id);
    void SetLoginResult(uint32_t result);
    // The account logins are checked against (set by an account update too).
    std::pair<std::string, std::string> Account() const;

    // Pushes a status message (header with the reply sync, then payload) to
    // every status connection; raw sends the bytes unchanged.
    void PushStatus(uint32_t id, const std::vector<uint8_t>& payload);
    void PushStatusRaw(const std::vector<uint8_t>& bytes);
    // Bytes sent as they are on every data connection whose opening block
    // has gone out.
    void PushDataRaw(const std::vector<uint8_t>& bytes);
    // Waits until count data connections have sent their opening block.
    bool WaitForDataReady(int count, int timeout_ms) const;
    // Closes every connection of one login type (-1: all).
    void CloseConnections(int32_t type);

    std::vector<Request> Requests() const;
    size_t Count(uint32_t id) const;
    void ClearRequests();
    // Waits until pred holds for the recorded requests; false on time-out.
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms) const;
    bool WaitForCount(uint32_t id, size_t count, int timeout_ms) const;
    // Waits until count replies to id have gone out whole.
    bool WaitForReplied(uint32_t id, size_t count, int timeout_ms) const;
    // Open connections by login type (-1: not logged in yet).
    int OpenConnections(int32_t type) const;
    bool WaitForOpen(int32_t type, int count, int timeout_ms) const;
    // Waits until every connection accepted so far has ended.
    bool WaitForAllClosed(int timeout_ms) const;
    // Frames sent on data connections so far.
    uint64_t FramesSent() const { return m_frames_sent.load(); }
    bool VideoOn() const { return m_video_on.load(); }

    // The H.264 access units streamed (empty until loaded).
    const std::vector<std::vector<uint8_t>>& AccessUnits() const { return m_units; }

private:
    struct Conn;
    void AcceptLoop();
    void Serve(std::shared_ptr<Conn> conn);
    bool Handshake(Conn& conn);
    void CommandLoop(Conn& conn);
    void StatusLoop(Conn& conn);
    void DataLoop(Conn& conn);
    bool Answer(Conn& conn, const Request& req);
    std::vector<uint8_t> DefaultReply(Conn& conn, Request& req, uint32_t result);
    void Record(const Request& req);
    bool SendAll(Conn& conn, const uint8_t* data, size_t len);

    Config m_config;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cleared{false};  // ends a stall of stall_ms -1
    std::thread m_accept;
    std::vector<std::vector<uint8_t>> m_units;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Request> m_requests;
    std::map<uint32_t, Reply> m_replies;
    std::map<uint32_t, size_t> m_replied;  // replies sent whole, by command id
    std::vector<std::shared_ptr<Conn>> m_conns;
    std::vector<std::thread> m_threads;
    int m_next_conn = 0;
    std::atomic<uint64_t> m_frames_sent{0};
    std::atomic<bool> m_video_on{false};
    std::atomic<bool> m_start_video{false};
};

// Makes an H.264 Annex B file with the ffmpeg program (test pattern,
// key frame every gop frames; noise > 0 adds that much picture noise, for
// frames as large as a camera's); false when ffmpeg failed.
bool MakeH264(const std::string& path, int width, int height, int frames, int gop = 10, int noise = 0);
// Splits an Annex B stream into access units (parameter sets travel with the
// following picture).
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);
bool IsKeyUnit(const std::vector<uint8_t>& unit);
// Sum the protocol's checksum covers (first and last 128 bytes of a payload
// longer than 256, else all of it).
uint32_t Checksum(const uint8_t* payload, size_t length);
// Every field of one stream frame.
struct FrameFields {
    uint32_t data_type = 25;
    uint32_t serial = 0;
    bool key = false;
    std::vector<uint8_t> payload;
    bool extended = true;          // size index 255 and the 32-byte extension
    uint32_t width = 320;          // extension only
    uint32_t height = 240;
    bool checksum = true;          // extension checksum word; false: 0
    uint32_t checksum_value = 0;   // used when not 0 instead of the right sum
    uint8_t size_index = 0;        // without the extension
    uint8_t audio_format = 0;
    uint8_t kind = 0xFF;           // frame kind byte; 0xFF: 0 for key, else 1
    int64_t time_ms = -1;          // frame time; -1: now
    uint32_t frame_id = 0xD000;
};
std::vector<uint8_t> Frame(const FrameFields& fields);

// Fills the listen queue of a camera that does not accept, so that a
// further connect hangs; returns the sockets to close.
std::vector<int> SaturateBacklog(uint16_t port);

// A whole stream frame: 36-byte header, the extension when extended, payload.
std::vector<uint8_t> Frame(uint32_t data_type, uint32_t serial, bool key, const std::vector<uint8_t>& payload,
                           bool extended, uint32_t width, uint32_t height, bool checksum,
                           uint8_t size_index = 0);

}  // namespace korcam
