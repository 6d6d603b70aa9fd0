/*
 * Runs a loopback TCP server for tests: one thread accepts connections, and each connection gets a
 * thread of its own that performs the handshake and then loops by the type the client registered.
 * A type 0 connection has its requests recorded and answered one by one, while a type 3 connection
 * only drains its outbox. The two meet when a file request on the former queues frames for every
 * open type 3 connection. m_mutex guards the records, the connection list and the outboxes, and
 * m_changed is signalled when they grow, which is what the waiting methods rely on.
 */
#include "korcms.h"

#include "CBlowFish.h"
#include "korcam.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace korcms {

using korcam::Get32;
using korcam::Message;
using korcam::Put32;
using korcam::RecvAll;
using korcam::SendAll;

// Shared by m_conns and the connection's own thread. The type is -1 until a registration is
// accepted and -2 once serving has ended, so Queue passes over both. The outbox is guarded by the
// server's m_mutex, not by send_mutex.
struct Server::Conn {
    int fd = -1;
    int number = 0;
    std::atomic<int32_t> type{-1};
    uint8_t key[16] = {};
    std::mutex send_mutex;
    std::deque<std::vector<uint8_t>> outbox;  // status connections
};

namespace {

// Stops at the first NUL or after max bytes, so a name that fills its field without a terminator
// is still read within bounds.
std::string Text(const uint8_t* p, size_t max) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max)); }

}  // namespace

Server::Server(Config config) : m_config(std::move(config)) {}

Server::~Server() { Stop(); }

bool Server::Start() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listen, 16) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    // The address was bound with port 0, so the port the system picked has to be read back before
    // port() can report it.
    socklen_t len = sizeof(addr);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_accept = std::thread(&Server::AcceptLoop, this);
    return true;
}

void Server::Stop() {
    korcam::StopLoopbackServer(m_stop, m_changed, m_accept, m_mutex, m_conns, m_threads, m_listen);
}

void Server::AcceptLoop() {
    while (!m_stop) {
        pollfd pfd{m_listen, POLLIN, 0};
        // The 50 ms limit bounds how long a set m_stop can go unnoticed when nobody connects.
        if (poll(&pfd, 1, 50) <= 0) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        std::lock_guard<std::mutex> lock(m_mutex);
        conn->number = ++m_next;
        m_conns.push_back(conn);
        m_threads.emplace_back(&Server::Serve, this, conn);
    }
}

void Server::Record(const Request& req) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(req);
    m_changed.notify_all();
}

void Server::Serve(std::shared_ptr<Conn> conn) {
    if (Handshake(*conn)) {
        if (conn->type == 0) CommandLoop(*conn);
        if (conn->type == 3) StatusLoop(*conn);
    }
    // The client sees the end of the connection here, but the descriptor is not closed, so its
    // number cannot pass to a new connection yet.
    shutdown(conn->fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(m_mutex);
    conn->type = -2;
    m_changed.notify_all();
}

// Order matters: announce the server, take the client's 16-byte greeting, hand out the key, then
// read the registration enciphered with it. Returns false when the connection must not be served,
// including a registration refused by configuration.
bool Server::Handshake(Conn& conn) {
    std::vector<uint8_t> identify = Message(kReplySync, m_config.kind, 16, m_config.version);
    if (!SendAll(conn.fd, conn.send_mutex, identify.data(), identify.size())) return false;
    uint8_t head[16];
    if (!RecvAll(conn.fd, head, 16) || Get32(head) != kRequestSync || Get32(head + 8) != 3) return false;
    std::random_device rd;
    for (auto& b : conn.key) b = uint8_t(rd());
    std::vector<uint8_t> version = Message(kReplySync, 3, 36, 0);
    std::memcpy(&version[16], conn.key, 16);
    Put32(version, 32, m_config.version);
    if (!SendAll(conn.fd, conn.send_mutex, version.data(), version.size())) return false;

    uint8_t reg[36];
    if (!RecvAll(conn.fd, reg, sizeof(reg))) return false;
    Registration r{};
    r.connection = conn.number;
    r.client_id = Get32(reg + 12);
    std::memcpy(r.block, reg + 16, 8);
    // The key is this connection's own, drawn above, so a block enciphered for another connection
    // does not decipher to the right bytes.
    CBlowFish bf;
    bf.Initialize(conn.key, 16);
    bf.Decode(r.block, r.block, 8);
    r.type = Get32(reg + 24);
    r.a = Get32(reg + 28);
    r.b = Get32(reg + 32);
    {
        // Recorded before the header is checked, so a test can also see a registration that is
        // then dropped or refused.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_registrations.push_back(r);
        m_changed.notify_all();
    }
    if (Get32(reg) != kRequestSync || Get32(reg + 4) != 36 || Get32(reg + 8) != 1792) return false;
    // With client_id 0x77 (119), type 0 gets 119. Type 3 gets back the id it sent, or 1119 when
    // register_status_assigns is set.
    uint32_t id = r.type == 0 || m_config.register_status_assigns ? m_config.client_id + (r.type == 3 ? 1000 : 0)
                                                                  : r.client_id;
    std::vector<uint8_t> reply = Message(m_config.register_reply_sync, m_config.register_reply_id, 20, id);
    Put32(reply, 16, m_config.register_result);
    if (m_config.register_result == kOk) {
        // Typed before the reply goes out: once the client has its reply it
        // may start a transfer, whose frames are queued by type.
        std::lock_guard<std::mutex> lock(m_mutex);
        conn.type = int32_t(r.type);
        m_changed.notify_all();
    }
    // A refusal is sent too, so the client learns the result code before the connection ends.
    if (!SendAll(conn.fd, conn.send_mutex, reply.data(), reply.size())) return false;
    return m_config.register_result == kOk;
}

// A fixed part of 108 bytes is followed by 276 per file, so two files make 660 bytes.
std::vector<uint8_t> Server::PackageInfo() const {
    uint32_t count = uint32_t(m_config.files.size());
    std::vector<uint8_t> r = Message(kReplySync, 1794, 108 + 276 * count, 0);
    Put32(r, 16, kOk);
    std::memcpy(&r[20], m_config.package.data(), std::min<size_t>(64, m_config.package.size()));
    Put32(r, 84, m_config.value84);
    Put32(r, 88, m_config.value88);
    Put32(r, 92, m_config.value92);
    // Low word first: 0x0102030405060708 puts 0x05060708 at 96 and 0x01020304 at 100.
    Put32(r, 96, uint32_t(uint64_t(m_config.value96)));
    Put32(r, 100, uint32_t(uint64_t(m_config.value96) >> 32));
    Put32(r, 104, m_config.file_count >= 0 ? uint32_t(m_config.file_count) : count);
    for (uint32_t i = 0; i < count; ++i) {
        const File& f = m_config.files[i];
        std::memcpy(&r[108 + 276 * i], f.name.data(), std::min<size_t>(260, f.name.size()));
        Put32(r, 108 + 276 * i + 260, uint32_t(f.declared_size >= 0 ? f.declared_size : int64_t(f.data.size())));
    }
    // Only the length word changes, as with file_count above; the bytes sent stay the same, which
    // lets a test announce a false size.
    if (m_config.package_info_length >= 0) Put32(r, 4, uint32_t(m_config.package_info_length));
    return r;
}

// Splits the data into chunks: 10000 bytes at 4000 give frames of 4000, 4000 and 2000. An empty
// file still gives one frame, without data, so that the last-frame mark is sent.
std::vector<std::vector<uint8_t>> Server::FileFrames(const File& file, const std::vector<uint32_t>& serials) const {
    std::vector<std::vector<uint8_t>> frames;
    size_t chunk = m_config.chunk ? m_config.chunk : 1;
    size_t count = file.data.empty() ? 1 : (file.data.size() + chunk - 1) / chunk;
    for (size_t i = 0; i < count; ++i) {
        size_t begin = i * chunk;
        size_t n = std::min(chunk, file.data.size() - std::min(begin, file.data.size()));
        std::vector<uint8_t> f = Message(kReplySync, m_config.fs_status_id, uint32_t(29 + n), 0);
        // A short list covers only the first frames: serials {5, 5} over three frames give 5, 5,
        // 2.
        uint32_t serial = i < serials.size() ? serials[i] : uint32_t(i);
        Put32(f, 16, serial);
        Put32(f, 20, 0x5000 + uint32_t(i));
        bool last = i + 1 == count;
        Put32(f, 24, last ? 1 : 0);
        // With ack_every 3 and five frames, the third and the fifth ask for an ack. ack_every is a
        // divisor and must not be 0.
        f[28] = (last || (i + 1) % m_config.ack_every == 0) ? 1 : 0;
        if (n) std::memcpy(&f[29], file.data.data() + begin, n);
        frames.push_back(std::move(f));
    }
    return frames;
}

// Each status connection registered at this moment gets its own copy; one that registers later
// gets nothing. Takes m_mutex, so the caller must not hold it. One call's frames stay together in
// the outbox.
void Server::Queue(const std::vector<std::vector<uint8_t>>& frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& c : m_conns) {
        if (c->type != 3) continue;
        for (auto& f : frames) c->outbox.push_back(f);
    }
    m_changed.notify_all();
}

void Server::PushStatusRaw(const std::vector<uint8_t>& bytes) { Queue({bytes}); }

std::vector<uint8_t> Server::Answer(Conn&, const Request& req) {
    const std::vector<uint8_t>& b = req.bytes;
    auto standard = [&](uint32_t result) {
        std::vector<uint8_t> r = Message(kReplySync, req.id, 20, req.client_id);
        Put32(r, 16, result);
        return r;
    };
    switch (req.id) {
    case 1794:
        return PackageInfo();
    case 1798: {
        std::vector<uint8_t> r = Message(kReplySync, 1798, 304, req.client_id);
        Put32(r, 16, kOk);
        std::memcpy(&r[20], m_config.firmware.name.data(), std::min<size_t>(260, m_config.firmware.name.size()));
        Put32(r, 280, uint32_t(m_config.firmware.data.size()));
        return r;
    }
    case 1795:
    case 1799: {
        std::string name = req.id == 1795 ? Text(&b[84], 260) : Text(&b[16], 260);
        const File* file = nullptr;
        if (req.id == 1799) {
            file = &m_config.firmware;
        } else {
            // If two files share a name, the later one is sent.
            for (auto& f : m_config.files) {
                if (f.name == name) file = &f;
            }
        }
        if (file == nullptr) return standard(0xF0000016);
        std::vector<uint32_t> serials;
        {
            // The configured serials serve one transfer only; later ones count from 0, so a
            // repeated download runs normally. The lock ends with this block because Queue takes
            // the same mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_first_file_sent) serials = m_config.serials;
            m_first_file_sent = true;
        }
        std::vector<uint8_t> reply = standard(kOk);
        // Queued before CommandLoop sends the reply, so the first frames may reach the client
        // ahead of it.
        Queue(FileFrames(*file, serials));
        return reply;
    }
    case 1796:
    case 1801:
        return standard(m_config.ack_result);
    default:
        return standard(kOk);
    }
}

void Server::CommandLoop(Conn& conn) {
    while (!m_stop) {
        Request req;
        req.connection = conn.number;
        req.bytes.resize(16);
        if (!RecvAll(conn.fd, req.bytes.data(), 16)) return;
        uint32_t length = Get32(&req.bytes[4]);
        // The length counts the 16-byte header, and is checked before it sizes the buffer; outside
        // 16 bytes to 4 MiB the connection ends.
        if (length < 16 || length > (4u << 20)) return;
        req.bytes.resize(length);
        if (length > 16 && !RecvAll(conn.fd, req.bytes.data() + 16, length - 16)) return;
        req.id = Get32(&req.bytes[8]);
        req.client_id = Get32(&req.bytes[12]);
        // Recorded before the answer goes out, so a test whose client has its reply will find the
        // request.
        Record(req);
        std::vector<uint8_t> reply = Answer(conn, req);
        if (!SendAll(conn.fd, conn.send_mutex, reply.data(), reply.size())) return;
    }
}

void Server::StatusLoop(Conn& conn) {
    uint8_t scratch[256];
    while (!m_stop) {
        std::vector<uint8_t> next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The 20 ms limit also sets how often an idle connection is checked for a hang-up
            // below.
            m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stop || !conn.outbox.empty(); });
            if (!conn.outbox.empty()) {
                // Moved out under the lock and sent after it, so a slow client does not hold up
                // the other threads.
                next = std::move(conn.outbox.front());
                conn.outbox.pop_front();
            }
        }
        if (!next.empty() && !SendAll(conn.fd, conn.send_mutex, next.data(), next.size())) return;
        pollfd pfd{conn.fd, POLLIN, 0};
        // Whatever the client sends here is read and dropped; end of stream or an error ends the
        // loop.
        if (poll(&pfd, 1, 0) > 0 && recv(conn.fd, scratch, sizeof(scratch), MSG_DONTWAIT) <= 0) return;
    }
}

std::vector<Registration> Server::Registrations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registrations;
}

std::vector<Request> Server::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Filters the copy Requests() returns, keeping the order of arrival.
std::vector<Request> Server::Of(uint32_t id) const {
    std::vector<Request> out;
    for (auto& r : Requests()) {
        if (r.id == id) out.push_back(r);
    }
    return out;
}

// Returns at once if pred already holds, otherwise tests it at each change until the time is up.
// pred runs with m_mutex held, so it must look only at its argument: calling Requests() or Of()
// from it would deadlock.
bool Server::WaitFor(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(m_requests); });
}

bool Server::WaitForRegistrations(size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return m_registrations.size() >= count; });
}

}  // namespace korcms
