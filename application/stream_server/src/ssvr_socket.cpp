/*
 * Helpers around the plain socket calls, which log their failures. Rsend and Rrecv loop until the
 * asked length has passed and start again after a signal; Rsend gives len or -1, Rrecv fewer bytes
 * when the peer closes first.
 */
#include "stream_server/libssvr.h"

#include <KorOS/KorLog.h>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

int Rsend(int sock, const void* data, int len, int flags) {
  const char* p = static_cast<const char*>(data);
  int sent = 0;
  while (sent < len) {
    ssize_t n = send(sock, p + sent, size_t(len - sent), flags | MSG_NOSIGNAL);
    if (n == 0) {
      _PrintString("", "Rsend", "send return 0\r\n");
      continue;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      _PrintString("", "Rsend", "socket(%d) send error code(%d)", sock, errno);
      return -1;
    }
    sent += int(n);
  }
  return sent;
}

int Rrecv(int sock, void* buf, int len, int /*flags*/) {
  // A return of 0 stands for a peer that closed, so an empty read answers 1.
  if (len == 0) return 1;
  char* p = static_cast<char*>(buf);
  int got = 0;
  while (got < len) {
    ssize_t n = recv(sock, p + got, size_t(len - got), 0);
    if (n == 0) {
      _PrintString("", "Rrecv", "socket(%d) recv return 0", sock);
      return got;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      _PrintString("", "Rrecv", "socket(%d) recv error code(%d)", sock, errno);
      return int(n);
    }
    got += int(n);
  }
  return got;
}

// FIONBIO with a non-zero `on` makes the socket non-blocking; 0 makes it blocking.
int _SetSocketBlockingMode(int sock, int on) {
  int flag = on;
  int r = ioctl(sock, FIONBIO, &flag);
  if (r != 0) _PrintString("", "_SetSocketBlockingMode", " set socket(%d) blocking mode fail", sock);
  return r;
}
