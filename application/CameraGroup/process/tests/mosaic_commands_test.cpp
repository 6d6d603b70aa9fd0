// Every command of the viewer's command socket and the window switches, sent
// by a framed peer playing the event service to one running MosaicView. Each
// row waits for what the command must do: a reply, a display-status record,
// a status file, a stored setting or a log line. Rows whose command has
// nothing to show are followed by a fence (the volume echo) and checked for
// what must not have happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mosaic_test_support.h"

namespace mosaictest {
namespace {

// The screen status file, read through Screen as key=value lines. It shows the state at the moment
// of the read, not what changed since a row began.
constexpr char kScreenInfo[] = "/tmp/Screen_Info";
// Holds the window rotations and flips. SetUp writes it before the viewer starts, and the 0xF0801
// rows read back what the viewer stored there.
constexpr char kWndCtrl[] = "/opt/user/conf/wnd_ctrl.ini";
constexpr char kSystemIni[] = "/opt/user/conf/System.ini";
// The name glog gives its link to the current INFO log: the program name handed to
// InitGoogleLogging, in FLAGS_log_dir. Step reads it where the copy on standard error is switched
// off and the program's output can't show the line.
constexpr char kInfoLog[] = "/tmp/log/MosaicView.INFO";
// A wait for an event: a sanitized viewer beside other work may take many
// seconds for one row.
constexpr int kWaitMs = 60000;

// Nothing listens on port 1: the cameras stay unconnected but have clients.
CameraConnectDataST Cam(const std::string& name, int n) {
  const std::string ip = "127.0.0." + std::to_string(n);
  return RtspRecord(name, ip, "rtsp://" + ip + ":1/" + name, "Alias-" + name);
}

Bytes Words(std::vector<uint32_t> words) {
  // Four bytes a word in the machine's own byte order, without padding: {0, 3} becomes 8 bytes,
  // the second word starting at byte 4.
  Bytes b(words.size() * 4);
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

// A key of a key=value file, blanks around both trimmed; "" when absent.
std::string Key(const std::string& path, const std::string& key) {
  // The first line with the key wins. An absent key and a key with an empty value both give "", so
  // a check for "" accepts either.
  for (const auto& kv : ReadKeys(path)) {
    auto trim = [](std::string s) {
      // On a string of blanks find_first_not_of gives npos and the erase empties it. In the next
      // step npos + 1 wraps to 0, so erasing from there is still valid on an empty string.
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(" \r") + 1);
      return s;
    };
    // The key is trimmed too, because System.ini is written here with blanks around the equals
    // sign and wnd_ctrl.ini without them.
    if (trim(kv.first) == key) return trim(kv.second);
  }
  return "";
}

// What a row can look at once its frames are sent.
class Step {
 public:
  // Takes the baselines that "since the row began" is measured from: the number of frames
  // received, the program's output and the log file. It must be built before the row's frames are
  // sent, or a quick reply would fall before the baseline and the row would wait in vain.
  Step(const FramedPeer& gui, const Process& viewer)
      : gui_(gui), viewer_(viewer), from_(gui.FrameCount()), out_(viewer.Output()),
        info_(ReadAll(kInfoLog)) {}

  // A display-status record of the window, sent after the row began.
  bool Tag(int window, const std::function<bool(const _DisplayStatusTag&)>& pred) const {
    // Looks at a copy of the frames from the baseline on and accepts a match in any of them, not
    // just the newest. A window that reported loop 0 and then loop 1 in one row satisfies both
    // checks, and a match once found stays found on later polls.
    const auto frames = gui_.Frames();
    for (size_t i = from_; i < frames.size(); ++i) {
      if (frames[i].header.code != IPC_NOTICE_DISPLAY_STATUS) continue;
      const _DisplayStatusTag tag = TagOf(frames[i]);
      if (tag.channel == window && pred(tag)) return true;
    }
    return false;
  }
  // Counts the status records of all windows together, so nine records need not mean nine windows.
  // The 0xF0609 row therefore also asks for a record of window 8.
  size_t Records() const {
    size_t n = 0;
    const auto frames = gui_.Frames();
    for (size_t i = from_; i < frames.size(); ++i) n += frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS;
    return n;
  }
  bool Reply(uint32_t code, uint32_t value) const {
    const auto frames = gui_.Frames();
    // Compares whole frames, header and any payload, so a frame with the right code but another
    // value or an added payload does not match.
    for (size_t i = from_; i < frames.size(); ++i)
      if (frames[i].bytes == MakeFrame(code, value)) return true;
    return false;
  }
  // The text was written to the program's output since the row began.
  bool Logged(const std::string& text) const { return CountOf(viewer_.Output(), text) > CountOf(out_, text); }
  // The last record of every window since the row began and the screen
  // status file, for failure messages.
  std::string Describe() const {
    // Later records overwrite earlier ones of the same window, and the map lists the windows in
    // ascending order.
    std::map<int, _DisplayStatusTag> last;
    const auto frames = gui_.Frames();
    for (size_t i = from_; i < frames.size(); ++i)
      if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS) {
        const _DisplayStatusTag tag = TagOf(frames[i]);
        last[tag.channel] = tag;
      }
    std::ostringstream out;
    for (const auto& e : last) {
      const _DisplayStatusTag& t = e.second;
      out << "window " << t.channel << ": " << t.name << " " << t.index << "/" << t.total << " loop "
          << int(t.loop) << " audio " << int(t.audio) << " full " << int(t.full_screen) << " rot "
          << t.rotation << " flip " << t.flip << " extend " << int(t.extend_screen) << " hash " << std::hex
          << t.camera_hash << std::dec << "\n";
    }
    out << ReadAll(kScreenInfo);
    // The viewer's output since the row began, its last 4000 characters.
    const std::string now = viewer_.Output();
    if (now.size() > out_.size()) {
      // Starts at the row's beginning or 4000 characters before the end, whichever is later. With
      // 10000 characters at the baseline, an output of 12000 gives the last 2000, and one of 20000
      // gives the last 4000.
      const size_t from = std::max(out_.size(), now.size() > 4000 ? now.size() - 4000 : size_t(0));
      out << "output since the row began:\n" << now.substr(from);
    }
    return out.str();
  }
  // The program's output since the row began, up to its last whole line:
  // one read, so counts taken from it agree with each other.
  std::string Since() const {
    // The output is read once into a copy. Separate reads could straddle a line being printed, so
    // that a total and its parts would no longer add up.
    std::string now = viewer_.Output();
    now.erase(0, std::min(out_.size(), now.size()));
    // An unfinished last line is dropped: it could already hold "] PTZ action " but not yet the
    // name of the action, and would be counted in the total alone. With no line end at all the
    // result is empty.
    const size_t last = now.rfind('\n');
    now.resize(last == std::string::npos ? 0 : last + 1);
    return now;
  }
  // Counts in the log file itself, against its content at the baseline, so a line is found even
  // while its copy to standard error is off. The same text from an earlier row is already in the
  // baseline count.
  bool InLogFile(const std::string& text) const { return CountOf(ReadAll(kInfoLog), text) > CountOf(info_, text); }

 private:
  // References, not copies: the peer and the process must outlive the Step. Run builds one for
  // each row from the fixture's members.
  const FramedPeer& gui_;
  const Process& viewer_;
  // Index of the first frame that belongs to this row. With 40 frames received before, the
  // searches begin at index 40.
  size_t from_;
  std::string out_;
  std::string info_;
};

using Check = std::function<bool(const Step&)>;

// One step of a table handed to Run. done is polled until it holds or the time is up; after is
// asked once, behind the fence. A check that something did not happen belongs in after, since as
// done it would hold at once, before the viewer had read the frames.
struct Row {
  const char* what;
  std::vector<Bytes> frames;
  Check done;   // waited for; null: nothing to wait for
  Check after;  // holds once the fence came back; null: nothing more
};

// A frame of the header alone, for commands whose value says it all, such as a window or a volume.
Bytes H(uint32_t code, uint32_t value) { return MakeFrame(code, value); }
// A frame with a payload of 32-bit words. P(VIDEO_CMD_WND_CTRL, 2, {0, 3}) addresses window 2 with
// 8 bytes of payload; its row expects three quarter turns, stored as 270.
Bytes P(uint32_t code, uint32_t value, std::vector<uint32_t> words) {
  return MakeFrame(code, value, Words(std::move(words)));
}
Check PtzAction(const char* action_and_speed) {
  // The leading bracket ends the plain prefix of cprintf as well as that of a glog line, so the
  // text matches just where the message starts with it. The line "Display PTZ action
  // command:f0501" has the same words further in and must not count as an action sent to a camera.
  const std::string text = std::string("] PTZ action ") + action_and_speed;
  return [text](const Step& s) { return s.Logged(text); };
}
Check Screen(const char* key, const char* value) {
  // Ignores the Step and reads the file as it is now, so a value left by an earlier row passes
  // too. That is what the after checks use to show a setting is unchanged. The lambda keeps the
  // bare pointers, so key and value must be string literals or live as long as the check.
  return [key, value](const Step&) { return Key(kScreenInfo, key) == value; };
}
Check All(std::vector<Check> checks) {
  // All the checks must hold in the same poll. Those on records and output stay true once met,
  // while those on files are read anew each time. It stops at the first check that fails, and an
  // empty list holds.
  return [checks](const Step& s) {
    for (const Check& c : checks)
      if (!c(s)) return false;
    return true;
  };
}
Check TagIs(int window, std::function<bool(const _DisplayStatusTag&)> pred) {
  // Binds window and predicate now and the Step later, so the table can be built before any row
  // has begun.
  return [window, pred](const Step& s) { return s.Tag(window, pred); };
}

// The viewer with stored window rotations and an enabled second screen on
// window 4, and cameras in windows 0 (three, looping), 1, 3 and 5.
class Viewer_Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir("/opt/user/conf", 0755);
    // Written before the viewer starts, because the rows expect these values as loaded at start.
    // 270 and 90 degrees are 3 and 1 quarter turns; 45 and 360 are expected to come back as 0.
    WriteAll(kWndCtrl, "CH01.ROTATE=270\nCH02.ROTATE=45\nCH03.ROTATE=90\nCH04.ROTATE=360\n");
    WriteAll(kSystemIni,
             "Display.ExtendScreen.Enable = 1\nDisplay.ExtendScreen.LoopTime = 40\n"
             "Display.ExtendScreen.ID = 4\n");
    ASSERT_TRUE(StartShmHost(host_));
    // Without -d the program stays in the foreground as the process started here. -t copies the
    // log to standard error, which Logged relies on for lines written by LOG; -v 1 sets the
    // verbosity.
    ASSERT_TRUE(StartMosaicView(viewer_, {"-t", "-v", "1"})) << viewer_.Output();
    ASSERT_TRUE(gui_.Connect(kCameraLoop, 60000));
    // The first number of each pair is the window. Window 0 gets a, b and c, which gives the pick
    // row a second camera to choose; windows 2, 4, 6, 7 and 8 get none.
    ASSERT_TRUE(SendCameraList(gui_,
                               {{0, Cam("a", 1)}, {0, Cam("b", 2)}, {0, Cam("c", 3)}, {1, Cam("d", 4)},
                                {3, Cam("e", 5)}, {5, Cam("f", 6)}},
                               9));
    ASSERT_TRUE(WaitStarted(gui_)) << viewer_.Output();
  }
  void TearDown() override {
    // The viewer goes before the host it was started after. Status 0 is what viewer_main returns
    // once its loop has ended and it has waited for the child.
    EXPECT_EQ(viewer_.Terminate(), 0) << viewer_.Output();
    // Read after the end of the program, so that what a sanitizer prints at exit, such as a leak
    // report, is included.
    EXPECT_EQ(SanitizerReport(viewer_.Output()), "");
    host_.Terminate();
  }

  // Sends the rows one after the other; each waits for its effect, then
  // for the volume echo, then checks what must (not) have happened.
  void Run(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      // The baseline comes before the first send, and a new one is taken for each row, so effects
      // of earlier rows do not count for this one.
      const Step step(gui_, viewer_);
      // A failed send leaves Run, since the rows after it build on the state this one should have
      // produced. A check that fails further down is reported and the rows go on.
      for (const Bytes& f : r.frames) ASSERT_TRUE(gui_.Send(f));
      if (r.done) {
        EXPECT_TRUE(WaitUntil([&] { return r.done(step); }, kWaitMs)) << step.Describe();
      }
      // Values 100, 101 and so on, so an echo belongs to one fence and can't be confused with the
      // volume 9 of the 0xF0405 row. The fence is itself a volume command and replaces the stored
      // volume, which is why that row checks System.Volume in done and not in after.
      const uint32_t fence = 100 + fence_++;
      // Taken before the fence is sent, so its echo can't land below the index the search starts
      // from.
      const size_t at = gui_.FrameCount();
      ASSERT_TRUE(gui_.SendFrame(VIDEO_CMD_VOLUME, fence));
      // The fence follows the row's frames on the same connection, so its echo tells that the
      // server has got past them. Without it a check for silence could pass just because the
      // viewer had not read the command yet.
      ASSERT_TRUE(WaitUntil(
          [&] {
            const auto frames = gui_.Frames();
            for (size_t i = at; i < frames.size(); ++i)
              if (frames[i].bytes == MakeFrame(VIDEO_CMD_VOLUME, fence)) return true;
            return false;
          },
          kWaitMs));
      if (r.after) {
        // Asked once, without waiting: what must not have happened would gain nothing from a
        // second look.
        EXPECT_TRUE(r.after(step)) << step.Describe();
      }
    }
  }
  // The hash from the first status record of the window that WaitStatus offers, as the predicate
  // accepts it whatever it holds. If none comes in time the expectation fails and the result is 0.
  uint32_t HashOf(int window) {
    uint32_t hash = 0;
    // 0 until the camera was reached once; a window's hash is what it is.
    EXPECT_TRUE(WaitStatus(gui_, window, [&](const _DisplayStatusTag& t) {
      hash = t.camera_hash;
      return true;
    }, kWaitMs));
    return hash;
  }

  // Members are destroyed in reverse order: the connection first, then the viewer, then the host.
  Process host_;
  Process viewer_;
  FramedPeer gui_;
  // Counts on through the rows of a test. GoogleTest makes a new fixture for each test, so it
  // starts at 0 again together with a new viewer.
  uint32_t fence_ = 0;
};

TEST_F(Viewer_Commands, EveryCommandDoesWhatItMust) {
  // Fetched before the table is built, because the 0xF0104 rows put it into their frames: hash3 as
  // the window's own camera and hash3 + 1 as a different one.
  const uint32_t hash3 = HashOf(3);
  auto loop = [](int on) { return [on](const _DisplayStatusTag& t) { return t.loop == on; }; };
  // The opposite of Logged, for use in after, where the fence has shown that the command was read.
  auto no = [](const char* text) { return [text](const Step& s) { return !s.Logged(text); }; };
  // The PTZ thread stops a zoom or focus by itself half a second after it.
  const Check no_ptz_but_auto_stop = [](const Step& s) {
    // All three counts come from this one text. A late ZOOM_STOP gives 1 on both sides and passes;
    // a FOCUSIN raises the total alone and fails.
    const std::string out = s.Since();
    return CountOf(out, "] PTZ action ") ==
           CountOf(out, "] PTZ action ZOOM_STOP") + CountOf(out, "] PTZ action FOCUS_STOP");
  };
  // The rows share one viewer and their order matters. The focus and zoom rows need the PTZ mode
  // that 0xF0010 gave window 1, and the rows for ending audio, full screen or the second screen
  // need the window chosen before. Copying to standard error must be on again before the next
  // check by Logged, and switching the display status off comes at the end because checks on
  // records would find nothing after it.
  const std::vector<Row> rows = {
      // Loaded at start: rotations of wnd_ctrl.ini in quarter turns (45 and
      // 360 degrees are not one), the second screen on window 4 (its line
      // in the status file went with the files at the start).
      {"0xF0302 shows the saved window settings",
       {H(VIDEO_CMD_FREEZE_OFF, IPC_ALL_WINDOWS)},
       All({TagIs(1, [](const _DisplayStatusTag& t) { return t.rotation == 3; }),
            TagIs(2, [](const _DisplayStatusTag& t) { return t.rotation == 0; }),
            TagIs(3, [](const _DisplayStatusTag& t) { return t.rotation == 1; }),
            TagIs(4, [](const _DisplayStatusTag& t) { return t.rotation == 0 && t.extend_screen == 1; })}),
       nullptr},
      {"0xF0609 sends the status of all nine windows",
       {H(VIDEO_CMD_SOURCE_LIVE, IPC_ALL_WINDOWS)},
       [](const Step& s) { return s.Records() >= 9 && s.Tag(8, [](const _DisplayStatusTag&) { return true; }); },
       nullptr},
      {"0xF0602 sets the log level; 0xF0501 without a PTZ window reaches no camera",
       {H(VIDEO_CMD_LOG_LEVEL, 5), H(0xF0501, 0)},
       [](const Step& s) { return s.Logged("Display PTZ action command:f0501"); }, no("] PTZ action FOCUSIN")},
      {"0xF0010 puts window 1 in PTZ mode, its loop suspended",
       {H(VIDEO_CMD_PTZ_MODE_ON, 1)},
       All({Screen("Screen.PTZ", "1"), TagIs(1, loop(0)),
            [](const Step& s) { return s.Logged("Channel 1 Camera PTZ enabled."); }}),
       nullptr},
      {"0xF0501 focus in", {H(0xF0501, 1)}, PtzAction("FOCUSIN speed 2"), nullptr},
      {"0xF0502 focus out", {H(0xF0502, 1)}, PtzAction("FOCUSOUT speed 2"), nullptr},
      {"0xF0503 sends nothing", {H(0xF0503, 1)},
       [](const Step& s) { return s.Logged("Display PTZ action command:f0503"); }, no_ptz_but_auto_stop},
      {"0xF0504 auto focus", {H(0xF0504, 1)}, PtzAction("AUTO_FOCUS_ON speed 0"), nullptr},
      {"0xF0505 home", {H(0xF0505, 1)}, PtzAction("HOME speed 0"), nullptr},
      {"0xF0506 zoom in", {H(0xF0506, 1)}, PtzAction("ZOOMIN speed 1"), nullptr},
      {"0xF0507 zoom out", {H(0xF0507, 1)}, PtzAction("ZOOMOUT speed 255"), nullptr},
      {"0xF0508 stops tilt and zoom", {H(0xF0508, 1)},
       All({PtzAction("TILT_STOP speed 0"), PtzAction("ZOOM_STOP speed 0")}), nullptr},
      {"0xF0509 with a packet moves", {P(VIDEO_CMD_PTZ_MOVE, 1, {0, 3})}, PtzAction("LEFT speed 3"),
       nullptr},
      {"0xF0509 the same move again is dropped", {P(VIDEO_CMD_PTZ_MOVE, 1, {0, 3})}, nullptr,
       no("] PTZ action LEFT")},
      {"0xF050A stops", {H(VIDEO_CMD_PTZ_LAST, 1)}, PtzAction("TILT_STOP speed 0"), nullptr},
      {"0xF0101 wheel on the PTZ window zooms out at speed 3",
       {P(VIDEO_CMD_DEWARP_MOVE, 1, {0, 0, 0, 0, 0})}, PtzAction("ZOOMOUT speed 3"), nullptr},
      {"0xF0101 wheel up zooms in", {P(VIDEO_CMD_DEWARP_MOVE, 1, {0, 0, 1, 0, 0})},
       PtzAction("ZOOMIN speed 3"), nullptr},
      {"0xF0101 on a window not in PTZ mode sends nothing", {P(VIDEO_CMD_DEWARP_MOVE, 3, {0, 0, 1, 0, 0})},
       nullptr, no("] PTZ action ZOOMIN speed 3")},
      {"0xF0101 on a window above 9 is refused", {P(VIDEO_CMD_DEWARP_MOVE, 10, {0, 0, 1, 0, 0})},
       [](const Step& s) { return s.Logged("Error Channel handle idx 10"); }, nullptr},
      {"0xF0010 moves PTZ to window 3; window 1 lets go and loops again",
       {H(VIDEO_CMD_PTZ_MODE_ON, 3)},
       All({Screen("Screen.PTZ", "3"), TagIs(3, loop(0)), TagIs(1, loop(1))}), nullptr},
      {"0xF0011 on a window not holding PTZ changes nothing", {H(VIDEO_CMD_PTZ_MODE_OFF, 1)},
       [](const Step& s) { return s.Logged("Channel 1 Camera PTZ disabled."); }, Screen("Screen.PTZ", "3")},
      {"0xF0011 on the PTZ window ends PTZ", {H(VIDEO_CMD_PTZ_MODE_OFF, 3)},
       All({Screen("Screen.PTZ", ""), TagIs(3, loop(1))}), nullptr},
      {"0xF0403 audio on window 1", {H(VIDEO_CMD_AUDIO_ON, 1)},
       All({Screen("Screen.Speaker", "1"),
            TagIs(1, [](const _DisplayStatusTag& t) { return t.audio == 1 && t.loop == 0; })}),
       nullptr},
      {"0xF0403 audio moves to window 5", {H(VIDEO_CMD_AUDIO_ON, 5)},
       All({Screen("Screen.Speaker", "5"),
            TagIs(1, [](const _DisplayStatusTag& t) { return t.audio == 0 && t.loop == 1; }),
            TagIs(5, [](const _DisplayStatusTag& t) { return t.audio == 1; })}),
       nullptr},
      {"0xF0404 on the former audio window leaves window 5's", {H(VIDEO_CMD_AUDIO_OFF, 1)},
       [](const Step& s) { return s.Logged("Channel 1 Camera Audio disabled."); },
       Screen("Screen.Speaker", "5")},
      {"0xF0404 ends the audio", {H(VIDEO_CMD_AUDIO_OFF, 5)},
       All({Screen("Screen.Speaker", ""), TagIs(5, [](const _DisplayStatusTag& t) { return t.audio == 0; })}),
       nullptr},
      {"0xF0005 full screen on window 0", {H(VIDEO_CMD_FULLSCREEN_ON, 0)},
       All({Screen("Screen.FullScreen", "0"), TagIs(0, [](const _DisplayStatusTag& t) { return t.full_screen == 1; })}),
       nullptr},
      {"0xF0005 full screen moves to window 3", {H(VIDEO_CMD_FULLSCREEN_ON, 3)},
       All({Screen("Screen.FullScreen", "3"),
            TagIs(0, [](const _DisplayStatusTag& t) { return t.full_screen == 0; }),
            TagIs(3, [](const _DisplayStatusTag& t) { return t.full_screen == 1; })}),
       nullptr},
      {"0xF0006 on window 0 leaves window 3 full screen", {H(VIDEO_CMD_FULLSCREEN_OFF, 0)},
       [](const Step& s) { return s.Logged("Channel 0 Camera FullScreen disabled."); },
       Screen("Screen.FullScreen", "3")},
      {"0xF0006 ends full screen", {H(VIDEO_CMD_FULLSCREEN_OFF, 3)}, Screen("Screen.FullScreen", ""),
       nullptr},
      {"0xF000F loop off", {H(VIDEO_CMD_LOOP_OFF, 0)}, TagIs(0, loop(0)), nullptr},
      {"0xF000E loop on", {H(VIDEO_CMD_LOOP_ON, 0)}, TagIs(0, loop(1)), nullptr},
      {"0xF0012 picks the second camera of the looping window",
       {P(VIDEO_CMD_PICK_CAMERA, 0, {2})},
       All({Screen("Screen.CH00.SelectCam", "2"), TagIs(0, [](const _DisplayStatusTag& t) {
              // The index counts from 1: of a, b and c in window 0, the picked 2 is b. The pick is
              // also expected to hold the window on that camera, so its loop reads 0.
              return t.index == 2 && t.loop == 0 && std::strcmp(t.name, "b") == 0;
            })}),
       nullptr},
      {"0xF0012 with a negative window is refused", {P(VIDEO_CMD_PICK_CAMERA, 0xFFFFFFFF, {1})},
       [](const Step& s) { return s.Logged("Error idx -1"); }, Screen("Screen.CH00.SelectCam", "2")},
      {"0xF0801 rotation of window 2", {P(VIDEO_CMD_WND_CTRL, 2, {0, 3})},
       All({[](const Step&) { return Key(kWndCtrl, "CH02.ROTATE") == "270"; },
            TagIs(2, [](const _DisplayStatusTag& t) { return t.rotation == 3; })}),
       nullptr},
      {"0xF0801 vertical flip", {P(VIDEO_CMD_WND_CTRL, 2, {1, 2})},
       All({[](const Step&) { return Key(kWndCtrl, "CH02.FLIP") == "v"; },
            TagIs(2, [](const _DisplayStatusTag& t) { return t.flip == 2; })}),
       nullptr},
      {"0xF0801 a flip out of range is none", {P(VIDEO_CMD_WND_CTRL, 2, {1, 7})},
       All({[](const Step&) { return Key(kWndCtrl, "CH02.FLIP") == "n"; },
            TagIs(2, [](const _DisplayStatusTag& t) { return t.flip == 0 && t.rotation == 3; })}),
       nullptr},
      {"0xF0801 the aspect type is the media player's", {P(VIDEO_CMD_WND_CTRL, 2, {2, 1})},
       TagIs(2, [](const _DisplayStatusTag& t) { return t.flip == 0 && t.rotation == 3; }),
       [](const Step&) { return Key(kWndCtrl, "CH02.ROTATE") == "270"; }},
      {"0xF0104 with the window's camera hash suspends its loop",
       {P(VIDEO_CMD_DEWARP_ENABLE, 3, {hash3, 3})},
       All({TagIs(3, loop(0)), [](const Step& s) { return s.Logged("Channel 3 Dewarp Enable Camera Hash:"); }}),
       nullptr},
      {"0xF0104 with another hash only reports the window", {P(VIDEO_CMD_DEWARP_ENABLE, 5, {hash3 + 1, 5})},
       TagIs(5, loop(1)), nullptr},
      {"0xF0802 moves the second screen to window 6", {H(VIDEO_CMD_EXTEND_ON, 6)},
       All({Screen("Screen.ExtendScreen", "6"),
            [](const Step&) { return Key(kSystemIni, "Display.ExtendScreen.ID") == "6"; },
            TagIs(4, [](const _DisplayStatusTag& t) { return t.extend_screen == 0; }),
            TagIs(6, [](const _DisplayStatusTag& t) { return t.extend_screen == 1; })}),
       nullptr},
      {"0xF0803 on another window changes nothing", {H(VIDEO_CMD_EXTEND_OFF, 4)},
       TagIs(6, [](const _DisplayStatusTag& t) { return t.extend_screen == 1; }),
       Screen("Screen.ExtendScreen", "6")},
      {"0xF0803 ends the second screen's window", {H(VIDEO_CMD_EXTEND_OFF, 6)},
       All({Screen("Screen.ExtendScreen", ""),
            [](const Step&) { return Key(kSystemIni, "Display.ExtendScreen.ID") == "-1"; }}),
       nullptr},
      {"0xF0805 sets the second screen's loop time", {H(VIDEO_CMD_EXTEND_TIME_CAMERA, 120)},
       [](const Step&) { return Key(kSystemIni, "Display.ExtendScreen.LoopTime") == "120"; }, nullptr},
      {"0xF0805 below 10 is ignored", {H(VIDEO_CMD_EXTEND_TIME_CAMERA, 5)}, nullptr,
       [](const Step&) { return Key(kSystemIni, "Display.ExtendScreen.LoopTime") == "120"; }},
      {"0xF0405 stores and echoes the volume", {H(VIDEO_CMD_VOLUME, 9)},
       All({[](const Step& s) { return s.Reply(VIDEO_CMD_VOLUME, 9); },
            [](const Step&) { return Key(kSystemIni, "System.Volume") == "9"; }}),
       nullptr},
      {"0xF0002 sets the division", {P(VIDEO_CMD_LAYOUT, IPC_ALL_WINDOWS, {1, 4})},
       Screen("Screen.Division", "4"), nullptr},
      // Only the clients' frame delay changes: nothing to see but the server
      // still serving.
      {"0xF0208 stream delay", {H(VIDEO_CMD_STREAM_DELAY, 40)}, nullptr, nullptr},
      {"0xF0301 and 0xF060A are ignored", {H(VIDEO_CMD_FREEZE_ON, 0), H(VIDEO_CMD_SOURCE_RECORD, 0)},
       nullptr, no("NotSupport")},
      {"0xF0601 0 stops the log copy to standard error", {H(VIDEO_CMD_LOG_STDERR, 0), H(VIDEO_CMD_LOOP_OFF, 5)},
       [](const Step& s) { return s.InLogFile("Channel 5 loop video disabled."); },
       no("Channel 5 loop video disabled.")},
      {"0xF0601 1 copies it again", {H(VIDEO_CMD_LOG_STDERR, 1), H(VIDEO_CMD_LOOP_ON, 5)},
       [](const Step& s) { return s.Logged("Channel 5 loop video enabled."); }, nullptr},
      {"0xF0603 switches the display status off", {H(VIDEO_CMD_STATUS_OFF, 0)}, nullptr, nullptr},
      {"0xF0302 then sends nothing", {H(VIDEO_CMD_FREEZE_OFF, IPC_ALL_WINDOWS)}, nullptr,
       [](const Step& s) { return s.Records() == 0; }},
  };
  Run(rows);
}

// 0xF0606 stops the viewer as 0xF0201 does: no status until a new start.
TEST_F(Viewer_Commands, CameraStopPausesTheViewerUntilTheNextStart) {
  // The first row has nothing to wait for, but its fence puts the stop behind the baseline of the
  // second, whose request for all windows must then bring no record. The fences are still
  // answered, so the command server goes on serving while the viewer is paused.
  const std::vector<Row> rows = {
      {"0xF0606 stops", {H(VIDEO_CMD_CAMERA_STOP, 0)}, nullptr, nullptr},
      {"0xF0609 then sends nothing", {H(VIDEO_CMD_SOURCE_LIVE, IPC_ALL_WINDOWS)}, nullptr,
       [](const Step& s) { return s.Records() == 0; }},
      {"a new start reports every window",
       {H(VIDEO_CMD_PREPARE_START, 1), RecordFrame(7, Cam("g", 7)), H(VIDEO_CMD_START, 0)},
       [](const Step& s) {
         // Both are needed: the reply tells that the start is done for all windows, and the record
         // with the name g that the new list, not the one from SetUp, is in window 7.
         return s.Reply(VIDEO_CMD_START_DONE, IPC_ALL_WINDOWS) &&
                s.Tag(7, [](const _DisplayStatusTag& t) { return std::strcmp(t.name, "g") == 0; });
       },
       nullptr},
  };
  Run(rows);
}

}  // namespace
}  // namespace mosaictest
