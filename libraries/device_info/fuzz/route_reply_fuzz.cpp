// Replies to the route dump as get_route_info reads them from its netlink
// socket, one datagram after another. Input: datagrams as [2-byte length,
// little endian][bytes].
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "device_info.h"
#include "private_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t len = data[pos] | static_cast<size_t>(data[pos + 1]) << 8;
    pos += 2;
    if (len > size - pos) len = size - pos;
    if (send(pair[0], data + pos, len, MSG_DONTWAIT) < 0) break;
    pos += len;
  }
  close(pair[0]);  // the reader sees the end after the last datagram
  route_info info;
  std::memset(&info, 0, sizeof info);
  {
    oxa_fuzz::QuietStderr quiet;
    get_route_info_from(pair[1], &info);
  }
  close(pair[1]);
  if (std::memchr(info.ifname, '\0', sizeof info.ifname) == nullptr) __builtin_trap();
  return 0;
}
