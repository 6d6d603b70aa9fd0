// camscout against a WS-Discovery responder on the other end of the
// sandbox's veth: what it sends, the records it posts on the GUI's queue,
// and what it ignores.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "oxa/records/camera_search_records.h"
#include "oxa/run_program.h"
#include "testproc/ChildProcess.h"
#include "wsd_probe.h"

namespace {

constexpr char kLog[] = "/tmp/wsd.log";
constexpr char kReady[] = "/tmp/wsd.ready";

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
    return pid_ > 0 && testproc::WaitFor([] { return ::access(kReady, F_OK) == 0; }, 10);
  }
  ~Responder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      testproc::Reap(pid_, 5);
    }
  }
  std::string Log() const { return testproc::ReadAll(kLog); }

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

// When the responder sent the last of its `count` answers (CLOCK_MONOTONIC,
// as steady_clock), from its log; -1 when it has not.
long long AnsweredNs(const std::string& log, size_t count) {
  const std::string key = "answered " + std::to_string(count) + " ";
  const size_t at = log.find(key);
  return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + key.size());
}

// The latest a search's window of `window_ms` can close when the search
// started after `started`: answers sent by then came in while it was open.
long long WindowEndNs(std::chrono::steady_clock::time_point started, long long window_ms) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count() +
         window_ms * 1000000LL;
}

oxa::RunResult RunCamscout(const char* window_ms) {
  return oxa::RunProgram({CAMSCOUT_BIN, "-w", window_ms}, true);
}

TEST(Camscout, OneProbeOnTheInterfaceAndOneRecordPerDevice) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  Responder r;
  ASSERT_TRUE(r.Start({"match:10.77.0.1:Front%20door", "match:10.77.0.1:Front%20door", "match:10.77.0.5",
                       "wrongid:10.77.0.98", "malformed", "oversized:10.77.0.99", "noaddr"}));
  oxa::RunResult run = RunCamscout("1500");
  EXPECT_EQ(run.status, 0) << run.output;

  // Exactly one probe, from eth0's address to the discovery group.
  const std::string log = r.Log();
  EXPECT_EQ(testproc::CountOf(log, "probe "), 1u) << log;
  EXPECT_NE(log.find("probe 10.77.0.2 239.255.255.250 "), std::string::npos) << log;
  EXPECT_NE(log.find(" urn:uuid:"), std::string::npos) << log;
  EXPECT_NE(log.find(" nvt"), std::string::npos) << log;

  std::vector<Msg> msgs = Drain();
  ASSERT_EQ(msgs.size(), 3u) << run.output;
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

 private:
  int qid_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Msg> got_;
};

// A thousand devices answering in one burst are all listed. A search whose
// answers were sent after its window closed, or whose records found the
// GUI's queue full past its grace, is searched again: a loaded machine may
// keep the responder or the reader off the CPU that long. One search must
// list every device.
TEST(Camscout, ABurstOfAThousandAnswersIsListedWhole) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  std::string searches;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE("search " + std::to_string(attempt));
    Responder r;
    ASSERT_TRUE(r.Start({"burst:1000"}));
    QueueReader gui;
    const auto started = std::chrono::steady_clock::now();
    // A 10 s window: a sanitized responder beside other work took up to 5 s
    // for its burst.
    oxa::RunResult run = RunCamscout("10000");
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 2000);
    ASSERT_TRUE(testproc::WaitFor([&] { return !gui.Got().empty() && gui.Got().back().code == 0xA002u; }, 30));
    const std::vector<Msg> msgs = gui.Got();
    std::set<std::string> ips;
    for (size_t i = 0; i + 1 < msgs.size(); ++i) {
      EXPECT_EQ(msgs[i].code, 0xA001u);
      ips.insert(msgs[i].camera.ip);
    }
    // The search's window opened after `started`: answers sent by then and
    // 10 s came in while it was open.
    const std::string log = r.Log();
    const long long sent_ns = AnsweredNs(log, 1000);
    ASSERT_GE(sent_ns, 0) << log;
    const long long window_ns = WindowEndNs(started, 10000);
    const bool late = sent_ns > window_ns;
    const bool queue_full = run.output.find("queue full") != std::string::npos;
    if (HasFailure()) return;
    if (!late && !queue_full) {
      EXPECT_EQ(msgs.size(), 1001u) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
      EXPECT_EQ(ips.size(), 1000u);
      return;
    }
    searches += "search " + std::to_string(attempt) + ": " + std::to_string(ips.size()) + " listed, " +
                (late ? "answers sent " + std::to_string((sent_ns - window_ns) / 1000000) + " ms after the window"
                      : std::string("queue full")) +
                "\n";
  }
  ADD_FAILURE() << "no search had its answers in time and room on the queue:\n" << searches;
}

// Answers that came in while the window was open are listed even when the
// search could not read them before it closed: here it is stopped from its
// probe until the window has passed, and the answers come once it stopped.
// A responder that sent its answers only after the window (a loaded machine
// can keep it off the CPU that long) proves nothing: the search is run again
// with a window twice as long. One search must have its answers in time and
// list them all.
TEST(Camscout, AnswersThatCameInTimeAreListedAfterTheWindow) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  std::string searches;
  for (int window_ms = 3000; window_ms <= 24000; window_ms *= 2) {
    SCOPED_TRACE("window " + std::to_string(window_ms) + " ms");
    Responder r;
    const std::string hold = "/tmp/wsd.hold";
    ::unlink(hold.c_str());
    ASSERT_TRUE(r.Start({"burst:300"}, hold));
    QueueReader gui;
    const auto started = std::chrono::steady_clock::now();
    const pid_t scout = testproc::StartLogged({CAMSCOUT_BIN, "-w", std::to_string(window_ms)}, "/tmp/camscout.out");
    ASSERT_GT(scout, 0);
    ASSERT_TRUE(testproc::WaitFor([&] { return r.Log().find("probe ") != std::string::npos; }, 30));
    kill(scout, SIGSTOP);
    fclose(fopen(hold.c_str(), "w"));
    ASSERT_TRUE(testproc::WaitFor([&] { return r.Log().find("answered 300 ") != std::string::npos; }, 60));
    const long long sent_ns = AnsweredNs(r.Log(), 300);
    std::this_thread::sleep_until(started + std::chrono::milliseconds(window_ms));
    kill(scout, SIGCONT);
    ASSERT_EQ(testproc::Reap(scout, 60), 0) << testproc::ReadAll("/tmp/camscout.out");
    if (sent_ns > WindowEndNs(started, window_ms)) {
      searches += "window " + std::to_string(window_ms) + " ms: answers sent " +
                  std::to_string((sent_ns - WindowEndNs(started, window_ms)) / 1000000) + " ms after it\n";
      continue;
    }
    ASSERT_TRUE(testproc::WaitFor([&] { return !gui.Got().empty() && gui.Got().back().code == 0xA002u; }, 30));
    std::set<std::string> ips;
    for (const Msg& m : gui.Got())
      if (m.code == 0xA001u) ips.insert(m.camera.ip);
    EXPECT_EQ(ips.size(), 300u) << testproc::ReadAll("/tmp/camscout.out");
    return;
  }
  ADD_FAILURE() << "the responder never answered within the window:\n" << searches;
}

// Nobody reads the queue: camscout does not wait on it for ever, posts what
// the queue takes and says what it dropped. A search that found no more
// devices than the queue took (on a loaded machine the responder's burst can
// come after the window) never filled the queue and is searched again; one
// search must overflow it and show all of it.
TEST(Camscout, NobodyReadingTheQueueDoesNotHoldTheSearch) {
  ASSERT_TRUE(AcceptLocalOnPeer());
  std::string searches;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE("search " + std::to_string(attempt));
    Responder r;
    ASSERT_TRUE(r.Start({"burst:100"}));
    oxa::RunResult run = oxa::RunProgram({CAMSCOUT_BIN, "-w", "2000"}, true, 120000);
    std::vector<Msg> msgs = Drain();
    EXPECT_NE(run.status, 128 + SIGKILL) << "still waiting on the queue";
    const size_t found = testproc::CountOf(run.output, "camscout: found ");
    if (found <= msgs.size()) {
      searches += "search " + std::to_string(attempt) + ": " + std::to_string(found) + " found, " +
                  std::to_string(msgs.size()) + " messages on the queue\n";
      continue;
    }
    ASSERT_FALSE(msgs.empty());
    EXPECT_LE(found, 100u);
    for (const Msg& m : msgs) EXPECT_EQ(m.code, 0xA001u);
    const std::string said = "camscout: queue full, " + std::to_string(found - msgs.size()) + " of " +
                             std::to_string(found) + " devices not posted";
    EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output.substr(0, 2000);
    return;
  }
  ADD_FAILURE() << "no search filled the queue:\n" << searches;
}

TEST(Camscout, NoResponderGivesOnlyTheEndCode) {
  oxa::RunResult run = RunCamscout("300");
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
