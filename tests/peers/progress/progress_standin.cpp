// progress_standin [--marker TEXT] [--ready FILE]: takes one hand-off on
// /tmp/progress_utility_server.sock, prints the record's first word, writes
// TEXT into the descriptor it got and exits (0 when all went through).
#include "flashview_msg/flashview_msg.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string marker = "progress 100%", ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--marker") == 0) marker = argv[i + 1];
    else if (std::strcmp(argv[i], "--ready") == 0) ready = argv[i + 1];
  }
  int sock = CreateSockSocket(PROGRESS_UTILITY_SERVER_SOCK_PATH);
  if (sock < 0) return 1;
  if (!ready.empty()) std::ofstream(ready) << "ready\n";
  uint32_t record[4] = {};
  ssize_t n = recv(sock, record, sizeof(record), 0);
  std::printf("progress: record of %zd bytes, word 0 %u\n", n, record[0]);
  int fd = RecvFileDescriptor(sock);
  close(sock);
  unlink(PROGRESS_UTILITY_SERVER_SOCK_PATH);
  if (fd < 0) return 1;
  bool ok = write(fd, marker.data(), marker.size()) == ssize_t(marker.size());
  std::printf("progress: marker %s\n", ok ? "written" : "not written");
  close(fd);
  return ok && n == 12 ? 0 : 1;
}
