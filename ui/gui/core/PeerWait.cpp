/*
 * Lets a thread sleep until a socket path appears in its folder, a time limit passes or a stop is
 * signalled. The constructor sets up an inotify watch and an eventfd; waitForPeer() polls both,
 * pause() only the eventfd. stop() writes to the eventfd and nothing here reads it back, so it
 * stays readable and later waits return at once.
 */
#include "core/PeerWait.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {
constexpr int kQuickMs = 20;
constexpr int kQuickTries = 50;
}  // namespace

PeerWait::PeerWait(const std::string& path)
    : m_path(path),
      m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_stop_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  const size_t slash = path.rfind('/');
  // "/tmp/x" gives folder "/tmp" and name "x", "/x" gives "/", and a bare "x" gives ".".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  m_name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(m_inotify);
    // With -1, poll() skips this entry and waitForPeer() falls back to timed retries.
    m_inotify = -1;
  }
}

PeerWait::~PeerWait() {
  if (m_inotify >= 0) ::close(m_inotify);
  if (m_stop_fd >= 0) ::close(m_stop_fd);
}

bool PeerWait::exists() const {
  struct stat st;
  return ::stat(m_path.c_str(), &st) == 0;
}

bool PeerWait::drain() {
  alignas(inotify_event) char buf[4096];
  bool ours = false;
  ssize_t n;
  while (m_inotify >= 0 && (n = ::read(m_inotify, buf, sizeof buf)) > 0) {
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      // After a queue overflow events are lost, so it counts as a hit; otherwise the creation
      // could be slept through.
      if ((e->mask & IN_Q_OVERFLOW) || (e->len > 0 && m_name == e->name)) ours = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return ours;
}

void PeerWait::waitForPeer(int retry_ms) {
  // The watch is older than the caller's failed connect, so a creation in
  // between is seen. Other files of the folder do not end the wait.
  int timeout = (m_inotify < 0 || exists()) ? retry_ms : -1;
  // Just created: bound, maybe not listening yet; look again soon.
  if (m_quick > 0 && timeout != -1) {
    --m_quick;
    timeout = retry_ms < kQuickMs ? retry_ms : kQuickMs;
  }
  pollfd p[2] = {{m_stop_fd, POLLIN, 0}, {m_inotify, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p[0].revents & POLLIN)) return;
    if (drain()) {
      m_quick = kQuickTries;
      return;
    }
    // Without a time limit, changes to other files lead back into poll().
    if (timeout >= 0) return;
  }
}

void PeerWait::pause(int ms) {
  pollfd p{m_stop_fd, POLLIN, 0};
  while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
  }
}

void PeerWait::stop() {
  if (m_stop_fd < 0) return;
  const uint64_t one = 1;
  ssize_t r = ::write(m_stop_fd, &one, sizeof one);
  (void)r;
}
