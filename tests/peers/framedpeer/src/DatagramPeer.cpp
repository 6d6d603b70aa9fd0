#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "framedpeer/FramedPeer.h"

namespace framedpeer {

DatagramPeer::~DatagramPeer() { Stop(); }

bool DatagramPeer::Bind(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  thread_ = std::thread(&DatagramPeer::Run, this);
  return true;
}

void DatagramPeer::Stop() {
  if (thread_.joinable()) {
    char c = 1;
    ssize_t r = ::write(wake_[1], &c, 1);
    (void)r;
    thread_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  for (int& w : wake_) {
    if (w >= 0) ::close(w);
    w = -1;
  }
}

void DatagramPeer::Run() {
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      // Everything waiting at once: the sender's queue is short (about ten
      // datagrams).
      std::vector<std::string> got;
      char buf[65536];
      ssize_t n;
      while ((n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT)) >= 0) {
        got.emplace_back(buf, static_cast<size_t>(n));
      }
      std::lock_guard<std::mutex> lock(mu_);
      texts_.insert(texts_.end(), got.begin(), got.end());
      cv_.notify_all();
    }
  }
}

std::vector<std::string> DatagramPeer::Texts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return texts_;
}

size_t DatagramPeer::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return texts_.size();
}

bool DatagramPeer::WaitTexts(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return texts_.size() >= count; });
}

bool DatagramPeer::WaitText(const std::string& text, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  });
}

bool SendDatagram(const std::string& path, const std::string& text) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t r = ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                       sizeof(addr));
  ::close(fd);
  return r == static_cast<ssize_t>(text.size());
}

}  // namespace framedpeer
