#include "framedpeer/FramedPeer.h"

#include "testproc/UnixConnect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace framedpeer {

namespace {

bool MakeAddr(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Largest frame the peer accepts before taking the bytes for garbage.
constexpr uint32_t kMaxFrame = 1 << 20;

}  // namespace

Bytes MakeFrame(uint32_t code, uint32_t value, const void* payload, uint32_t len) {
  IPC_Header h = IpcHeaderMake(code, value, len);
  Bytes out(sizeof(h) + len);
  memcpy(out.data(), &h, sizeof(h));
  if (len) memcpy(out.data() + sizeof(h), payload, len);
  return out;
}

Bytes MakeFrame(uint32_t code, uint32_t value, const Bytes& payload) {
  return MakeFrame(code, value, payload.data(), static_cast<uint32_t>(payload.size()));
}

std::string Describe(const Frame& f) {
  char head[128];
  snprintf(head, sizeof(head), "conn=%d code=%x value=%x len=%zu hex=", f.connection,
           f.header.code, f.header.value, f.bytes.size());
  std::string out = head;
  static const char* hex = "0123456789abcdef";
  for (unsigned char b : f.bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FramedPeer::~FramedPeer() { Stop(); }

void FramedPeer::StartThread() {
  if (thread_.joinable()) return;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  stop_ = false;
  thread_ = std::thread(&FramedPeer::Run, this);
}

void FramedPeer::Wake() {
  if (wake_[1] >= 0) {
    char c = 1;
    ssize_t r = ::write(wake_[1], &c, 1);
    (void)r;
  }
}

bool FramedPeer::Listen(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddr(path, &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    listen_fd_ = fd;
    path_ = path;
  }
  StartThread();
  Wake();
  return true;
}

bool FramedPeer::Connect(const std::string& path, int timeout_ms) {
  const int fd = testproc::ConnectUnix(path, timeout_ms);
  if (fd < 0) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Conn c;
    c.fd = fd;
    c.id = ++next_id_;
    conns_.push_back(std::move(c));
  }
  cv_.notify_all();
  StartThread();
  Wake();
  return true;
}

void FramedPeer::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    Wake();
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (Conn& c : conns_) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.open = false;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
  }
  for (int& w : wake_) {
    if (w >= 0) ::close(w);
    w = -1;
  }
}

bool FramedPeer::Send(const void* data, size_t len) {
  std::lock_guard<std::mutex> send_lock(send_mu_);
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = conns_.rbegin(); it != conns_.rend(); ++it) {
      if (it->open) {
        fd = it->fd;
        break;
      }
    }
  }
  if (fd < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < len) {
    ssize_t r = ::send(fd, p + done, len - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void FramedPeer::DropConnections() {
  std::lock_guard<std::mutex> lock(mu_);
  for (Conn& c : conns_) {
    if (c.open && c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    c.open = false;
  }
}

void FramedPeer::ReadConn(Conn* c) {
  unsigned char buf[8192];
  ssize_t r = ::recv(c->fd, buf, sizeof(buf), MSG_DONTWAIT);
  if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (r <= 0) {
    c->open = false;
    ++ended_;
    return;
  }
  c->pending.insert(c->pending.end(), buf, buf + r);
  size_t at = 0;
  while (c->pending.size() - at >= sizeof(IPC_Header)) {
    IPC_Header h;
    memcpy(&h, c->pending.data() + at, sizeof(h));
    if (h.sync != IPC_HEADER_SYNC || h.total_length < sizeof(IPC_Header) ||
        h.total_length > kMaxFrame) {
      ++garbage_;
      ++at;
      continue;
    }
    if (c->pending.size() - at < h.total_length) break;
    Frame f;
    f.connection = c->id;
    f.header = h;
    f.bytes.assign(c->pending.begin() + static_cast<std::ptrdiff_t>(at),
                   c->pending.begin() + static_cast<std::ptrdiff_t>(at + h.total_length));
    frames_.push_back(std::move(f));
    at += h.total_length;
  }
  c->pending.erase(c->pending.begin(), c->pending.begin() + static_cast<std::ptrdiff_t>(at));
}

void FramedPeer::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      fds.push_back(pollfd{wake_[0], POLLIN, 0});
      fds.push_back(pollfd{listen_fd_, POLLIN, 0});
      for (const Conn& c : conns_) fds.push_back(pollfd{c.open ? c.fd : -1, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    if (fds[0].revents) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof(drain)) > 0) {
      }
    }
    if (listen_fd_ >= 0 && (fds[1].revents & POLLIN)) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        Conn c;
        c.fd = fd;
        c.id = ++next_id_;
        conns_.push_back(std::move(c));
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      Conn& c = conns_[i - 2];
      if (c.open && fds[i].revents) ReadConn(&c);
    }
    cv_.notify_all();
  }
}

std::vector<Frame> FramedPeer::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

size_t FramedPeer::FrameCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_.size();
}

void FramedPeer::ClearFrames() {
  std::lock_guard<std::mutex> lock(mu_);
  frames_.clear();
}

size_t FramedPeer::GarbageBytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return garbage_;
}

int FramedPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return next_id_;
}

int FramedPeer::OpenConnections() const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const Conn& c : conns_) n += c.open ? 1 : 0;
  return n;
}

int FramedPeer::Ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

bool FramedPeer::WaitFrames(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return frames_.size() >= count; });
}

bool FramedPeer::WaitCode(uint32_t code, int timeout_ms, size_t from) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (size_t i = from; i < frames_.size(); ++i) {
      if (frames_[i].header.code == code) return true;
    }
    return false;
  });
}

bool FramedPeer::WaitConnections(int count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return next_id_ >= count; });
}

bool FramedPeer::WaitEnded(int count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return ended_ >= count; });
}

}  // namespace framedpeer
