// The socket endpoints over real UNIX sockets at the fixed path (each case
// runs in a sandbox with a fresh /tmp): a small serving loop stands in for
// iodaemon's command thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "plugwire.h"
#include "testproc/ChildProcess.h"

namespace {

using testproc::WaitFor;

std::vector<char> Head(uint32_t code, int len = 16, char fill = 0) {
  std::vector<char> m(static_cast<size_t>(len), fill);
  Hotplug_Msg_Head head{code, static_cast<uint32_t>(len), 0, 0};
  std::memcpy(m.data(), &head, sizeof head);
  return m;
}

uint32_t CodeOf(const char* m) {
  uint32_t c;
  std::memcpy(&c, m, 4);
  return c;
}

// The daemon's side: serves every command word with a reply; 0x1601 gets a
// 472-byte 0x1704, any other code c a head {c + 0x100}.
class Server {
 public:
  explicit Server(std::function<void(uint32_t, Server&)> before_reply = nullptr)
      : before_reply_(std::move(before_reply)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Hotplug_Sock_Subject& subject() { return subject_; }
  std::vector<uint32_t> Served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }

 private:
  void Run() {
    while (!stop_) {
      if (!subject_.accept_socket()) continue;
      char buf[1024];
      int n = subject_.sock_recv(buf, sizeof buf);
      if (n <= 0) {
        subject_.sock_close();
        continue;
      }
      for (int i = 0; i + 4 <= n; i += 4) {
        uint32_t code = CodeOf(buf + i);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          served_.push_back(code);
        }
        if (before_reply_) before_reply_(code, *this);
        std::vector<char> reply = code == 0x1601 ? Head(0x1704, 472, 7) : Head(code + 0x100);
        subject_.sock_send(reply.data(), static_cast<int>(reply.size()));
      }
    }
  }

  Hotplug_Sock_Subject subject_;
  std::function<void(uint32_t, Server&)> before_reply_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<uint32_t> served_;
};

int RawConnect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, PLUGWIRE_SOCKET_PATH);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads one message from a raw connection, or returns an empty vector.
std::vector<char> RawRead(int fd) {
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<char> m(16);
  if (::recv(fd, m.data(), 16, MSG_WAITALL) != 16) return {};
  uint32_t len;
  std::memcpy(&len, m.data() + 4, 4);
  m.resize(len);
  if (len > 16 && ::recv(fd, m.data() + 16, len - 16, MSG_WAITALL) != static_cast<ssize_t>(len - 16))
    return {};
  return m;
}

// Reads messages on a thread of its own until told to stop.
class Listener {
 public:
  Listener() : observer_(new Hotplug_Sock_Observer) {
    thread_ = std::thread([this] {
      char buf[1024];
      for (;;) {
        int n = observer_->broadcast_recv(buf, sizeof buf);
        if (n < 0) {
          if (done_) return;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        got_.emplace_back(buf, buf + n);
        if (CodeOf(buf) == 0x17FF) return;  // end marker
      }
    });
  }
  ~Listener() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Hotplug_Sock_Observer* observer() { return observer_.get(); }
  std::vector<std::vector<char>> Got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }
  bool WaitCount(size_t n) {
    return WaitFor([&] { return Got().size() >= n; }, 30);
  }
  bool WaitEnd() {
    return WaitFor([&] {
      auto g = Got();
      return !g.empty() && CodeOf(g.back().data()) == 0x17FF;
    }, 30);
  }

 private:
  std::unique_ptr<Hotplug_Sock_Observer> observer_;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<char>> got_;
};

bool WaitClients(Hotplug_Sock_Subject& s, int n) {
  return WaitFor([&] { return s.client_count() == n; }, 10);
}

TEST(PlugwireSocket, SocketIsOwnerOnlyReplacesAStaleOneAndGoesWithTheSubject) {
  {
    Hotplug_Sock_Subject first;
    ASSERT_TRUE(first.is_open());
  }
  struct stat st;
  EXPECT_NE(::stat(PLUGWIRE_SOCKET_PATH, &st), 0) << "socket file left behind";

  // A socket file left by a killed daemon does not stop the next one.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, PLUGWIRE_SOCKET_PATH);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  Server server;
  ASSERT_TRUE(server.subject().is_open());
  ASSERT_EQ(::stat(PLUGWIRE_SOCKET_PATH, &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  char buf[1024];
  ASSERT_EQ(query.query_io_status(buf), 0);
  EXPECT_EQ(CodeOf(buf), 0x1704u);
}

TEST(PlugwireSocket, ReplyGoesToTheAskerOnlyAndBroadcastsToAll) {
  Server server;
  Listener a, b;
  ASSERT_TRUE(WaitClients(server.subject(), 2));
  Hotplug_Query qa(a.observer());
  ASSERT_EQ(qa.do_io_cmd(0x1620), 0);
  ASSERT_TRUE(a.WaitCount(1));
  std::vector<char> end = Head(0x17FF);
  ASSERT_EQ(server.subject().broadcast_send(end.data(), 16), 2);
  ASSERT_TRUE(a.WaitEnd());
  ASSERT_TRUE(b.WaitEnd());
  auto ga = a.Got(), gb = b.Got();
  ASSERT_EQ(ga.size(), 2u);
  EXPECT_EQ(ga[0], Head(0x1720));
  ASSERT_EQ(gb.size(), 1u) << "b saw a's reply";
  EXPECT_EQ(gb[0], end);
}

// Requests are u32 words however they arrive: split, joined, or cut off by
// a disconnect; garbage neither stops the server nor reaches other clients.
TEST(PlugwireSocket, EveryWholeRequestIsServedHoweverItArrives) {
  Server server;
  auto word = [](uint32_t c) { return std::string(reinterpret_cast<char*>(&c), 4); };
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // one write each
    std::vector<uint32_t> replies;
  };
  const std::vector<Case> cases = {
      {"two in one write", {word(0x1620) + word(0x1621)}, {0x1720, 0x1721}},
      {"one split in three", {word(0x1630).substr(0, 1), word(0x1630).substr(1, 2),
                              word(0x1630).substr(3)}, {0x1730}},
      {"a word across two writes", {word(0x1620) + word(0x1631).substr(0, 2),
                                    word(0x1631).substr(2)}, {0x1720, 0x1731}},
      {"garbage words", {std::string("\xde\xad\xbe\xef\x01\x02\x03\x04", 8) + word(0x1621)},
       {0xEFBEADDE + 0x100, 0x04030201 + 0x100, 0x1721}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = RawConnect();
    ASSERT_GE(fd, 0);
    for (const std::string& w : c.writes) {
      ASSERT_EQ(::write(fd, w.data(), w.size()), static_cast<ssize_t>(w.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them arrive apart
    }
    for (uint32_t want : c.replies) {
      std::vector<char> m = RawRead(fd);
      ASSERT_EQ(m.size(), 16u);
      EXPECT_EQ(CodeOf(m.data()), want);
    }
    ::close(fd);
  }

  // A client that leaves mid-request: its whole words are still served, the
  // rest is dropped, and the next client is served as usual.
  int fd = RawConnect();
  std::string half = word(0x1620) + word(0x1623).substr(0, 3);
  ASSERT_EQ(::write(fd, half.data(), half.size()), 7);
  ::close(fd);
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  char buf[1024];
  ASSERT_EQ(query.query_io_status(buf), 0);
  auto count = [&](uint32_t code) {
    auto served = server.Served();
    return std::count(served.begin(), served.end(), code);
  };
  EXPECT_TRUE(WaitFor([&] { return count(0x1620) == 3; }, 10));
  EXPECT_EQ(count(0x1601), 1);
  EXPECT_EQ(count(0x1623), 0);
}

TEST(PlugwireSocket, ManyObserversGetEveryBroadcastOnceInOrder) {
  Server server;
  constexpr int kObservers = 8, kMessages = 300;
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < kObservers; ++i) listeners.emplace_back(new Listener);
  ASSERT_TRUE(WaitClients(server.subject(), kObservers));
  for (int i = 0; i < kMessages; ++i) {
    std::vector<char> m = Head(0x1702, 92);
    std::memcpy(m.data() + 16, &i, 4);
    ASSERT_EQ(server.subject().broadcast_send(m.data(), 92), kObservers);
  }
  std::vector<char> end = Head(0x17FF);
  server.subject().broadcast_send(end.data(), 16);
  for (auto& l : listeners) {
    ASSERT_TRUE(l->WaitEnd());
    auto got = l->Got();
    ASSERT_EQ(got.size(), static_cast<size_t>(kMessages + 1));
    for (int i = 0; i < kMessages; ++i) {
      int seq;
      std::memcpy(&seq, got[static_cast<size_t>(i)].data() + 16, 4);
      ASSERT_EQ(seq, i);
    }
  }
}

// Three threads broadcast messages of three sizes while a client's commands
// are answered on the same socket: every message arrives whole.
TEST(PlugwireSocket, ConcurrentBroadcastsAndRepliesAreNeverTorn) {
  Server server;
  Listener listener;
  ASSERT_TRUE(WaitClients(server.subject(), 1));
  constexpr int kPerThread = 400, kCommands = 300;
  const int sizes[3] = {92, 16, 472};
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Stay within what a slow reader may have queued, however loaded
        // the machine is.
        if (i % 50 == 0)
          WaitFor([&] { return sent - static_cast<int>(listener.Got().size()) < 200; }, 30);
        ++sent;
        std::vector<char> m = Head(0x1702 + static_cast<uint32_t>(t), sizes[t], static_cast<char>('a' + t));
        if (sizes[t] > 16) std::memcpy(m.data() + 16, &i, 4);
        server.subject().broadcast_send(m.data(), sizes[t]);
      }
    });
  }
  Hotplug_Query query(listener.observer());
  for (int i = 0; i < kCommands; ++i) {
    while (query.do_io_cmd(0x1620) != 0) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(WaitFor([&] { return server.Served().size() == kCommands; }, 30));
  std::vector<char> end = Head(0x17FF);
  server.subject().broadcast_send(end.data(), 16);
  ASSERT_TRUE(listener.WaitEnd());

  std::map<uint32_t, int> count;
  int last[3] = {-1, -1, -1};
  for (const auto& m : listener.Got()) {
    uint32_t code = CodeOf(m.data());
    ++count[code];
    if (code >= 0x1702 && code <= 0x1704) {
      int t = static_cast<int>(code - 0x1702);
      ASSERT_EQ(m.size(), static_cast<size_t>(sizes[t]));
      if (sizes[t] > 16) {
        int seq;
        std::memcpy(&seq, m.data() + 16, 4);
        ASSERT_EQ(seq, last[t] + 1) << "thread " << t;
        last[t] = seq;
        for (size_t k = 20; k < m.size(); ++k) ASSERT_EQ(m[k], 'a' + t);
      }
    }
  }
  EXPECT_EQ(count[0x1702], kPerThread);
  EXPECT_EQ(count[0x1703], kPerThread);
  EXPECT_EQ(count[0x1704], kPerThread);
  EXPECT_EQ(count[0x1720], kCommands);
}

TEST(PlugwireSocket, AStalledObserverIsDroppedAndHoldsNobody) {
  Server server;
  int stalled = RawConnect();  // never reads
  ASSERT_GE(stalled, 0);
  Listener good;
  ASSERT_TRUE(WaitClients(server.subject(), 2));
  // Far more than a socket buffer holds.
  constexpr int kMessages = 6000;
  for (int i = 0; i < kMessages; ++i) {
    if (i % 100 == 0) {
      ASSERT_TRUE(good.WaitCount(static_cast<size_t>(i)));
    }
    std::vector<char> m = Head(0x1704, 472);
    std::memcpy(m.data() + 16, &i, 4);
    ASSERT_GE(server.subject().broadcast_send(m.data(), 472), 1);
  }
  std::vector<char> end = Head(0x17FF);
  server.subject().broadcast_send(end.data(), 16);
  ASSERT_TRUE(good.WaitEnd());
  EXPECT_EQ(good.Got().size(), static_cast<size_t>(kMessages + 1));
  EXPECT_EQ(server.subject().client_count(), 1) << "the stalled client is still held";

  // What the stalled client got is whole messages, then the end.
  size_t whole = 0;
  for (;;) {
    std::vector<char> m = RawRead(stalled);
    if (m.empty()) break;
    ASSERT_EQ(m.size(), 472u);
    int seq;
    std::memcpy(&seq, m.data() + 16, 4);
    ASSERT_EQ(seq, static_cast<int>(whole));
    ++whole;
  }
  EXPECT_GT(whole, 0u);
  EXPECT_LT(whole, static_cast<size_t>(kMessages));
  ::close(stalled);
}

// A client that is slow to read: what its socket cannot take waits in its
// queue, and a later broadcast or a reply to its own command goes behind it,
// even when the socket has room again before the queue was sent. The test
// thread serves, so nothing flushes the queue in between.
TEST(PlugwireSocket, MessagesQueueBehindWhatASlowClientHasNotTakenYet) {
  Hotplug_Sock_Subject subject;
  int fd = RawConnect();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitFor([&] {
    subject.accept_socket(50);
    return subject.client_count() == 1;
  }, 10));
  int seq = 0;
  auto broadcast = [&](int n) {
    for (int i = 0; i < n; ++i, ++seq) {
      std::vector<char> m = Head(0x1702, 472);
      std::memcpy(m.data() + 16, &seq, 4);
      ASSERT_EQ(subject.broadcast_send(m.data(), 472), 1) << seq;
    }
  };
  std::vector<std::vector<char>> got;
  // More than a socket buffer holds, fewer than a stalled client may have
  // queued; then the client makes room.
  broadcast(400);
  for (int i = 0; i < 50; ++i) got.push_back(RawRead(fd));
  broadcast(20);
  const uint32_t ask = 0x1620;
  ASSERT_EQ(::write(fd, &ask, 4), 4);
  ASSERT_TRUE(WaitFor([&] { return subject.accept_socket(50) != 0; }, 10));
  char req[1024];
  ASSERT_EQ(subject.sock_recv(req, sizeof req), 4);
  std::vector<char> reply = Head(0x1720);
  ASSERT_EQ(subject.sock_send(reply.data(), 16), 16);
  broadcast(20);

  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) subject.accept_socket(50);
  });
  while (got.size() < static_cast<size_t>(seq) + 1) {
    got.push_back(RawRead(fd));
    if (got.back().empty()) break;
  }
  stop = true;
  serving.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(seq) + 1);
  // The reply goes where the asking was served: after every broadcast sent
  // before it.
  int want = 0;
  bool replied = false;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<char>& m = got[i];
    if (m == reply) {
      EXPECT_FALSE(replied);
      EXPECT_EQ(want, 420);
      replied = true;
      continue;
    }
    ASSERT_EQ(m.size(), 472u);
    ASSERT_EQ(CodeOf(m.data()), 0x1702u);
    int n;
    std::memcpy(&n, m.data() + 16, 4);
    ASSERT_EQ(n, want);
    ++want;
  }
  EXPECT_TRUE(replied);
  EXPECT_EQ(subject.client_count(), 1);
  ::close(fd);
}

// Local clients that connect and never send: the daemon's own clients keep
// being served, a query still gets its answer, and beyond the client list's
// bound the idle ones give way, the longest idle first.
TEST(PlugwireSocket, IdleClientsDoNotLockOthersOut) {
  Server server;
  Hotplug_Sock_Observer gui;
  ASSERT_EQ(gui.send_cmd(0x1630), 0);  // the GUI has spoken once
  ASSERT_TRUE(WaitFor([&] { return server.Served().size() == 1; }, 10));
  char reply[1024];
  ASSERT_EQ(gui.broadcast_recv(reply, sizeof reply), 16);
  for (int strays : {63, 400}) {
    SCOPED_TRACE(strays);
    std::vector<int> idle;
    for (int i = 0; i < strays; ++i) {
      idle.push_back(RawConnect());
      ASSERT_GE(idle.back(), 0) << i;
    }
    // Every stray is accepted (the oldest making room when the list is full).
    ASSERT_TRUE(WaitFor([&] { return server.subject().client_count() == std::min(strays + 1, 256); }, 30))
        << server.subject().client_count();
    {
      Hotplug_Sock_Observer asker;
      Hotplug_Query query(&asker);
      char buf[1024];
      ASSERT_EQ(query.query_io_status(buf), 0);
      EXPECT_EQ(CodeOf(buf), 0x1704u);
    }
    // The GUI, which has sent, still gets the broadcasts.
    std::vector<char> m = Head(0x1702, 92);
    EXPECT_GE(server.subject().broadcast_send(m.data(), 92), 1);
    ASSERT_EQ(gui.broadcast_recv(reply, sizeof reply), 92);
    EXPECT_EQ(CodeOf(reply), 0x1702u);
    // The strays dropped are the first ones.
    const int dropped = strays + 1 + 1 > 256 ? strays + 2 - 256 : 0;
    for (int i = 0; i < strays; ++i) {
      char c;
      const ssize_t n = ::recv(idle[static_cast<size_t>(i)], &c, 1, MSG_DONTWAIT);
      if (i < dropped) {
        EXPECT_EQ(n, 0) << i;
      }
    }
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(WaitClients(server.subject(), 1));
  }
}

// 300 local clients that each sent one query and stay: the observer (the
// GUI's, which has never sent a command) keeps its place and misses no
// broadcast while the busy ones push each other out.
TEST(PlugwireSocket, ObserverKeepsItsPlaceAmongBusyClients) {
  Server server;
  Listener gui;
  ASSERT_TRUE(WaitFor([&] { return server.subject().subscriber_count() == 1; }, 10));
  std::vector<int> busy;
  const int clients = 300;
  for (int i = 0; i < clients; ++i) {
    int fd = RawConnect();
    ASSERT_GE(fd, 0) << i;
    const uint32_t query = HOTPLUG_CMD_QUERY_ALL_DEV_STATUS;
    ASSERT_EQ(::send(fd, &query, sizeof query, 0), static_cast<ssize_t>(sizeof query));
    busy.push_back(fd);
    // Served: the client is in the list and has sent.
    ASSERT_TRUE(WaitFor([&] { return server.Served().size() == static_cast<size_t>(i + 1); }, 10)) << i;
    std::vector<char> m = Head(0x1702, 92);
    const uint32_t number = static_cast<uint32_t>(i);
    std::memcpy(m.data() + 16, &number, 4);
    server.subject().broadcast_send(m.data(), 92);
  }
  std::vector<char> end = Head(0x17FF);
  server.subject().broadcast_send(end.data(), 16);
  ASSERT_TRUE(gui.WaitEnd());
  const auto got = gui.Got();
  ASSERT_EQ(static_cast<size_t>(clients) + 1, got.size()) << "broadcasts missed by the observer";
  for (int i = 0; i < clients; ++i) {
    uint32_t number;
    std::memcpy(&number, got[static_cast<size_t>(i)].data() + 16, 4);
    EXPECT_EQ(static_cast<uint32_t>(i), number);
  }
  EXPECT_EQ(1, server.subject().subscriber_count());
  EXPECT_EQ(256, server.subject().client_count());
  for (int fd : busy) ::close(fd);
}

TEST(PlugwireSocket, QueryWithoutAnswerLeavesTheBufferZero) {
  char buf[1024];
  auto all_zero = [&] {
    for (char c : buf)
      if (c != 0) return false;
    return true;
  };
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  query.set_timeout_ms(100);

  // No daemon at all.
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(query.query_io_status(buf), -1);
  EXPECT_TRUE(all_zero());
  EXPECT_EQ(query.do_io_cmd(0x1620), -1);

  // A daemon that accepts but never answers.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, PLUGWIRE_SOCKET_PATH);
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  std::memset(buf, 0xAA, sizeof buf);
  errno = 0;
  EXPECT_EQ(query.query_io_status(buf), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_TRUE(all_zero());

  // One that answers with the wrong size for its kind: refused by the factory.
  struct Factory : Abstract_Hotplug_Msg_Factory {
    Abstract_Hotplug_Msg* create_msg(char* msg, int len) override {
      auto* m = new Hotplug_All_Dev_Msg;
      if (!m->copy_data(msg, len)) {
        delete m;
        return nullptr;
      }
      return m;
    }
  } factory;
  query.set_msg_factory(&factory);
  query.set_timeout_ms(5000);
  ::close(silent);
  ::unlink(PLUGWIRE_SOCKET_PATH);
  int liar_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(liar_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(liar_fd, 4), 0);
  std::thread liar([&] {
    int fd = ::accept(liar_fd, nullptr, nullptr);
    uint32_t code;
    ::recv(fd, &code, 4, MSG_WAITALL);
    std::vector<char> m = Head(0x1704, 92);
    ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(query.query_io_status(buf), -1);
  EXPECT_TRUE(all_zero());
  liar.join();
  ::close(liar_fd);
  ::unlink(PLUGWIRE_SOCKET_PATH);
}

TEST(PlugwireSocket, QuerySkipsBroadcastsAndUsesTheFactory) {
  // Every 0x1601 is preceded by a broadcast that reaches the asker too.
  Server server([](uint32_t code, Server& s) {
    if (code != 0x1601) return;
    std::vector<char> m = Head(0x1702, 92);
    s.subject().broadcast_send(m.data(), 92);
  });
  struct UiAll : Hotplug_All_Dev_Msg {
    void execute(void* dst) override {
      std::memcpy(dst, "UI", 2);
      std::memcpy(static_cast<char*>(dst) + 2, data() + 16, 4);
    }
  };
  struct Factory : Abstract_Hotplug_Msg_Factory {
    int calls = 0;
    Abstract_Hotplug_Msg* create_msg(char* msg, int len) override {
      ++calls;
      if (CodeOf(msg) != 0x1704) return nullptr;
      auto* m = new UiAll;
      if (!m->copy_data(msg, len)) {
        delete m;
        return nullptr;
      }
      return m;
    }
  } factory;
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  query.set_msg_factory(&factory);
  char buf[1024];
  ASSERT_EQ(query.query_io_status(buf), 0);
  EXPECT_EQ(std::string(buf, 6), std::string("UI\x07\x07\x07\x07", 6));
  EXPECT_EQ(factory.calls, 1);
  EXPECT_EQ(query.factory_create_msg(buf, 16), nullptr);
  EXPECT_EQ(factory.calls, 2);
}

TEST(PlugwireSocket, ObserverComesBackAfterTheDaemonRestarts) {
  auto server = std::make_unique<Server>();
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  ASSERT_TRUE(WaitClients(server->subject(), 1));
  server.reset();
  char buf[1024];
  errno = 0;
  EXPECT_EQ(observer.broadcast_recv(buf, sizeof buf), -1);
  EXPECT_EQ(errno, ECONNRESET);

  server = std::make_unique<Server>();
  // A command on the broken connection starts a fresh one.
  ASSERT_EQ(query.do_io_cmd(0x1621), 0);
  ASSERT_EQ(observer.broadcast_recv(buf, sizeof buf), 16);
  EXPECT_EQ(CodeOf(buf), 0x1721u);
  // A message longer than the caller's buffer is consumed and refused.
  std::vector<char> big = Head(0x1704, 472);
  ASSERT_EQ(server->subject().broadcast_send(big.data(), 472), 1);
  errno = 0;
  EXPECT_EQ(observer.broadcast_recv(buf, 100), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  std::vector<char> small = Head(0x1710);
  server->subject().broadcast_send(small.data(), 16);
  EXPECT_EQ(observer.broadcast_recv(buf, 100), 16);
  EXPECT_EQ(CodeOf(buf), 0x1710u);
}

}  // namespace
