/*
 * Wraps the AF_UNIX socket calls around one owned descriptor, fd_, and a connected_ flag. A server
 * calls Create, then for streams Listen and Accept; a client calls RemoteConnect, or ReConnect
 * with the stored remote path. Close resets both fields but keeps the paths, which is what lets a
 * later ReConnect reach the same peer. No method here takes send_lock_; that is left to the
 * derived senders.
 */
#include "ipc_message/UDomainSocket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "SunPath.h"

using ipc_detail::AddressPath;
using ipc_detail::MakeAddress;

UDomainSocket::UDomainSocket(SockType type) : type_(type) {}

UDomainSocket::UDomainSocket(SockType type, const std::string& remote_path)
    : type_(type), remote_path_(remote_path) {}

UDomainSocket::~UDomainSocket() {
  connected_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int UDomainSocket::Socket() {
  int kind;
  if (type_ == DGRAM) {
    kind = SOCK_DGRAM;
  } else if (type_ == STREAM) {
    kind = SOCK_STREAM;
  } else {
    return -1;
  }
  int fd = ::socket(AF_UNIX, kind, 0);
  if (fd < 0) return -1;
  // The new descriptor replaces the stored one.
  if (fd_ >= 0) ::close(fd_);
  // The old descriptor is closed only after the new one exists, so a failed socket() leaves the
  // object as it was.
  fd_ = fd;
  return fd_;
}

bool UDomainSocket::Bind(const std::string& path) {
  if (fd_ < 0) {
    fprintf(stderr, "The fd is invalid\n");
    return false;
  }
  if (path.empty() || path.size() > kMaxPath) {
    fprintf(stderr, "The pathname is invalid\n");
    return false;
  }
  sockaddr_un addr;
  socklen_t len = MakeAddress(path, &addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  // Stored only after a successful bind, so a failed attempt leaves the earlier local path in
  // place.
  local_path_ = path;
  return true;
}

bool UDomainSocket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) {
    fprintf(stderr, "listen failed\n");
    return false;
  }
  return true;
}

// Leaves a bound socket that is not yet listening; a stream server must still call Listen before
// Accept. On failure after the socket was opened, it is closed again.
int UDomainSocket::Create(const std::string& path) {
  if ((type_ != DGRAM && type_ != STREAM) || Socket() < 0) {
    fprintf(stderr, "L:%d Create Socket fail\n", __LINE__);
    return -1;
  }
  if (type_ == STREAM) {
    int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
      perror("socket setsockopt");
      Close();
      return -1;
    }
  }
  // A socket file left by an earlier run would block the bind.
  ::unlink(path.c_str());
  if (!Bind(path)) {
    Close();
    return -1;
  }
  return fd_;
}

bool UDomainSocket::Connect(const std::string& path) {
  if (fd_ < 0 || path.empty() || path.size() > kMaxPath) return false;
  connected_ = false;
  // Stored before the attempt, so even after a failed connect a later ReConnect aims at this path.
  remote_path_ = path;
  sockaddr_un addr;
  socklen_t len = MakeAddress(path, &addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  connected_ = true;
  return true;
}

bool UDomainSocket::RemoteConnect(const std::string& remote, const std::string& local) {
  // An existing connection is kept even when remote names another path; call Close first to change
  // peers.
  if (connected_) return true;
  if (Socket() < 0) {
    fprintf(stderr, "L:%d Create Socket fail\n", __LINE__);
    return false;
  }
  if (!local.empty()) {
    ::unlink(local.c_str());
    Bind(local);  // the connect goes ahead without it
  }
  if (!Connect(remote)) {
    // Close() may overwrite errno, and the caller should see why the connect failed.
    int saved = errno;
    Close();
    errno = saved;
    return false;
  }
  return true;
}

bool UDomainSocket::ReConnect() {
  // An open descriptor is enough here, connected or not. After a broken connection the owner must
  // therefore call Close, or no new connect is tried.
  if (connected_ || fd_ >= 0) return true;
  if (remote_path_.empty()) {
    fprintf(stderr, "L %s:%d The remote pathname is empty\n", ipc_detail::BaseName(__FILE__),
            __LINE__);
    return false;
  }
  return RemoteConnect(remote_path_, std::string());
}

int UDomainSocket::Send(const void* data, unsigned len) {
  if (fd_ < 0 || len == 0) return -1;
  errno = 0;
  return static_cast<int>(::send(fd_, data, len, MSG_DONTWAIT));
}

int UDomainSocket::Recv(void* buffer, unsigned size) {
  if (fd_ < 0 || size == 0) return -1;
  errno = 0;
  // Returns at once: -1 with errno EAGAIN or EWOULDBLOCK means that nothing is waiting, not that
  // the connection is lost.
  return static_cast<int>(::recv(fd_, buffer, size, MSG_DONTWAIT));
}

int UDomainSocket::SendTo(const void* data, unsigned len, const std::string& path) {
  // Without a path the data goes to the connected peer. Unlike Send, this call may block unless
  // NonBlock(true) was set.
  if (path.empty()) return static_cast<int>(::sendto(fd_, data, len, 0, nullptr, 0));
  // A longer path would be cut and name another socket.
  if (path.size() > kMaxPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sockaddr_un addr;
  // The returned length can be ignored and the full structure passed, because the address is
  // zero-filled and a path of at most 107 bytes leaves a closing NUL in the 108-byte sun_path.
  MakeAddress(path, &addr);
  return static_cast<int>(
      ::sendto(fd_, data, len, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
}

int UDomainSocket::RecvFrom(void* buffer, unsigned size, std::string* sender_path) {
  sockaddr_un addr{};
  socklen_t len = sizeof(addr);
  int r = static_cast<int>(
      ::recvfrom(fd_, buffer, size, 0, reinterpret_cast<sockaddr*>(&addr), &len));
  // Written only on success, and set to empty when the sender has not bound a path.
  if (r >= 0 && sender_path) *sender_path = AddressPath(addr, len);
  return r;
}

bool UDomainSocket::NonBlock(bool on) {
  if (fd_ < 0) return false;
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  // Starts from the flags read above so that only O_NONBLOCK changes and the other status flags
  // survive.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd_, F_SETFL, flags) == 0;
}

int UDomainSocket::Readable() {
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) < 0) {
    perror("ioctl");
    fprintf(stderr, "L:%d ioctl failed fd:%d\n", __LINE__, fd_);
    return -1;
  }
  return waiting;
}

UStreamSocket* UDomainSocket::Accept() {
  sockaddr_un addr{};
  socklen_t len = sizeof(addr);
  int fd = ::accept(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  if (fd < 0) return nullptr;
  // The remote path is the one the client bound. A client that bound none gives an empty path, so
  // ReConnect on this socket fails once it has been closed.
  UStreamSocket* peer = new UStreamSocket(AddressPath(addr, len));
  UDomainSocket* base = peer;
  base->fd_ = fd;
  base->connected_ = true;
  return peer;
}

// May be called repeatedly: with fd_ at -1 there is nothing to close, so a descriptor number since
// reused elsewhere is not closed by mistake.
void UDomainSocket::Close() {
  connected_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}
