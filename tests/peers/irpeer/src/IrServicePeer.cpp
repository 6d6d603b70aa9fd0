/*
 * Plays the server end of a Unix stream socket and sends bytes to whichever client connected last.
 * Listen binds the socket and starts a thread in Run, which accepts clients until Stop wakes it
 * through a pipe. Run, Send, DropClient and Stop share the current client's descriptor under one
 * mutex.
 */
#include "irpeer/IrServicePeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace irpeer {

std::vector<uint8_t> KeyRecord(uint32_t key, uint32_t state) {
  std::vector<uint8_t> out(8);
  std::memcpy(out.data(), &key, 4);
  std::memcpy(out.data() + 4, &state, 4);
  return out;
}

IrServicePeer::~IrServicePeer() { Stop(); }

bool IrServicePeer::Listen(const std::string& path) {
  sockaddr_un addr{};
  // addr starts zeroed and the copy below leaves out the terminator, so the path must be shorter
  // than sun_path to stay zero-terminated.
  if (path.size() >= sizeof addr.sun_path) return false;
  ::unlink(path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      ::listen(listen_fd_, 8) < 0 || ::pipe2(wake_, O_CLOEXEC) < 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  path_ = path;
  thread_ = std::thread(&IrServicePeer::Run, this);
  return true;
}

void IrServicePeer::Run() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // The wake pipe is checked before the listener, so a stop wins over a client waiting at the
    // same moment.
    if (p[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // An earlier client is kept open until Stop, so it sees no end of stream when a newer one
    // takes its place in Send.
    if (client_fd_ >= 0) old_fds_.push_back(client_fd_);
    client_fd_ = fd;
    ++accepted_;
  }
}

void IrServicePeer::Stop() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_fd_ >= 0) ::close(client_fd_);
  client_fd_ = -1;
  for (int fd : old_fds_) ::close(fd);
  old_fds_.clear();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

// accepted_ only grows here, so dropped and replaced clients still count.
bool IrServicePeer::WaitConnections(int count, int timeout_ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (accepted_.load() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool IrServicePeer::Send(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void IrServicePeer::DropClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_fd_ >= 0) ::close(client_fd_);
  client_fd_ = -1;
}

}  // namespace irpeer
