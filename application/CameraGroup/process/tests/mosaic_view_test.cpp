// The MosaicView program as a process: the start handshake with the event
// service, the watchdog, the restart request, hostile input on the command
// socket and the second-screen settings. A framed peer plays the event
// service; the stream center host runs beside it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "mosaic_test_support.h"
#include "testproc/UnixConnect.h"

namespace mosaictest {
namespace {

// Deadline of a wait on the viewer or its restarted child: generous, so a
// loaded machine does not fail it.
constexpr int kViewerWaitMs = 30000;

// Nothing listens on port 1: the cameras stay unconnected but have clients.
const CameraConnectDataST kCamA = RtspRecord("cam-a", "127.0.0.1", "rtsp://127.0.0.1:1/a", "Gate");
const CameraConnectDataST kCamB = RtspRecord("cam-b", "127.0.0.2", "rtsp://127.0.0.2:1/b", "Yard");
const CameraConnectDataST kCamC = RtspRecord("cam-c", "127.0.0.3", "rtsp://127.0.0.3:1/c", "Hall");

// The event service's lists, camera A in window 1, on a fresh connection:
// true once the viewer reports its start done.
bool ListsStartCameraA() {
  FramedPeer events;
  const bool done = events.Connect(kCameraLoop, kViewerWaitMs) && SendCameraList(events, {{0, kCamA}}) &&
                    events.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs);
  events.Stop();
  return done;
}

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartShmHost(host_));
    ASSERT_TRUE(StartMosaicView(viewer_, {"-t", "-v", "1"}, KeepRtspLoaded())) << viewer_.Output();
    child_ = PidFromFile();
  }
  virtual bool KeepRtspLoaded() const { return true; }
  void TearDown() override {
    EXPECT_EQ(viewer_.Terminate(), 0) << viewer_.Output();
    EXPECT_EQ(SanitizerReport(viewer_.Output()), "");
    host_.Terminate();
  }
  // The frames after the last one seen so far.
  std::vector<framedpeer::Frame> FramesFrom(const FramedPeer& peer, size_t from) {
    auto all = peer.Frames();
    return std::vector<framedpeer::Frame>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  Process host_;
  Process viewer_;
  pid_t child_ = -1;
};

TEST_F(Viewer, StartHandshakeAcceptsMatchingCountsAndRefusesOthers) {
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(SendCameraList(events, {{0, kCamA}, {0, kCamB}, {4, kCamC}}, 9));

  ASSERT_TRUE(WaitStarted(events));
  auto frames = events.Frames();
  const int done = FindCode(frames, VIDEO_CMD_START_DONE);
  ASSERT_GE(done, 0);
  EXPECT_EQ(frames[done].bytes, MakeFrame(VIDEO_CMD_START_DONE, IPC_ALL_WINDOWS));
  // Records of the monitor may come first; after the reply, every window
  // in order.
  ASSERT_TRUE(WaitUntil([&] { return events.FrameCount() >= static_cast<size_t>(done) + 10; }, kViewerWaitMs));
  frames = events.Frames();
  for (int w = 0; w < 9; ++w) {
    SCOPED_TRACE(w);
    const auto& f = frames[static_cast<size_t>(done + 1 + w)];
    ASSERT_EQ(f.header.code, IPC_NOTICE_DISPLAY_STATUS);
    ASSERT_EQ(f.bytes.size(), 548u);
    EXPECT_EQ(f.header.value, static_cast<uint32_t>(w));
    _DisplayStatusTag tag = TagOf(f);
    EXPECT_EQ(tag.channel, w);
    if (w == 0 || w == 4) {
      EXPECT_STREQ(tag.name, w == 0 ? "cam-a" : "cam-c");
      EXPECT_STREQ(tag.ip_address, w == 0 ? "127.0.0.1" : "127.0.0.3");
      EXPECT_STREQ(tag.alias, w == 0 ? "Gate" : "Hall");
      EXPECT_EQ(tag.index, 1);
      EXPECT_EQ(tag.total, w == 0 ? 2 : 1);
      EXPECT_NE(tag.status, CAM_STATUS_NO_CLIENT);
      EXPECT_EQ(tag.loop, 1);
    } else {
      EXPECT_STREQ(tag.name, "NONE");
      EXPECT_STREQ(tag.ip_address, "0.0.0.0");
      EXPECT_STREQ(tag.alias, "NONE");
      EXPECT_EQ(tag.total, 0);
      EXPECT_EQ(tag.status, CAM_STATUS_NO_CLIENT);
    }
  }
  EXPECT_EQ(ReadKeys("/tmp/Screen_Info")["Screen.CH00.TotalCam"], "2");
  EXPECT_EQ(ReadKeys("/tmp/Screen_Info")["Screen.Division"], "9");
  EXPECT_EQ(ReadKeys("/tmp/CH04_List_Info")["CH04.Cam00.Protocol"], "RTSP");

  // Three announced, two sent: refused, and refused again until a new
  // announcement.
  struct Case {
    const char* name;
    uint32_t announced;
    std::vector<Bytes> records;
    int starts;
  } cases[] = {
      {"fewer records", 3, {RecordFrame(0, kCamA), RecordFrame(1, kCamB)}, 2},
      {"extra records of another count",
       3,
       {RecordFrame(0, kCamA), RecordFrame(1, kCamB), RecordFrame(2, kCamC),
        MakeFrame(VIDEO_CMD_CAMERA_EXTRA_RECORD, 0, Bytes(384, 0)),
        MakeFrame(VIDEO_CMD_CAMERA_EXTRA_RECORD, 1, Bytes(384, 0))},
       1},
      {"negative window", 1, {RecordFrame(-1, kCamA)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = events.FrameCount();
    ASSERT_TRUE(events.SendFrame(VIDEO_CMD_STOP, IPC_ALL_WINDOWS));
    ASSERT_TRUE(events.SendFrame(VIDEO_CMD_PREPARE_START, c.announced));
    for (const Bytes& r : c.records) ASSERT_TRUE(events.Send(r));
    for (int i = 0; i < c.starts; ++i) ASSERT_TRUE(events.SendFrame(VIDEO_CMD_START, 0));
    ASSERT_TRUE(WaitUntil(
        [&] {
          size_t n = 0;
          for (const auto& f : FramesFrom(events, from)) n += f.header.code == VIDEO_CMD_START_FAILED;
          return n >= static_cast<size_t>(c.starts);
        },
        60000));
    for (const auto& f : FramesFrom(events, from)) {
      EXPECT_NE(f.header.code, VIDEO_CMD_START_DONE);
      if (f.header.code == VIDEO_CMD_START_FAILED) {
        EXPECT_EQ(f.bytes, MakeFrame(VIDEO_CMD_START_FAILED, IPC_ALL_WINDOWS));
      }
    }
    // The refused records are gone from the status files.
    EXPECT_FALSE(Exists("/tmp/CH00_List_Info"));
  }

  // A new announcement of what comes is accepted again, and the volume echoed.
  const size_t from = events.FrameCount();
  ASSERT_TRUE(SendCameraList(events, {{8, kCamB}}, 9));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_VOLUME, 7));
  ASSERT_TRUE(events.WaitCode(VIDEO_CMD_VOLUME, kViewerWaitMs, from));
  EXPECT_GE(FindCode(events.Frames(), VIDEO_CMD_START_DONE, from), 0);
  EXPECT_EQ(events.Frames()[static_cast<size_t>(FindCode(events.Frames(), VIDEO_CMD_VOLUME, from))].bytes,
            MakeFrame(VIDEO_CMD_VOLUME, 7));
  EXPECT_TRUE(WaitUntil([] { return ReadAll("/opt/user/conf/System.ini").find("System.Volume = 7") !=
                                    std::string::npos; },
                        60000));
  EXPECT_EQ(PidFromFile(), child_);
}

TEST_F(Viewer, StatusRecordsFollowTheNewestConnectionAndStopWhenSwitchedOff) {
  FramedPeer first, second;
  ASSERT_TRUE(first.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(SendCameraList(first, {{0, kCamA}}));
  ASSERT_TRUE(first.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs));

  // The event service reconnects: replies go to the new connection only,
  // also after the old one is closed.
  ASSERT_TRUE(second.Connect(kCameraLoop, kViewerWaitMs));
  first.Stop();
  ASSERT_TRUE(second.SendFrame(VIDEO_CMD_SOURCE_LIVE, IPC_ALL_WINDOWS));
  ASSERT_TRUE(WaitUntil([&] { return second.FrameCount() >= 9u; }, kViewerWaitMs));

  // Display status off: a request for all windows sends nothing.
  ASSERT_TRUE(second.SendFrame(VIDEO_CMD_STATUS_OFF, IPC_ALL_WINDOWS));
  // Records the monitor sent before the switch may still be on their way:
  // count from the echo of a fence sent after it.
  const size_t before = second.FrameCount();
  ASSERT_TRUE(second.SendFrame(VIDEO_CMD_VOLUME, 2));
  ASSERT_TRUE(second.WaitCode(VIDEO_CMD_VOLUME, kViewerWaitMs, before));
  const size_t count = second.FrameCount();
  ASSERT_TRUE(second.SendFrame(VIDEO_CMD_FREEZE_OFF, IPC_ALL_WINDOWS));
  ASSERT_TRUE(second.SendFrame(VIDEO_CMD_VOLUME, 3));
  ASSERT_TRUE(second.WaitCode(VIDEO_CMD_VOLUME, kViewerWaitMs, count));
  for (const auto& f : FramesFrom(second, count)) EXPECT_NE(f.header.code, IPC_NOTICE_DISPLAY_STATUS);
}

// A raw connection to the command socket that sends nothing; -1 on failure.
int SilentConnection() { return testproc::ConnectUnix(kCameraLoop, kViewerWaitMs); }

size_t DisplayStatusFrom(const FramedPeer& peer, size_t from) {
  size_t n = 0;
  auto all = peer.Frames();
  for (size_t i = from; i < all.size(); ++i) n += all[i].header.code == IPC_NOTICE_DISPLAY_STATUS ? 1 : 0;
  return n;
}

// Connections that come and go without a byte, or are held open in silence:
// the event service's connection keeps the replies, and the status reaches
// the GUI through the real event service.
TEST_F(Viewer, StrayConnectionsDoNotSilenceTheStatusToTheGui) {
  GuiBehindEventService service;
  ASSERT_TRUE(service.Start());
  auto& gui_ui = service.gui_ui;
  auto& gui = service.gui;
  auto& ambrel = service.ambrel;
  ASSERT_TRUE(SendCameraList(gui, {{0, kCamA}}));
  ASSERT_TRUE(gui_ui.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs)) << ambrel.Output();

  const struct {
    const char* what;
    int strays;  // opened one after the other, closed newest first
    bool held;   // still open while the GUI asks
  } cases[] = {{"one silent connection", 1, false},
               {"two, the newer closed first", 2, false},
               {"one held open", 1, true},
               {"two held open", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t accepted = CountOf(viewer_.Output(), "Create new socket client");
    const size_t closed = CountOf(viewer_.Output(), "Maybe connected close");
    std::vector<int> fds;
    for (int i = 0; i < c.strays; ++i) {
      fds.push_back(SilentConnection());
      ASSERT_GE(fds.back(), 0);
      ASSERT_TRUE(viewer_.WaitOutput("Create new socket client", kViewerWaitMs, accepted + fds.size()));
    }
    auto close_all = [&] {
      for (size_t i = fds.size(); i-- > 0;) {
        ::close(fds[i]);
        ASSERT_TRUE(viewer_.WaitOutput("Maybe connected close", kViewerWaitMs, closed + fds.size() - i));
      }
    };
    if (!c.held) close_all();
    // The GUI asks for the display status of every window.
    const size_t before = gui_ui.FrameCount();
    ASSERT_TRUE(gui.SendFrame(VIDEO_CMD_FREEZE_OFF, IPC_ALL_WINDOWS));
    EXPECT_TRUE(WaitUntil([&] { return DisplayStatusFrom(gui_ui, before) >= 9u; }, kViewerWaitMs))
        << viewer_.Output();
    if (c.held) close_all();
  }
  EXPECT_EQ(ambrel.Terminate(), 0);
}

// Bytes that are not frames, frames that are too long, headers in pieces and
// connections that end straight after their data: the server goes on
// serving, with the same child.
TEST_F(Viewer, HostileInputOnTheCommandSocketLeavesTheServerServing) {
  // The socket's file is there before the viewer listens on it: the first
  // connection may have to try again.
  auto raw = [](const Bytes& bytes, bool shut) {
    const int fd = testproc::ConnectUnix(kCameraLoop, kViewerWaitMs);
    if (fd < 0) return -1;
    if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
      ::close(fd);
      return -1;
    }
    if (shut) {
      ::close(fd);
      return 0;
    }
    return fd;
  };

  Bytes oversized = MakeFrame(VIDEO_CMD_CAMERA_RECORD, 0, Bytes(3000, 0x41));
  Bytes huge = MakeFrame(VIDEO_CMD_CAMERA_RECORD, 0);
  const uint32_t big = 0x7FFFFFF0u, big_total = big + 24;
  std::memcpy(huge.data() + 4, &big_total, 4);
  std::memcpy(huge.data() + 8, &big, 4);
  Bytes bad_sync = MakeFrame(VIDEO_CMD_PREPARE_START, 5);
  bad_sync[0] ^= 0xFF;
  Bytes disagree = MakeFrame(VIDEO_CMD_PREPARE_START, 5);
  disagree[4] = 99;
  Bytes junk(5000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 7);

  // Each on a connection of its own, ended straight after the data.
  for (const Bytes& b : {oversized, huge, bad_sync, disagree, junk}) ASSERT_EQ(raw(b, true), 0);
  // A whole start sequence, then the end of the stream at once.
  Bytes burst;
  for (const Bytes& b : {MakeFrame(VIDEO_CMD_PREPARE_START, 1), RecordFrame(3, kCamA)})
    burst.insert(burst.end(), b.begin(), b.end());
  ASSERT_EQ(raw(burst, true), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(raw(Bytes(), true), 0);

  // Headers and payloads byte by byte, with garbage and an oversized frame
  // between them; the good frames still count.
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  Bytes stream;
  for (const Bytes& b : {junk, MakeFrame(VIDEO_CMD_STOP, IPC_ALL_WINDOWS), LayoutFrame(9), oversized,
                         MakeFrame(VIDEO_CMD_PREPARE_START, 1), bad_sync, RecordFrame(2, kCamB),
                         disagree, MakeFrame(VIDEO_CMD_START, 0)})
    stream.insert(stream.end(), b.begin(), b.end());
  for (size_t at = 0; at < stream.size();) {
    size_t n = at < 2000 ? 1 : 997;
    if (at + n > stream.size()) n = stream.size() - at;
    ASSERT_TRUE(events.Send(stream.data() + at, n));
    at += n;
    if (at < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WaitStarted(events)) << viewer_.Output();
  EXPECT_EQ(FindCode(events.Frames(), VIDEO_CMD_START_FAILED), -1);
  EXPECT_EQ(ReadKeys("/tmp/Screen_Info")["Screen.CH02.TotalCam"], "1");
  EXPECT_EQ(PidFromFile(), child_);
  EXPECT_TRUE(Alive(child_));
  const std::string out = viewer_.Output();
  EXPECT_NE(out.find("without a sync word"), std::string::npos);
  EXPECT_NE(out.find("skipped a message of 3024 bytes"), std::string::npos);
  EXPECT_EQ(out.find("select failure"), std::string::npos);
}

TEST_F(Viewer, UnknownCommandsAreLoggedOrIgnored) {
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(events.SendFrame(0xF0003, 0));
  ASSERT_TRUE(events.SendFrame(0xF0003, 0, Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_PREPARE_START, 0));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_START, 0));
  ASSERT_TRUE(events.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs));
  EXPECT_TRUE(viewer_.WaitOutput("::Server NotSupport command f0003 size 4"));
  EXPECT_EQ(CountOf(viewer_.Output(), "f0003"), 1u);
}

// Without cameras; the outside programs it runs are the stubs.
class Viewer_Settings : public Viewer {
 protected:
  bool KeepRtspLoaded() const override { return false; }
};

// Second screen: enabled by a loop time from 10 to 600 (device tree copied,
// sync and reboot), disabled by 0 (device tree removed).
TEST_F(Viewer_Settings, SecondScreenLoopTimeChangesTheSettingsAndReboots) {
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_EXTEND_TIME_CAMERA, 5));  // disabled, out of range
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_EXTEND_TIME_CAMERA, 20));
  ASSERT_TRUE(WaitUntil([] { return CountOf(ReadAll("/tmp/stub.log"), "reboot") == 1; }, kViewerWaitMs));
  std::string ini = ReadAll("/opt/user/conf/System.ini");
  EXPECT_NE(ini.find("Display.ExtendScreen.Enable = 1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Display.ExtendScreen.LoopTime = 20"), std::string::npos) << ini;
  EXPECT_NE(ReadAll("/tmp/stub.log").find("sync"), std::string::npos);
  EXPECT_TRUE(viewer_.WaitOutput("Copy Dual dtb, Config Changed Reboot"));
  EXPECT_TRUE(viewer_.WaitOutput("run: cp /opt/dod/dual.dtb /opt/user/conf/device.dtb"));

  // A new child reads the setting: enabled now. Window 5 goes to the
  // second screen, then 0 switches it off.
  ::kill(child_, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return PidFromFile() != child_ && Exists(kCameraLoop); }, kViewerWaitMs));
  events.Stop();
  FramedPeer again;
  ASSERT_TRUE(again.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(again.SendFrame(VIDEO_CMD_EXTEND_ON, 5));
  ASSERT_TRUE(WaitUntil([] { return ReadAll("/opt/user/conf/System.ini").find("Display.ExtendScreen.ID = 5") !=
                                    std::string::npos; },
                        60000));
  WriteAll("/opt/user/conf/device.dtb", "dtb");
  ASSERT_TRUE(again.SendFrame(VIDEO_CMD_EXTEND_TIME_CAMERA, 0));
  ASSERT_TRUE(WaitUntil([] { return CountOf(ReadAll("/tmp/stub.log"), "reboot") == 2; }, kViewerWaitMs));
  ini = ReadAll("/opt/user/conf/System.ini");
  EXPECT_NE(ini.find("Display.ExtendScreen.Enable = 0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Display.ExtendScreen.ID = -1"), std::string::npos) << ini;
  EXPECT_FALSE(Exists("/opt/user/conf/device.dtb"));
  child_ = PidFromFile();
}

// ---------------------------------------------------------------------------
// The watchdog

TEST(Watchdog, KilledChildIsReplacedInRestartModeAndSigtermEndsAll) {
  Process host, viewer;
  ASSERT_TRUE(StartShmHost(host));
  DatagramPeer event_command;
  ASSERT_TRUE(event_command.Bind(kEventCommand));
  ASSERT_TRUE(StartMosaicView(viewer));
  const pid_t first = PidFromFile();
  ASSERT_TRUE(WaitUntil([&] { return ProcessName(first) == "camera_loop"; }, kViewerWaitMs));
  EXPECT_EQ(ProcessName(viewer.Pid()), "MosaicView");
  // The first child of a start without -q asks for nothing.
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_PREPARE_START, 0));
  ASSERT_TRUE(events.SendFrame(VIDEO_CMD_START, 0));
  ASSERT_TRUE(events.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs));
  EXPECT_EQ(event_command.Count(), 0u);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const pid_t old = PidFromFile();
    ::kill(old, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return PidFromFile() != old && Alive(PidFromFile()); }, kViewerWaitMs));
    const pid_t now = PidFromFile();
    EXPECT_TRUE(WaitUntil([&] { return ProcessName(now) == "camera_loop"; }, kViewerWaitMs));
    ASSERT_TRUE(event_command.WaitTexts(static_cast<size_t>(round), kViewerWaitMs));
    EXPECT_EQ(event_command.Texts().back(), "event=list&request=loopvideo");
    // The new child serves the list again.
    FramedPeer again;
    ASSERT_TRUE(again.Connect(kCameraLoop, kViewerWaitMs));
    ASSERT_TRUE(SendCameraList(again, {{0, kCamA}}));
    ASSERT_TRUE(again.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs));
  }

  // Window 0 in PTZ mode with moves queued while the child is ended: the
  // PTZ thread stops before the windows go.
  const pid_t last = PidFromFile();
  FramedPeer ptz;
  ASSERT_TRUE(ptz.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(ptz.SendFrame(VIDEO_CMD_PTZ_MODE_ON, 0));
  ASSERT_TRUE(WaitUntil([&] { return ReadAll("/tmp/ptz_id") == std::to_string(last); }, kViewerWaitMs));
  for (int32_t d = 0; d < 8; ++d) {
    int32_t move[2] = {d, 0x00030000};
    ASSERT_TRUE(ptz.SendFrame(VIDEO_CMD_PTZ_MOVE, 0, Bytes(reinterpret_cast<unsigned char*>(move),
                                                            reinterpret_cast<unsigned char*>(move) + 8)));
  }
  EXPECT_EQ(viewer.Terminate(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(last); }, kViewerWaitMs));
  EXPECT_NE(viewer.Output().find("Bye Bye CameraManage!!"), std::string::npos);
  EXPECT_NE(viewer.Output().find("ByeBye CameraVideoLoop!!"), std::string::npos);
  EXPECT_EQ(SanitizerReport(viewer.Output()), "");
  host.Terminate();
}

// A viewer killed outright leaves its socket file and its lists die with it:
// the next start asks for them without -q. After a clean end it does not.
TEST(Watchdog, StartAfterAnUncleanEndAsksForTheListsWithoutQ) {
  Process host;
  ASSERT_TRUE(StartShmHost(host));
  DatagramPeer event_command;
  ASSERT_TRUE(event_command.Bind(kEventCommand));
  {
    Process viewer;
    ASSERT_TRUE(StartMosaicView(viewer));
    const pid_t child = PidFromFile();
    viewer.Kill();
    ::kill(child, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !Alive(child); }, kViewerWaitMs));
  }
  ASSERT_TRUE(Exists(kCameraLoop));
  ASSERT_EQ(event_command.Count(), 0u);

  Process viewer;
  ::unlink(kPidFile);
  ASSERT_TRUE(StartMosaicView(viewer));
  ASSERT_TRUE(event_command.WaitText("event=list&request=loopvideo", 60000)) << viewer.Output();
  ASSERT_TRUE(ListsStartCameraA());
  EXPECT_EQ(viewer.Terminate(), 0);
  EXPECT_FALSE(Exists(kCameraLoop)) << "a clean end removes its socket";

  // Clean end, plain start: nothing asked, as before.
  const size_t asked = event_command.Count();
  Process again;
  ::unlink(kPidFile);
  ASSERT_TRUE(StartMosaicView(again));
  FramedPeer fence;
  ASSERT_TRUE(fence.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(fence.SendFrame(VIDEO_CMD_PREPARE_START, 0));
  ASSERT_TRUE(fence.SendFrame(VIDEO_CMD_START, 0));
  ASSERT_TRUE(fence.WaitCode(VIDEO_CMD_START_DONE, kViewerWaitMs));
  EXPECT_EQ(event_command.Count(), asked);
  EXPECT_EQ(again.Terminate(), 0);
  EXPECT_EQ(SanitizerReport(again.Output()), "");
  host.Terminate();
}

// A viewer killed outright goes on listening until its last thread has
// ended, after its main thread already shows as gone. A start in that
// window still asks for the lists: the old viewer held them, not the new.
TEST(Watchdog, StartBesideAKilledViewerStillListeningAsksForTheLists) {
  Process host;
  ASSERT_TRUE(StartShmHost(host));
  DatagramPeer event_command;
  ASSERT_TRUE(event_command.Bind(kEventCommand));
  // The dying viewer's socket: listening, never accepting.
  const int dying = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(dying, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, kCameraLoop, sizeof(addr.sun_path) - 1);
  ::unlink(kCameraLoop);
  ASSERT_EQ(::bind(dying, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(dying, 5), 0);

  Process viewer;
  ::unlink(kPidFile);
  ASSERT_TRUE(StartMosaicView(viewer));
  ::close(dying);
  ASSERT_TRUE(event_command.WaitText("event=list&request=loopvideo", kViewerWaitMs)) << viewer.Output();
  ASSERT_TRUE(ListsStartCameraA());
  EXPECT_EQ(viewer.Terminate(), 0);
  EXPECT_EQ(event_command.Count(), 1u);
  EXPECT_EQ(SanitizerReport(viewer.Output()), "");
  host.Terminate();
}

TEST(Watchdog, QuickStartAsksForTheListAtOnceAndSigillEndsTheChild) {
  Process host, viewer;
  ASSERT_TRUE(StartShmHost(host));
  DatagramPeer event_command;
  ASSERT_TRUE(event_command.Bind(kEventCommand));
  ASSERT_TRUE(StartMosaicView(viewer, {"-q"}));
  ASSERT_TRUE(event_command.WaitText("event=list&request=loopvideo", kViewerWaitMs));
  const pid_t first = PidFromFile();
  ::kill(first, SIGILL);
  EXPECT_TRUE(WaitUntil([&] { return PidFromFile() != first && Alive(PidFromFile()); }, kViewerWaitMs));
  EXPECT_TRUE(viewer.WaitOutput("SIGILL !!!!!!!!!!!!!!!!!!!!"));
  EXPECT_TRUE(Alive(viewer.Pid()));
  EXPECT_EQ(viewer.Terminate(), 0);
  host.Terminate();
}

// Daemon mode: the command socket and the status files are the owner's only.
TEST(Watchdog, DaemonModeKeepsItsFilesToTheOwner) {
  Process host, launcher;
  ASSERT_TRUE(StartShmHost(host));
  ::mkdir("/tmp/run", 0755);
  ::mkdir("/tmp/log", 0755);
  ::umask(022);
  ASSERT_TRUE(launcher.Start({kMosaicView, "-d"}, "/tmp/mosaic.out"));
  EXPECT_EQ(WaitExit(launcher.Pid(), kViewerWaitMs), 0);
  ASSERT_TRUE(WaitUntil([] { return Exists(kCameraLoop) && PidFromFile() > 0; }, 60000));
  FramedPeer events;
  ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
  ASSERT_TRUE(SendCameraList(events, {{0, kCamA}}));
  ASSERT_TRUE(WaitStarted(events));
  // Only the owner may connect; nobody else may write the status files.
  struct stat st;
  ASSERT_EQ(::stat(kCameraLoop, &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the command socket must be the owner's only";
  for (const char* path : {"/tmp/Screen_Info", "/tmp/CH00_List_Info"}) {
    ASSERT_EQ(::stat(path, &st), 0) << path;
    EXPECT_EQ(st.st_mode & 022, 0u) << path << " must be written by the owner only";
  }
  // The daemon's parent is found through the child.
  const pid_t child = PidFromFile();
  std::string stat = ReadAll("/proc/" + std::to_string(child) + "/stat");
  pid_t parent = 0;
  size_t close = stat.rfind(')');
  ASSERT_NE(close, std::string::npos);
  std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
  ASSERT_GT(parent, 1);
  ::kill(parent, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(parent) && !Alive(child); }, 60000));
  host.Terminate();
}

// A stream center whose "LOOP" has too few channels or streams for the nine
// windows: the viewer makes no windows and refuses every start.
TEST(StreamCenterEntry, TooFewChannelsOrStreamsAreRefused) {
  const struct {
    const char* name;
    int channels;
    const char* streams;
  } rows[] = {{"four channels", 4, "[ 0, 1 ]"}, {"one stream", 9, "[ 0 ]"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string config = std::string("/tmp/shmhost_") + std::to_string(r.channels) + ".json";
    WriteAll(config, std::string("{ \"System\" : { \"ROOT_PATH\" : \"/dev/shm\", \"SHM_PATH\" : \"shm\", "
                                 "\"SEM_PATH\" : \"sem\" },\n"
                                 "  \"Stream\" : [ { \"index\" : 0, \"page_size\" : 1048576 }, "
                                 "{ \"index\" : 1, \"page_size\" : 1048576 } ],\n"
                                 "  \"Distributor\" : [ { \"name\" : \"LOOP\", \"channel\" : ") +
                 std::to_string(r.channels) + ", \"stream\" : " + r.streams + " } ],\n" +
                 "  \"Receiver\" : [ { \"name\" : \"PLAYER\", \"channel\" : 9, \"stream\" : [ 0, 1 ] } ] }\n");
    Process host, viewer;
    ASSERT_TRUE(StartShmHost(host, config)) << host.Output();
    ASSERT_TRUE(StartMosaicView(viewer));
    const pid_t child = PidFromFile();
    FramedPeer events;
    ASSERT_TRUE(events.Connect(kCameraLoop, kViewerWaitMs));
    ASSERT_TRUE(SendCameraList(events, {{0, kCamA}}));
    ASSERT_TRUE(events.WaitCode(VIDEO_CMD_START_FAILED, kViewerWaitMs));
    EXPECT_EQ(FindCode(events.Frames(), IPC_NOTICE_DISPLAY_STATUS), -1);
    EXPECT_TRUE(viewer.WaitOutput("the viewer needs 9 channels and 2 streams"));
    EXPECT_EQ(PidFromFile(), child);
    EXPECT_EQ(viewer.Terminate(), 0);
    EXPECT_EQ(SanitizerReport(viewer.Output()), "");
    EXPECT_EQ(host.Terminate(), 0);
    ::unlink("/tmp/mosaic.out");
    ::unlink("/tmp/run/mosaic_view.pid");
    ::unlink(kCameraLoop);
  }
}

}  // namespace
}  // namespace mosaictest
