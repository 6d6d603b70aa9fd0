// camscout against a WS-Discovery responder on the other end of the
// sandbox's veth: what it sends, the records it posts on the GUI's queue,
// and what it ignores. The search runs on a clock the test moves: its window
// closes once the answers it is to see have come, never by the time a loaded
// machine takes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oxa/records/camera_search_records.h"
#include "oxa/run_program.h"
#include "scout_search.h"
#include "testproc/ChildProcess.h"
#include "testproc/FakeClock.h"
#include "wsd_probe.h"

namespace {

constexpr char kLog[] = "/tmp/wsd.log";
constexpr char kReady[] = "/tmp/wsd.ready";
// Real time given to what the test waits for: only there to end a hung test.
constexpr double kEventSeconds = 120;

// The literal key, size and codes below check the record's constants.
using Msg = CAMERA_SEARCH_MSG;

// The messages on the queue, in order.
std::vector<Msg> Drain() {
  std::vector<Msg> out;
  int qid = msgget(ftok("/tmp", 2345), 0);
  if (qid < 0) return out;
  Msg m;
  while (msgrcv(qid, &m, 556, 0, IPC_NOWAIT) == 556) out.push_back(m);
  msgctl(qid, IPC_RMID, nullptr);
  return out;
}

class Responder {
 public:
  // With hold, the answers wait until that file exists.
  bool Start(const std::vector<std::string>& answers, const std::string& hold = "") {
    ::unlink(kLog);
    ::unlink(kReady);
    std::vector<std::string> argv{WSD_RESPONDER, "-i", "peer0", "-l", kLog, "-r", kReady};
    if (!hold.empty()) argv.insert(argv.end(), {"-h", hold});
    argv.insert(argv.end(), answers.begin(), answers.end());
    pid_ = testproc::StartLogged(argv, "/tmp/wsd.out");
    return pid_ > 0 && testproc::WaitFor([] { return ::access(kReady, F_OK) == 0; }, kEventSeconds);
  }
  ~Responder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      testproc::Reap(pid_, 5);
    }
  }
  std::string Log() const { return testproc::ReadAll(kLog); }
  // Whether it has sent all its `count` answers. A datagram sent on the veth
  // is in the receiving socket's queue when its send returns.
  bool Answered(size_t count) const { return Log().find("answered " + std::to_string(count) + " ") != std::string::npos; }

 private:
  pid_t pid_ = -1;
};

// Both veth ends live in the sandbox's one namespace: each end must take
// packets whose source (the other end's address) is local to the namespace.
bool AcceptLocalOnPeer() {
  bool ok = true;
  for (const auto& kv : std::vector<std::pair<const char*, const char*>>{
           {"/proc/sys/net/ipv4/conf/peer0/accept_local", "1"},
           {"/proc/sys/net/ipv4/conf/peer0/rp_filter", "0"},
           {"/proc/sys/net/ipv4/conf/eth0/accept_local", "1"},
           {"/proc/sys/net/ipv4/conf/eth0/rp_filter", "0"},
           {"/proc/sys/net/ipv4/conf/all/rp_filter", "0"}}) {
    FILE* f = fopen(kv.first, "w");
    ok = f != nullptr && fputs(kv.second, f) >= 0 && fclose(f) == 0 && ok;
  }
  return ok;
}

// A clock that holds the search at its window's wait (its probe sent, no
// answer read) until the test lets it go.
class HeldClock : public testproc::ManualClock {
 public:
  bool wait_until(int64_t deadline_ms, const std::function<bool(int slice_ms)>& try_wait) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!released_) {
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
      }
    }
    return ManualClock::wait_until(deadline_ms, try_wait);
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(int(kEventSeconds)), [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

// camscout's search on a thread of the test, on the test's clock, eth0 to
// the GUI's queue; what it says is kept.
class Scout {
 public:
  Scout(int window_ms, testproc::ManualClock* clock = nullptr)
      : clock_(clock ? clock : &own_), window_ms_(window_ms), qid_(msgget(ftok("/tmp", 2345), IPC_CREAT | 0660)) {
    thread_ = std::thread([this] {
      rc_ = camscout::RunSearch("eth0", qid_, window_ms_, *clock_, [this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        said_ += line + "\n";
      });
      done_ = true;
    });
  }
  ~Scout() {
    // A test that failed half way: every wait of the search ends.
    if (!done_) {
      if (HeldClock* held = dynamic_cast<HeldClock*>(clock_)) held->Release();
      while (!done_) {
        clock_->advance_ms(60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    thread_.join();
  }
  testproc::ManualClock& clock() { return *clock_; }
  std::string Said() {
    std::lock_guard<std::mutex> lock(mutex_);
    return said_;
  }
  size_t Count(const std::string& what) { return testproc::CountOf(Said(), what); }
  // Closes the window once the search waits on it.
  bool CloseWindow() {
    if (!clock_->WaitForWaiters(1)) return false;
    clock_->advance_ms(window_ms_);
    return true;
  }
  // Ends the grace for a post that waits for room, once the search waits on it.
  bool EndGrace() {
    if (!clock_->WaitForWaiters(1)) return false;
    clock_->advance_ms(camscout::kPostGraceMs);
    return true;
  }
  bool Finished() { return testproc::WaitFor([this] { return done_.load(); }, kEventSeconds); }
  int rc() const { return rc_; }

 private:
  testproc::ManualClock own_;
  testproc::ManualClock* clock_;
  const int window_ms_;
  const int qid_;
  std::mutex mutex_;
  std::string said_;
  std::atomic<int> rc_{-1};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(Camscout, OneProbeOnTheInterfaceAndOneRecordPerDevice) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  Responder r;
  ASSERT_TRUE(r.Start({"match:10.77.0.1:Front%20door", "match:10.77.0.1:Front%20door", "match:10.77.0.5",
                       "wrongid:10.77.0.98", "malformed", "oversized:10.77.0.99", "noaddr"}));
  Scout scout(1500);
  // Every answer read in the window: two devices, four answers ignored (the
  // second answer of one device says nothing).
  ASSERT_TRUE(testproc::WaitFor(
      [&] { return scout.Count("camscout: found ") == 2 && scout.Count(" ignored") == 4; }, kEventSeconds))
      << scout.Said() << r.Log();
  ASSERT_TRUE(scout.CloseWindow());
  ASSERT_TRUE(scout.Finished());
  EXPECT_EQ(scout.rc(), 0) << scout.Said();

  // Exactly one probe, from eth0's address to the discovery group.
  const std::string log = r.Log();
  EXPECT_EQ(testproc::CountOf(log, "probe "), 1u) << log;
  EXPECT_NE(log.find("probe 10.77.0.2 239.255.255.250 "), std::string::npos) << log;
  EXPECT_NE(log.find(" urn:uuid:"), std::string::npos) << log;
  EXPECT_NE(log.find(" nvt"), std::string::npos) << log;

  std::vector<Msg> msgs = Drain();
  ASSERT_EQ(msgs.size(), 3u) << scout.Said();
  struct Want {
    const char* ip;
    const char* name;
  };
  const Want want[] = {{"10.77.0.1", "Front door"}, {"10.77.0.5", "10.77.0.5"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].ip);
    EXPECT_EQ(msgs[i].code, 0xA001u);
    EXPECT_STREQ(msgs[i].camera.ip, want[i].ip);
    EXPECT_STREQ(msgs[i].camera.name, want[i].name);
    EXPECT_EQ(msgs[i].camera.protocol, 2);
    EXPECT_EQ(msgs[i].camera.camera_type, 218);
    EXPECT_EQ(msgs[i].camera.port, 80);
  }
  EXPECT_EQ(msgs[2].code, 0xA002u);
}

// The GUI's side of the queue: takes every message as it comes, until the
// end code.
class QueueReader {
 public:
  QueueReader() : qid_(msgget(ftok("/tmp", 2345), IPC_CREAT | 0660)) {
    thread_ = std::thread([this] {
      Msg m;
      while (!stop_) {
        if (msgrcv(qid_, &m, 556, 0, IPC_NOWAIT) != 556) {
          usleep(1000);
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        got_.push_back(m);
        if (m.code == 0xA002u) return;
      }
    });
  }
  ~QueueReader() {
    stop_ = true;
    thread_.join();
    msgctl(qid_, IPC_RMID, nullptr);
  }
  std::vector<Msg> Got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }
  bool Ended() {
    return testproc::WaitFor([this] { return !Got().empty() && Got().back().code == 0xA002u; }, kEventSeconds);
  }

 private:
  int qid_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Msg> got_;
};

// A thousand devices answering in one burst are all listed, through a queue
// the GUI reads as it can.
TEST(Camscout, ABurstOfAThousandAnswersIsListedWhole) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  Responder r;
  ASSERT_TRUE(r.Start({"burst:1000"}));
  QueueReader gui;
  Scout scout(10000);
  ASSERT_TRUE(testproc::WaitFor([&] { return scout.Count("camscout: found ") == 1000; }, kEventSeconds))
      << scout.Count("camscout: found ") << " found\n" << r.Log();
  ASSERT_TRUE(scout.CloseWindow());
  ASSERT_TRUE(scout.Finished());
  EXPECT_EQ(scout.rc(), 0);
  ASSERT_TRUE(gui.Ended());
  const std::vector<Msg> msgs = gui.Got();
  std::set<std::string> ips;
  for (size_t i = 0; i + 1 < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i].code, 0xA001u);
    ips.insert(msgs[i].camera.ip);
  }
  EXPECT_EQ(msgs.size(), 1001u) << scout.Said().substr(0, 2000);
  EXPECT_EQ(ips.size(), 1000u);
  EXPECT_EQ(scout.Count("queue full"), 0u);
}

// Answers that came while the window was open are listed even when the
// search could not read them before it closed; those that came after it are
// not. Here the search is held from its probe until its window has closed,
// the answers coming meanwhile; the clock then stands at the window's end
// (they came in time) or a minute past it (they came after).
TEST(Camscout, AnswersThatCameInTimeAreListedAfterTheWindow) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  const struct {
    const char* what;
    int past_ms;   // how far past the window's end the clock stands when the search looks
    size_t listed;
  } cases[] = {{"in time", 0, 300}, {"a minute late", 60000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Responder r;
    const std::string hold = "/tmp/wsd.hold";
    ::unlink(hold.c_str());
    ASSERT_TRUE(r.Start({"burst:300"}, hold));
    QueueReader gui;
    HeldClock clock;
    Scout scout(3000, &clock);
    ASSERT_TRUE(clock.WaitHeld());
    ASSERT_TRUE(testproc::WaitFor([&] { return r.Log().find("probe ") != std::string::npos; }, kEventSeconds));
    fclose(fopen(hold.c_str(), "w"));
    ASSERT_TRUE(testproc::WaitFor([&] { return r.Answered(300); }, kEventSeconds)) << r.Log();
    clock.advance_ms(3000 + c.past_ms);
    clock.Release();
    ASSERT_TRUE(scout.Finished());
    EXPECT_EQ(scout.rc(), 0);
    ASSERT_TRUE(gui.Ended());
    std::set<std::string> ips;
    for (const Msg& m : gui.Got())
      if (m.code == 0xA001u) ips.insert(m.camera.ip);
    EXPECT_EQ(ips.size(), c.listed) << scout.Said().substr(0, 2000);
  }
}

// Nobody reads the queue: the search does not wait on it for ever, posts
// what the queue takes and says what it dropped; the end code, with no room
// either, is said to be lost.
TEST(Camscout, NobodyReadingTheQueueDoesNotHoldTheSearch) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  Responder r;
  ASSERT_TRUE(r.Start({"burst:100"}));
  Scout scout(2000);
  ASSERT_TRUE(testproc::WaitFor([&] { return scout.Count("camscout: found ") == 100; }, kEventSeconds))
      << scout.Said();
  ASSERT_TRUE(scout.CloseWindow());
  ASSERT_TRUE(scout.EndGrace());  // the records that had no room
  ASSERT_TRUE(scout.EndGrace());  // the end code
  ASSERT_TRUE(scout.Finished());
  EXPECT_EQ(scout.rc(), 1);
  std::vector<Msg> msgs = Drain();
  ASSERT_FALSE(msgs.empty());
  ASSERT_LT(msgs.size(), 100u);
  for (const Msg& m : msgs) EXPECT_EQ(m.code, 0xA001u);
  const std::string said = "camscout: queue full, " + std::to_string(100 - msgs.size()) + " of 100 devices not posted";
  EXPECT_NE(scout.Said().find(said), std::string::npos) << said << "\n" << scout.Said().substr(0, 2000);
  EXPECT_NE(scout.Said().find("camscout: queue full, end code not posted"), std::string::npos);
}

// The program itself: its arguments, the end code whatever happened.
TEST(Camscout, NoResponderGivesOnlyTheEndCode) {
  oxa::RunResult run = oxa::RunProgram({CAMSCOUT_BIN, "-w", "300"}, true);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<Msg> msgs = Drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].code, 0xA002u);
}

TEST(Camscout, NoInterfaceStillEndsTheSearch) {
  oxa::RunResult run = oxa::RunProgram({CAMSCOUT_BIN, "-i", "nosuch0", "-w", "100"}, true);
  EXPECT_NE(run.status, 0);
  std::vector<Msg> msgs = Drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].code, 0xA002u);
}

TEST(WsdProbe, AnswerTable) {
  const std::string id = "urn:uuid:11111111-2222-4333-8444-555555555555";
  auto match = [&](const std::string& relates, const std::string& xaddrs, const std::string& extra = "") {
    return "<e:Envelope><e:Header><w:RelatesTo>" + relates +
           "</w:RelatesTo><w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</w:Action>"
           "</e:Header><e:Body><d:ProbeMatches><d:ProbeMatch><w:EndpointReference><w:Address>urn:uuid:x"
           "</w:Address></w:EndpointReference>" + extra + "<d:XAddrs>" + xaddrs +
           "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
  };
  struct Case {
    const char* name;
    std::string xml;
    const char* ip;  // null: ignored
  };
  const std::vector<Case> cases = {
      {"plain", match(id, "http://10.1.2.3/onvif/device_service"), "10.1.2.3"},
      {"port in the address", match(id, "http://10.1.2.4:8080/onvif/device_service"), "10.1.2.4"},
      {"first IPv4 of several", match(id, "http://[fe80::1]/x  http://10.1.2.5/x"), "10.1.2.5"},
      {"other probe", match("urn:uuid:other", "http://10.1.2.3/x"), nullptr},
      {"host name only", match(id, "http://camera.local/x"), nullptr},
      {"address too long", match(id, "http://10.1.2.3.4.5.6.7.8.9/x"), nullptr},
      {"no XAddrs", "<w:RelatesTo>" + id + "</w:RelatesTo><w:Action>ProbeMatches</w:Action>", nullptr},
      {"a Hello", "<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello</w:Action>", nullptr},
      {"truncated", match(id, "http://10.1.2.3/x").substr(0, 200), nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camscout::Device d;
    bool ok = camscout::ParseProbeMatch(c.xml, id, &d);
    if (c.ip == nullptr) {
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(d.ip, c.ip);
      VANTREL_CONNECT_STRU r = camscout::MakeRecord(d);
      EXPECT_STREQ(r.ip, c.ip);
      EXPECT_EQ(r.port, 80);
    }
  }
}

}  // namespace
