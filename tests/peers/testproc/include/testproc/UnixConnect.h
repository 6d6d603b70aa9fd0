// A test's connection to a server's UNIX stream socket.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testproc/ChildProcess.h"

namespace testproc {

// A connected descriptor (close-on-exec), -1 when none came within
// timeout_ms. Tries again while the socket cannot take it yet: its file is
// there before the server listens, and a full backlog may refuse.
inline int ConnectUnix(const std::string& path, int timeout_ms) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = -1;
  WaitFor(
      [&] {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return true;
        ::close(fd);
        fd = -1;
        return false;
      },
      timeout_ms / 1000.0);
  return fd;
}

}  // namespace testproc
