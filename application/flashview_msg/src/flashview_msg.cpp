/*
 * Passes an open descriptor to another process over UNIX datagram sockets. SendUtilityFD binds a
 * socket of its own, connects with retries, sends a 12-byte record and then the descriptor as a
 * second datagram; the receiver has to read them in that order. RecvFileDescriptor is the matching
 * read. The caller still owns the descriptor after a failure and must not use it after success.
 */
#include "flashview_msg/flashview_msg.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<unsigned> g_retry_wait_ms{500};
const int kConnectTries = 6;

// Returns false when the path and its end zero don't fit in sun_path.
bool Address(const char* path, sockaddr_un* a) {
  std::memset(a, 0, sizeof(*a));
  a->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof(a->sun_path)) return false;
  std::strncpy(a->sun_path, path, sizeof(a->sun_path) - 1);
  return true;
}

}  // namespace

void SetUtilityFdRetryWaitMs(unsigned ms) { g_retry_wait_ms = ms; }

int CreateSockSocket(const char* path) {
  if (!path) {
    std::fprintf(stderr, "This name is empty\n");
    return -1;
  }
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    std::perror("socket");
    return -1;
  }
  sockaddr_un a;
  // A socket file outlives its process, and bind fails while the path exists.
  unlink(path);
  if (!Address(path, &a) || bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    std::perror("bind");
    close(sock);
    return -1;
  }
  return sock;
}

int SendFileDescriptor(int sock, int fd) {
  char data = 0;
  iovec iov = {&data, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  std::memset(control, 0, sizeof(control));
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  // The length leaves out the padding that CMSG_SPACE adds: 20 against 24 bytes on 64-bit Linux.
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  int r = int(sendmsg(sock, &msg, MSG_NOSIGNAL));
  if (r < 0) std::fprintf(stderr, "%s:%d Failed to sendmsg.\n", __FILE__, __LINE__);
  return r;
}

int RecvFileDescriptor(int sock) {
  char data;
  iovec iov = {&data, 1};
  alignas(cmsghdr) char control[256];
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  if (recvmsg(sock, &msg, MSG_CMSG_CLOEXEC) < 0) {
    std::perror("odb Failed to receive message");
    return -1;
  }
  std::printf("About to extract fd\n");
  // Only a rights message of one descriptor counts; anything else is not one.
  int fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(sizeof(int))) continue;
    // With a 16-byte header, a length of 24 means two descriptors.
    const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      // The kernel has already opened each one in this process, so extras would leak if they were
      // not closed.
      if (fd < 0)
        fd = got;
      else
        close(got);
    }
  }
  std::printf("Extracted fd %d\n", fd);
  return fd;
}

int SendUtilityFD(int fd, int client_id) {
  std::printf("%s fd:%d c_id:%d\n", "SendUtilityFD", fd, client_id);
  int sock = CreateSockSocket(UTILITY_CLIENT_SOCK_PATH);
  if (sock < 0) {
    std::printf("%s failure\n", "SendUtilityFD");
    return -1;
  }
  sockaddr_un to;
  Address(PROGRESS_UTILITY_SERVER_SOCK_PATH, &to);
  // Six failures at 500 ms take about three seconds. The loop then just ends, and the send below
  // fails on the unconnected socket and cleans up.
  for (int i = 0; i < kConnectTries; ++i) {
    if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) break;
    std::perror("connect");
    std::printf("waitting for reconnect\n");
    std::fflush(stdout);
    usleep(g_retry_wait_ms.load() * 1000);
  }
  uint32_t record[3] = {7, 0, 0};
  if (send(sock, record, sizeof(record), MSG_NOSIGNAL) != ssize_t(sizeof(record))) {
    std::perror("send");
    close(sock);
    unlink(UTILITY_CLIENT_SOCK_PATH);
    return -1;
  }
  int r = SendFileDescriptor(sock, fd);
  close(sock);
  unlink(UTILITY_CLIENT_SOCK_PATH);
  if (r < 0) return -1;
  // The queued message holds its own reference, so the receiver's descriptor stays valid.
  close(fd);
  return 0;
}
