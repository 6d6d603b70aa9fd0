// The door under attack: what a hostile peer does on one address must not
// cost the users on other addresses (or beside it) their logins and their
// answers. The real library with a GUI stand-in, a clock the tests move, PC
// clients over loopback TCP from several addresses of 127/8.
#include "bridge_fixture.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <deque>

namespace {

// Opens connections from one address as fast as they are greeted, keeping
// the newest `keep` of them open and never logging in; stops by itself
// after `most` connections.
class Churner {
 public:
  Churner(std::string source, size_t keep = 200, uint64_t most = 20000)
      : source_(std::move(source)), keep_(keep), most_(most) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Churner() {
    stop_ = true;
    thread_.join();
    for (int s : open_) close(s);
  }
  uint64_t Greeted() {
    std::lock_guard<std::mutex> l(mu_);
    return greeted_;
  }
  // True once n more connections were greeted.
  bool WaitMore(uint64_t n) {
    std::unique_lock<std::mutex> l(mu_);
    const uint64_t target = greeted_ + n;
    return cv_.wait_for(l, std::chrono::seconds(120), [&] { return greeted_ >= target || done_; }) &&
           greeted_ >= target;
  }

 private:
  void Run() {
    for (uint64_t tried = 0; !stop_ && tried < most_; ++tried) {
      int s = pcutil::ConnectTcp(kHost, kPort, 5000, source_);
      if (s < 0) continue;
      uint8_t greeting[16];
      const bool greeted = pcutil::RecvExactly(s, greeting, sizeof(greeting), 5000);
      open_.push_back(s);
      if (open_.size() > keep_) {
        close(open_.front());
        open_.pop_front();
      }
      std::lock_guard<std::mutex> l(mu_);
      if (greeted) ++greeted_;
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> l(mu_);
    done_ = true;
    cv_.notify_all();
  }

  const std::string source_;
  const size_t keep_;
  const uint64_t most_;
  std::deque<int> open_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t greeted_ = 0;
  bool done_ = false;
};

class DoorTest : public BridgeTest {
 protected:
  oxa::Clock& ServerClock() override { return clock; }

  static pcutil::Options From(const std::string& source) {
    pcutil::Options o;
    o.source = source;
    o.keep_payloads = false;
    return o;
  }

  // Login, then the capabilities reply: what the PC utility needs to show
  // the box.
  static bool CompleteLogin(const pcutil::Options& o) {
    pcutil::Client c;
    if (c.Login(kHost, kPort, "admin", "secret", o) != ERR_OK) return false;
    std::vector<uint8_t> reply;
    return c.Command(CMD_QUERY_CAPABILITIES2, nullptr, 0, &reply) && reply.size() == 2664;
  }

  testproc::ManualClock clock;
};

// One address churns connections: a login whose steps come while hundreds
// of the churner's connections arrive keeps its place, since the churner
// can only push out its own.
TEST_F(DoorTest, ChurnFloodLeavesSlowLoginsTheirPlace) {
  Churner churn("127.0.0.2");
  ASSERT_TRUE(churn.WaitMore(2 * SSVR_MAX_PENDING)) << "the churner's connections are not greeted";
  struct Kind {
    const char* what;
    uint64_t between_steps;  // churner connections between two steps of the login
  } kinds[] = {{"no pause", 0}, {"a pause", SSVR_MAX_PENDING + 8}, {"a long pause", 3 * SSVR_MAX_PENDING}};
  int address = 3;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    pcutil::Options o = From("127.0.0." + std::to_string(address++));
    o.on_connected = [&](uint32_t, int) {
      if (k.between_steps) ASSERT_TRUE(churn.WaitMore(k.between_steps));
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(CompleteLogin(o)) << "login " << i << " under the churn flood";
  }
}

// A flood of connections from one address at its cap: the newcomer pushes out
// the address's own oldest, not another's waiting socket.
TEST_F(DoorTest, AddressAtItsCapPushesOutItsOwn) {
  const int other = Greeted();  // 127.0.0.1, waiting to log in
  std::vector<int> flood;
  for (unsigned i = 0; i < SSVR_MAX_PENDING_PER_ADDRESS + 4; ++i) {
    int s = pcutil::ConnectTcp(kHost, kPort, 20000, "127.0.0.9");
    uint8_t g[16];
    ASSERT_TRUE(s >= 0 && pcutil::RecvExactly(s, g, sizeof(g), 20000));
    flood.push_back(s);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pcutil::WaitClosed(flood[size_t(i)], 20000)) << "flood socket " << i;
  std::vector<uint8_t> reply;
  EXPECT_TRUE(Exchange(other, Message(CMD_KEEP_ALIVE, 0), &reply)) << "the other address's socket was pushed out";
  EXPECT_TRUE(Exchange(flood.back(), Message(CMD_KEEP_ALIVE, 0), &reply)) << "the newest is kept";
  close(other);
  for (int s : flood) close(s);
}

// A PC utility may connect well before its user has typed the password.
TEST_F(DoorTest, LoginFiftySecondsAfterConnecting) {
  pcutil::Options o = From("127.0.0.4");
  o.on_connected = [&](uint32_t type, int sock) {
    if (type != KORX_CONN_COMMAND) return;
    // Greeted: the server has taken the connection and runs its time.
    pollfd p = {sock, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 20000));
    clock.advance_s(50);
  };
  EXPECT_TRUE(CompleteLogin(o));
}

// Clients that send requests and never read the replies: the logged-in users
// beside them get every answer, and the non-readers are dropped once they
// have left too much unread.
TEST_F(DoorTest, NonReadersDoNotDelayOthersAnswers) {
  const int readers = 10;
  std::vector<std::unique_ptr<pcutil::Client>> quiet;
  for (int i = 0; i < readers; ++i) {
    quiet.push_back(std::make_unique<pcutil::Client>());
    ASSERT_EQ(ERR_OK, quiet.back()->Login(kHost, kPort, "admin", "secret", From("127.0.0." + std::to_string(20 + i))));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> stuck{0}, ended{0};
  std::vector<std::thread> floods;
  for (auto& q : quiet) {
    const int s = q->CommandSocket();
    const uint32_t id = q->ClientId();
    floods.emplace_back([&, s, id] {
      fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
      std::vector<uint8_t> batch;
      for (int i = 0; i < 64; ++i) {
        CMD_HEADER h = KorxRequestHeader(CMD_QUERY_CAPABILITIES2, sizeof(CMD_HEADER), id);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&h);
        batch.insert(batch.end(), b, b + sizeof(h));
      }
      size_t at = 0;
      bool counted = false;
      for (int round = 0; !stop && round < 1000000; ++round) {
        ssize_t n = send(s, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
          at = (at + size_t(n)) % batch.size();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          pollfd p = {s, POLLOUT, 0};
          if (poll(&p, 1, 200) == 0 && !counted) {
            counted = true;
            ++stuck;
          }
          continue;
        }
        break;
      }
      ++ended;
      if (!counted) ++stuck;
    });
  }
  // Every non-reader has filled its connection (or was dropped for it).
  ASSERT_TRUE(testproc::WaitFor([&] { return stuck.load() == readers; }, 120));
  int complete = 0;
  for (int i = 0; i < 6; ++i) complete += CompleteLogin(From("127.0.0.5")) ? 1 : 0;
  EXPECT_EQ(6, complete) << "complete logins beside " << readers << " non-readers";
  EXPECT_TRUE(testproc::WaitFor([&] { return ended.load() == readers; }, 60)) << "non-readers left connected";
  stop = true;
  for (auto& t : floods) t.join();
}

}  // namespace
