// The hotplug socket endpoints over a UNIX stream socket.
#include "hotplug_sock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kAcceptWaitMs = 200;
// Clients held at once. A new one beyond it takes the place of a client that
// is not an observer first, of those one that never sent a byte first, then
// the one idle longest: idle or busy connections never lock others out, nor
// push out the observers that wait for the broadcasts.
constexpr size_t kMaxClients = 256;
// The word an observer sends first on its connection; the library takes it
// and the daemon never sees it. Not a command code.
constexpr uint32_t kSubscribeWord = 0x16FEu;
// Messages queued for a client that is slow to read; one more and it counts
// as stalled.
constexpr size_t kMaxQueued = 512;
// A queue that has drained keeps at most this much of its buffer.
constexpr size_t kKeepQueueBytes = 64 * 1024;
constexpr int kReconnectMs = 500;

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads exactly n bytes. deadline_ms < 0 waits for ever. 1 when read; 0 when
// the peer closed; -1 on error or time-out (errno ETIMEDOUT).
int ReadFull(int fd, void* buf, size_t n, int64_t deadline_ms) {
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    if (deadline_ms >= 0) {
      int64_t left = deadline_ms - NowMs();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return -1;
      }
      pollfd pfd{fd, POLLIN, 0};
      int r = ::poll(&pfd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) continue;
    }
    ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 1;
}

// One whole daemon message into buf (HOTPLUG_MSG_MAX bytes): its length; 0
// when the peer closed; -1 on error (EBADMSG for a bad length word).
int ReadMessage(int fd, char* buf, int64_t deadline_ms) {
  int r = ReadFull(fd, buf, HOTPLUG_HEAD_SIZE, deadline_ms);
  if (r <= 0) return r;
  Hotplug_Msg_Head head;
  std::memcpy(&head, buf, sizeof head);
  if (head.length < static_cast<uint32_t>(HOTPLUG_HEAD_SIZE) ||
      head.length > static_cast<uint32_t>(HOTPLUG_MSG_MAX)) {
    errno = EBADMSG;
    return -1;
  }
  if (head.length > static_cast<uint32_t>(HOTPLUG_HEAD_SIZE)) {
    r = ReadFull(fd, buf + HOTPLUG_HEAD_SIZE, head.length - HOTPLUG_HEAD_SIZE, deadline_ms);
    if (r <= 0) {
      if (r == 0) errno = ECONNRESET;
      return -1;
    }
  }
  return static_cast<int>(head.length);
}

}  // namespace

namespace plugwire {

// The bytes a client's socket has not taken yet, in order, and where each
// message in them ends. Its buffers are kept between messages.
class OutQueue {
 public:
  bool empty() const { return m_head == m_bytes.size(); }
  // Messages not yet sent whole.
  size_t messages() const { return m_count; }
  const char* data() const { return m_bytes.data() + m_head; }
  size_t size() const { return m_bytes.size() - m_head; }

  // The unsent tail of one message (at most kMaxQueued messages are held).
  void push(const char* p, size_t n) {
    if (m_head > 0 && m_head >= m_bytes.size() / 2) {
      m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<long>(m_head));
      m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), p, p + n);
    m_in += n;
    if (m_ends.empty()) m_ends.resize(kMaxQueued);
    m_ends[(m_first + m_count) % m_ends.size()] = m_in;
    ++m_count;
  }

  // n bytes from the front have been sent.
  void consume(size_t n) {
    m_head += n;
    m_out += n;
    while (m_count > 0 && m_ends[m_first] <= m_out) {
      m_first = (m_first + 1) % m_ends.size();
      --m_count;
    }
    if (empty()) {
      m_bytes.clear();
      m_head = 0;
      if (m_bytes.capacity() > kKeepQueueBytes) m_bytes.shrink_to_fit();
    }
  }

 private:
  std::vector<char> m_bytes;
  size_t m_head = 0;             // bytes of m_bytes already sent
  std::vector<uint64_t> m_ends;  // ring: where each queued message ends, in m_in terms
  size_t m_first = 0;
  size_t m_count = 0;
  uint64_t m_in = 0;   // bytes ever queued
  uint64_t m_out = 0;  // bytes ever sent from the queue
};

// Writes the queued bytes, then msg (len may be 0), in one call: what the
// socket does not take of msg is queued. 0 when all went, 1 when some is
// left, -1 when the client is gone (errno).
static int WriteQueued(int fd, OutQueue& q, const char* msg, size_t len) {
  iovec iov[2];
  int count = 0;
  const size_t queued = q.size();
  if (queued > 0) iov[count++] = {const_cast<char*>(q.data()), queued};
  if (len > 0) iov[count++] = {const_cast<char*>(msg), len};
  if (count == 0) return 0;
  msghdr mh{};
  mh.msg_iov = iov;
  mh.msg_iovlen = static_cast<size_t>(count);
  ssize_t n;
  do {
    n = ::sendmsg(fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    n = 0;
  }
  const size_t sent = static_cast<size_t>(n);
  const size_t from_queue = std::min(sent, queued);
  if (from_queue > 0) q.consume(from_queue);
  const size_t from_msg = sent - from_queue;
  if (from_msg < len) q.push(msg + from_msg, len - from_msg);
  return q.empty() ? 0 : 1;
}

}  // namespace plugwire

using plugwire::OutQueue;

// ---------------------------------------------------------------- subject

struct Hotplug_Sock_Subject::Conn {
  explicit Conn(int f, unsigned i) : fd(f), id(i) {}
  ~Conn() { ::close(fd); }
  const int fd;
  const unsigned id;
  std::atomic<bool> dead{false};
  // What the socket has not taken yet, sent in order; guarded by
  // write_mutex, so messages from several threads never interleave.
  std::mutex write_mutex;
  OutQueue out;
  std::atomic<bool> has_out{false};
  // Serving thread only:
  char pending[HOTPLUG_MSG_MAX];  // request bytes not yet served
  size_t pending_len = 0;
  bool eof = false;
  int error = 0;
  bool sent = false;         // a byte has come from the client
  std::atomic<bool> subscribed{false};  // an observer (its first word said so)
  bool first_word = false;   // its first word has been looked at
  int64_t active_ms = NowMs();  // its last byte, or its accept
};

Hotplug_Sock_Subject::Hotplug_Sock_Subject() : Hotplug_Sock_Subject(PLUGWIRE_SOCKET_PATH) {}

Hotplug_Sock_Subject::Hotplug_Sock_Subject(const std::string& path) : m_path(path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) {
    std::fprintf(stderr, "plugwire: bad socket path %s\n", path.c_str());
    return;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "plugwire: %s exists and is not a socket\n", path.c_str());
      return;
    }
    ::unlink(path.c_str());  // left by an earlier run
  }
  // Bound under a temporary name and renamed once it listens: a client that
  // finds the path can connect at once.
  const std::string temp = path + ".new";
  sockaddr_un temp_addr;
  if (!MakeAddress(temp, &temp_addr)) temp_addr = addr;
  const std::string& bound = temp_addr.sun_path == temp ? temp : path;
  ::unlink(temp.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&temp_addr), sizeof temp_addr) != 0 ||
      ::chmod(bound.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 ||
      (bound != path && ::rename(bound.c_str(), path.c_str()) != 0)) {
    std::fprintf(stderr, "plugwire: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) {
      ::close(fd);
      ::unlink(bound.c_str());
    }
    return;
  }
  m_listen_fd = fd;
  m_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Hotplug_Sock_Subject::~Hotplug_Sock_Subject() {
  if (m_wake_fd >= 0) ::close(m_wake_fd);
  if (m_listen_fd >= 0) {
    ::close(m_listen_fd);
    ::unlink(m_path.c_str());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_conns.clear();
  m_polled.clear();
  m_current.reset();
}

void Hotplug_Sock_Subject::drop(const std::shared_ptr<Conn>& c, const char* why) {
  if (c->dead.exchange(true)) return;
  if (why != nullptr) std::fprintf(stderr, "plugwire: client %u %s, disconnected\n", c->id, why);
  ::shutdown(c->fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_conns.size(); ++i) {
    if (m_conns[i] == c) {
      m_conns.erase(m_conns.begin() + static_cast<long>(i));
      ++m_conns_gen;
      break;
    }
  }
}

bool Hotplug_Sock_Subject::send_whole(const std::shared_ptr<Conn>& c, const void* buf, int len) {
  std::unique_lock<std::mutex> lock(c->write_mutex);
  if (c->dead) {
    errno = EPIPE;
    return false;
  }
  const char* why = nullptr;
  if (c->out.messages() >= kMaxQueued) {
    why = "does not take its messages";
  } else {
    // Straight from the caller's buffer; only what the socket cannot take
    // now is copied into the queue.
    int r = plugwire::WriteQueued(c->fd, c->out, static_cast<const char*>(buf), static_cast<size_t>(len));
    if (r >= 0) {
      bool had = c->has_out.exchange(r == 1);
      lock.unlock();
      if (r == 1 && !had) wake();
      return true;
    }
  }
  int e = why != nullptr ? EAGAIN : errno;
  lock.unlock();
  drop(c, why);  // stalled, or gone
  errno = e;
  return false;
}

void Hotplug_Sock_Subject::wake() {
  if (m_wake_fd >= 0) {
    uint64_t one = 1;
    ssize_t r = ::write(m_wake_fd, &one, sizeof one);
    (void)r;
  }
}

void Hotplug_Sock_Subject::flush(const std::shared_ptr<Conn>& c) {
  std::unique_lock<std::mutex> lock(c->write_mutex);
  if (c->dead) return;
  int r = plugwire::WriteQueued(c->fd, c->out, nullptr, 0);
  c->has_out = r == 1;
  if (r < 0) {
    lock.unlock();
    drop(c, nullptr);
  }
}

void Hotplug_Sock_Subject::interrupt() { wake(); }

int Hotplug_Sock_Subject::accept_socket() { return accept_socket(kAcceptWaitMs); }

int Hotplug_Sock_Subject::accept_socket(int timeout_ms) {
  if (m_listen_fd < 0) {
    if (m_wake_fd >= 0) {
      pollfd p{m_wake_fd, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) > 0) {
        uint64_t n;
        ssize_t got = ::read(m_wake_fd, &n, sizeof n);
        (void)got;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms < 0 ? kAcceptWaitMs : timeout_ms));
    }
    return 0;
  }
  m_current.reset();
  sync_poll_set();
  std::vector<std::shared_ptr<Conn>>& conns = m_polled;
  auto ready = [](const Conn& c) { return c.pending_len >= 4 || c.eof || c.dead; };
  bool any_ready = false;
  for (size_t i = 0; i < conns.size(); ++i) {
    const Conn& c = *conns[i];
    any_ready = any_ready || ready(c);
    // Read no more from a client until its earlier requests are served.
    short ev = (c.eof || c.pending_len >= HOTPLUG_MSG_MAX) ? 0 : POLLIN;
    if (c.has_out) ev |= POLLOUT;
    m_pfds[i + 2].events = ev;
  }
  int r = ::poll(m_pfds.data(), m_pfds.size(), any_ready ? 0 : timeout_ms);
  if (r < 0 && errno != EINTR) return 0;
  if (r > 0 && (m_pfds[1].revents & POLLIN)) {
    uint64_t n;
    ssize_t got = ::read(m_wake_fd, &n, sizeof n);
    (void)got;
  }
  for (size_t i = 0; r > 0 && i < conns.size(); ++i) {
    if (m_pfds[i + 2].revents & POLLOUT) flush(conns[i]);
  }
  if (r > 0 && (m_pfds[0].revents & POLLIN)) {
    for (;;) {
      int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      std::shared_ptr<Conn> idle;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_conns.size() >= kMaxClients) {
          // Rank: an observer last, then one that has sent, then the most
          // recently active.
          auto before = [](const Conn& a, const Conn& b) {
            if (a.subscribed != b.subscribed) return !a.subscribed;
            if (a.sent != b.sent) return !a.sent;
            return a.active_ms < b.active_ms;
          };
          for (const auto& c : m_conns) {
            if (!idle || before(*c, *idle)) idle = c;
          }
        }
        m_conns.push_back(std::make_shared<Conn>(fd, ++m_ids));
        ++m_conns_gen;
      }
      if (idle) drop(idle, idle->subscribed ? "an observer idle longest while the client list is full"
                                            : "idle longest while the client list is full");
    }
  }
  for (size_t i = 0; r > 0 && i < conns.size(); ++i) {
    Conn& c = *conns[i];
    if (!(m_pfds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    size_t room = HOTPLUG_MSG_MAX - c.pending_len;
    if (room == 0) continue;
    ssize_t n;
    do {
      n = ::recv(c.fd, c.pending + c.pending_len, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      c.pending_len += static_cast<size_t>(n);
      c.sent = true;
      c.active_ms = NowMs();
      if (!c.first_word && c.pending_len >= 4) {
        c.first_word = true;
        uint32_t word;
        std::memcpy(&word, c.pending, sizeof word);
        if (word == kSubscribeWord) {
          c.subscribed = true;
          c.pending_len -= sizeof word;
          std::memmove(c.pending, c.pending + sizeof word, c.pending_len);
        }
      }
    } else if (n == 0) {
      c.eof = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      c.error = errno;
      c.eof = true;
    }
  }
  for (size_t k = 0; k < conns.size(); ++k) {
    size_t i = (m_next + k) % conns.size();
    if (ready(*conns[i])) {
      m_current = conns[i];
      m_next = i + 1;
      return static_cast<int>(m_current->id);
    }
  }
  return 0;
}

// Takes the client list into the poll set when it has changed since the
// last wait; otherwise the set stays as it is.
void Hotplug_Sock_Subject::sync_poll_set() {
  if (m_conns_gen.load() == m_polled_gen) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_polled_gen = m_conns_gen.load();
  m_polled = m_conns;
  m_pfds.resize(m_polled.size() + 2);
  m_pfds[0] = {m_listen_fd, POLLIN, 0};
  m_pfds[1] = {m_wake_fd, POLLIN, 0};
  for (size_t i = 0; i < m_polled.size(); ++i) m_pfds[i + 2] = {m_polled[i]->fd, 0, 0};
}

int Hotplug_Sock_Subject::sock_recv(void* buf, int len) {
  if (!m_current || buf == nullptr || len < 0) {
    errno = m_current ? EINVAL : ENOTCONN;
    return -1;
  }
  Conn& c = *m_current;
  size_t n = std::min(static_cast<size_t>(len), c.pending_len) & ~static_cast<size_t>(3);
  if (n > 0) {
    std::memcpy(buf, c.pending, n);
    c.pending_len -= n;
    std::memmove(c.pending, c.pending + n, c.pending_len);
    return static_cast<int>(n);
  }
  if (c.error != 0) {
    errno = c.error;
    return -1;
  }
  if (c.eof || c.dead) return 0;
  errno = EAGAIN;
  return -1;
}

int Hotplug_Sock_Subject::sock_send(void* buf, int len) {
  if (!m_current) {
    errno = ENOTCONN;
    return -1;
  }
  if (buf == nullptr || len <= 0 || len > HOTPLUG_MSG_MAX) {
    errno = EINVAL;
    return -1;
  }
  std::shared_ptr<Conn> c = m_current;
  return send_whole(c, buf, len) ? len : -1;
}

int Hotplug_Sock_Subject::sock_close() {
  if (!m_current) return -1;
  std::shared_ptr<Conn> c = m_current;
  m_current.reset();
  drop(c, nullptr);
  return 0;
}

int Hotplug_Sock_Subject::broadcast_send(void* buf, int len) {
  if (buf == nullptr || len < HOTPLUG_HEAD_SIZE || len > HOTPLUG_MSG_MAX) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    conns = m_conns;
  }
  int reached = 0;
  for (const auto& c : conns) {
    if (send_whole(c, buf, len)) ++reached;
  }
  return reached;
}

int Hotplug_Sock_Subject::client_count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_conns.size());
}

int Hotplug_Sock_Subject::subscriber_count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(std::count_if(m_conns.begin(), m_conns.end(),
                                        [](const std::shared_ptr<Conn>& c) { return c->subscribed.load(); }));
}

// --------------------------------------------------------------- observer

Hotplug_Sock_Observer::Hotplug_Sock_Observer() : Hotplug_Sock_Observer(PLUGWIRE_SOCKET_PATH) {}

Hotplug_Sock_Observer::Hotplug_Sock_Observer(const std::string& path) : m_path(path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  connect_locked();
}

Hotplug_Sock_Observer::~Hotplug_Sock_Observer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
}

// A new connection says first that it is an observer, so that a full
// client list keeps it.
int Hotplug_Sock_Observer::connect_locked() {
  if (m_fd >= 0) return m_fd;
  m_fd = ConnectTo(m_path);
  if (m_fd >= 0) {
    // A daemon that is already gone shows on the next read.
    const uint32_t word = kSubscribeWord;
    const int e = errno;
    ssize_t n;
    do {
      n = ::send(m_fd, &word, sizeof word, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    errno = e;
  }
  return m_fd;
}

int Hotplug_Sock_Observer::broadcast_recv(void* buf, int len) {
  if (buf == nullptr || len < HOTPLUG_HEAD_SIZE) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (connect_locked() >= 0) {
        m_reading = true;
        fd = m_fd;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectMs));
  }
  char msg[HOTPLUG_MSG_MAX];
  int n = ReadMessage(fd, msg, -1);
  int e = errno;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reading = false;
  if (n <= 0) {
    if (m_fd == fd) {
      ::close(m_fd);
      m_fd = -1;
    }
    errno = n == 0 ? ECONNRESET : e;
    return -1;
  }
  if (n > len) {
    errno = EMSGSIZE;
    return -1;
  }
  std::memcpy(buf, msg, static_cast<size_t>(n));
  return n;
}

int Hotplug_Sock_Observer::send_cmd(uint32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connect_locked() < 0) return -1;
    ssize_t n;
    do {
      n = ::send(m_fd, &code, sizeof code, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof code)) return 0;
    int e = n < 0 ? errno : EAGAIN;
    if (e == EAGAIN || e == EWOULDBLOCK) {
      errno = e;  // the daemon is not reading: drop this command
      return -1;
    }
    // The daemon went away. The reading thread owns the socket while it
    // reads: wake it; otherwise start afresh and try once more.
    if (m_reading) {
      ::shutdown(m_fd, SHUT_RDWR);
      errno = e;
      return -1;
    }
    ::close(m_fd);
    m_fd = -1;
    errno = e;
  }
  return -1;
}

// ------------------------------------------------------------------ query

Hotplug_Query::Hotplug_Query(Hotplug_Sock_Observer* observer) : m_observer(observer) {}

Hotplug_Query::~Hotplug_Query() = default;

void Hotplug_Query::set_msg_factory(Abstract_Hotplug_Msg_Factory* factory) { m_factory = factory; }

Abstract_Hotplug_Msg* Hotplug_Query::factory_create_msg(char* msg, int len) {
  Abstract_Hotplug_Msg_Factory* f = m_factory;
  return f != nullptr ? f->create_msg(msg, len) : nullptr;
}

int Hotplug_Query::query_io_status(void* buf) {
  if (buf == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::memset(buf, 0, HOTPLUG_MSG_MAX);
  const int64_t deadline = NowMs() + m_timeout_ms;
  int fd = ConnectTo(m_observer != nullptr ? m_observer->path() : PLUGWIRE_SOCKET_PATH);
  if (fd < 0) return -1;
  uint32_t code = HOTPLUG_CMD_QUERY_ALL_DEV_STATUS;
  char msg[HOTPLUG_MSG_MAX];
  int n = -1;
  if (::send(fd, &code, sizeof code, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof code)) {
    // Broadcasts may come first on this connection: skip them.
    for (;;) {
      n = ReadMessage(fd, msg, deadline);
      if (n == 0) {
        errno = ECONNRESET;
        n = -1;
      }
      if (n < 0) break;
      Hotplug_Msg_Head head;
      std::memcpy(&head, msg, sizeof head);
      if (head.code == HOTPLUG_CMD_REPLY_ALL_DEV_STATUS) break;
    }
  }
  int e = errno;
  ::close(fd);
  if (n < 0) {
    errno = e;
    return -1;
  }
  Abstract_Hotplug_Msg_Factory* f = m_factory;
  if (f == nullptr) {
    std::memcpy(buf, msg, static_cast<size_t>(n));
    return 0;
  }
  Abstract_Hotplug_Msg* m = f->create_msg(msg, n);
  if (m == nullptr) {
    errno = EBADMSG;
    return -1;
  }
  m->execute(buf);
  delete m;
  return 0;
}

int Hotplug_Query::do_io_cmd(unsigned int code) {
  if (m_observer == nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  return m_observer->send_cmd(code);
}
