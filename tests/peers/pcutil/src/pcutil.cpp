/*
 * Logs in to a stream server over three TCP connections (command, status and data) and collects
 * what arrives on them. Commands are sent and answered in the caller's thread, while StatusLoop
 * and DataLoop each read their own connection in a background thread. Both loops store what they
 * receive under mu_ and notify cv_, on which OpeningBlock and the client's Wait methods sleep
 * through WaitUntil. Login has to open the connections before commands or receivers can use them,
 * and Close ends the threads before it releases the descriptors.
 */
#include "pcutil/pcutil.h"

#include <KorXHandshake.h>
#include <KorXMessageIO.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pcutil {

namespace {

// Steady time, so a change of the wall clock cannot stretch or cut a deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Connects in non-blocking mode so that poll() can bound the wait, then hands back a blocking
// socket, or -1. inet_pton takes numeric IPv4 only, so a host name fails here without a lookup.
int OpenTcp(const std::string& host, uint16_t port, int timeout_ms, int rcvbuf, const std::string& source) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Has to come before connect(): TCP settles its window scaling in the handshake.
  if (rcvbuf > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
  if (!source.empty()) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      close(s);
      return -1;
    }
  }
  int flags = fcntl(s, F_GETFL);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int r = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (r != 0 && errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  if (r != 0) {
    pollfd p = {s, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof(err);
    const int ready = poll(&p, 1, timeout_ms);
    // poll() reports a refused connection as ready too, so SO_ERROR decides whether the connect
    // succeeded.
    if (ready != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(s);
      // Set after close(), which may change errno itself.
      errno = ready == 0 ? ETIMEDOUT : err ? err : errno;  // for the caller's message
      return -1;
    }
  }
  fcntl(s, F_SETFL, flags);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return s;
}

}  // namespace

int ConnectTcp(const std::string& host, uint16_t port, int timeout_ms, const std::string& source, int rcvbuf) {
  return OpenTcp(host, port, timeout_ms, rcvbuf, source);
}

void SetTimeouts(int sock, int ms) {
  _SetSocketRecvTimeout(sock, unsigned(ms));
  _SetSocketSendTimeout(sock, unsigned(ms));
}

// One deadline covers the whole read: each poll() gets only the time left, so a slow trickle of
// bytes cannot extend it. A length of 0 succeeds at once. On failure, bytes already read are gone
// from the socket.
bool RecvExactly(int sock, void* buf, size_t len, int timeout_ms) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  int64_t end = NowMs() + timeout_ms;
  while (got < len) {
    int left = int(end - NowMs());
    if (left <= 0) return false;
    pollfd pfd = {sock, POLLIN, 0};
    int r = poll(&pfd, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // The socket is blocking, so without MSG_DONTWAIT a false wake-up from poll() could hold
    // recv() past the deadline.
    ssize_t n = recv(sock, p + got, len - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// Reads and discards pending data, because the end of the stream shows only after it. A reset or
// other hard receive error counts as closed too; false means the time ran out or poll() failed.
bool WaitClosed(int sock, int timeout_ms) {
  int64_t end = NowMs() + timeout_ms;
  uint8_t scratch[4096];
  for (;;) {
    int left = int(end - NowMs());
    if (left <= 0) return false;
    pollfd pfd = {sock, POLLIN, 0};
    int r = poll(&pfd, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(sock, scratch, sizeof(scratch), MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
  }
}

bool RecvReply(int sock, std::vector<uint8_t>* out, int timeout_ms) {
  REP_HEADER h;
  if (!RecvExactly(sock, &h, sizeof(h), timeout_ms)) return false;
  // h.length counts the header itself, so a smaller value would wrap the subtraction below; the
  // upper bound limits the allocation. A reply of just the header leaves 0 bytes to read, which
  // succeeds. Header and rest each get the full timeout_ms.
  if (h.length < sizeof(h) || h.length > KORX_MAX_STATUS_LENGTH) return false;
  out->assign(h.length, 0);
  std::memcpy(out->data(), &h, sizeof(h));
  return RecvExactly(sock, out->data() + sizeof(h), h.length - sizeof(h), timeout_ms);
}

Client::Client() {}

Client::~Client() { Close(); }

// Opens the connections in a fixed order: the command login yields the client id that the status
// and data logins then present. On failure, where holds the type of the connection that failed,
// and those opened so far stay in their members until Close().
uint32_t Client::Login(const std::string& host, uint16_t port, const std::string& user, const std::string& password,
                       const Options& options, int* where) {
  options_ = options;
  struct Step {
    int* sock;
    uint32_t type;
    int rcvbuf;
  } steps[3] = {{&cmd_, KORX_CONN_COMMAND, 0}, {&sta_, KORX_CONN_STATUS, 0}, {&data_, KORX_CONN_DATA, options.data_rcvbuf}};
  for (const Step& step : steps) {
    if (where) *where = int(step.type);
    int s = OpenTcp(host, port, 20000, step.rcvbuf, options.source);
    if (s < 0) return ERR_LOCAL_FAILURE;
    *step.sock = s;
    if (options.on_connected) options.on_connected(step.type, s);
    SetTimeouts(s, 20000);
    KorxSession session;
    KorxLoginStage stage;
    uint32_t r = KorxClientLogin(s, user.c_str(), password.c_str(), true, step.type, client_id_, &session, &stage);
    if (r != ERR_OK) return r;
    if (step.type == KORX_CONN_COMMAND) {
      client_id_ = session.client_id;
      std::memcpy(server_key_, session.session_key, sizeof(server_key_));
    }
  }
  // Receivers block without time-out; Close() ends them with a shutdown.
  SetTimeouts(sta_, 0);
  SetTimeouts(data_, 0);
  if (options.start_receivers) StartReceivers();
  return ERR_OK;
}

// Skips a connection that is not open and a thread not yet joined, so it can be called again, or
// later by a caller that logged in with start_receivers off.
void Client::StartReceivers() {
  if (!sta_thread_.joinable() && sta_ >= 0) sta_thread_ = std::thread(&Client::StatusLoop, this);
  if (!data_thread_.joinable() && data_ >= 0) data_thread_ = std::thread(&Client::DataLoop, this);
}

// The order matters: shutdown() wakes receivers blocked in a read, join() waits for them, and only
// then are the descriptors closed, so no thread can read from a reused number. A second call finds
// -1 everywhere and does nothing.
void Client::Close() {
  for (int s : {cmd_, sta_, data_})
    if (s >= 0) shutdown(s, SHUT_RDWR);
  if (sta_thread_.joinable()) sta_thread_.join();
  if (data_thread_.joinable()) data_thread_.join();
  for (int* s : {&cmd_, &sta_, &data_})
    if (*s >= 0) {
      close(*s);
      *s = -1;
    }
}

// Waits up to 20 s for DataLoop to store the opening frame (header, then payload); the result is
// empty if none came.
const std::vector<uint8_t>& Client::OpeningBlock() {
  WaitUntil([this] { return !opening_.empty(); }, 20000);
  return opening_;
}

// The length in the header covers header and body. The next reply on the connection is taken
// without comparing its id, so commands must run one at a time.
bool Client::Command(uint32_t id, const void* body, size_t body_len, std::vector<uint8_t>* reply, int timeout_ms) {
  std::vector<uint8_t> msg(sizeof(CMD_HEADER) + body_len);
  CMD_HEADER h = KorxRequestHeader(id, uint32_t(msg.size()), client_id_);
  std::memcpy(msg.data(), &h, sizeof(h));
  if (body_len) std::memcpy(msg.data() + sizeof(h), body, body_len);
  if (!_Rsend(cmd_, msg.data(), int(msg.size()), 0)) return false;
  std::vector<uint8_t> scratch;
  return RecvReply(cmd_, reply ? reply : &scratch, timeout_ms);
}

// The image follows only once the reply to the announcement has arrived; the reply's content is
// left to the caller. The announced size is separate from image.size(), so a test can make them
// differ.
bool Client::Upload(const std::vector<uint8_t>& image, uint32_t announced, std::vector<uint8_t>* ack,
                    int timeout_ms) {
  uint8_t body[52] = {};
  const uint32_t mode = 33;  // all at once
  std::memcpy(body + 44, &mode, 4);
  std::memcpy(body + 48, &announced, 4);
  if (!Command(241, body, sizeof(body), ack, timeout_ms)) return false;
  return image.empty() || _Rsend(cmd_, image.data(), int(image.size()), 0);
}

std::vector<std::vector<uint8_t>> Client::Statuses() {
  std::lock_guard<std::mutex> l(mu_);
  return statuses_;
}

size_t Client::StatusCount(uint32_t id) {
  std::lock_guard<std::mutex> l(mu_);
  size_t n = 0;
  for (const auto& m : statuses_) {
    uint32_t mid;
    std::memcpy(&mid, m.data() + 8, 4);
    if (mid == id) ++n;
  }
  return n;
}

// Counts inside the condition instead of calling StatusCount(), which would lock mu_ a second time
// and deadlock.
bool Client::WaitStatusCount(uint32_t id, size_t n, int timeout_ms) {
  return WaitUntil(
      [&] {
        size_t k = 0;
        for (const auto& m : statuses_) {
          uint32_t mid;
          std::memcpy(&mid, m.data() + 8, 4);
          if (mid == id) ++k;
        }
        return k >= n;
      },
      timeout_ms);
}

// The callback runs on the data thread with mu_ held, so it must not call methods that lock mu_,
// such as FrameCount(). While it is set, frames are counted but not kept, so Frames() and
// WaitFrameSerial() do not see them.
void Client::SetFrameCallback(std::function<void(const Frame&)> cb) { frame_cb_ = std::move(cb); }

std::vector<Frame> Client::Frames() {
  std::lock_guard<std::mutex> l(mu_);
  return frames_;
}

size_t Client::FrameCount() {
  std::lock_guard<std::mutex> l(mu_);
  return frame_count_;
}

size_t Client::KeepAliveCount() {
  std::lock_guard<std::mutex> l(mu_);
  return keep_alives_;
}

bool Client::WaitFrames(size_t n, int timeout_ms) {
  return WaitUntil([&] { return frame_count_ >= n; }, timeout_ms);
}

bool Client::WaitKeepAlives(size_t n, int timeout_ms) {
  return WaitUntil([&] { return keep_alives_ >= n; }, timeout_ms);
}

bool Client::WaitFrameSerial(uint32_t serial, int timeout_ms) {
  return WaitUntil(
      [&] {
        for (const Frame& f : frames_)
          if (f.info.header.serial == serial) return true;
        return false;
      },
      timeout_ms);
}

// cond runs with mu_ held. Its value is tested before the first sleep and once more at the
// time-out, and that last answer is returned.
bool Client::WaitUntil(const std::function<bool()>& cond, int timeout_ms) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), cond);
}

void Client::StatusLoop() {
  std::vector<uint8_t> message;
  for (;;) {
    REP_HEADER h;
    if (KorxRecvStatusMessage(sta_, message, &h) != KORX_READ_OK) break;
    std::lock_guard<std::mutex> l(mu_);
    statuses_.emplace_back(message.begin(), message.begin() + h.length);
    cv_.notify_all();
  }
  // The lock is taken after the flag is set, so a waiter that tested the flag too early is already
  // asleep and gets the notify.
  sta_closed_ = true;
  std::lock_guard<std::mutex> l(mu_);
  cv_.notify_all();
}

// Sorts frames three ways: the opening frame fills opening_, a bare header of data type 11 counts
// as a keep-alive, and the rest count as frames.
void Client::DataLoop() {
  Frame frame;
  for (;;) {
    std::memset(&frame.info, 0, sizeof(frame.info));
    if (KorxRecvStreamFrame(data_, frame.payload, &frame.info) != KORX_READ_OK) break;
    const KORX_FRAME_HEADER& h = frame.info.header;
    std::lock_guard<std::mutex> l(mu_);
    if (h.frame_id == KORX_FRAME_OPENING) {
      opening_.assign(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof(h));
      opening_.insert(opening_.end(), frame.payload.begin(), frame.payload.begin() + frame.info.payload_length);
    } else if (h.frame_id == KORX_FRAME_STREAM_DATA && h.data_type == 11 && h.length == sizeof(KORX_FRAME_HEADER)) {
      ++keep_alives_;
    } else {
      ++frame_count_;
      if (frame_cb_) {
        frame_cb_(frame);
      } else {
        // The receive buffer is reused for the next frame, so a copy is kept, without its payload
        // unless keep_payloads is set.
        Frame kept;
        kept.info = frame.info;
        if (options_.keep_payloads)
          kept.payload.assign(frame.payload.begin(), frame.payload.begin() + frame.info.payload_length);
        frames_.push_back(std::move(kept));
      }
    }
    cv_.notify_all();
  }
  data_closed_ = true;
  std::lock_guard<std::mutex> l(mu_);
  cv_.notify_all();
}

}  // namespace pcutil
