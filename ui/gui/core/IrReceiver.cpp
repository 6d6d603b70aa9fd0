#include "core/IrReceiver.h"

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

#include "core/PeerWait.h"

namespace {
constexpr int kKeyRecord = 8;
constexpr int kSpinPauseMs = 200;

// connect_ir without its message: the receiver logs an absence once.
int ConnectQuietly(const char* path) {
  sockaddr_un addr{};
  if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof addr.sun_path) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}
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

IrReceiver::IrReceiver(QObject* parent, const char* path)
    : QThread(parent), m_path(path), m_peer(new PeerWait(m_path.toStdString())) {}

IrReceiver::~IrReceiver() { stop(); }

void IrReceiver::stop() {
  m_stop = true;
  m_peer->stop();
  wait();
}

// Whole records only (a record split across reads is kept until complete).
// Nothing is timed while the service is there: the thread sleeps in poll on
// its socket. Gone or absent: connect again at once, then wait for its
// socket to be created (one log line per absence).
void IrReceiver::run() {
  bool absent_logged = false;
  while (!m_stop) {
    int fd = ConnectQuietly(m_path.constData());
    if (fd < 0) {
      if (!absent_logged) {
        qWarning() << "[IrReceiver] IR service not reachable at" << m_path.constData() << ":"
                   << strerror(errno) << "- waiting for it";
        absent_logged = true;
      }
      m_peer->waitForPeer(m_retry_ms);
      continue;
    }
    absent_logged = false;
    ++m_connects;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) perror("fcntl");
    char buf[kKeyRecord * 64];
    int have = 0;
    bool got_any = false;
    while (!m_stop) {
      pollfd p[2] = {{fd, POLLIN, 0}, {m_peer->stopFd(), POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p[1].revents & POLLIN)) continue;
      ssize_t n = ::read(fd, buf + have, sizeof buf - static_cast<size_t>(have));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (have > 0) qWarning() << "[IrReceiver] partial key record of" << have << "bytes dropped";
        qWarning() << "[IrReceiver] IR service gone, reconnecting";
        break;
      }
      have += static_cast<int>(n);
      got_any = true;
      int off = 0;
      for (; have - off >= kKeyRecord; off += kKeyRecord)
        emit messageReceived(QByteArray(buf + off, kKeyRecord));
      std::memmove(buf, buf + off, static_cast<size_t>(have - off));
      have -= off;
    }
    ::close(fd);
    // A service that closes at once without a byte is not retried in a spin.
    if (!got_any && !m_stop) m_peer->pause(std::min(m_retry_ms.load(), kSpinPauseMs));
  }
}
