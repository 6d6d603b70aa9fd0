/*
 * Runs a scripted camera server for tests, with helpers that build its messages and H.264 frames.
 * An accept thread gives each connection a thread of its own, which performs the handshake and
 * then, by login type, answers commands, sends keep-alives or streams frames. Test code steers it
 * by setting replies, pushing bytes and waiting on what was recorded. m_mutex guards the request
 * log, the reply scripts and the connection list, and its condition variable is notified when a
 * request is logged, a reply has gone out or a connection changes state.
 */
#include "korcam.h"

#include "CBlowFish.h"
#include "oxa/run_program.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace korcam {

void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[off + i] = uint8_t(v >> (8 * i));
    }
}

bool RecvAll(int fd, uint8_t* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = recv(fd, buf + got, len - got, 0);
        // Zero means the peer closed in order. A signal during the call is no failure, so EINTR
        // retries with the bytes read so far kept.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

bool SendAll(int fd, std::mutex& m, const uint8_t* data, size_t len) {
    std::lock_guard<std::mutex> lock(m);
    size_t sent = 0;
    while (sent < len) {
        // Without MSG_NOSIGNAL a send to a peer that has gone would raise SIGPIPE and by default
        // end the whole test process.
        ssize_t n = send(fd, data + sent, len - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The buffer never falls below the 16 header bytes, but the length word keeps the value passed in:
// a length of 4 gives 16 bytes whose header says 4.
std::vector<uint8_t> Message(uint32_t sync, uint32_t id, uint32_t length, uint32_t client_id) {
    std::vector<uint8_t> m(length < 16 ? 16 : length, 0);
    Put32(m, 0, sync);
    Put32(m, 4, length);
    Put32(m, 8, id);
    Put32(m, 12, client_id);
    return m;
}

uint32_t Checksum(const uint8_t* payload, size_t length) {
    uint32_t sum = 0;
    if (length > 256) {
        // For 300 bytes this adds bytes 0 to 127 and then 172 to 299, leaving out the 44 in the
        // middle. Above 256 the two ranges cannot overlap.
        for (size_t i = 0; i < 128; ++i) sum += payload[i];
        for (size_t i = length - 128; i < length; ++i) sum += payload[i];
    } else {
        for (size_t i = 0; i < length; ++i) sum += payload[i];
    }
    return sum;
}

std::vector<uint8_t> Frame(const FrameFields& fields) {
    // The payload starts after the 36-byte header, or at 68 when the 32-byte extension follows it.
    // The length word below counts header, extension and payload together.
    size_t head = fields.extended ? 68 : 36;
    std::vector<uint8_t> f(head + fields.payload.size(), 0);
    int64_t ms = fields.time_ms;
    if (ms < 0) {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    }
    Put32(f, 0, kFrameSync);
    Put32(f, 4, uint32_t(f.size()));
    Put32(f, 8, fields.frame_id);
    Put16(f, 12, 0);
    Put16(f, 14, uint16_t(fields.data_type));
    Put32(f, 16, fields.serial);
    // The time is split into whole seconds and the rest: 5250 ms is stored as 5 and 250.
    Put32(f, 20, uint32_t(ms / 1000));
    Put16(f, 24, uint16_t(ms % 1000));
    // 255 in this byte announces the extension, so size_index is used only for frames without one.
    f[32] = fields.extended ? 255 : fields.size_index;
    f[33] = fields.audio_format;
    f[34] = fields.kind != 0xFF ? fields.kind : (fields.key ? 0 : 1);
    if (fields.extended) {
        Put32(f, 36, fields.width);
        Put32(f, 40, fields.height);
        Put32(f, 36 + 24, 0);
        // A non-zero checksum_value goes out as it is, even with checksum off, which lets a test
        // send a wrong sum. Frames without the extension carry no sum at all.
        uint32_t sum = fields.checksum_value ? fields.checksum_value
                                           : (fields.checksum ? Checksum(fields.payload.data(), fields.payload.size()) : 0);
        Put32(f, 36 + 28, sum);
    }
    if (!fields.payload.empty()) {
        std::memcpy(f.data() + head, fields.payload.data(), fields.payload.size());
    }
    return f;
}

std::vector<uint8_t> Frame(uint32_t data_type, uint32_t serial, bool key, const std::vector<uint8_t>& payload,
                           bool extended, uint32_t width, uint32_t height, bool checksum, uint8_t size_index) {
    FrameFields fields;
    fields.data_type = data_type;
    fields.serial = serial;
    fields.key = key;
    fields.payload = payload;
    fields.extended = extended;
    fields.width = width;
    fields.height = height;
    fields.checksum = checksum;
    fields.size_index = size_index;
    return Frame(fields);
}

// Non-blocking connects are started one after another until one is still pending after 300 ms.
// That last socket is returned too, and the caller must keep them all open for as long as the
// queue has to stay full. The cap of 64 ends the loop if no connect hangs.
std::vector<int> SaturateBacklog(uint16_t port) {
    std::vector<int> socks;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 64; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) break;
        connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socks.push_back(s);
        pollfd pfd{s, POLLOUT, 0};
        if (poll(&pfd, 1, 300) == 0) break;  // this one hangs: the queue is full
    }
    return socks;
}

bool MakeH264(const std::string& path, int width, int height, int frames, int gop, int noise) {
    std::vector<std::string> argv = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
        "-i", "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25"};
    if (noise > 0) {
        argv.insert(argv.end(), {"-vf", "noise=alls=" + std::to_string(noise) + ":allf=t+u"});
    }
    // With no B-frames the pictures are stored in display order, so the units can be streamed in
    // file order.
    argv.insert(argv.end(), {"-frames:v", std::to_string(frames), "-c:v", "libx264", "-g", std::to_string(gop),
                             "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", path});
    return oxa::RunProgram(argv, false, 60000).status == 0;
}

namespace {

// Start-code positions (index of the first byte after 00 00 01).
std::vector<size_t> NalStarts(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            // Together with the loop's own step this moves on to the byte after the start code.
            i += 2;
        }
    }
    return starts;
}

}  // namespace

// Collects NAL units until a coded slice arrives (type 1, or 5 for an IDR picture), which closes
// the unit. A stream of SPS, PPS, IDR, P gives two units: the first three together, then P alone.
// The input should hold one slice per picture, since each slice ends a unit, and anything after
// the last slice is dropped.
std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> units;
    std::vector<size_t> starts = NalStarts(stream);
    std::vector<uint8_t> current;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t begin = starts[k] - 3;
        if (begin > 0 && stream[begin - 1] == 0) {
            --begin;  // four-byte start code
        }
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        // A zero just before the next start code is that code's fourth byte. Leaving it out here
        // matches the step back at begin, so it lands in one NAL unit only.
        if (k + 1 < starts.size() && end > 0 && stream[end - 1] == 0) {
            --end;
        }
        current.insert(current.end(), stream.begin() + long(begin), stream.begin() + long(end));
        int type = stream[starts[k]] & 0x1F;
        if (type == 1 || type == 5) {
            units.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is emptied before it collects
            // the next unit.
            current.clear();
        }
    }
    return units;
}

bool IsKeyUnit(const std::vector<uint8_t>& unit) {
    for (size_t pos : NalStarts(unit)) {
        // A start code may be the last thing in the unit, with no type byte behind it.
        if (pos < unit.size() && (unit[pos] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

// State of one accepted connection, shared by its own thread, m_conns and any push in progress.
// type runs from -1 before login to the login type and ends at -2 once Serve is done. The
// descriptor is closed only when the camera stops, after the threads are joined. client_key is
// used by the connection's own thread alone and so needs no lock.
struct Camera::Conn {
    int fd = -1;
    int number = 0;
    std::atomic<int32_t> type{-1};
    std::atomic<bool> data_ready{false};
    uint8_t session_key[16] = {};
    std::vector<uint8_t> client_key;
    std::mutex send_mutex;
};

namespace {

// Deciphers in place. Blowfish works on 8-byte blocks, so callers pass a len that is a multiple of
// 8.
void Decipher(const uint8_t* key, size_t key_len, uint8_t* data, size_t len) {
    CBlowFish bf;
    bf.Initialize(const_cast<uint8_t*>(key), int(key_len));
    bf.Decode(data, data, (unsigned long)len);
}

}  // namespace

Camera::Camera(Config config) : m_config(std::move(config)) {
    if (m_config.capabilities.empty()) {
        m_config.capabilities.assign(2648, 0);
        Put32(m_config.capabilities, 4, m_config.kind);
        // Offsets here are within the record; in the reply to command 8 they lie 16 further on, so
        // this word is at 2600.
        Put32(m_config.capabilities, 2584, 1);
        m_config.capabilities[2592] = 0x14;
    }
    if (m_config.permission.empty()) {
        m_config.permission.assign(192, 0);
        // Byte i holds i, so a copy that is shifted or cut short shows up in a comparison.
        for (size_t i = 0; i < 192; ++i) m_config.permission[i] = uint8_t(i);
    }
    if (m_config.dome.empty()) {
        m_config.dome.assign(64, 0);
    }
    if (!m_config.h264_path.empty()) {
        // The units are loaded before any thread exists and not changed afterwards, so DataLoop
        // reads them without a lock. A file that cannot be opened leaves the list empty and no
        // frames are sent.
        std::ifstream in(m_config.h264_path, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_units = SplitAccessUnits(data);
    }
}

Camera::~Camera() { Stop(); }

bool Camera::Start(uint16_t port) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, m_config.address.c_str(), &addr.sin_addr) != 1) {
        close(m_listen);
        m_listen = -1;
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return false;
    }
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listen, m_config.accept_connections ? 16 : 0) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t len = sizeof(addr);
    // With port 0 the real number is known only after bind. port() and the reply to command 18
    // both report the value read here.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Stop leaves this true, and a restarted accept loop would end at once without the reset.
    m_stop = false;
    m_accept = std::thread(&Camera::AcceptLoop, this);
    return true;
}

// Does nothing when the accept thread is not running, so the destructor may call it again after an
// explicit Stop. Recorded requests and reply counts survive it.
void Camera::Stop() {
    StopLoopbackServer(m_stop, m_changed, m_accept, m_mutex, m_conns, m_threads, m_listen);
}

void Camera::AcceptLoop() {
    while (!m_stop) {
        if (!m_config.accept_connections) {
            // Nothing is accepted, so connects stay in the listen queue, which SaturateBacklog can
            // then fill.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd pfd{m_listen, POLLIN, 0};
        // The short time-out bounds how long Stop waits for this loop to notice m_stop.
        if (poll(&pfd, 1, 50) <= 0) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            conn->number = ++m_next_conn;
            // Listed before its thread starts, so that a stop or a push can find the connection
            // from the beginning.
            m_conns.push_back(conn);
            m_changed.notify_all();
        }
        // Only this thread appends to m_threads, and the shutdown joins it before walking the
        // list, so no lock is needed.
        m_threads.emplace_back(&Camera::Serve, this, conn);
    }
}

bool Camera::SendAll(Conn& conn, const uint8_t* data, size_t len) {
    return korcam::SendAll(conn.fd, conn.send_mutex, data, len);
}

void Camera::Record(const Request& req) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(req);
    m_changed.notify_all();
}

// Body of a connection's thread. A failed handshake or a login type without a loop falls straight
// through to the shutdown, so the client sees its connection end.
void Camera::Serve(std::shared_ptr<Conn> conn) {
    if (m_config.greet && Handshake(*conn)) {
        switch (conn->type.load()) {
        case 0: CommandLoop(*conn); break;
        case 3: StatusLoop(*conn); break;
        case 1: DataLoop(*conn); break;
        default: break;
        }
    } else if (!m_config.greet) {
        // Silent: wait until the client goes away or the camera stops.
        uint8_t b[256];
        while (!m_stop) {
            pollfd pfd{conn->fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) > 0 && recv(conn->fd, b, sizeof(b), 0) <= 0) break;
        }
    }
    // The socket is shut down but not closed. A push may still hold this connection, and a closed
    // descriptor number could already belong to a newer one.
    shutdown(conn->fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(m_mutex);
    conn->type = -2;  // closed
    m_changed.notify_all();
}

// Fixed sequence: send 16 bytes of identification, read a 16-byte version request, send 36 bytes
// with the session key, read an 88-byte login, send a 20-byte result. Returns true only for an
// accepted login, the one case in which Serve starts a loop.
bool Camera::Handshake(Conn& conn) {
    // This message uses the common header differently: the server kind sits in the id word and the
    // version in the client id word.
    std::vector<uint8_t> identify = Message(m_config.identify_sync, m_config.kind, 16, m_config.version);
    if (!SendAll(conn, identify.data(), identify.size())) return false;
    if (!m_config.after_identify.empty()) {
        SendAll(conn, m_config.after_identify.data(), m_config.after_identify.size());
    }
    if (m_config.close_after_identify) return false;

    Request get_version;
    get_version.connection = conn.number;
    get_version.bytes.resize(16);
    if (!RecvAll(conn.fd, get_version.bytes.data(), 16)) return false;
    get_version.id = Get32(&get_version.bytes[8]);
    get_version.client_id = Get32(&get_version.bytes[12]);
    // Recorded before it is checked, so a test can also inspect a request that the camera turns
    // down.
    Record(get_version);
    if (Get32(&get_version.bytes[0]) != kRequestSync || get_version.id != 3) return false;

    if (m_config.fixed_session_key) {
        std::memcpy(conn.session_key, m_config.session_key, 16);
    } else {
        std::random_device rd;
        for (auto& b : conn.session_key) b = uint8_t(rd());
    }
    std::vector<uint8_t> version = Message(m_config.version_reply_sync, 3, 36, 0);
    std::memcpy(&version[16], conn.session_key, 16);
    Put32(version, 32, m_config.version);
    if (!SendAll(conn, version.data(), version.size())) return false;

    Request login;
    login.connection = conn.number;
    login.bytes.resize(88);
    if (!RecvAll(conn.fd, login.bytes.data(), 88)) return false;
    login.id = Get32(&login.bytes[8]);
    login.client_id = Get32(&login.bytes[12]);
    // One byte more than the 32 deciphered. Names that fill the field have no terminator, which is
    // why strnlen stops at 32 below.
    uint8_t user[33] = {}, password[33] = {};
    std::memcpy(user, &login.bytes[16], 32);
    std::memcpy(password, &login.bytes[48], 32);
    Decipher(conn.session_key, 16, user, 32);
    Decipher(conn.session_key, 16, password, 32);
    login.user.assign(reinterpret_cast<char*>(user), strnlen(reinterpret_cast<char*>(user), 32));
    login.password.assign(reinterpret_cast<char*>(password), strnlen(reinterpret_cast<char*>(password), 32));
    login.type = int32_t(Get32(&login.bytes[84]));
    Record(login);
    if (Get32(&login.bytes[0]) != kRequestSync || login.id != 1) return false;

    uint32_t result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A forced result beats every account check. Otherwise a camera not yet set up takes the
        // factory account alone, and one that is set up compares user and password. The lock is
        // needed because an account update on another connection may be rewriting them.
        result = m_config.login_result;
        if (result == kOk && !m_config.account_initialised) {
            bool factory = login.user == m_config.factory_user && login.password == m_config.factory_password;
            result = factory ? kOk : 0xF0000024;
        } else if (result == kOk && (login.user != m_config.user || login.password != m_config.password)) {
            result = 0xF0000001;
        }
    }
    if (m_config.login_delay_ms > 0) {
        // Waits in steps of 10 ms so that a long delay does not hold up Stop.
        for (int waited = 0; waited < m_config.login_delay_ms && !m_stop; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    uint32_t type = uint32_t(login.type);
    // Only the command connection (type 0) is assigned an id. Other types get back the one they
    // sent.
    uint32_t client_id = type == 0 ? m_config.client_id : login.client_id;
    std::vector<uint8_t> reply = Message(m_config.login_reply_sync, 1, 20, client_id);
    Put32(reply, 16, result);
    if (result == kOk) {
        // Typed before the reply goes out: once the client has its reply,
        // pushes and closes by type must find this connection.
        std::lock_guard<std::mutex> lock(m_mutex);
        conn.type = int32_t(type);
        m_changed.notify_all();
    }
    if (!SendAll(conn, reply.data(), reply.size())) return false;
    // A refused client still receives its result before the connection ends, and its type stays -1
    // until then.
    return result == kOk;
}

void Camera::CommandLoop(Conn& conn) {
    while (!m_stop) {
        Request req;
        req.connection = conn.number;
        req.type = 0;
        req.bytes.resize(16);
        if (!RecvAll(conn.fd, req.bytes.data(), 16)) return;
        uint32_t length = Get32(&req.bytes[4]);
        // The length counts the header, so less than 16 would make the subtraction below wrap
        // around. The upper limit of 1 MiB keeps a bad length word from causing a huge allocation.
        if (length < 16 || length > (1u << 20)) return;
        req.bytes.resize(length);
        if (length > 16 && !RecvAll(conn.fd, req.bytes.data() + 16, length - 16)) return;
        req.id = Get32(&req.bytes[8]);
        req.client_id = Get32(&req.bytes[12]);
        if (req.id == 2561 && length >= 36) {
            uint32_t flags = Get32(&req.bytes[16]);
            req.inner.assign(req.bytes.begin() + 36, req.bytes.end());
            // Rounds down to whole cipher blocks: of 165 bytes, 160 are deciphered and the last 5
            // stay as received.
            size_t n = req.inner.size() & ~size_t(7);
            // The session key layer comes off first, then the client key layer; with flags 3 both
            // are removed in this order. Swapping them would yield garbage.
            if (flags & 2) Decipher(conn.session_key, 16, req.inner.data(), n);
            if ((flags & 1) && !conn.client_key.empty()) Decipher(conn.client_key.data(), conn.client_key.size(), req.inner.data(), n);
            // Inner message 2562 brings the client's 128-byte key. It is stored after the
            // deciphering above, so it takes effect from the next encrypted command on.
            if (req.inner.size() >= 32 + 128 && Get32(&req.inner[8]) == 2562) {
                conn.client_key.assign(req.inner.begin() + 32, req.inner.begin() + 160);
            }
        }
        // Logged before the answer goes out, so WaitForCount may return while the reply is still
        // on its way; WaitForReplied covers that case.
        Record(req);
        if (!Answer(conn, req)) return;
    }
}

// Builds the usual answer and also applies what the command changes, such as video on or off and
// the account. Answer therefore calls it even when its bytes will not be sent. Only the replies
// that have a result word make use of result.
std::vector<uint8_t> Camera::DefaultReply(Conn& conn, Request& req, uint32_t result) {
    const std::vector<uint8_t>& b = req.bytes;
    uint32_t cid = req.client_id;
    auto standard = [&](uint32_t id) {
        std::vector<uint8_t> r = Message(kReplySync, id, 20, cid);
        Put32(r, 16, result);
        return r;
    };
    switch (req.id) {
    case 8: {
        std::vector<uint8_t> r = Message(kReplySync, 8, 2664, cid);
        // A configured record shorter than its field leaves the rest zero, and a longer one is
        // cut.
        std::memcpy(&r[16], m_config.capabilities.data(), std::min<size_t>(2648, m_config.capabilities.size()));
        return r;
    }
    case 13: {
        std::vector<uint8_t> r = Message(kReplySync, 13, 208, cid);
        std::memcpy(&r[16], m_config.permission.data(), std::min<size_t>(192, m_config.permission.size()));
        return r;
    }
    case 18: {
        std::vector<uint8_t> r = Message(kReplySync, 18, 24, cid);
        Put32(r, 16, m_port);
        Put32(r, 20, result);
        return r;
    }
    case 19:
        m_start_video = true;
        return standard(19);
    case 56: {
        std::vector<uint8_t> r = Message(kReplySync, 56, 84, cid);
        std::memcpy(&r[20], m_config.dome.data(), std::min<size_t>(64, m_config.dome.size()));
        return r;
    }
    case 100:
        // Commands 100 and 104 both switch the one video flag that all data connections follow;
        // they differ in where the on word sits, at 16 here and at 20 for 104.
        if (b.size() >= 20) m_video_on = Get32(&b[16]) != 0;
        return standard(100);
    case 104:
        if (b.size() >= 24) m_video_on = Get32(&b[20]) != 0;
        return standard(104);
    case 133: {
        std::vector<uint8_t> r = Message(kReplySync, 133, 392, cid);
        uint32_t stream = b.size() >= 24 ? Get32(&b[20]) : 0;
        uint32_t count = stream < m_config.entry_counts.size() ? m_config.entry_counts[stream] : 0;
        Put32(r, 16, count);
        // Six entries of 56 bytes starting at 56 end exactly at 392, the message size. The count
        // word may announce more than are filled in.
        for (uint32_t j = 0; j < 6 && j < count; ++j) {
            // The fill tells entries apart: stream 1, entry 0 is all 0x20, and stream 0, entry 1
            // all 0x11.
            for (size_t k = 0; k < 56; ++k) r[56 + 56 * j + k] = uint8_t(0x10 * (stream + 1) + j);
        }
        return r;
    }
    case 210: {
        std::vector<uint8_t> r = Message(kReplySync, 210, 24, cid);
        Put32(r, 16, result);
        return r;
    }
    case 289: {
        std::vector<uint8_t> r = Message(kReplySync, 289, 48, cid);
        Put16(r, 16, b.size() >= 18 ? Get16(&b[16]) : 0);
        uint32_t stream = b.size() >= 20 ? Get16(&b[18]) : 0;
        Config::Resolution reso;
        reso.width = uint16_t(m_config.width);
        reso.height = uint16_t(m_config.height);
        // A listed entry replaces the defaults as a whole, so zeros in it are sent as zeros.
        if (stream < m_config.resolutions.size()) reso = m_config.resolutions[stream];
        r[18] = reso.codec;
        Put16(r, 20, reso.width);
        Put16(r, 22, reso.height);
        Put16(r, 24, reso.frame_rate);
        Put32(r, 36, b.size() >= 20 ? Get16(&b[18]) : 0);
        return r;
    }
    case 439: {
        std::vector<uint8_t> r = Message(kReplySync, 439, 88, cid);
        Put16(r, 20, uint16_t(m_config.stream_count));
        return r;
    }
    case 468: {
        std::vector<uint8_t> r = Message(kReplySync, 468, 16 + 148, cid);
        for (size_t k = 0; k < 148; ++k) r[16 + k] = uint8_t(0xA0 + k % 16);
        return r;
    }
    case 1285: {
        std::vector<uint8_t> r = Message(kReplySync, 1285, 16 + 64, cid);
        return r;
    }
    case 1543: {
        std::vector<uint8_t> r = Message(kReplySync, 1543, 1392, m_config.client_id);
        Put32(r, 16, result);
        for (size_t k = 0; k < 1372; ++k) r[20 + k] = uint8_t(k);
        return r;
    }
    case 2561: {
        // An accepted account update: new user at 272, new password at 400 of its record.
        const std::vector<uint8_t>& in = req.inner;
        // 16 header bytes and a 528-byte record, whose password field runs from 400 to its end.
        // With a scripted failure result the old account stays in force.
        if (result == kOk && in.size() >= 16 + 528 && Get32(&in[8]) == 2564) {
            const char* record = reinterpret_cast<const char*>(&in[16]);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_config.user.assign(record + 272, strnlen(record + 272, 128));
            m_config.password.assign(record + 400, strnlen(record + 400, 128));
            m_config.account_initialised = true;
        }
        std::vector<uint8_t> r = Message(kReplySync, 2561, 40, cid);
        Put32(r, 16, result);
        return r;
    }
    case 1:
    case 3:
    case 50:
    case 99:
    case 193:
    case 211:
    case 213:
    case 288:
        return standard(req.id);
    default:
        break;
    }
    (void)conn;
    // The result word is fixed here, so a script for such an id needs raw bytes to answer anything
    // else.
    std::vector<uint8_t> r = Message(kReplySync, req.id, 20, cid);
    Put32(r, 16, 0xF000001A);  // unknown command
    return r;
}

// Sends the scripted or default reply to one request. False ends the connection, either because
// the script says close or because a send failed.
bool Camera::Answer(Conn& conn, const Request& req) {
    Reply script;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replies.find(req.id);
        if (it != m_replies.end()) {
            // The script is copied so that the lock is free during a stall and ClearReply can get
            // in to end it.
            script = it->second;
            scripted = true;
        }
    }
    if (scripted && script.close) return false;
    Request copy = req;
    std::vector<uint8_t> reply = scripted && script.raw ? script.bytes : DefaultReply(conn, copy, scripted ? script.result : kOk);
    if (scripted && script.raw) {
        // Side effects of the default reply still apply.
        DefaultReply(conn, copy, kOk);
    }
    // Silence comes after the reply was built, so the command still takes effect, but it is not
    // counted as replied.
    if (scripted && script.silent) return true;
    // The default stall_after of SIZE_MAX makes this the whole reply. With 5 and a 20-byte reply,
    // 5 bytes go out, then the wait, then the other 15.
    size_t first = std::min(reply.size(), script.stall_after);
    if (!SendAll(conn, reply.data(), first)) return false;
    if (first < reply.size()) {
        // An endless stall watches m_cleared, one flag for all ids, so ClearReply on any command
        // releases it. Stop ends either kind of wait.
        for (int waited = 0; (script.stall_ms < 0 ? !m_cleared : waited < script.stall_ms) && !m_stop; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!SendAll(conn, reply.data() + first, reply.size() - first)) return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_replied[req.id];
    m_changed.notify_all();
    return true;
}

void Camera::StatusLoop(Conn& conn) {
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.keepalive_ms);
    uint8_t b[256];
    while (!m_stop) {
        pollfd pfd{conn.fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0) {
            // What the client sends here is thrown away; the read serves to notice that the
            // connection has ended.
            ssize_t n = recv(conn.fd, b, sizeof(b), 0);
            if (n <= 0) return;
        }
        if (m_config.keepalive_ms > 0 && std::chrono::steady_clock::now() >= next) {
            std::vector<uint8_t> ka = Message(kReplySync, 0x80B2, 16, 0);
            if (!SendAll(conn, ka.data(), ka.size())) return;
            // Counted from the planned time, not from now, so the delay of up to one poll does not
            // add up over many keep-alives.
            next += std::chrono::milliseconds(m_config.keepalive_ms);
        }
    }
}

void Camera::DataLoop(Conn& conn) {
    std::vector<uint8_t> opening(1200, 0);
    Put32(opening, 0, kFrameSync);
    Put32(opening, 4, 1200);
    Put32(opening, 8, 0xD001);
    std::memcpy(&opening[36], "korcam", 6);
    if (!SendAll(conn, opening.data(), opening.size())) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set only once the opening block is out, since PushDataRaw skips connections without it
        // and could otherwise put its bytes ahead of the block.
        conn.data_ready = true;
        m_changed.notify_all();
    }
    uint32_t serial = 0;
    size_t index = 0;
    uint8_t b[256];
    while (!m_stop) {
        pollfd pfd{conn.fd, POLLIN, 0};
        bool streaming = m_video_on && !m_units.empty();
        int wait = streaming ? m_config.frame_interval_ms : 20;
        // The poll doubles as the frame timer: a quiet client lets it run out after one interval.
        // Bytes from the client cut the wait short.
        if (poll(&pfd, 1, wait) > 0) {
            ssize_t n = recv(conn.fd, b, sizeof(b), 0);
            if (n <= 0) return;
        }
        // Read again because the video may have been switched off during the wait.
        if (!(m_video_on && !m_units.empty())) continue;
        const std::vector<uint8_t>& unit = m_units[index];
        // The units repeat from the start while serial keeps rising. Both belong to this
        // connection, so each new one begins with the first unit and serial 1.
        index = (index + 1) % m_units.size();
        std::vector<uint8_t> f = Frame(m_config.frame_data_type, ++serial, IsKeyUnit(unit), unit,
                                       m_config.frame_extension, m_config.width, m_config.height,
                                       m_config.frame_checksum, 4);
        if (!SendAll(conn, f.data(), f.size())) return;
        ++m_frames_sent;
    }
}

void Camera::SetReply(uint32_t id, const Reply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[id] = reply;
    // Resets the release left by an earlier ClearReply; otherwise a new endless stall would be
    // over at once.
    m_cleared = false;
}

void Camera::ClearReply(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.erase(id);
    m_cleared = true;
}

void Camera::SetLoginResult(uint32_t result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.login_result = result;
}

std::pair<std::string, std::string> Camera::Account() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_config.user, m_config.password};
}

void Camera::PushStatus(uint32_t id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m = Message(kReplySync, id, uint32_t(16 + payload.size()), 0);
    if (!payload.empty()) std::memcpy(&m[16], payload.data(), payload.size());
    PushStatusRaw(m);
}

void Camera::PushStatusRaw(const std::vector<uint8_t>& bytes) {
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        conns = m_conns;
    }
    // Sending happens outside m_mutex, because a client that does not read could block it and with
    // it every method that needs the lock. The copied pointers keep the connections alive
    // meanwhile.
    for (auto& c : conns) {
        if (c->type == 3) SendAll(*c, bytes.data(), bytes.size());
    }
}

void Camera::PushDataRaw(const std::vector<uint8_t>& bytes) {
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        conns = m_conns;
    }
    for (auto& c : conns) {
        if (c->type == 1 && c->data_ready) SendAll(*c, bytes.data(), bytes.size());
    }
}

void Camera::CloseConnections(int32_t type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& c : m_conns) {
        // Only wakes the connection's own thread, which then marks it closed. The connection may
        // still count as open when this returns, so use WaitForAllClosed to be sure.
        if (type < 0 || c->type == type) shutdown(c->fd, SHUT_RDWR);
    }
}

std::vector<Request> Camera::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t Camera::Count(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& r : m_requests) n += r.id == id;
    return n;
}

void Camera::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// pred runs with m_mutex held, so it must judge by the list it is given; calling Requests or Count
// from inside it would deadlock.
bool Camera::WaitFor(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(m_requests); });
}

bool Camera::WaitForCount(uint32_t id, size_t count, int timeout_ms) const {
    return WaitFor([&](const std::vector<Request>& reqs) {
        size_t n = 0;
        for (const auto& r : reqs) n += r.id == id;
        return n >= count;
    }, timeout_ms);
}

// Only Answer raises these counts, so the handshake's replies are not included. ClearRequests does
// not reset them, so count is a total over the camera's life.
bool Camera::WaitForReplied(uint32_t id, size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = m_replied.find(id);
        return it != m_replied.end() && it->second >= count;
    });
}

int Camera::OpenConnections(int32_t type) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& c : m_conns) n += c->type == type;
    return n;
}

bool Camera::WaitForOpen(int32_t type, int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        int n = 0;
        for (const auto& c : m_conns) n += c->type == type;
        // At least count, so extra connections do not make the wait fail.
        return n >= count;
    });
}

bool Camera::WaitForDataReady(int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        int n = 0;
        for (const auto& c : m_conns) n += c->type == 1 && c->data_ready;
        return n >= count;
    });
}

bool Camera::WaitForAllClosed(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        // True at once when nothing has been accepted yet, so wait for the connection to open
        // first if one is expected.
        for (const auto& c : m_conns) {
            if (c->type != -2) return false;
        }
        return true;
    });
}

}  // namespace korcam
