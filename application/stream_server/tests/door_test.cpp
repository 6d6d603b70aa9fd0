// The door under attack: what a hostile peer does on one address must not
// cost the users on other addresses (or beside it) their logins and their
// answers. The real library with a GUI stand-in, a clock the tests move, PC
// clients over loopback TCP from several addresses of 127/8.
#include "bridge_fixture.h"

#include "ssvr_login.h"

#include <doorpeer/doorpeer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>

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

// `n` copies of a request before login (client id 0), sent as one batch.
std::vector<uint8_t> Batch(uint32_t id, int n) {
  std::vector<uint8_t> batch;
  for (int i = 0; i < n; ++i) {
    const CMD_HEADER h = KorxRequestHeader(id, sizeof(CMD_HEADER), 0);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&h);
    batch.insert(batch.end(), b, b + sizeof(h));
  }
  return batch;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

  // The user's five right logins from `office`, one after another: how many
  // got in within 60 s of the server's clock.
  int UserLoginsWithinAMinute(const std::string& office) {
    int in = 0;
    for (int i = 0; i < 5; ++i) {
      const int64_t start = clock.now_ms();
      pcutil::Client c;
      const uint32_t r = c.Login(kHost, kPort, "admin", "secret", From(office));
      const double took = double(clock.now_ms() - start) / 1000;
      std::printf("the user's login %d: %s after %.0f s of the server's clock\n", i + 1,
                  r == ERR_OK ? "in" : "not in", took);
      if (r == ERR_OK && took <= 60) ++in;
    }
    return in;
  }

  // A guesser with 16 connections on `office`: a wrong login on each, the
  // wait for its answer, a new connection.
  static doorpeer::Guessers::Options SixteenGuessers(const std::string& office) {
    doorpeer::Guessers::Options o;
    o.port = kPort;
    o.source = office;
    o.count = 16;
    return o;
  }

  // True once the command thread has ended a whole pass begun after this
  // call and carried out what that pass found due: three requests on
  // `sock`, one after another. (A pass reads one request: the second is read
  // by a pass begun after the first was answered, whose door's orders go
  // out before the third is read.)
  static bool PassDone(int sock) {
    std::vector<uint8_t> reply;
    for (int i = 0; i < 3; ++i)
      if (!Exchange(sock, Message(CMD_KEEP_ALIVE, 0), &reply)) return false;
    return true;
  }

  size_t LoginsSeen() {
    size_t n = 0;
    for (const Request& r : gui->Seen()) n += r.code == UTILITY_UPDATE_LOGIN;
    return n;
  }

  // Logins with a wrong password the GUI was asked about.
  size_t GuessesSeen() {
    size_t n = 0;
    for (const Request& r : gui->Seen())
      n += r.code == UTILITY_UPDATE_LOGIN && !(Text(r.extra, 0, 32) == "admin" && Text(r.extra, 32, 32) == "secret");
    return n;
  }

  // One whole PC session from `office` (the command login, then the status
  // and data logins), timed on the server's clock and in real time: until
  // the command login's answer and until the end.
  struct Session {
    bool in = false;
    double command_s = 0, whole_s = 0;  // the server's clock
    double real_command_s = 0, real_whole_s = 0;
    uint32_t error = ERR_OK;
    int where = 0;  // the connection it ended on
    std::string Said() const {
      if (in) return "in";
      char text[64];
      std::snprintf(text, sizeof(text), "not in (error %u on the %s connection)", error,
                    where == KORX_CONN_COMMAND ? "command" : where == KORX_CONN_STATUS ? "status" : "data");
      return text;
    }
  };
  void HoldersCannotAimThePushOut(const std::vector<std::string>& addresses, int hold_max_ms);

  // The user's next try, 5 s of the server's clock later: moved once its
  // command thread waits on the clock.
  void NextTry() {
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.advance_s(5);
  }

  // One right login on a command connection from `source`, as the PC
  // utility sends it: true when approved; else why not in `*why`.
  static bool RightLogin(const std::string& source, std::string* why = nullptr) {
    const int s = pcutil::ConnectTcp(kHost, kPort, 20000, source);
    if (s < 0) {
      if (why) *why = std::string("no connection: ") + std::strerror(errno);
      return false;
    }
    pcutil::SetTimeouts(s, 20000);
    KorxSession session;
    KorxLoginStage stage = KORX_LOGIN_DONE;
    const uint32_t r = KorxClientLogin(s, "admin", "secret", true, KORX_CONN_COMMAND, 0, &session, &stage);
    close(s);
    if (r != ERR_OK && why) *why = "error " + std::to_string(r) + " at login stage " + std::to_string(int(stage));
    return r == ERR_OK;
  }

  // `pause_ms`: the PC's own time before each connection's login steps.
  Session TimedSession(const std::string& office, int pause_ms = 0) {
    Session r;
    const int64_t start = clock.now_ms();
    const auto real_start = std::chrono::steady_clock::now();
    int64_t answered = -1;
    auto real_answered = real_start;
    pcutil::Options o = From(office);
    o.on_connected = [&](uint32_t type, int) {
      if (type == KORX_CONN_STATUS) {
        answered = clock.now_ms();
        real_answered = std::chrono::steady_clock::now();
      }
      if (pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    };
    pcutil::Client c;
    r.error = c.Login(kHost, kPort, "admin", "secret", o, &r.where);
    r.in = r.error == ERR_OK;
    const int64_t end = clock.now_ms();
    const auto real_end = std::chrono::steady_clock::now();
    if (answered < 0) {
      answered = end;
      real_answered = real_end;
    }
    r.command_s = double(answered - start) / 1000;
    r.whole_s = double(end - start) / 1000;
    r.real_command_s = Seconds(real_answered - real_start);
    r.real_whole_s = Seconds(real_end - real_start);
    return r;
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

// Guesses in parallel from one address with a clean record: as many reach
// the GUI as its window allows; the turns that the refusals give back
// meanwhile (the first answered at once, the next ones 1, 2, 4 and 8 s late)
// let no more through within the window, and the next go once the first
// guesses have left it. The server's clock moves a second at a time, each
// time once the door waits on it.
TEST_F(DoorTest, OpenGuessesOfAnAddressAreBounded) {
  const std::string address = "127.0.0.15";
  const int fence = Greeted("127.0.0.16");
  std::vector<int> socks;
  for (unsigned i = 0; i < SSVR_GUESSES_PER_WINDOW + 2; ++i)
    socks.push_back(SendLogin("admin", "guess", address));
  const int bound = int(SSVR_GUESSES_PER_WINDOW);
  ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) >= bound; }, 20));
  for (unsigned second = 0; second < SSVR_GUESS_WINDOW_SECONDS; ++second) {
    if (second > 0) {
      ASSERT_TRUE(clock.WaitForWaiters(1));
      clock.advance_s(1);
    }
    ASSERT_TRUE(PassDone(fence));
    EXPECT_EQ(size_t(bound), LoginsSeen()) << "guesses to the GUI " << second << " s after the first";
  }
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.advance_s(1);  // the first guesses leave the window
  EXPECT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == bound + 2; }, 20));
  ASSERT_TRUE(PassDone(fence));
  EXPECT_EQ(size_t(bound + 2), LoginsSeen());
  for (int s : socks) close(s);
  close(fence);
}

// How long a logged-in client waits for its command's answer beside the
// attackers below: before the mends no answer came within 10 s; beside
// load a round of the command thread may take some seconds.
const int kAnswerWaitMs = 30000;

// Peers that never log in and never read, each from an address of its own
// with a 4 KiB receive buffer, send requests 256 at a time and reconnect
// whenever dropped. A right login beside them (one every 5 s of the
// server's clock) is approved, and its first command (the capabilities,
// 2664 bytes) answered at once: every connection, logged in or not, gets
// one turn of the command thread a round.
TEST_F(DoorTest, NonReadersThatNeverLogInDoNotStarveLoggedInClients) {
  struct Case {
    const char* what;
    std::vector<std::string> peers;
    uint32_t request;
    int logins;
  } cases[] = {
      {"ten peers sending version requests", doorpeer::Addresses("127.0.2.", 1, 10), CMD_GET_VERSION, 6},
      {"one such peer", {"127.0.2.11"}, CMD_GET_VERSION, 8},
      {"four peers sending keep-alives", doorpeer::Addresses("127.0.3.", 1, 4), CMD_KEEP_ALIVE, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doorpeer::Flooders::Options o;
    o.port = kPort;
    o.sources = k.peers;
    o.rcvbuf = 4096;
    o.batch = Batch(k.request, 256);
    doorpeer::Flooders flood(o);
    ASSERT_TRUE(flood.WaitStalledOrDropped(120000)) << "the peers never filled their connections";
    int answered = 0;
    double slowest = 0;
    for (int i = 0; i < k.logins; ++i) {
      clock.advance_s(5);
      pcutil::Client c;
      ASSERT_EQ(ERR_OK, c.Login(kHost, kPort, "admin", "secret", From("127.0.0.1"))) << "login " << i;
      std::vector<uint8_t> reply;
      const auto sent = std::chrono::steady_clock::now();
      const bool got = c.Command(CMD_QUERY_CAPABILITIES2, nullptr, 0, &reply, kAnswerWaitMs) && reply.size() == 2664;
      slowest = std::max(slowest, Seconds(std::chrono::steady_clock::now() - sent));
      if (got) ++answered;
    }
    std::printf("%s: %d of %d answered, the slowest after %.3f s; %llu connections of the peers, %llu dropped\n",
                k.what, answered, k.logins, slowest, static_cast<unsigned long long>(flood.Connections()),
                static_cast<unsigned long long>(flood.Drops()));
    EXPECT_EQ(k.logins, answered) << "slowest answer after " << slowest << " s";
  }
}

// Ten such non-readers: what the kernel holds for them on the server's
// side stays within a few MiB (each connection's send buffer is bounded;
// the server's own queue for a peer that has not logged in is 16 KiB).
TEST_F(DoorTest, NonReadersHoldLittleInTheKernel) {
  const std::vector<std::string> peers = doorpeer::Addresses("127.0.2.", 1, 10);
  doorpeer::Flooders::Options o;
  o.port = kPort;
  o.sources = peers;
  o.rcvbuf = 4096;
  o.batch = Batch(CMD_GET_VERSION, 256);
  doorpeer::Flooders flood(o);
  // Until every peer has filled its connection and been dropped twice over.
  uint64_t most = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (flood.Drops() < 2 * peers.size() && std::chrono::steady_clock::now() < end) {
    most = std::max(most, doorpeer::ServerSendQueue(kPort, peers));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("ten non-readers: at most %.2f MiB in the server's send queues; %llu drops\n", double(most) / (1 << 20),
              static_cast<unsigned long long>(flood.Drops()));
  EXPECT_GE(flood.Drops(), 2 * peers.size()) << "the non-readers were not dropped";
  EXPECT_LE(most, uint64_t(4) << 20) << "bytes the kernel held for ten non-readers";
}

// 200 addresses each hold one connection that never logs in (greeted, held,
// renewed as soon as it is closed). A right login, with no pause or with
// 0.1 s between its steps, gets in from either end of the addresses: the
// socket that gives way is not picked by its address's number.
class DoorWallClockTest : public BridgeTest {};

TEST_F(DoorWallClockTest, NoAddressIsFavouredOrHarmedByItsNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> holders;
    std::vector<std::string> users;
  } cases[] = {
      {"holders 127.0.9.2-201", doorpeer::Addresses("127.0.9.", 2, 201), {"127.0.0.1", "127.0.0.250"}},
      {"holders on a /24, .11-.210", doorpeer::Addresses("127.0.7.", 11, 210), {"127.0.7.10", "127.0.7.230"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doorpeer::Holders::Options o;
    o.port = kPort;
    o.sources = k.holders;
    doorpeer::Holders holders(o);
    ASSERT_TRUE(holders.WaitHolding(100, 120000)) << "the holders did not fill the list";
    ASSERT_TRUE(holders.WaitClosedMore(50, 120000)) << "the list was never full";
    for (int pause_ms : {0, 100}) {
      for (const std::string& user : k.users) {
        SCOPED_TRACE(user + ", " + std::to_string(pause_ms) + " ms between steps");
        pcutil::Options u;
        u.source = user;
        u.keep_payloads = false;
        u.on_connected = [pause_ms](uint32_t, int) {
          std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        };
        int in = 0;
        for (int i = 0; i < 5; ++i) {
          pcutil::Client c;
          in += c.Login(kHost, kPort, "admin", "secret", u) == ERR_OK ? 1 : 0;
        }
        std::printf("%s: %s with %d ms between steps got in %d of 5\n", k.what, user.c_str(), pause_ms, in);
        EXPECT_GE(in, 4);
      }
    }
  }
}

// Moves a clock on by a second each time the server waits on it, a tenth of
// a second of real time apart: the refusals' delays pass while the peers
// go on at their own pace.
class Ticker {
 public:
  explicit Ticker(testproc::ManualClock& clock) : clock_(clock) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (clock_.WaitForWaiters(1, 50)) clock_.advance_s(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

 private:
  testproc::ManualClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A guesser with 16 connections on the user's own address (an office behind
// one NAT): each sends a wrong login, waits for its answer and reconnects
// when answered or closed. The user's right login gets in, each time within
// 60 s of the server's clock, and the guesser stays slowed.
TEST_F(DoorTest, GuesserOnTheUsersAddressLeavesTheUserIn) {
  const std::string office = "127.0.0.1";
  Ticker ticker(clock);
  doorpeer::Guessers guess(SixteenGuessers(office));
  ASSERT_TRUE(guess.WaitRefused(16, 120000)) << "the guesses were not answered";
  const int refused_before = RefusalsOnRecord(office);
  const int64_t began = clock.now_s();
  const int in = UserLoginsWithinAMinute(office);
  const int64_t seconds = clock.now_s() - began;
  const int guesses = RefusalsOnRecord(office) - refused_before;
  std::printf(
      "the user got in %d of 5; the server refused %d guesses in %lld s (the guesser heard %llu of its "
      "refusals, %llu connections closed before)\n",
      in, guesses, static_cast<long long>(seconds), static_cast<unsigned long long>(guess.Refused()),
      static_cast<unsigned long long>(guess.Closed()));
  EXPECT_GE(in, 4);
  EXPECT_EQ(0u, guess.Admitted());
  // Eight guesses open at once, each refusal answered 10 s late.
  EXPECT_GT(guesses, 0) << "the guesser stopped";
  EXPECT_LE(guesses, int(seconds) * 8 / 10 + 16) << "the guesser is not slowed";
}

// Sixteen connections on the user's own address that never log in, held at
// the address's share and renewed as soon as they are closed: the user's
// right login gets in, each time within 60 s of the server's clock. (Those
// that give way come back at once; while the user's login is under way
// they wait in the address's room behind the user's next connection.)
TEST_F(DoorTest, SilentHoldersOnTheUsersAddressLeaveTheUserIn) {
  const std::string office = "127.0.0.1";
  Ticker ticker(clock);
  doorpeer::Holders::Options o;
  o.port = kPort;
  o.sources = {office};
  o.per_source = 16;
  doorpeer::Holders holders(o);
  ASSERT_TRUE(holders.WaitHolding(16, 120000)) << "the holders did not fill the address's share";
  const int in = UserLoginsWithinAMinute(office);
  std::printf("the user got in %d of 5 beside 16 silent connections renewed (%llu greeted, %llu closed)\n", in,
              static_cast<unsigned long long>(holders.Greeted()), static_cast<unsigned long long>(holders.Closed()));
  EXPECT_GE(in, 4);
}

// A closer on the user's own address, two connections at a time: each reads
// the greeting, asks for the key, sends a wrong login and closes at once,
// then the next opens. The user's five right logins there are answered,
// each within 60 s of the server's clock, and the closer's guesses stay
// slowed. (Its logins that waited for a turn stayed in the address's queue
// when their connections had gone, and 16 of them behind the user's login
// dropped it unanswered: 1 of 5 in within 60 s, 0 of 5 within 10 s.)
TEST_F(DoorTest, CloserOnTheUsersAddressLeavesTheUserIn) {
  const std::string office = "127.0.0.1";
  Ticker ticker(clock);
  doorpeer::Closers::Options o;
  o.port = kPort;
  o.source = office;
  o.count = 2;
  doorpeer::Closers closer(o);
  ASSERT_TRUE(closer.WaitSent(200, 120000)) << "the closer's logins were not read";
  const size_t guesses_before = GuessesSeen();
  const int64_t began = clock.now_s();
  int in = 0, within_ten = 0;
  for (int i = 0; i < 5; ++i) {
    const Session s = TimedSession(office);
    std::printf("the user's login %d: %s, answered after %.0f s of the server's clock (%.2f s real)\n", i + 1,
                s.in ? "in" : "not in", s.command_s, s.real_command_s);
    in += s.in && s.whole_s <= 60 ? 1 : 0;
    within_ten += s.in && s.command_s <= 10 ? 1 : 0;
  }
  const int64_t seconds = clock.now_s() - began;
  const size_t guesses = GuessesSeen() - guesses_before;
  std::printf("the user got in %d of 5 (%d answered within 10 s); the closer opened %llu connections, sent %llu "
              "logins, %zu reached the GUI in %lld s\n",
              in, within_ten, static_cast<unsigned long long>(closer.Connections()),
              static_cast<unsigned long long>(closer.LoginsSent()), guesses, static_cast<long long>(seconds));
  EXPECT_GE(in, 4);
  EXPECT_LE(guesses, size_t(seconds) * SSVR_OPEN_GUESSES_PER_ADDRESS / 10 + SSVR_OPEN_GUESSES_PER_ADDRESS)
      << "the closer's guesses are not slowed";
}

// Addresses each keep one connection pending, each held for a time drawn up
// to `hold_max_ms` and followed at once by the next, so that the pending
// list stays full; the user at 127.0.0.1, whose PC takes 0.15 s before each
// step, starts a whole PC session every 5 s of the server's clock, 18
// times. Each session completes. (The attacker set its sockets' ages: the
// user's socket was the oldest when the list was full and gave way, and the
// user's address was then shut out for 30 s: 5 of 18 whole sessions.) The
// server's clock moves the 5 s at once, once its command thread waits on
// it, and stands still through each session: a login that waited for the
// door's time would wait for good, so a session that completes was answered
// at once on the server's clock (the real time it took is printed, and
// judged by no one: a loaded machine sets it). A clock moved a second
// every tenth of a second of real time kept the test, both rows in one,
// 20 s on an idle machine and up to 120 s beside load.
void DoorTest::HoldersCannotAimThePushOut(const std::vector<std::string>& addresses, int hold_max_ms) {
  doorpeer::Holders::Options o;
  o.port = kPort;
  o.sources = addresses;
  o.hold_max_ms = hold_max_ms;
  doorpeer::Holders holders(o);
  ASSERT_TRUE(holders.WaitHolding(SSVR_MAX_PENDING / 2, 120000)) << "the holders did not fill the list";
  ASSERT_TRUE(holders.WaitClosedMore(50, 120000)) << "the list was never full";
  int in = 0;
  double slowest = 0;
  for (int i = 0; i < 18; ++i) {
    if (i > 0) NextTry();
    const Session s = TimedSession("127.0.0.1", 150);
    slowest = std::max(slowest, s.real_command_s);
    if (!s.in) std::printf("session %d: %s after %.2f s\n", i + 1, s.Said().c_str(), s.real_whole_s);
    in += s.in ? 1 : 0;
  }
  std::printf("%zu addresses holding 0-%.2f s: %d of 18 whole sessions in, the slowest login answered after %.2f s; "
              "the holders were greeted %llu times, closed %llu times\n",
              addresses.size(), hold_max_ms / 1000.0, in, slowest, static_cast<unsigned long long>(holders.Greeted()),
              static_cast<unsigned long long>(holders.Closed()));
  EXPECT_EQ(18, in);
}

// 200 addresses (127.0.9.2-201) holding 0-0.15 s.
TEST_F(DoorTest, HoldersOnOtherAddressesCannotAimThePushOut) {
  HoldersCannotAimThePushOut(doorpeer::Addresses("127.0.9.", 2, 201), 150);
}

// 250 addresses (127.0.9.2-251) holding 0-0.05 s.
TEST_F(DoorTest, ShortHoldersOnMoreAddressesCannotAimThePushOut) {
  HoldersCannotAimThePushOut(doorpeer::Addresses("127.0.9.", 2, 251), 50);
}

// A guesser with 16 connections on the user's address (a wrong login, the
// wait for its answer, a new connection), and the user's whole PC sessions
// there: each completes within 60 s of the server's clock, and once the
// GUI has approved the user's password its later logins are no guesses and
// wait for no turn: answered within 10 s. (The command login took 10, 19,
// 20 and 20 s.)
TEST_F(DoorTest, GuesserOnTheUsersAddressLeavesWholeSessionsIn) {
  const std::string office = "127.0.0.1";
  Ticker ticker(clock);
  doorpeer::Guessers guess(SixteenGuessers(office));
  ASSERT_TRUE(guess.WaitRefused(16, 120000)) << "the guesses were not answered";
  int in = 0, later_within_ten = 0;
  for (int i = 0; i < 4; ++i) {
    const Session s = TimedSession(office);
    std::printf("session %d: %s, the command login answered after %.0f s, the session done after %.0f s of the "
                "server's clock\n",
                i + 1, s.in ? "in" : "not in", s.command_s, s.whole_s);
    in += s.in && s.whole_s <= 60 ? 1 : 0;
    if (i > 0) later_within_ten += s.in && s.command_s <= 10 ? 1 : 0;
  }
  EXPECT_EQ(4, in);
  EXPECT_EQ(3, later_within_ten) << "logins after the approved one";
  EXPECT_EQ(0u, guess.Admitted());
}

// One connection on the user's address that holds (or sixteen keep-alive
// senders there: greeting, key, then a version request every second,
// renewed at once when closed), and one holder on each of 200 other
// addresses (127.3.0.1-200): more than the list takes. The user, whose
// password the GUI approved from 127.0.0.1 before, tries every 5 s of the
// server's clock, a right login and a whole PC session in turn, 14 times:
// each gets in, with the server's clock standing still from one try to the
// next (as above: answered at once on it). (The holders made 127.0.0.1 the
// address that had used the list the most, the others' newcomers pushed its
// sockets out, and then nothing gave way to it: 0 of 14, each closed at the
// greeting, for as long as the attack lasted.)
TEST_F(DoorTest, AFullListLeavesTheApprovedUsersAddressIn) {
  struct Case {
    const char* what;
    int per_source;
    int resend_ms;
  } cases[] = {{"a holder on the user's address", 1, 0}, {"16 keep-alive senders on the user's address", 16, 1000}};
  const std::string user = "127.0.0.1";
  ASSERT_TRUE(CompleteLogin(From(user))) << "the user's login before the attack";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doorpeer::Holders::Options mine;
    mine.port = kPort;
    mine.sources = {user};
    mine.per_source = k.per_source;
    if (k.resend_ms) {
      mine.after_greeting = Message(CMD_GET_VERSION, 0);
      mine.resend_ms = k.resend_ms;
    }
    doorpeer::Holders::Options others;
    others.port = kPort;
    others.sources = doorpeer::Addresses("127.3.0.", 1, 200);
    doorpeer::Holders on_users(mine);
    doorpeer::Holders holders(others);
    ASSERT_TRUE(on_users.WaitHolding(size_t(k.per_source), 120000)) << "the user's address is not held";
    ASSERT_TRUE(holders.WaitHolding(SSVR_MAX_PENDING / 2, 120000)) << "the holders did not fill the list";
    ASSERT_TRUE(holders.WaitClosedMore(50, 120000)) << "the list was never full";
    int logins = 0, sessions = 0;
    double slowest = 0;
    for (int i = 0; i < 14; ++i) {
      if (i > 0) NextTry();
      const auto start = std::chrono::steady_clock::now();
      const bool whole = i % 2 == 1;
      Session s;
      std::string why;
      if (whole) s = TimedSession(user);
      const bool in = whole ? s.in : RightLogin(user, &why);
      const double took = Seconds(std::chrono::steady_clock::now() - start);
      slowest = std::max(slowest, took);
      if (in) ++(whole ? sessions : logins);
      if (!in) std::printf("try %d: %s after %.2f s\n", i + 1, whole ? s.Said().c_str() : why.c_str(), took);
    }
    std::printf("%s, 200 holders elsewhere: %d of 7 logins and %d of 7 whole sessions in, the slowest after %.2f s; "
                "the holders were greeted %llu times, closed %llu times\n",
                k.what, logins, sessions, slowest, static_cast<unsigned long long>(holders.Greeted()),
                static_cast<unsigned long long>(holders.Closed()));
    EXPECT_EQ(7, logins);
    EXPECT_EQ(7, sessions);
  }
}

// The GUI approved admin/secret; then the account changes, and twelve
// logins with the old password come together from a fresh address (each
// connection greeted and given the key first). When the server heard of
// the change (the PC utility made it) they are guesses: 8 at the GUI; when
// it did not (the GUI's own page), one goes, and once it is refused the
// others are guesses: 8 at the GUI in all. The server's clock stands still:
// all within 10 s. (The old password skipped the turns until its first
// refusal came back: all twelve went to the GUI at once.)
TEST_F(DoorTest, AnOldPasswordSkipsNoTurnsAfterTheAccountChanged) {
  struct Case {
    const char* what;
    bool by_the_pc;
    const char* address;
    size_t at_once;
  } cases[] = {{"changed on the GUI's own page", false, "127.0.60.1", 1},
               {"changed by the PC utility", true, "127.0.60.2", SSVR_GUESSES_PER_WINDOW}};
  const std::string user = "127.0.0.1";
  const int fence = Greeted("127.0.60.100");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gui->SetPolicy([](const Request& q) -> std::optional<std::vector<uint8_t>> {
      if (q.code == UTILITY_UPDATE_USER_ACCOUNT) return U32(1);
      return AccountPolicy(q);
    });
    ASSERT_TRUE(CompleteLogin(From(user))) << "the old password approved";
    if (k.by_the_pc) {
      pcutil::Client c;
      ASSERT_EQ(ERR_OK, c.Login(kHost, kPort, "admin", "secret", From(user)));
      const std::vector<uint8_t> change = ChangeAccount("Str0ng-Passw0rd!");
      ASSERT_EQ(ERR_OK, InnerResult(SendEncrypted(c, 2, change.data(), change.size(), "")));
    }
    // The GUI judges by the new account; its answers are the test's.
    gui->SetPolicy([](const Request&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; });
    const size_t seen_before = gui->Seen().size();
    const int refused_before = std::max(0, RefusalsOnRecord(k.address));
    std::vector<int> socks;
    std::vector<std::vector<uint8_t>> logins;
    for (int i = 0; i < 12; ++i) {
      socks.push_back(Greeted(k.address));
      std::vector<uint8_t> version;
      ASSERT_TRUE(Exchange(socks.back(), Message(CMD_GET_VERSION, 0), &version));
      logins.push_back(Message(CMD_LOGIN, 0, LoginBody(version, "admin", "secret")));
    }
    for (size_t i = 0; i < socks.size(); ++i) ASSERT_TRUE(_Rsend(socks[i], logins[i].data(), int(logins[i].size()), 0));
    ASSERT_TRUE(testproc::WaitFor(
        [&] {
          for (int s : socks)
            if (!doorpeer::ServerHasRead(s, kPort)) return false;
          return true;
        },
        20));
    ASSERT_TRUE(PassDone(fence));
    auto asked = [&] {
      std::vector<Request> r;
      const std::vector<Request> seen = gui->Seen();
      for (size_t i = seen_before; i < seen.size(); ++i)
        if (seen[i].code == UTILITY_UPDATE_LOGIN) r.push_back(seen[i]);
      return r;
    };
    const size_t at_once = asked().size();
    // The GUI refuses each; the refusals free what they free.
    size_t answered = 0;
    for (int round = 0; round < 20 && answered < asked().size(); ++round) {
      const std::vector<Request> now = asked();
      for (; answered < now.size(); ++answered) gui->Answer(UTILITY_UPDATE_LOGIN, U32(0), now[answered].tag);
      ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(k.address) == refused_before + int(answered); }, 20));
      ASSERT_TRUE(PassDone(fence));
    }
    std::printf("%s: %zu of 12 old-password logins at the GUI at once, %zu within 10 s\n", k.what, at_once,
                asked().size());
    EXPECT_EQ(k.at_once, at_once);
    EXPECT_EQ(size_t(SSVR_GUESSES_PER_WINDOW), asked().size());
    for (int s : socks) close(s);
  }
  close(fence);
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

// A record of refusals whose count stands at its highest: the next refusal
// keeps the longest delay.
TEST_F(DoorRestartTest, RefusalCountStaysAtItsHighest) {
  const std::string address = "127.0.0.41";
  in_addr a;
  inet_pton(AF_INET, address.c_str(), &a);
  char line[64];
  std::snprintf(line, sizeof(line), "%08x %u %lld\n", unsigned(a.s_addr), 4294967295u,
                static_cast<long long>(clock.now_s()));
  std::ofstream(ssvr_login_record_path(kPort)) << "ssvr-login-refusals 1\n" << line;
  chmod(ssvr_login_record_path(kPort).c_str(), 0600);
  server = stream_server_create(ServerClock(), ServerRunner());
  gui = std::make_unique<GuiStub>(server);
  gui->SetPolicy(AccountPolicy);
  server->callback = gui.get();
  ASSERT_EQ(0, server->server_start(kPort));
  int s = SendLogin("admin", "guess", address);
  ASSERT_TRUE(testproc::WaitFor([&] { return gui->Seen().size() == 1; }, 20));
  int64_t waited = 0;
  uint32_t result = ERR_LOCAL_FAILURE;
  while (result == ERR_LOCAL_FAILURE && waited < 20) {
    result = LoginResult(s, waited < 10 ? 300 : 5000);
    if (result != ERR_LOCAL_FAILURE) break;
    clock.advance_s(1);
    ++waited;
  }
  EXPECT_EQ(ERR_FAILURE, result);
  EXPECT_GE(waited, 10) << "the refusal came without the longest delay";
  EXPECT_NE(std::string::npos,
            testproc::ReadAll(ssvr_login_record_path(kPort)).find(std::string(line, 8) + " 4294967295 "))
      << "the count on record is no longer the highest";
  close(s);
}

}  // namespace
