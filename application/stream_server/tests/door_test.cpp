// The door under attack: what a hostile peer does on one address must not
// cost the users on other addresses (or beside it) their logins and their
// answers. The real library with a GUI stand-in, a clock the tests move, PC
// clients over loopback TCP from several addresses of 127/8.
#include "bridge_fixture.h"

#include "ssvr_login.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

class DoorTest : public ClockedBridgeTest {
 protected:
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

  size_t LoginsSeen() {
    size_t n = 0;
    for (const Request& r : gui->Seen()) n += r.code == UTILITY_UPDATE_LOGIN;
    return n;
  }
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
      if (k.between_steps) {
        ASSERT_TRUE(churn.WaitMore(k.between_steps));
      }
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
      // The extra list: 24640 bytes of reply to each 20-byte request.
      std::vector<uint8_t> batch;
      for (int i = 0; i < 64; ++i) {
        CMD_HEADER h = KorxRequestHeader(1547, sizeof(CMD_HEADER) + 4, id);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&h);
        batch.insert(batch.end(), b, b + sizeof(h));
        batch.insert(batch.end(), 4, 0);
      }
      bool counted = false;
      const bool dropped = FloodUnread(s, batch, stop, 200, [&] {
        counted = true;
        ++stuck;
      });
      if (dropped) ++ended;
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

// A guesser and a user behind one address: the guesser's refusals come ever
// later, the user's right logins at once, and the user's successes leave the
// guesser's record as it was.
TEST_F(DoorTest, GuesserAndUserOnOneAddress) {
  const std::string shared = "127.0.0.8";
  std::vector<int> guesses;
  int in = 0;
  for (int k = 1; k <= 10; ++k) {
    guesses.push_back(SendLogin("admin", ("guess" + std::to_string(k)).c_str(), shared));
    ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(shared) == k; }, 20)) << "guess " << k;
    if (k % 2 == 1) in += CompleteLogin(From(shared)) ? 1 : 0;
    clock.advance_s(2);  // one guess every 2 s
  }
  EXPECT_EQ(5, in) << "the user's right logins beside the guesser";
  EXPECT_EQ(10, RefusalsOnRecord(shared)) << "the user's logins wiped the guesser's record";
  int next = SendLogin("admin", "guess11", shared);
  ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(shared) == 11; }, 20));
  int64_t waited = 0;
  EXPECT_EQ(ERR_FAILURE, AnswerAfterDelay(next, 10, &waited));
  EXPECT_GE(waited, 10) << "the guesser's delay started again";
  for (int s : guesses) {
    EXPECT_EQ(ERR_FAILURE, LoginResult(s));
    close(s);
  }
  close(next);
}

// A login the GUI never answers, next to a refusal on record: a right login
// of the same address or of its neighbour is answered at once.
TEST_F(DoorTest, LostLoginDoesNotHoldTheRightOne) {
  const std::string address = "127.0.0.13";
  int refused = SendLogin("admin", "guess", address);
  EXPECT_EQ(ERR_FAILURE, LoginResult(refused));
  std::atomic<bool> lose{true};
  gui->SetPolicy([&](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_LOGIN && lose.exchange(false)) return std::nullopt;
    return AccountPolicy(r);
  });
  int lost = SendLogin("admin", "secret", address);
  ASSERT_TRUE(testproc::WaitFor([&] { return LoginsSeen() == 2; }, 20));
  for (const std::string& from : {address, std::string("127.0.0.14")}) EXPECT_TRUE(CompleteLogin(From(from))) << from;
  close(refused);
  close(lost);
}

// Guesses in parallel from one address: a bounded number are open at once
// (at the GUI or refused and not yet answered); the next waits for a turn.
TEST_F(DoorTest, OpenGuessesOfAnAddressAreBounded) {
  const std::string address = "127.0.0.15";
  std::vector<int> socks;
  for (unsigned i = 0; i < SSVR_OPEN_GUESSES_PER_ADDRESS + 2; ++i)
    socks.push_back(SendLogin("admin", "guess", address));
  // The first refusal is answered at once; the next ones stay open.
  const int open = int(SSVR_OPEN_GUESSES_PER_ADDRESS) + 1;
  ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == open; }, 20));
  EXPECT_FALSE(testproc::WaitFor([&] { return LoginsSeen() > size_t(open); }, 0.3)) << "more guesses open";
  clock.advance_s(1);  // the second refusal is due: a turn is free
  EXPECT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == open + 1; }, 20));
  for (int s : socks) close(s);
}

// The record of refusals outlives the server's process: a guesser gains
// nothing from a restart of the host.
class DoorRestartTest : public BridgeTest {
 protected:
  void SetUp() override {}  // the server starts in the test, after the fork
  void TearDown() override {
    if (server) BridgeTest::TearDown();
  }
  oxa::Clock& ServerClock() override { return clock; }

  testproc::ManualClock clock;
};

TEST_F(DoorRestartTest, RefusalRecordSurvivesARestart) {
  const std::string address = "127.0.0.12";
  std::fflush(nullptr);
  pid_t first = fork();  // before this process has any thread of the server's
  ASSERT_GE(first, 0);
  if (first == 0) {
    OXA_Stream_Server_Interface* s = stream_server_create(ServerClock(), ServerRunner());
    GuiStub gui(s);
    gui.SetPolicy(AccountPolicy);
    s->callback = &gui;
    if (s->server_start(kPort) != 0) _exit(1);
    for (;;) pause();
  }
  std::vector<int> socks;
  for (int k = 1; k <= 3; ++k) {
    int s = -1;
    ASSERT_TRUE(testproc::WaitFor([&] { return (s = pcutil::ConnectTcp(kHost, kPort, 2000, address)) >= 0; }, 20));
    close(s);
    socks.push_back(SendLogin("admin", "guess", address));
    ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == k; }, 20));
  }
  struct stat st;
  ASSERT_EQ(0, stat(ssvr_login_record_path(kPort).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u) << "the record is the server's alone";
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  for (int s : socks) close(s);

  server = stream_server_create(ServerClock(), ServerRunner());
  gui = std::make_unique<GuiStub>(server);
  gui->SetPolicy(AccountPolicy);
  server->callback = gui.get();
  ASSERT_EQ(0, server->server_start(kPort));
  int s = SendLogin("admin", "guess", address);
  ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == 4; }, 20));
  int64_t waited = 0;
  uint32_t result = ERR_LOCAL_FAILURE;
  while (result == ERR_LOCAL_FAILURE && waited < 20) {
    clock.advance_s(1);
    ++waited;
    result = LoginResult(s, waited < 4 ? 300 : 5000);
  }
  EXPECT_EQ(ERR_FAILURE, result);
  EXPECT_GE(waited, 4) << "the fourth refusal came without its delay";
  close(s);
}

}  // namespace
