// A writer and a reader in different processes: what one writes the other
// reads, also while eight threads keep rewriting the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Stream_Status_Writer.h"
#include "oxa/run_program.h"
#include "test_util.h"

namespace {

// Checks that display status written in one process is read correctly in another, with status_peer
// as the second process. The first test compares the peer's printed text after a write and again
// after this process clears the status. The second lets eight threads share one writer while the
// peer checks every read, then joins them and works out from each thread's last round what the
// files must contain. The peer's exit code and captured output are the only things that come back
// from it.
const char kWndCtrl[] = "/opt/user/conf/wnd_ctrl.ini";

std::string gui_file() {
  std::ostringstream out;
  out << "[General]\nKEEP_AR=1\n";
  for (int w = 0; w < 16; ++w) out << "CH0" << w << ".FLIP=n\nCH0" << w << ".ROTATE=0\n";
  return out.str();
}

// A peer that hangs is killed after 60 seconds, and its nonzero status then fails the test instead
// of blocking it.
oxa::RunResult run_peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv{STATUS_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  return oxa::RunProgram(argv, true, 60000);
}

// Each test gets a fresh GUI file because the writer edits wnd_ctrl.ini only when it exists. The
// status files are not reset here; the tests clear them through a writer.
class StatusProcess : public testing::Test {
 protected:
  void SetUp() override {
    ::mkdir("/opt/user/conf", 0755);
    write_text(kWndCtrl, gui_file());
  }
};

TEST_F(StatusProcess, ReaderProcessSeesWhatTheWriterProcessWrote) {
  ASSERT_EQ(run_peer({"write"}).status, 0);
  oxa::RunResult read = run_peer({"read"});
  ASSERT_EQ(read.status, 0);
  // Division 4 covers channels 0 to 3, so the peer's write to channel 5 leaves no line. A mode
  // line with 1 and -7 shows that a return of 1 does not mean the output was filled.
  EXPECT_EQ(read.output,
            "division 1 4\n"
            "screen 1 full=2 speak=1 ptz=3 dewarp=-1 ext=0\n"
            "ch 0 sel=1 status=1 loop=1\n"
            "ch 1 sel=2 status=2 loop=0\n"
            "ch 2 sel=1 status=3 loop=1\n"
            "ch 3 sel=2 status=4 loop=1\n"
            "mode 0 1 1\n"
            "mode 1 1 -1\n"
            "mode 2 1 -7\n"
            "mode 3 1 -7\n"
            "mode 4 1 -7\n"
            "mode 5 1 -7\n"
            "mode 6 1 -7\n"
            "mode 7 1 -7\n"
            "mode 8 1 -7\n"
            "stream 0 0 1 1920 1080 H264\n"
            "stream 0 1 1 640 360 HEVC\n"
            "stream 2 1 1 1280 720 MJPG\n"
            "wnd 1 ar=1\n"
            "wnd 0 1 0 1 00\n"
            "wnd 1 1 180 1 11\n"
            "wnd 2 1 0 1 00\n");

  // This process clears everything; the reader falls back to its defaults.
  {
    Stream_Status_Writer writer;
    writer.clear();
  }
  read = run_peer({"read"});
  ASSERT_EQ(read.status, 0);
  // Clearing drops channels, streams and camera modes but not wnd_ctrl.ini: window 1 keeps 180
  // degrees and both flips.
  EXPECT_EQ(read.output,
            "division 1 1\n"
            "screen 1 full=-1 speak=-1 ptz=-1 dewarp=-1 ext=-1\n"
            "mode 0 1 -7\n"
            "mode 1 1 -7\n"
            "mode 2 1 -7\n"
            "mode 3 1 -7\n"
            "mode 4 1 -7\n"
            "mode 5 1 -7\n"
            "mode 6 1 -7\n"
            "mode 7 1 -7\n"
            "mode 8 1 -7\n"
            "wnd 1 ar=1\n"
            "wnd 0 1 0 1 00\n"
            "wnd 1 1 180 1 11\n"
            "wnd 2 1 0 1 00\n");
}

// Eight writer threads against a reader process that checks every read.
TEST_F(StatusProcess, EightWriterThreadsAndALoopingReader) {
  static const char* const kCodec[2] = {"H264", "HEVC"};
  static const char* const kProtocol[2] = {"ONVIF", "RTSP"};
  Stream_Status_Writer writer;
  writer.clear();
  writer.update_screen_division(9);
  // The peer may read before a thread has run, so these starting values must already meet its
  // checks: every height is twice the width, and both cameras of each channel have a mode.
  for (int t = 0; t < 8; ++t) {
    _Screen_CH_Info_ info{t, 1, 2, 1};
    writer.update_screen_channel_info(info);
    writer.update_ch_stream_info(t, 0, 100, 200, 0xAF0002u);
    writer.update_ch_stream_info(t, 1, 100, 200, 0xAF0004u);
    for (int c = 0; c < 2; ++c) {
      _Cam_Attr_Info_ cam{t, 2, c, c == 1, c + 1, kProtocol[c]};
      writer.update_cam_list_info(cam);
    }
  }

  std::atomic<bool> stop{false};
  // Each thread writes only its own element, and the elements are read after the join, so they
  // need no lock.
  std::vector<int> last(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The flag is looked at between rounds, so a round once begun is finished and last[t] names
      // a complete one.
      for (int i = 1; !stop.load(); ++i) {
        const int sel = i % 2 + 1;
        _Screen_CH_Info_ info{t, sel, 2, sel};
        writer.update_screen_channel_info(info);
        writer.update_screen_channel_loop(t, i % 3 == 0);
        const unsigned codec = i % 2 ? 0xAF0004u : 0xAF0002u;
        writer.update_ch_stream_info(t, i % 2, 100 + i, 2 * (100 + i), codec);
        const int c = i % 2;
        _Cam_Attr_Info_ cam{t, 2, c, c == 1, c + 1, kProtocol[c]};
        writer.update_cam_list_info(cam);
        if (t == 0) writer.update_screen_fullscreen(i % 9 - 1);
        // Round 24 gives 24 / 8 = 3, so 270 degrees and both flips; round 32 gives 4, so 0 degrees
        // and no flip.
        if (i % 8 == 0) {
          writer.set_ch_wnd_rotate(t, 90 * ((i / 8) % 4));
          writer.set_ch_wnd_flip(t, (i / 8) % 2 == 1, (i / 8) % 3 == 0);
        }
        last[t] = i;
      }
    });
  }
  oxa::RunResult reader = run_peer({"loop", "2000"});
  stop = true;
  for (auto& th : threads) th.join();
  std::printf("reader: %s", reader.output.c_str());
  EXPECT_EQ(reader.status, 0) << reader.output;
  // The two positions agree when the count after "bad=" is exactly 0; with "bad=10 " the first
  // search finds nothing.
  EXPECT_EQ(reader.output.find("bad=0 "), reader.output.find("bad=")) << reader.output;

  // The files hold the last writes.
  std::map<std::string, std::string> screen{{"Screen.Division", "9"}};
  for (int t = 0; t < 8; ++t) {
    const int i = last[t];
    const std::string p = "Screen.CH0" + std::to_string(t) + ".";
    screen[p + "Loop"] = i % 3 == 0 ? "1" : "0";
    screen[p + "SelectCam"] = std::to_string(i % 2 + 1);
    screen[p + "Status"] = i % 2 ? "Connecting" : "Connected";
    screen[p + "TotalCam"] = "2";
    for (int k = 0; k < 2; ++k) {
      // With i = 7, stream 1 holds 107x214 from round 7 and stream 0 holds 106x212 from round 6.
      // With i = 1, stream 0 still has the 100x200 set before the threads began.
      int ik = i % 2 == k ? i : i - 1;  // the last iteration that wrote stream k
      if (ik < 0) ik = 0;
      const std::string s = "CH0" + std::to_string(t) + ".Stream" + std::to_string(k) + ".";
      EXPECT_EQ(read_text(CH_Stream_Info::get_ch_stream_file_name(t, k)),
                s + "Codec=" + kCodec[k] + "\n" + s + "Reso.Height=" + std::to_string(2 * (100 + ik)) +
                    "\n" + s + "Reso.Width=" + std::to_string(100 + ik) + "\n");
    }
    const std::string l = "CH0" + std::to_string(t) + ".Cam0";
    EXPECT_EQ(read_text(Cam_List_Info::get_cam_list_file_name(t)),
              l + "0.Protocol=ONVIF\n" + l + "0.StreamMode=1\n" + l + "0.Support.PTZ=0\n" + l +
                  "1.Protocol=RTSP\n" + l + "1.StreamMode=2\n" + l + "1.Support.PTZ=1\n");
  }
  // Only thread 0 sets this key, so its own count predicts the value: 13 gives 3. A multiple of 9
  // gives -1, for which the file has no line.
  if (last[0] % 9 != 0) screen["Screen.FullScreen"] = std::to_string(last[0] % 9 - 1);
  std::string expected;
  for (const auto& kv : screen) expected += kv.first + "=" + kv.second + "\n";
  EXPECT_EQ(read_text("/tmp/Screen_Info"), expected);

  std::map<std::string, std::string> wnd;
  Abstract_INI_FILE::parse_text(gui_file(), wnd);
  for (int t = 0; t < 8; ++t) {
    // A thread that stopped after round 29 has j = 3, so the window holds what round 24 wrote.
    // With j = 0 the GUI's values still stand.
    const int j = last[t] / 8;  // the last iteration that wrote window t was 8 * j
    if (j == 0) continue;
    const std::string w = "CH0" + std::to_string(t) + ".";
    wnd[w + "ROTATE"] = std::to_string(90 * (j % 4));
    const bool h = j % 2 == 1, v = j % 3 == 0;
    wnd[w + "FLIP"] = h ? (v ? "b" : "h") : (v ? "v" : "n");
  }
  expected.clear();
  for (const auto& kv : wnd) expected += kv.first + "=" + kv.second + "\n";
  EXPECT_EQ(read_text(kWndCtrl), expected);
  EXPECT_EQ(count_names_with_prefix("/tmp", "Screen_Info"), 1);  // no temporary left
}

}  // namespace
