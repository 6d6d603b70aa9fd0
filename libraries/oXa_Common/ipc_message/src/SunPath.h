// Socket address helpers shared by the socket classes.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace ipc_detail {

// Address of a path the caller has checked to fit; length 2 + path bytes.
inline socklen_t MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
}

// The path of an address returned by the kernel; empty for an unnamed peer.
inline std::string AddressPath(const sockaddr_un& addr, socklen_t len) {
  const size_t base = offsetof(sockaddr_un, sun_path);
  if (len <= base) return std::string();
  size_t room = len - base;
  if (room > sizeof(addr.sun_path)) room = sizeof(addr.sun_path);
  return std::string(addr.sun_path, strnlen(addr.sun_path, room));
}

// File name of a source path, for "L file:line" lines.
constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

}  // namespace ipc_detail
