// Start-up, terminal commands, signals and daemon mode of a real Ambrel.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ambrel_harness.h"
#include "oxa/thread_priority.h"

namespace ambrel_test {
namespace {

TEST(AmbrelStartup, WithoutPeersWritesStatusFileAndConnectsBackToTheGui) {
  AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start());
  EXPECT_EQ(ReadAll("/tmp/conn_status.ini"),
            "CH00=0\nCH01=0\nCH02=0\nCH03=0\nCH04=0\nCH05=0\nCH06=0\nCH07=0\nCH08=0\n");
  for (const char* path : {kServerVideo, kEventCommand}) {
    struct stat st;
    ASSERT_EQ(::stat(path, &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << path;
    EXPECT_EQ(st.st_mode & 077, 0u) << path << " must be owner-only";
  }
  EXPECT_TRUE(AmbrelProcess::WaitOutput("stdin is NOT connected to a terminal"));
  EXPECT_TRUE(AmbrelProcess::WaitOutput(" connectd. fd -1", 5));

  // The GUI starts later: its connection to server_video makes the service
  // connect back to server_ui.
  FramedPeer gui_ui, gui, gui2;
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  ASSERT_TRUE(gui.Connect(kServerVideo, 5000));
  EXPECT_TRUE(gui_ui.WaitConnections(1));
  EXPECT_TRUE(AmbrelProcess::WaitOutput("Accept New Client From UI, connect back!!"));

  // A second GUI connection gets its own reader but no second connect-back.
  ASSERT_TRUE(gui2.Connect(kServerVideo, 5000));
  EXPECT_TRUE(AmbrelProcess::WaitOutput("Accept New Client From UI, connect back!!", 2));
  ASSERT_TRUE(framedpeer::SendDatagram(kEventCommand, "event=list"));
  ASSERT_TRUE(gui_ui.WaitCode(0xC0008));
  EXPECT_EQ(gui_ui.Connections(), 1);
  EXPECT_EQ(gui_ui.Frames()[0].connection, 1);

  EXPECT_EQ(ambrel.Terminate(), 0);
}

TEST(AmbrelStartup, TheEventLoopRunsAtTheHighestSchedulingTheBoxAllows) {
  // What this test's own rights give a thread is what Ambrel's loop gets.
  oxa::ThreadPriority allowed = oxa::ThreadPriority::kUnchanged;
  std::thread([&] { allowed = oxa::RaiseThreadPriority(); }).join();

  AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start());
  EXPECT_TRUE(AmbrelProcess::WaitOutput(std::string("event loop scheduling: ") +
                                        oxa::ThreadPriorityName(allowed)))
      << AmbrelProcess::Output();
  const int policy = sched_getscheduler(ambrel.Pid()) & ~SCHED_RESET_ON_FORK;
  if (allowed == oxa::ThreadPriority::kRoundRobin) {
    EXPECT_EQ(policy, SCHED_RR);
    sched_param param{};
    ASSERT_EQ(sched_getparam(ambrel.Pid(), &param), 0);
    EXPECT_EQ(param.sched_priority, sched_get_priority_min(SCHED_RR));
  } else {
    EXPECT_EQ(policy, SCHED_OTHER);
  }
  EXPECT_EQ(ambrel.Terminate(), 0);
}

TEST(AmbrelStartup, StatusFileIsReplacedWholeNeverEmptiedInPlace) {
  const std::string whole = "CH00=0\nCH01=0\nCH02=0\nCH03=0\nCH04=0\nCH05=0\nCH06=0\nCH07=0\nCH08=0\n";
  // A reader holding the old file keeps seeing it whole: the new one comes
  // by rename, not by truncating the old.
  const std::string old_text = "CH00=1\nCH01=1\nCH02=1\nCH03=1\nCH04=1\nCH05=1\nCH06=1\nCH07=1\nCH08=1\n";
  {
    FILE* f = std::fopen("/tmp/conn_status.ini", "w");
    ASSERT_NE(f, nullptr);
    std::fputs(old_text.c_str(), f);
    std::fclose(f);
  }
  int reader = ::open("/tmp/conn_status.ini", O_RDONLY);
  ASSERT_GE(reader, 0);
  {
    AmbrelProcess ambrel;
    ASSERT_TRUE(ambrel.Start());
    EXPECT_EQ(ReadAll("/tmp/conn_status.ini"), whole);
    EXPECT_EQ(ambrel.Terminate(), 0);
  }
  char buf[256] = {};
  ssize_t n = ::pread(reader, buf, sizeof(buf) - 1, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), old_text);

  // Killed at spread-out moments of its start: the file is never empty nor
  // half written, and no temporary of it is left.
  for (int round = 0; round < 15; ++round) {
    std::vector<std::string> argv{AMBREL_PATH, "-t"};
    pid_t pid = testproc::StartAppending(argv, kOutPath);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(200 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    struct stat st;
    if (::stat("/tmp/conn_status.ini", &st) == 0) {
      EXPECT_EQ(ReadAll("/tmp/conn_status.ini"), whole) << "round " << round;
    }
  }
  AmbrelProcess last;
  ASSERT_TRUE(last.Start());
  EXPECT_EQ(last.Terminate(), 0);
  DIR* dir = ::opendir("/tmp");
  ASSERT_NE(dir, nullptr);
  while (dirent* e = ::readdir(dir))
    EXPECT_EQ(std::string(e->d_name).find("conn_status.ini.tmp"), std::string::npos) << e->d_name;
  ::closedir(dir);
}

TEST(AmbrelStartup, RestartModeSendsBothNoticesFirst) {
  FramedPeer gui_ui;
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start({"-q"}));
  ASSERT_TRUE(gui_ui.WaitFrames(2));
  auto frames = gui_ui.Frames();
  EXPECT_EQ(frames[0].bytes, MakeFrame(0xC0008, 0xFFFF));
  EXPECT_EQ(frames[1].bytes, MakeFrame(0xF0207, 0xFFFF));
  EXPECT_EQ(ambrel.Terminate(), 0);
}

// Output of the child on the pty's master side, read as it comes.
class PtyChild {
 public:
  bool Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(AMBREL_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::execv(AMBREL_PATH, argv.data());
      _exit(127);
    }
    return true;
  }
  ~PtyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  void Drain() {
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buf, sizeof(buf));
      if (n <= 0) break;
      out_.append(buf, static_cast<size_t>(n));
    }
  }
  bool WaitOutput(const std::string& text, int timeout_ms = 5000) {
    return WaitUntil(
        [&] {
          Drain();
          return out_.find(text) != std::string::npos;
        },
        timeout_ms);
  }
  bool Type(const std::string& text) {
    return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  int WaitExit(int timeout_ms = 5000) {
    int rc = -1;
    WaitUntil(
        [&] {
          Drain();
          rc = ambrel_test::WaitExit(pid_, 0);
          return rc != -1;
        },
        timeout_ms);
    if (rc != -1) pid_ = -1;
    // What it wrote between the last look and its exit.
    Drain();
    return rc;
  }
  const std::string& Out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
};

TEST(AmbrelStartup, TerminalCommandsResendNoticesAndQuit) {
  FramedPeer gui_ui;
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  ::unlink(kServerVideo);
  PtyChild child;
  ASSERT_TRUE(child.Start({"-t"}));
  ASSERT_TRUE(child.WaitOutput("stdin is connected to a terminal")) << child.Out();
  ASSERT_TRUE(AmbrelProcess::WaitReady());

  ASSERT_TRUE(child.Type("r\n"));
  ASSERT_TRUE(gui_ui.WaitFrames(2)) << child.Out();
  auto frames = gui_ui.Frames();
  EXPECT_EQ(frames[0].bytes, MakeFrame(0xC0008, 0xFFFF));
  EXPECT_EQ(frames[1].bytes, MakeFrame(0xF0207, 0xFFFF));

  // Blank lines and other words are ignored; a word beginning with q quits.
  ASSERT_TRUE(child.Type("\n  \nhello\nquit\n"));
  EXPECT_EQ(child.WaitExit(), 0) << child.Out();
  EXPECT_NE(child.Out().find("### Quit ####"), std::string::npos) << child.Out();
  EXPECT_NE(child.Out().find("Bye Bye Ambrel"), std::string::npos) << child.Out();
  EXPECT_EQ(gui_ui.FrameCount(), 2u);
}

TEST(AmbrelStartup, SigtermEndsCleanlyAndEveryPeerSeesTheEnd) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  // The GUI's connection is accepted before the signal.
  ASSERT_TRUE(framedpeer::SendDatagram(kEventCommand, "event=list"));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xC0008));
  ASSERT_TRUE(AmbrelProcess::WaitOutput("Accept New Client From UI"));

  EXPECT_EQ(box.ambrel.Terminate(), 0);
  for (FramedPeer* p : {&box.gui_ui, &box.gui, &box.viewer, &box.recorder, &box.host}) {
    EXPECT_TRUE(p->WaitEnded(1));
  }
  std::string out = AmbrelProcess::Output();
  EXPECT_NE(out.find("Get Singal 15"), std::string::npos) << out;
  EXPECT_NE(out.find("Bye Bye Ambrel"), std::string::npos) << out;
}

// Pids of processes named Ambrel in the sandbox's pid namespace.
std::vector<pid_t> AmbrelPids() {
  std::vector<pid_t> pids;
  DIR* d = ::opendir("/proc");
  if (!d) return pids;
  while (dirent* e = ::readdir(d)) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    std::string stat = ReadAll("/proc/" + std::string(e->d_name) + "/stat");
    // "pid (comm) state ..."; a zombie is gone for our purpose.
    size_t close = stat.rfind(')');
    if (stat.find("(Ambrel)") != std::string::npos && close != std::string::npos &&
        close + 2 < stat.size() && stat[close + 2] != 'Z') {
      pids.push_back(pid);
    }
  }
  ::closedir(d);
  return pids;
}

TEST(AmbrelStartup, DaemonModeDetachesWithOwnerOnlySocketsAndRoutes) {
  FramedPeer gui_ui, viewer;
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  ASSERT_TRUE(viewer.Listen(kCameraLoop));
  AmbrelProcess launcher;
  ASSERT_TRUE(launcher.Start({"-d", "-t"}));
  EXPECT_EQ(launcher.Wait(), 0);  // the first parent exits at once

  std::vector<pid_t> pids;
  ASSERT_TRUE(WaitUntil([&] { return (pids = AmbrelPids()).size() == 1; }, kStartWaitMs));
  for (const char* path : {kServerVideo, kEventCommand}) {
    struct stat st;
    ASSERT_EQ(::stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << path;
  }
  EXPECT_TRUE(AmbrelProcess::WaitOutput("stdin is NOT connected to a terminal"));

  // Standard input is closed: whichever socket got descriptor 0 is read by
  // its own reader.
  ASSERT_TRUE(viewer.WaitConnections(1));
  ASSERT_TRUE(viewer.SendFrame(0xF0206, 0xFFFF));
  ASSERT_TRUE(gui_ui.WaitCode(0xF0206));
  EXPECT_EQ(gui_ui.Frames().back().bytes, MakeFrame(0xF0206, 0xFFFF));

  ::kill(pids[0], SIGTERM);
  EXPECT_TRUE(WaitUntil([] { return AmbrelPids().empty(); }, kStartWaitMs));
  EXPECT_TRUE(viewer.WaitEnded(1));
}

}  // namespace
}  // namespace ambrel_test
