// The GUI's command senders and the live-view start against the real event
// service (Ambrel) in the sandbox: framed peers stand in for the camera
// viewer, the recorder, the utility host and the GUI's own server_ui, a
// datagram peer for the media player. What the viewer peer receives is what
// Ambrel forwards of the GUI's bytes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <functional>

#include "ambrel_harness.h"
#include "core/CameraListSender.h"
#include "core/LiveViewStart.h"
#include "core/MachineProperties.h"
#include "core/SocketEventClient.h"
#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"
#include "live_list_support.h"
#include "oxa/atomic_file.h"

namespace {

using ambrel_test::AmbrelProcess;
using ambrel_test::Concat;
using ambrel_test::Filled;
using ambrel_test::Hex;
using ambrel_test::HexAll;
using ambrel_test::Words;
using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;

// The same name gives the same object, so this looks at the very connection the send functions use
// and opens no second one.
SocketEventClient* Client() { return SocketEventClient::get_instance(QStringLiteral("server_video")); }

// Serves the event loop until pred holds (the client's bytes leave then).
bool Spin(const std::function<bool()>& pred, int timeout_ms = 10000) {
  // Each poll serves the event loop first and tests afterwards, so a frame still buffered in the
  // client's socket can leave before pred looks for it. Waiting on a peer without this loop could
  // time out with the bytes still in the GUI process.
  return WaitUntil([&] {
    QCoreApplication::processEvents();
    return pred();
  }, timeout_ms);
}

// The event service with every peer but the GUI's connection, which is the
// client under test.
struct Service : ambrel_test::Box {
  // Must succeed before a test sends: Collect can only finish when both the viewer and the player
  // are there to receive their fence.
  bool Start() { return StartPeers(); }

  // Sends the fences (PIP zoom of window 0x99 reaches the player only, the
  // loop position of window 0x99 the viewer only) and collects what the
  // viewer and the player got before them, from the given counts on.
  ::testing::AssertionResult Collect(std::vector<Bytes>* to_viewer, std::vector<std::string>* to_player,
                                     size_t viewer_from = 0, size_t player_from = 0) {
    // The fences travel on the same client connection as the commands under test, so whatever was
    // sent earlier is forwarded earlier. Two are needed because neither reaches both peers. Window
    // 0x99 (153 in the player's text) is used by no test case, which keeps a fence distinguishable
    // from a tested command.
    send_play_command(0xF0702, 0x99);
    send_play_status_change(1, 0x99);
    const std::string fence = "action=mouse&channel=153&zoom=in";
    bool seen = Spin([&] {
      auto frames = viewer.Frames();
      // Starting at viewer_from skips the fences of earlier calls; from 0 the wait would end at
      // once on an old one.
      for (size_t i = viewer_from; i < frames.size(); ++i)
        if (frames[i].header.code == 0xF0012 && frames[i].header.value == 0x99) return true;
      return false;
    });
    if (!seen) return ::testing::AssertionFailure() << "viewer fence missing";
    // This call's fence: one from an earlier call may still be on its way.
    if (!Spin([&] {
          auto texts = player.Texts();
          // The start is clamped to the size because an iterator beyond the end would be undefined
          // when fewer texts than player_from are there.
          return std::find(texts.begin() + std::min(player_from, texts.size()), texts.end(), fence) !=
                 texts.end();
        }))
      return ::testing::AssertionFailure() << "player fence missing";
    to_viewer->clear();
    // A fresh snapshot, since the one in the wait above is local to its lambda. The fence is known
    // to be in it, so the loop below stops there and leaves out both the fence and anything later.
    auto frames = viewer.Frames();
    for (size_t i = viewer_from; i < frames.size(); ++i) {
      if (frames[i].header.code == 0xF0012 && frames[i].header.value == 0x99) break;
      to_viewer->push_back(frames[i].bytes);
    }
    to_player->clear();
    auto texts = player.Texts();
    for (size_t i = player_from; i < texts.size() && texts[i] != fence; ++i) to_player->push_back(texts[i]);
    return ::testing::AssertionSuccess();
  }
};

// Gives each test its own running service and peers, torn down with the fixture object. The client
// is not part of it: it is looked up by name and connects when a command is sent.
class Senders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Machine is global, so settings left by an earlier test, such as the storage name or the
    // audio window, would otherwise change what this one sends.
    Machine = MachineProperties();
    ASSERT_TRUE(svc_.Start()) << AmbrelProcess::Output();
  }
  Service svc_;
};

// One row of the command table: the call and everything it must cause. The call is stored rather
// than made, so that the peers' counts can be taken just before it runs.
struct SenderCase {
  const char* name;
  std::function<int()> send;
  Bytes frame;                       // the exact bytes the GUI sends
  bool to_viewer;                    // forwarded to the camera viewer
  // Empty means the player must get nothing, which is checked as strictly as a wrong text.
  std::vector<std::string> player;  // texts the media player gets
};

// Fills the whole record with a byte pattern instead of setting members, so a shifted, shortened
// or partly copied payload shows up in the comparison.
CameraConnectDataST ConnectRecord() {
  CameraConnectDataST r;
  Bytes fill = Filled(sizeof r, 3);
  std::memcpy(&r, fill.data(), sizeof r);
  return r;
}

// Uses another fill argument than ConnectRecord, so the two payloads do not rest on one common
// pattern.
CameraExtraConnectDataST ExtraRecord() {
  CameraExtraConnectDataST r;
  Bytes fill = Filled(sizeof r, 9);
  std::memcpy(&r, fill.data(), sizeof r);
  return r;
}

// A fixed 64-byte text field, zero-filled behind the text. The text must fit: "/mnt/SDCard" takes
// 11 bytes and leaves 53 zeros.
Bytes Text64(const std::string& text) {
  Bytes b(64, 0);
  std::memcpy(b.data(), text.data(), text.size());
  return b;
}

// Runs a table of calls one at a time. For each, the return value must be the full frame length,
// the viewer must get the identical frame or none, and the player exactly the listed texts.
TEST_F(Senders, EveryCommandsExactBytesThroughTheEventService) {
  const CameraConnectDataST connect = ConnectRecord();
  const CameraExtraConnectDataST extra = ExtraRecord();
  // The expected payload is read from the very object that is sent, so it matches byte for byte
  // whatever the record's layout is.
  const Bytes connect_bytes(reinterpret_cast<const unsigned char*>(&connect),
                            reinterpret_cast<const unsigned char*>(&connect) + sizeof connect);
  const Bytes extra_bytes(reinterpret_cast<const unsigned char*>(&extra),
                          reinterpret_cast<const unsigned char*>(&extra) + sizeof extra);
  const char* layouts[] = {"one", "quad", "quad_1u3l", "six_3x2", "six_2x3", "eight_1b7s", "nine"};
  // Windows per layout type, one entry longer than the names: type 7 has no name and counts 0
  // windows.
  const uint32_t counts[] = {1, 4, 4, 6, 6, 8, 9, 0};

  // The window usually travels in the frame's value and the arguments in the payload:
  // send_play_status_change(3, 1) becomes value 1 with the single word 3. The lambdas may refer to
  // connect and extra because both outlive the loop that calls them.
  std::vector<SenderCase> cases = {
      {"connect record", [&] { return send_camera_connect_data(5, connect); },
       MakeFrame(0xF0001, 5, connect_bytes), true, {}},
      {"extra record", [&] { return send_camera_extra_connect_data(4, extra); },
       MakeFrame(0xF0016, 4, extra_bytes), true, {}},
      {"loop position", [] { return send_play_status_change(3, 1); }, MakeFrame(0xF0012, 1, Words({3})), true, {}},
      {"ptz move", [] { return send_ptz_command(2, 0x50300, 1); }, MakeFrame(0xF0509, 1, Words({2, 0x50300})), true, {}},
      {"dewarp move", [] { return send_dewarp_mouse_event(VIDEO_CMD_DEWARP_MOVE, 1, -2, 3, -4, 5, 5); },
       MakeFrame(0xF0101, 5, Words({1, static_cast<uint32_t>(-2), 3, static_cast<uint32_t>(-4), 5})), false,
       {"action=dewarp&type=move&channel=5&x=1&y=-2&z=3&delta_x=-4&delta_y=5"}},
      {"dewarp enable", [] { return send_dewarp_enable(2, 0xABCDEF12); },
       MakeFrame(0xF0104, 2, Words({0xABCDEF12, 2})), false, {"action=dewarp&type=enable&channel=2&camerax=abcdef12"}},
      {"pip move", [] { return send_PIP_move_command(-10, 20, 1); },
       MakeFrame(0xF0701, 1, Words({static_cast<uint32_t>(-10), 20})), false,
       {"action=mouse&channel=1&move_x=-10&move_y=20"}},
      {"rotate 4 is 0", [] { return send_video_rotate_command(4, 3); }, MakeFrame(0xF0801, 3, Words({0, 0})), true,
       {"action=wnd_ctrl&channel=3&type=rotate&value=0"}},
      {"rotate 2", [] { return send_video_rotate_command(2, 3); }, MakeFrame(0xF0801, 3, Words({0, 2})), true,
       {"action=wnd_ctrl&channel=3&type=rotate&value=180"}},
      {"flip 1", [] { return sned_video_flip_command(1, 3); }, MakeFrame(0xF0801, 3, Words({1, 1})), true,
       {"action=wnd_ctrl&channel=3&type=flip&value=horizontal"}},
      {"flip -1 is none", [] { return sned_video_flip_command(-1, 3); }, MakeFrame(0xF0801, 3, Words({1, 0})), true,
       {"action=wnd_ctrl&channel=3&type=flip&value=normal"}},
      {"stop", [] { return send_play_command(0xF0201, 0xFFFF); }, MakeFrame(0xF0201, 0xFFFF), true, {"action=stop"}},
      {"start", [] { return send_play_command(0xF0205, 3); }, MakeFrame(0xF0205, 3), true, {"action=start"}},
      {"volume", [] { return send_volume_change(0xF0405, 30); }, MakeFrame(0xF0405, 30), true,
       {"action=speaker&type=volume&value=30"}},
      {"full screen", [] { return send_play_command(0xF0005, 2); }, MakeFrame(0xF0005, 2), true,
       {"action=fullscreen&type=enable&channel=2"}},
      {"freeze", [] { return send_play_command(0xF0301, 0xFFFF); }, MakeFrame(0xF0301, 0xFFFF), true, {}},
      {"dewarp reset", [] { return send_dewarp_command(VIDEO_CMD_DEWARP_RESET, 2); }, MakeFrame(0xF010F, 2), false,
       {"action=dewarp&type=reset&channel=2"}},
  };
  // Type 1 gives the words {1, 4} and the text "action=layout&type=quad". Type 7 still goes to the
  // viewer as {7, 0}, but the player hears nothing.
  for (unsigned t = 0; t < 8; ++t) {
    std::vector<std::string> texts;
    if (t < 7) texts.push_back(std::string("action=layout&type=") + layouts[t]);
    // t is captured by value: the calls run after this loop has ended, when a reference would no
    // longer be valid.
    cases.push_back({"layout", [t] { return send_play_layout_change(t); }, MakeFrame(0xF0002, 0, Words({t, counts[t]})),
                     true, texts});
  }
  for (const char* storage : {"SD_Card", "USB1", "NULL"}) {
    // Only SD_Card has a directory that differs from its name. "NULL" gets no special treatment
    // and becomes /mnt/NULL.
    const std::string path = std::string(storage) == "SD_Card" ? "/mnt/SDCard" : std::string("/mnt/") + storage;
    cases.push_back({"screenshot",
                     [storage] {
                       // Set inside the call, not while the table is built; otherwise all three
                       // screenshots would run with the last name.
                       Machine.storage = QString::fromLatin1(storage);
                       return send_camera_screenshot(0xF0009, 2);
                     },
                     MakeFrame(0xF0009, 2, Text64(path)), false, {"action=capture&channel=2&path=" + path}});
  }

  for (const SenderCase& c : cases) {
    // The first 24 bytes are the header, so a failure names the code and value without printing a
    // long payload.
    SCOPED_TRACE(std::string(c.name) + " " + Hex(Bytes(c.frame.begin(), c.frame.begin() + 24)));
    // Both counts are taken before the send, so the comparison covers this case alone. The
    // previous Collect has already waited for its own fences, so they are counted here.
    const size_t viewer_from = svc_.viewer.FrameCount();
    const size_t player_from = svc_.player.Count();
    // A send returns the bytes of header and payload together, or -1 when it fails; a layout
    // change with two words gives 24 + 8 = 32.
    EXPECT_EQ(c.send(), static_cast<int>(c.frame.size()));
    std::vector<Bytes> viewer;
    std::vector<std::string> player;
    ASSERT_TRUE(svc_.Collect(&viewer, &player, viewer_from, player_from));
    // The PIP fence reaches the player only; nothing else may come before it.
    std::vector<Bytes> want_viewer;
    if (c.to_viewer) want_viewer.push_back(c.frame);
    EXPECT_EQ(HexAll(viewer), HexAll(want_viewer));
    EXPECT_EQ(player, c.player);
  }
}

// Names are compared with case, so "Server_Video" is a separate client with its own path. The rest
// follows one client through a loss of the service it has noticed.
TEST_F(Senders, ClientPerNameAndReconnectAfterTheServiceRestarts) {
  SocketEventClient* a = Client();
  EXPECT_EQ(SocketEventClient::get_instance(QStringLiteral("server_video")), a);
  SocketEventClient* b = SocketEventClient::get_instance(QStringLiteral("Server_Video"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a->server_path(), QStringLiteral("/tmp/server_video"));

  EXPECT_EQ(send_play_command(0xF0205, 1), 24);
  ASSERT_TRUE(Spin([&] { return svc_.viewer.WaitCode(0xF0205, 0); }));

  // The service goes away: the client notices, a send fails at once and is
  // not queued.
  svc_.ambrel.Kill();
  ::unlink(ambrel_test::kServerVideo);
  // Waiting for the unconnected state is what separates this test from the next one: here the
  // client knows of the loss before it sends.
  ASSERT_TRUE(Spin([&] { return a->state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(send_play_command(0xF0201, 0xFFFF), -1);

  // It comes back: the next send connects again and arrives.
  ASSERT_TRUE(svc_.ambrel.Start()) << AmbrelProcess::Output();
  // The viewer has to be connected to the new service before the send, or there would be nobody to
  // forward the frame to. The count includes its first connection, hence 2.
  ASSERT_TRUE(svc_.viewer.WaitConnections(2));
  // The first start has the same code 0xF0205, so without this offset the wait below would be met
  // by the old frame.
  const size_t from = svc_.viewer.FrameCount();
  EXPECT_EQ(send_play_command(0xF0205, 7), 24);
  ASSERT_TRUE(Spin([&] { return svc_.viewer.WaitCode(0xF0205, 0, from); }));
  auto frames = svc_.viewer.Frames();
  std::vector<Bytes> after;
  // Takes everything after the restart, not just the awaited code, so a stop that had been kept
  // and sent late would appear ahead of the start.
  for (size_t i = from; i < frames.size(); ++i) after.push_back(frames[i].bytes);
  EXPECT_EQ(HexAll(after), HexAll({MakeFrame(0xF0205, 7)})) << "the dropped stop must not arrive";
}

// The service restarts while no event loop runs in the GUI (a case of a
// test program, or a busy start): the old connection's end has not been
// seen yet, and the next command must still reach the new service.
TEST_F(Senders, CommandAfterARestartTheEventLoopHasNotSeen) {
  EXPECT_EQ(send_play_command(0xF0205, 1), 24);
  ASSERT_TRUE(Spin([&] { return svc_.viewer.WaitCode(0xF0205, 0); }));
  // Makes sure the send below really begins from a connection the client believes in.
  ASSERT_EQ(Client()->state(), QLocalSocket::ConnectedState);

  svc_.ambrel.Kill();
  ::unlink(ambrel_test::kServerVideo);
  ASSERT_TRUE(svc_.ambrel.Start()) << AmbrelProcess::Output();
  // Waits directly and not through Spin: serving the event loop here would let the client see the
  // disconnect and defeat the test.
  ASSERT_TRUE(svc_.viewer.WaitConnections(2));
  const size_t from = svc_.viewer.FrameCount();
  // The send itself has to find out that the old connection is dead; bytes written to it would be
  // lost although the call looked successful.
  EXPECT_EQ(send_play_command(0xF0205, 7), 24);
  ASSERT_TRUE(Spin([&] { return svc_.viewer.WaitCode(0xF0205, 0, from); })) << "the command went to the old connection";
  auto frames = svc_.viewer.Frames();
  std::vector<Bytes> after;
  for (size_t i = from; i < frames.size(); ++i) after.push_back(frames[i].bytes);
  EXPECT_EQ(HexAll(after), HexAll({MakeFrame(0xF0205, 7)}));
}

// A listener that accepts nobody (its queue full): the send gives up after
// the bounded wait instead of freezing the GUI for 30 seconds.
TEST(SendersAlone, ServiceThatNeverAcceptsCostsOnlyTheBoundedWait) {
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/tmp/server_video");
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With the smallest backlog and no accept, the queue fills after very few connections.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // A non-blocking connect to a full Unix socket queue fails at once, which is the sign to stop;
    // 64 is just an upper limit. The successful ones stay open to keep their places in the queue.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  // The setting belongs to the class, not to one client, so it is set again after the measurement;
  // later tests would otherwise run with this short limit.
  SocketEventClient::set_connect_timeout(300);
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(send_play_command(0xF0201, 0xFFFF), -1);
  // Far above the limit of 300 so that a slow machine does not fail the test, yet half of the 30
  // seconds it guards against.
  EXPECT_LT(took.elapsed(), 15000) << "far below the 30-second freeze";
  SocketEventClient::set_connect_timeout(2000);
  for (int fd : fillers) ::close(fd);
  ::close(listener);

  // Nothing was queued: a peer that appears later gets only the next send.
  ::unlink("/tmp/server_video");
  // The path had to be unlinked first, because closing a listener leaves its socket file behind
  // and a new bind to it would fail.
  FramedPeer peer;
  ASSERT_TRUE(peer.Listen("/tmp/server_video"));
  EXPECT_EQ(send_play_command(0xF0205, 0), 24);
  ASSERT_TRUE(Spin([&] { return peer.FrameCount() >= 1; }));
  // Keeps serving events after the first frame, giving a wrongly queued stop time to arrive before
  // the count is checked.
  system_sleep(50);
  ASSERT_EQ(peer.FrameCount(), 1u);
  EXPECT_EQ(peer.Frames()[0].header.code, 0xF0205u);
}

// Here the socket file itself is missing, so connecting is refused without any wait. Commands with
// and without a payload are both tried, and neither may reach the peer that listens afterwards.
TEST(SendersAlone, NoServiceFailsAtOnceAndQueuesNothing) {
  ::unlink("/tmp/server_video");
  EXPECT_EQ(send_play_command(0xF0201, 0xFFFF), -1);
  EXPECT_EQ(send_play_layout_change(1), -1);
  FramedPeer peer;
  ASSERT_TRUE(peer.Listen("/tmp/server_video"));
  EXPECT_EQ(send_play_command(0xF0205, 0), 24);
  ASSERT_TRUE(Spin([&] { return peer.FrameCount() >= 1; }));
  system_sleep(50);
  EXPECT_EQ(peer.FrameCount(), 1u);
}

// ---- The live-view start through the event service -------------------------

using gui_test::Node;
using gui_test::Payload;

class LiveStart : public Senders {
 protected:
  void SetUp() override {
    // Must come first: it resets Machine and brings up the service before the directories for the
    // saved lists are made.
    Senders::SetUp();
    ::mkdir("/opt/user/log", 0755);
    ::mkdir("/opt/user/conf", 0755);
    for (auto& t : tiles_) ptrs_.append(&t);
    // The hooks refer to this fixture's members, so a LiveViewStart made from them must not
    // outlive the test.
    hooks_.tiles = [this] { return ptrs_; };
    hooks_.change_layout = [this](int t) { layouts_.push_back(t); };
    hooks_.init_tiles = [this](int n) { inits_.push_back(n); };
    hooks_.window_controls = &controls_;
  }
  // Indexed by window: the first argument of Node selects the tile, and a tile can hold several
  // cameras.
  CameraNameList tiles_[16];
  QList<CameraNameList*> ptrs_;
  std::vector<int> layouts_, inits_;
  QList<VIDEO_WINDOW_CONTROL> controls_;
  LiveViewStart::Hooks hooks_;
};

// A full start from saved state: two cameras share window 0 and one is in window 2. The files and
// Machine must be prepared before request, which reads them and sends the whole sequence.
TEST_F(LiveStart, ThreeCamerasFromTheSavedLists) {
  const std::vector<_SEL_NODE_> nodes = {Node(0, "front"), Node(0, "back"), Node(2, "gate")};
  std::string data;
  // The list file is plain records one after another with no header, so only its size tells how
  // many cameras it holds.
  for (const auto& n : nodes) data.append(reinterpret_cast<const char*>(&n), sizeof n);
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, data));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));
  ASSERT_TRUE(create_wnd_ctrl_info(true));
  // Each setting reappears below as a frame value: 300 in 0xF0208, screen 2 in 0xF0802, time 15 in
  // 0xF0804 and audio window 2 in 0xF0404.
  Machine.buffering = 300;
  Machine.extend_screen_enable = true;
  Machine.extend_screen_id = 2;
  Machine.extend_loop_time = 15;
  Machine.audio_window = QStringLiteral("2");

  LiveViewStart start(hooks_);
  start.request(true);
  EXPECT_TRUE(Machine.live_view_ready);
  // The grid file is empty and its name alone counts: GRID_TYPE_4 means four windows, which is
  // layout type 1.
  EXPECT_EQ(Machine.split_type, 1);

  std::vector<Bytes> viewer;
  std::vector<std::string> player;
  ASSERT_TRUE(svc_.Collect(&viewer, &player));
  // The test writes no extra-record file, so each camera's extra record is expected as 384 zero
  // bytes.
  const Bytes zero_extra(384, 0);
  // The order matters: layout and stop come first, then all connect records, then all extra
  // records in the same camera order, and the start only after them. The 3 in 0xF0204 and 0xF0205
  // matches the number of cameras, not windows.
  const std::vector<Bytes> want = {
      MakeFrame(0xF0002, 0, Words({1, 4})),
      MakeFrame(0xF0201, 0xFFFF),
      MakeFrame(0xF0204, 3),
      MakeFrame(0xF0208, 300),
      MakeFrame(0xF0001, 0, Payload(nodes[0])),
      MakeFrame(0xF0001, 0, Payload(nodes[1])),
      MakeFrame(0xF0001, 2, Payload(nodes[2])),
      MakeFrame(0xF0016, 0, zero_extra),
      MakeFrame(0xF0016, 0, zero_extra),
      MakeFrame(0xF0016, 2, zero_extra),
      MakeFrame(0xF0205, 3),
      MakeFrame(0xF0604, 0xFFFF),
      MakeFrame(0xF0802, 2),
      MakeFrame(0xF0804, 15),
      MakeFrame(0xF0404, 2),
  };
  EXPECT_EQ(HexAll(viewer), HexAll(want));
  const std::vector<std::string> want_player = {
      "action=layout&type=quad", "action=stop", "action=stream_chg&source=loopvideo", "action=start",
      "action=extendscreen&type=enable&channel=2", "action=extendscreen_time&value=15",
      "action=speaker&type=disable&channel=2"};
  EXPECT_EQ(player, want_player);

  // The extra-record file was made to match, the tiles were named, the
  // window controls read back, the tiles laid out once.
  std::string extra;
  ASSERT_TRUE(oxa::ReadFile(kCamExtInfoList, &extra));
  // One record for each of the three cameras, 1152 bytes, so the file lines up with the camera
  // list by position.
  EXPECT_EQ(extra, std::string(3 * 384, '\0'));
  struct stat st;
  ASSERT_EQ(::stat(kCamExtInfoList, &st), 0);
  // The mask drops the file type bits and keeps the permission and special bits, so any extra
  // permission fails the check.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the sub-stream addresses may carry credentials";
  ASSERT_EQ(tiles_[0].size(), 2);
  // Cameras of one window keep their order from the list: "front" is entry 0 and "back" entry 1.
  EXPECT_EQ(tiles_[0][1].camera_name, QStringLiteral("back"));
  EXPECT_EQ(tiles_[2].size(), 1);
  EXPECT_EQ(controls_.size(), 16);
  EXPECT_TRUE(Machine.keep_aspect_ratio);
  // The two hooks get different numbers for the same layout: its type, 1, and its window count, 4.
  EXPECT_EQ(layouts_, std::vector<int>{1});
  EXPECT_EQ(inits_, std::vector<int>{4});
  // The saved audio window is used up by the start: sent once as 0xF0404, then cleared.
  EXPECT_TRUE(Machine.audio_window.isEmpty());
}

TEST_F(LiveStart, NoUsableListStartsEmpty) {
  // A list of the wrong size is removed with the other lists.
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, std::string(1569, 'x')));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/CamInfoList", "x"));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_9", ""));
  // The first round meets the bad files, the second finds none at all; both must end in the same
  // empty start.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t viewer_from = svc_.viewer.FrameCount();
    const size_t player_from = svc_.player.Count();
    LiveViewStart start(hooks_);
    start.request(false);
    std::vector<Bytes> viewer;
    std::vector<std::string> player;
    ASSERT_TRUE(svc_.Collect(&viewer, &player, viewer_from, player_from));
    // With no cameras, stop comes before the layout, which falls back to type 0 with one window.
    // No connect or extra records are sent, and the counts in 0xF0204 and 0xF0205 are 0.
    EXPECT_EQ(HexAll(viewer), HexAll({MakeFrame(0xF0201, 0xFFFF), MakeFrame(0xF0204, 0),
                                      MakeFrame(0xF0002, 0, Words({0, 1})), MakeFrame(0xF0205, 0)}));
    EXPECT_EQ(player, (std::vector<std::string>{"action=stop", "action=layout&type=one", "action=start"}));
    EXPECT_EQ(Machine.split_type, 0);
  }
  // The grid file goes too, so its nine windows cannot be applied to a start without cameras.
  for (const char* gone : {kOxaCamInfoList, "/opt/user/log/CamInfoList", "/opt/user/log/GRID_TYPE_9"})
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(gone))) << gone;
  // One window is laid out once per round, never the nine the removed file asked for.
  EXPECT_EQ(inits_, (std::vector<int>{1, 1}));
}

}  // namespace
