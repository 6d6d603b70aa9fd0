// The run's status lines (scripts/box-status) as a window's camera fails and
// comes back: the viewer's status file, its warning log and the player's
// frame reports, played here; the lines the terminal gets are checked one by
// one. A line comes when a window's state changes, never for a rate alone;
// a lost window streams again when its frames come back; the reason is the
// one of this failure, for RTSP, ONVIF and the maker's protocol alike. The
// viewer's failure lines are made by its own writer (Camera_Failure.h) from
// the reasons table box-status reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Camera_Failure.h"
#include "testproc/ChildProcess.h"

namespace {

using oxa::CameraFailureLine;
using oxa::CameraReason;
using oxa::CameraReasonWords;
using oxa::CameraSubject;
using oxa::OnvifSubject;
using oxa::RtspSubject;
using oxa::WindowSubject;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new";
  std::ofstream(temp) << text;
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

class BoxStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/oxa-box-status-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    WriteFile(m_dir + "/cameras", Cameras());
    // The player's reports come from a pipe the test writes.
    ASSERT_EQ(mkfifo((m_dir + "/reports").c_str(), 0600), 0);
    WriteFile(m_dir + "/player", "#!/bin/sh\nfor last; do :; done\nexec cat \"$last\"\n");
    ASSERT_EQ(chmod((m_dir + "/player").c_str(), 0755), 0);
    // glog's link to its newest warning file.
    std::ofstream(m_dir + "/MosaicView.oxa-box.root.log.WARNING.1") << "Log file created at: ...\n";
    ASSERT_EQ(symlink("MosaicView.oxa-box.root.log.WARNING.1", (m_dir + "/MosaicView.WARNING").c_str()), 0);
    // The saved list stands in as the cameras' lines themselves: its lister
    // copies it.
    WriteFile(m_dir + "/list", testproc::ReadAll(m_dir + "/cameras"));
    WriteFile(m_dir + "/lister", "#!/bin/sh\ncp \"$1\" \"$3\"\n");
    ASSERT_EQ(chmod((m_dir + "/lister").c_str(), 0755), 0);
    m_pid = testproc::StartLogged(
        {"/usr/bin/python3", Env("OXA_SOURCE_DIR") + "/scripts/box-status", "--cameras", m_dir + "/cameras",
         "--player", m_dir + "/player", "--player-arg", m_dir + "/reports", "--logs", m_dir, "--screen",
         m_dir + "/Screen_Info", "--full-every", "3600", "--list", m_dir + "/list", "--lister",
         m_dir + "/lister"},
        m_dir + "/terminal");
    ASSERT_GT(m_pid, 0);
    m_reports = open((m_dir + "/reports").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(m_reports, 0);
  }
  virtual std::string Cameras() const {
    return "0\trtsp://viewer:***@10.0.0.5:554/main\t1\n"
           "1\tonvif://10.0.0.6:8080\t2\n"
           "2\t10.0.0.7:10000\t3\n"
           "3\trtsp://10.0.0.6:554/other\t4\n";
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      EXPECT_EQ(testproc::Reap(m_pid, 30), 0);
    }
    if (m_reports >= 0) close(m_reports);
    if (!HasFailure()) std::system(("rm -rf " + m_dir).c_str());
  }

  // The viewer's status word per window, and the camera it shows (from 1)
  // where given.
  void Screen(const std::map<int, std::string>& words, const std::map<int, int>& shown = {}) {
    std::string text;
    for (const auto& w : words) {
      char key[32];
      std::snprintf(key, sizeof key, "Screen.CH%02d.Status=", w.first);
      text += key + w.second + "\n";
    }
    for (const auto& w : shown) {
      char key[40];
      std::snprintf(key, sizeof key, "Screen.CH%02d.SelectCam=%d", w.first, w.second);
      text += std::string(key) + "\n";
    }
    WriteFile(m_dir + "/Screen_Info", text);
  }
  void Warn(const std::string& message) {
    std::ofstream(m_dir + "/MosaicView.oxa-box.root.log.WARNING.1", std::ios::app)
        << "W20261215 12:00:00.000000   210 file.cpp:1] " << message << "\n";
  }
  // One period of the player: the windows whose main stream had frames. It
  // is told as a period that began as it ends, after every failure logged
  // before it (frames of a period that began before a failure may be older).
  void Frames(const std::map<int, std::string>& fps) {
    std::string block = "interval 0.00\n";
    for (const auto& f : fps)
      block += "stream " + std::to_string(f.first) + " 0 frames 125 keys 13 bytes 900000 first 1 last 125 " +
               "out_of_order 0 codec " + std::to_string(0xAF0002) + " decoded 125 size 640x360 fps " +
               f.second + "\n";
    block += "end\n";
    ASSERT_EQ(write(m_reports, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  }
  // The terminal's next line.
  std::string Next() {
    std::string line;
    testproc::WaitFor(
        [&] {
          const std::string text = testproc::ReadAll(m_dir + "/terminal");
          size_t start = 0;
          for (size_t i = 0; i < m_lines; ++i) {
            start = text.find('\n', start);
            if (start == std::string::npos) return false;
            ++start;
          }
          const size_t end = text.find('\n', start);
          if (end == std::string::npos) return false;
          line = text.substr(start, end - start);
          return true;
        },
        30);
    if (!line.empty()) ++m_lines;
    return line;
  }

  std::string m_dir;
  pid_t m_pid = -1;
  int m_reports = -1;
  size_t m_lines = 0;
};

const char kWin1[] = "window 1: rtsp://viewer:***@10.0.0.5:554/main, ";
const char kWin2[] = "window 2: onvif://10.0.0.6:8080, ";
const char kWin3[] = "window 3: 10.0.0.7:10000, ";
const char kWin4[] = "window 4: rtsp://10.0.0.6:554/other, ";
const char kStreaming25[] = "streaming, 25.0 fps, 640x360, H.264";

TEST_F(BoxStatus, ALineForEachChangeWithTheReasonOfThisFailure) {
  // Every window once at the start.
  EXPECT_EQ(Next(), std::string(kWin1) + "connecting");
  EXPECT_EQ(Next(), std::string(kWin2) + "connecting");
  EXPECT_EQ(Next(), std::string(kWin3) + "connecting");
  EXPECT_EQ(Next(), std::string(kWin4) + "connecting");

  struct Step {
    const char* what;
    std::vector<std::string> warnings;        // viewer's warning lines, logged first
    std::map<int, std::string> screen;        // then its status words
    std::map<int, std::string> frames;        // then a player period, when not empty
    std::vector<std::string> lines;           // the lines the terminal gets
  } steps[] = {
      {"an RTSP camera refuses: its reason",
       {CameraFailureLine<CameraReason::kRtspOpen>(RtspSubject("rtsp://10.0.0.5:554/main"),
                                                   "Connection refused (tcp)")},
       {{0, "Disconnect"}},
       {},
       {std::string(kWin1) + "lost: Connection refused (tcp)"}},
      {"it is tried again: still lost, no line; then its frames: streaming",
       {},
       {{0, "Connecting"}},
       {},
       {}},
      {"", {}, {{0, "Connected"}}, {{0, "25.0"}}, {std::string(kWin1) + kStreaming25}},
      {"another rate only: no line (the next line is window 2's)",
       {},
       {{0, "Connected"}},
       {{0, "24.1"}},
       {}},
      {"an ONVIF camera on the host of window 4's RTSP camera fails",
       {CameraFailureLine<CameraReason::kOnvifUnreachable>(OnvifSubject("10.0.0.6", 8080),
                                                           "Couldn't connect to server")},
       {{0, "Connected"}, {1, "Disconnect"}},
       {},
       {std::string(kWin2) + "lost: Couldn't connect to server"}},
      {"window 1 lost again without a word in the log: not the old reason",
       {},
       {{0, "Disconnect"}, {1, "Disconnect"}},
       {},
       {std::string(kWin1) + "lost: no connection to the camera"}},
      {"then the viewer's word: the new reason",
       {CameraFailureLine<CameraReason::kRtspLost>(RtspSubject("rtsp://10.0.0.5:554/main"), "End of file")},
       {{0, "Disconnect"}, {1, "Disconnect"}, {2, "Connecting"}},
       {},
       {std::string(kWin1) + "lost: stream lost: End of file"}},
      {"the maker's camera refuses the login",
       {},
       {{0, "Disconnect"}, {1, "Disconnect"}, {2, "Login_Failed"}},
       {},
       {std::string(kWin3) + "lost: login refused (user name or password)"}},
      {"then streams, then sends no video",
       {},
       {{0, "Disconnect"}, {1, "Disconnect"}, {2, "Connected"}},
       {{2, "25.0"}},
       {std::string(kWin3) + kStreaming25}},
      {"",
       {CameraFailureLine<CameraReason::kNoVideo>(WindowSubject(2), "11")},
       {{0, "Disconnect"}, {1, "Disconnect"}, {2, "Disconnect"}},
       {},
       {std::string(kWin3) + "lost: no video for 11 s"}},
      {"windows 1 and 2 come back",
       {},
       {{0, "Connected"}, {1, "Connected"}, {2, "Disconnect"}},
       {{0, "25.0"}, {1, "25.0"}},
       {std::string(kWin1) + kStreaming25, std::string(kWin2) + kStreaming25}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const std::string& w : step.warnings) Warn(w);
    Screen(step.screen);
    if (!step.frames.empty()) {
      ASSERT_NO_FATAL_FAILURE(Frames(step.frames));
    }
    for (const std::string& line : step.lines) EXPECT_EQ(Next(), line);
  }
}

// Cameras changed in the GUI: the saved list is written again, and every
// window's line comes with the camera it now holds; a window left without a
// camera says so once; a window of two cameras names the one it shows.
TEST_F(BoxStatus, CamerasChangedInTheGuiGiveTheirNames) {
  for (int i = 0; i < 4; ++i) ASSERT_NE(Next(), "");
  Screen({{0, "Connected"}}, {{0, 1}});
  ASSERT_NO_FATAL_FAILURE(Frames({{0, "25.0"}}));
  EXPECT_EQ(Next(), std::string(kWin1) + kStreaming25);

  // Window 2's camera deleted, window 3 given another, window 1 kept; window
  // 5 gets two cameras.
  WriteFile(m_dir + "/list",
            "0\trtsp://viewer:***@10.0.0.5:554/main\t1\n"
            "2\trtsp://10.0.0.8:554/main\t2\n"
            "3\trtsp://10.0.0.6:554/other\t3\n"
            "4\t10.0.0.9:10000\t4\n"
            "4\tonvif://10.0.0.10:80\t5\n");
  EXPECT_EQ(Next(), "window 2: no camera");
  EXPECT_EQ(Next(), std::string(kWin1) + kStreaming25);
  EXPECT_EQ(Next(), "window 3: rtsp://10.0.0.8:554/main, connecting");
  EXPECT_EQ(Next(), std::string(kWin4) + "connecting");
  EXPECT_EQ(Next(), "window 5: 10.0.0.9:10000, connecting");

  // Window 5 shows its second camera, which then streams.
  Screen({{0, "Connected"}, {4, "Connecting"}}, {{0, 1}, {4, 2}});
  EXPECT_EQ(Next(), "window 5: onvif://10.0.0.10:80, connecting");
  Screen({{0, "Connected"}, {4, "Connected"}}, {{0, 1}, {4, 2}});
  ASSERT_NO_FATAL_FAILURE(Frames({{0, "25.0"}, {4, "25.0"}}));
  EXPECT_EQ(Next(), std::string("window 5: onvif://10.0.0.10:80, ") + kStreaming25);
}

// Every reason of the table, written by the viewer's writer, reaches the
// line of the window whose camera (or window) it names, and only that one:
// cameras on the same host with another port or path stay as they were.
class BoxStatusReasons : public BoxStatus {
 protected:
  std::string Cameras() const override {
    return "0\trtsp://viewer:***@10.0.0.5:554/main\n"
           "1\tonvif://10.0.0.6:8080\n"
           "2\t10.0.0.7:10000\n"
           "3\tonvif://10.0.0.6:8081\n"
           "4\t10.0.0.7:10001\n"
           "5\trtsp://10.0.0.5:554/other\n"
           "6\trtsp://10.0.0.5:8554/main\n";
  }
};

// Calls f with every reason of the table, as a value of its own type.
template <class F, size_t... I>
void ForEachReason(F f, std::index_sequence<I...>) {
  (f(oxa::CameraReasonTag<static_cast<CameraReason>(I)>()), ...);
}
template <class F>
void ForEachReason(F f) {
  ForEachReason(f, std::make_index_sequence<std::size(oxa::kCameraReasons)>());
}

TEST_F(BoxStatusReasons, EachReasonReachesItsWindowOnly) {
  const char* const windows[] = {"window 1: rtsp://viewer:***@10.0.0.5:554/main, ",
                                 "window 2: onvif://10.0.0.6:8080, ", "window 3: 10.0.0.7:10000, "};
  for (const char* w : windows) EXPECT_EQ(Next(), std::string(w) + "connecting");
  for (const char* w : {"window 4: onvif://10.0.0.6:8081, ", "window 5: 10.0.0.7:10001, ",
                        "window 6: rtsp://10.0.0.5:554/other, ", "window 7: rtsp://10.0.0.5:8554/main, "})
    EXPECT_EQ(Next(), std::string(w) + "connecting");

  // Every line the viewer's writer can make, each reason with each subject
  // its row's kind takes (the compiler holds every call of the viewer to
  // these) and a detail where its words hold one; the window each subject
  // belongs to (from 0).
  int n = 0;
  auto check = [&](auto reason, const auto& subject, int window) {
    constexpr CameraReason R = decltype(reason)::value;
    SCOPED_TRACE(oxa::CameraReasonOf(R).name);
    std::string line, words;
    if constexpr (oxa::CameraReasonForm<R>::kDetail) {
      // A detail of its own, so every line differs from the one before.
      const std::string detail = "cause " + std::to_string(++n) + " 100% sure";
      line = CameraFailureLine<R>(subject, detail);
      words = CameraReasonWords(R, detail);
    } else {
      line = CameraFailureLine<R>(subject);
      words = CameraReasonWords(R);
    }
    Warn(line);
    EXPECT_EQ(Next(), std::string(windows[window]) + "lost: " + words) << line;
  };
  int rows = 0;
  ForEachReason([&](auto reason) {
    ++rows;
    constexpr oxa::CameraSubjectKind kind = oxa::CameraReasonForm<decltype(reason)::value>::kSubject;
    if constexpr (kind == oxa::CameraSubjectKind::kRtsp) {
      check(reason, RtspSubject("rtsp://10.0.0.5:554/main"), 0);
    } else if constexpr (kind == oxa::CameraSubjectKind::kOnvif) {
      check(reason, OnvifSubject("10.0.0.6", 8080), 1);
    } else if constexpr (kind == oxa::CameraSubjectKind::kCamera) {
      check(reason, OnvifSubject("10.0.0.6", 8080), 1);
      check(reason, CameraSubject("10.0.0.7", 10000, false), 2);
    } else {
      check(reason, WindowSubject(2), 2);
    }
  });
  EXPECT_EQ(rows, int(std::size(oxa::kCameraReasons)));
}

}  // namespace

