#include "IrReceiver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDebug>
#include <algorithm>
#include <cstring>

namespace {
constexpr int kKeyRecord = 8;
constexpr int kPollMs = 100;
}  // namespace

int connect_ir(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  sockaddr_un addr{};
  if (std::strlen(path) >= sizeof addr.sun_path) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    perror("connect failed");
    ::close(fd);
    return -1;
  }
  return fd;
}

IrReceiver::IrReceiver(QObject* parent, const char* path) : QThread(parent), m_path(path) {}

IrReceiver::~IrReceiver() { stop(); }

void IrReceiver::stop() {
  m_stop = true;
  wait();
}

bool IrReceiver::pause(int ms) {
  for (int waited = 0; waited < ms && !m_stop; waited += kPollMs)
    QThread::msleep(static_cast<unsigned long>(std::min(kPollMs, ms - waited)));
  return !m_stop;
}

// Whole records only (a record split across reads is kept until complete);
// the service gone or absent: connect again every retry interval.
void IrReceiver::run() {
  while (!m_stop) {
    int fd = connect_ir(m_path.constData());
    if (fd < 0) {
      if (!pause(m_retry_ms)) break;
      continue;
    }
    ++m_connects;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) perror("fcntl");
    char buf[kKeyRecord * 64];
    int have = 0;
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, kPollMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      ssize_t n = ::read(fd, buf + have, sizeof buf - static_cast<size_t>(have));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (have > 0) qWarning() << "[IrReceiver] partial key record of" << have << "bytes dropped";
        qWarning() << "[IrReceiver] IR service gone, reconnecting";
        break;
      }
      have += static_cast<int>(n);
      int off = 0;
      for (; have - off >= kKeyRecord; off += kKeyRecord)
        emit messageReceived(QByteArray(buf + off, kKeyRecord));
      std::memmove(buf, buf + off, static_cast<size_t>(have - off));
      have -= off;
    }
    ::close(fd);
    if (!m_stop && !pause(m_retry_ms)) break;
  }
}
