// Frame routing over real processes: the GUI's commands to the camera
// processes and the media player, display status and acknowledgements back,
// utility requests between the host and the GUI.
#include <gtest/gtest.h>

#include <algorithm>

#include "ambrel_harness.h"

namespace ambrel_test {
namespace {

// Each fence carries a value of its own, so the frame that ends the viewer's list can't be taken
// for the one that ends the recorder's.
constexpr uint32_t kFenceValueViewer = 0x99;
constexpr uint32_t kFenceValueRecorder = 0x98;
// Channel 153 is 0x99, the value of the 0xF0702 frame that FenceAndCollect sends. The cases use
// that command with channel 2 only, so their texts never equal this one.
const char kFenceText[] = "action=mouse&channel=153&zoom=in";

struct Seen {
  std::vector<Bytes> viewer, recorder;
  std::vector<std::string> player;
};

// Sends frames that reach the viewer, the recorder and the media player last,
// waits for them, and returns what each received before them.
::testing::AssertionResult FenceAndCollect(Box& box, Seen* seen) {
  // A case may leave camera-only on, and while it is on a stop does not reach the player. It is
  // switched off before the player's fence is sent.
  box.gui.SendFrame(0xF0608, 0xFFFF);
  box.gui.SendFrame(0xF0702, 0x99);
  // 0xF060B makes the viewer the target and 0xF060C below makes the recorder the target, so the
  // same 0xF0012 code reaches one and then the other. The switches themselves send nothing and so
  // don't show up in the lists.
  box.gui.SendFrame(0xF060B, 0xFFFF);
  box.gui.SendFrame(0xF0012, kFenceValueViewer);
  box.gui.SendFrame(0xF060C, 0xFFFF);
  box.gui.SendFrame(0xF0012, kFenceValueRecorder);
  if (!WaitUntil([&] { return BeforeFence(box.viewer.Frames(), 0xF0012, kFenceValueViewer, &seen->viewer); }, 5000))
    return ::testing::AssertionFailure() << "viewer fence missing";
  if (!WaitUntil([&] { return BeforeFence(box.recorder.Frames(), 0xF0012, kFenceValueRecorder, &seen->recorder); }, 5000))
    return ::testing::AssertionFailure() << "recorder fence missing";
  if (!box.player.WaitText(kFenceText)) return ::testing::AssertionFailure() << "player fence missing";
  auto texts = box.player.Texts();
  // The copy ends at the first fence text and leaves it out.
  seen->player.assign(texts.begin(), std::find(texts.begin(), texts.end(), kFenceText));
  return ::testing::AssertionSuccess();
}

// One row of the table: the frames the GUI sends, in order, and the exact lists each receiver must
// end up with. An empty list means that nothing may arrive there.
struct RouteCase {
  const char* name;
  std::vector<Bytes> gui;
  std::vector<Bytes> viewer;
  std::vector<Bytes> recorder;
  std::vector<std::string> player;
};

TEST(AmbrelRouting, GuiFramesReachTheirTargets) {
  // The player gets words as text: {1, 4} becomes type=quad here, and {0, 1} becomes type=one in
  // the host's test below.
  const Bytes layout = MakeFrame(0xF0002, 0xFFFF, Words({1, 4}));
  // Sent twice in the camera-only case. The viewer must get both, the player only the one that
  // follows 0xF0608.
  const Bytes stop = MakeFrame(0xF0201, 0xFFFF);
  // The two record frames differ in value and fill, so a frame that went to the wrong process is
  // recognised.
  const Bytes record0 = MakeFrame(0xF0001, 0, Filled(1024, 1));
  const Bytes record1 = MakeFrame(0xF0001, 1, Filled(1024, 2));
  // No case sends this frame. The service makes it itself when the source changes and sends it to
  // the process being left. A repeated 0xF060A must not bring the viewer a second one.
  const Bytes status_off = MakeFrame(0xF0603, 0xFFFF);
  const Bytes move = Words({1, 2, 3, 4, 5});
  const Bytes ptz_on = MakeFrame(0xF0010, 2);
  const Bytes ptz_off = MakeFrame(0xF0011, 2);
  // Between ptz_on and ptz_off for channel 2 this frame goes to the viewer, while the same move
  // for channel 3 becomes player text. After ptz_off, channel 2 goes to the player as well.
  const Bytes move2 = MakeFrame(0xF0101, 2, move);
  const Bytes rotate = MakeFrame(0xF0801, 2, Words({0, 1}));
  const std::string to_record = "action=stream_chg&source=record";
  const std::string to_live = "action=stream_chg&source=loopvideo";

  // Numbers change form on the way to the player: the word for -6 is printed signed as move_y=-6,
  // 0xABCD becomes camerax=abcd, and the rotation words {0, 1} become value=90.
  const std::vector<RouteCase> cases = {
      {"layout goes to both", {layout}, {layout}, {}, {"action=layout&type=quad"}},
      {"camera-only keeps stop from the player",
       {MakeFrame(0xF0607, 0xFFFF), stop, MakeFrame(0xF0608, 0xFFFF), stop},
       {stop, stop}, {}, {"action=stop"}},
      {"start", {MakeFrame(0xF0205, 2)}, {MakeFrame(0xF0205, 2)}, {}, {"action=start"}},
      {"dewarp move goes to the camera on the PTZ channel",
       {ptz_on, move2, MakeFrame(0xF0101, 3, move), ptz_off, move2},
       {ptz_on, move2, ptz_off}, {},
       {"action=dewarp&type=move&channel=3&x=1&y=2&z=3&delta_x=4&delta_y=5",
        "action=dewarp&type=move&channel=2&x=1&y=2&z=3&delta_x=4&delta_y=5"}},
      {"source switch to the recorder and back",
       {MakeFrame(0xF060A, 0xFFFF), record0, MakeFrame(0xF060A, 0xFFFF),
        MakeFrame(0xF0609, 0xFFFF), record1},
       {status_off, record1}, {record0, status_off},
       {to_record, to_record, to_record, to_live, to_live}},
      {"target switch alone sends nothing",
       {MakeFrame(0xF060C, 0xFFFF), record0, MakeFrame(0xF060B, 0xFFFF), record1},
       {record1}, {record0}, {}},
      {"camera-only source switch tells the player once",
       {MakeFrame(0xF0607, 0xFFFF), MakeFrame(0xF060A, 0xFFFF)}, {status_off}, {}, {to_record}},
      {"picture-in-picture goes to the player only",
       {MakeFrame(0xF0701, 1, Words({5, static_cast<uint32_t>(-6)})), MakeFrame(0xF0702, 2),
        MakeFrame(0xF0703, 2)},
       {}, {},
       {"action=mouse&channel=1&move_x=5&move_y=-6", "action=mouse&channel=2&zoom=in",
        "action=mouse&channel=2&zoom=out"}},
      {"dewarp enable and disable go to the player only",
       {MakeFrame(0xF0104, 3, Words({0xABCD, 3})), MakeFrame(0xF0105, 3)}, {}, {},
       {"action=dewarp&type=enable&channel=3&camerax=abcd", "action=dewarp&type=disable&channel=3"}},
      {"rotation goes to both", {rotate}, {rotate}, {}, {"action=wnd_ctrl&channel=2&type=rotate&value=90"}},
      {"unknown code has no player text", {MakeFrame(0xF0777, 1)}, {}, {}, {}},
  };

  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of processes for each case, because camera-only, the PTZ channel and the source
    // are state that would leak into the next one.
    Box box;
    ASSERT_TRUE(box.StartAll());
    for (const Bytes& f : c.gui) ASSERT_TRUE(box.gui.Send(f));
    Seen seen;
    ASSERT_TRUE(FenceAndCollect(box, &seen));
    // Whole lists are compared, so a missing, repeated or reordered frame fails as well as a
    // changed one.
    EXPECT_EQ(HexAll(seen.viewer), HexAll(c.viewer));
    EXPECT_EQ(HexAll(seen.recorder), HexAll(c.recorder));
    EXPECT_EQ(seen.player, c.player);
    EXPECT_EQ(box.host.FrameCount(), 0u);
    EXPECT_EQ(box.ambrel.Terminate(), 0);
  }
}

TEST(AmbrelRouting, RecorderRepliesAreReadOnceItIsTheTarget) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  ASSERT_TRUE(box.gui.Send(MakeFrame(0xF060C, 0xFFFF)));
  ASSERT_TRUE(box.gui.Send(MakeFrame(0xF0001, 0, Filled(1024, 3))));
  // The record frame's arrival proves that the switch has taken effect. Without this wait the
  // recorder could answer before it is the target.
  ASSERT_TRUE(box.recorder.WaitCode(0xF0001));
  ASSERT_TRUE(box.recorder.SendFrame(0xF0206, 0xFFFF));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0206));
  EXPECT_EQ(box.gui_ui.Frames().back().bytes, MakeFrame(0xF0206, 0xFFFF));
  ASSERT_TRUE(box.host.WaitCode(0xF0811));
}

_DisplayStatusTag SampleStatus(int channel) {
  _DisplayStatusTag tag;
  auto* raw = reinterpret_cast<unsigned char*>(&tag);
  // The pattern gives neighbouring bytes different values, so a shifted or lost byte shows. Byte
  // 188, for example, is 188 * 13 + 5 = 2449, which is 0x91 in its low eight bits.
  for (size_t i = 0; i < sizeof(tag); ++i) raw[i] = static_cast<unsigned char>(i * 13 + 5);
  tag.camera_hash = 0x12345678;
  tag.channel = channel;
  snprintf(tag.name, sizeof(tag.name), "Cam%d", channel);
  snprintf(tag.ip_address, sizeof(tag.ip_address), "10.0.0.%d", channel);
  tag.status = 0xC00E;
  // The four fields set below differ from what the service must write there (0, 0, 0 and 1), so a
  // skipped rewrite can't pass.
  tag.dewarp_enable = 7;
  tag.view_mode = 8;
  tag.mount_type = 9;
  tag.camera_view_mode = 5;
  return tag;
}

Bytes StatusFrame(const _DisplayStatusTag& tag) {
  return MakeFrame(0xC0001, static_cast<uint32_t>(tag.channel), &tag, sizeof(tag));
}

TEST(AmbrelRouting, DisplayStatusReachesTheGuiRewrittenAndTheHostIsTold) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  const _DisplayStatusTag tag = SampleStatus(3);
  ASSERT_TRUE(box.viewer.Send(StatusFrame(tag)));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xC0001));
  auto frame = box.gui_ui.Frames().back();
  // 24 header bytes and 524 of payload; total_length counts both.
  ASSERT_EQ(frame.bytes.size(), 548u);
  EXPECT_EQ(frame.header.total_length, 548u);
  EXPECT_EQ(frame.header.payload_length, 524u);
  EXPECT_EQ(frame.header.source, 0x1001u);
  EXPECT_EQ(frame.header.value, 3u);

  // Starting from the sent tag means that every byte outside these four fields must arrive
  // unchanged.
  _DisplayStatusTag want = tag;
  want.dewarp_enable = 0;
  want.view_mode = 0;
  want.mount_type = 0;
  want.camera_view_mode = 1;
  const auto* want_raw = reinterpret_cast<const unsigned char*>(&want);
  Bytes want_bytes(want_raw, want_raw + sizeof(want));
  Bytes got(frame.bytes.begin() + 24, frame.bytes.end());
  // Bytes 176-195: three zero words, the untouched word at 188, view mode 1.
  EXPECT_EQ(Hex(Bytes(got.begin() + 176, got.begin() + 196)),
            Hex(Concat({Words({0, 0, 0}), Bytes(got.begin() + 188, got.begin() + 192), Words({1})})));
  // The check above takes this word from the received frame itself, so only this one compares it
  // with what was sent.
  EXPECT_EQ(Hex(Bytes(got.begin() + 188, got.begin() + 192)),
            Hex(Bytes(want_raw + 188, want_raw + 192)));
  EXPECT_EQ(Hex(got), Hex(want_bytes));

  // The host gets just the channel as the frame's value, without the status payload.
  ASSERT_TRUE(box.host.WaitCode(0xF0810));
  EXPECT_EQ(box.host.Frames()[0].bytes, MakeFrame(0xF0810, 3));

  // The start acknowledgement: unchanged to the GUI, 0xF0811 to the host.
  const Bytes ack = MakeFrame(0xF0206, 0xFFFF);
  ASSERT_TRUE(box.viewer.Send(ack));
  ASSERT_TRUE(box.host.WaitCode(0xF0811));
  EXPECT_EQ(box.host.Frames()[1].bytes, MakeFrame(0xF0811, 0xFFFF));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0206));
  EXPECT_EQ(box.gui_ui.Frames().back().bytes, ack);
}

TEST(AmbrelRouting, UtilityRequestsGoBackWithoutGuiAndToTheGuiOnceItIsThere) {
  FramedPeer host, viewer;
  // Nobody listens on the GUI's path yet, which is the state the first half needs, so Box is not
  // used here.
  ASSERT_TRUE(host.Listen(kStreamServer));
  ASSERT_TRUE(viewer.Listen(kCameraLoop));
  AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start());
  ASSERT_TRUE(host.WaitConnections(1));

  Bytes info = Filled(156, 9);
  const Bytes request = MakeFrame(0xF0912, 0xFFFF, info);
  ASSERT_TRUE(host.Send(request));
  ASSERT_TRUE(host.WaitFrames(1));
  EXPECT_EQ(host.Frames()[0].bytes, request);
  EXPECT_TRUE(AmbrelProcess::WaitOutput("GUI is not ready, return fail"));

  FramedPeer gui_ui, gui;
  // The listener must exist before gui connects, since that connection makes the service connect
  // back to it. Waiting for the connect-back keeps the next request from being refused like the
  // first.
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  ASSERT_TRUE(gui.Connect(kServerVideo, 5000));
  ASSERT_TRUE(gui_ui.WaitConnections(1));
  const Bytes login = MakeFrame(0xF0903, 0xFFFF, Filled(64, 4));
  ASSERT_TRUE(host.Send(request));
  ASSERT_TRUE(host.Send(login));
  ASSERT_TRUE(gui_ui.WaitFrames(2));
  EXPECT_EQ(gui_ui.Frames()[0].bytes, request);
  EXPECT_EQ(gui_ui.Frames()[1].bytes, login);

  // The GUI's answers reach the host byte for byte.
  Bytes answer_info(156, 0);
  const char path[] = "/opt/user/log/CamInfoList";
  // The 25 characters go in without their end zero. The zero-filled buffer supplies it, as 124 +
  // 25 = 149 is still inside the 156 bytes.
  memcpy(answer_info.data() + 124, path, sizeof(path) - 1);
  const Bytes answer = MakeFrame(0xF0912, 0xFFFF, answer_info);
  const Bytes accepted = MakeFrame(0xF0903, 0xFFFF, Words({1}));
  ASSERT_TRUE(gui_ui.Send(answer));
  ASSERT_TRUE(gui_ui.Send(accepted));
  // Three, because the request returned in the first half is still frame 0.
  ASSERT_TRUE(host.WaitFrames(3));
  EXPECT_EQ(host.Frames()[1].bytes, answer);
  EXPECT_EQ(host.Frames()[2].bytes, accepted);
  EXPECT_EQ(viewer.FrameCount(), 0u);
  EXPECT_EQ(ambrel.Terminate(), 0);
}

TEST(AmbrelRouting, HostCommandsAreRoutedLikeTheGuis) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  const Bytes layout = MakeFrame(0xF0002, 0xFFFF, Words({0, 1}));
  // Camera-only does not hold for the host's commands.
  ASSERT_TRUE(box.gui.Send(MakeFrame(0xF0607, 0xFFFF)));
  ASSERT_TRUE(box.host.Send(layout));
  ASSERT_TRUE(box.viewer.WaitFrames(1));
  EXPECT_EQ(box.viewer.Frames()[0].bytes, layout);
  // The GUI's own stop would be kept from the player in this mode, so this text shows that the
  // sender decides.
  EXPECT_TRUE(box.player.WaitText("action=layout&type=one"));
}

}  // namespace
}  // namespace ambrel_test
