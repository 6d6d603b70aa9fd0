// A real Ambrel under damaged input and vanishing peers: it keeps running
// and loses no well-formed frame.
#include <gtest/gtest.h>

#include "ambrel_harness.h"

namespace ambrel_test {
namespace {

Bytes StatusFrame(int channel) {
  _DisplayStatusTag tag{};
  tag.channel = channel;
  snprintf(tag.name, sizeof(tag.name), "Cam%d", channel);
  snprintf(tag.ip_address, sizeof(tag.ip_address), "10.1.0.%d", channel);
  tag.status = 0xC00E;
  return MakeFrame(0xC0001, static_cast<uint32_t>(channel), &tag, sizeof(tag));
}

size_t CountCode(const std::vector<framedpeer::Frame>& frames, uint32_t code) {
  size_t n = 0;
  for (const auto& f : frames) n += f.header.code == code ? 1 : 0;
  return n;
}

TEST(AmbrelRobustness, GuiDiesWhileTheViewerSendsStatusAndComesBack) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(box.viewer.Send(StatusFrame(i % 16)));
  ASSERT_TRUE(box.gui_ui.WaitFrames(20));

  // The GUI goes away, mid-stream.
  box.gui_ui.Stop();
  box.gui.Stop();
  Bytes burst;
  for (int i = 0; i < 50; ++i) {
    Bytes f = StatusFrame(i % 16);
    burst.insert(burst.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(box.viewer.Send(burst));
  // The host hears of every status, GUI or not.
  ASSERT_TRUE(WaitUntil([&] { return CountCode(box.host.Frames(), 0xF0810) >= 70; }, 10000))
      << CountCode(box.host.Frames(), 0xF0810);
  EXPECT_TRUE(box.ambrel.Running());

  // The GUI returns: listens, connects; the next status reaches it.
  FramedPeer gui_ui, gui;
  ASSERT_TRUE(gui_ui.Listen(kServerUi));
  ASSERT_TRUE(gui.Connect(kServerVideo, 5000));
  ASSERT_TRUE(gui_ui.WaitConnections(1));
  ASSERT_TRUE(box.viewer.Send(StatusFrame(7)));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& f : gui_ui.Frames()) {
          if (f.header.code == 0xC0001 && f.header.value == 7) return true;
        }
        return false;
      },
      5000));
  // Commands of the new GUI are routed too.
  const Bytes stop = MakeFrame(0xF0201, 0xFFFF);
  ASSERT_TRUE(gui.Send(stop));
  ASSERT_TRUE(box.viewer.WaitCode(0xF0201));
  EXPECT_TRUE(box.player.WaitText("action=stop"));
  EXPECT_TRUE(box.ambrel.Running());
  EXPECT_EQ(box.ambrel.Terminate(), 0);
}

// Pieces written one after another; the pause only makes separate reads
// likely, nothing waits on it.
void SendPieces(FramedPeer& peer, const Bytes& bytes, const std::vector<size_t>& cuts) {
  size_t at = 0;
  for (size_t cut : cuts) {
    ASSERT_TRUE(peer.Send(bytes.data() + at, cut - at));
    at = cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(peer.Send(bytes.data() + at, bytes.size() - at));
}

struct DamageCase {
  const char* name;
  Bytes bytes;
  std::vector<size_t> cuts;
  std::vector<Bytes> want;  // at the viewer
};

TEST(AmbrelRobustness, DamagedAndSplitGuiFramesLoseNoGoodFrame) {
  const Bytes layout = MakeFrame(0xF0002, 0xFFFF, Words({1, 4}));
  const Bytes record = MakeFrame(0xF0001, 3, Filled(1024, 7));
  const Bytes pick1 = MakeFrame(0xF0012, 1, Words({1}));
  const Bytes pick2 = MakeFrame(0xF0012, 2, Words({2}));
  Bytes disagree = MakeFrame(0xF0012, 5, Words({5, 5}));
  disagree[4] = 100;  // total length no longer 24 + payload
  Bytes too_long = MakeFrame(0xF0001, 4, Filled(2976, 1));  // 3000 bytes in all
  Bytes burst;
  std::vector<Bytes> burst_frames;
  burst_frames.push_back(MakeFrame(0xF0204, 64));
  for (uint32_t i = 0; i < 64; ++i) burst_frames.push_back(MakeFrame(0xF0001, i % 16, Filled(1024, static_cast<unsigned char>(i))));
  burst_frames.push_back(MakeFrame(0xF0205, 64));
  for (const Bytes& f : burst_frames) burst.insert(burst.end(), f.begin(), f.end());
  Bytes garbage = {'x', 'y', 'z', 0x6F, 0x58, 0x61, 0x6F, 1, 2, 3};

  const std::vector<DamageCase> cases = {
      {"split frames", Concat({layout, record}), {1, 6, 26, 32, 56, 556}, {layout, record}},
      {"bad sync then a good frame", Concat({garbage, pick1}), {}, {pick1}},
      {"bad sync split around the sync word", Concat({garbage, pick1, garbage, pick2}), {4, 11, 15},
       {pick1, pick2}},
      {"lengths that disagree", Concat({disagree, pick2}), {}, {pick2}},
      {"a frame longer than any real one", Concat({too_long, pick1}), {1000, 2500}, {pick1}},
      {"a burst of 64 camera records", burst, {}, burst_frames},
  };

  Box box;
  ASSERT_TRUE(box.StartAll());
  uint32_t fence = 0x100;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    box.viewer.ClearFrames();
    SendPieces(box.gui, c.bytes, c.cuts);
    ASSERT_TRUE(box.gui.Send(MakeFrame(0xF0012, ++fence, Words({0}))));
    std::vector<Bytes> seen;
    ASSERT_TRUE(WaitUntil([&] { return BeforeFence(box.viewer.Frames(), 0xF0012, fence, &seen); }, 5000));
    EXPECT_EQ(HexAll(seen), HexAll(c.want));
  }
  EXPECT_EQ(box.viewer.GarbageBytes(), 0u);
  EXPECT_TRUE(box.ambrel.Running());
}

TEST(AmbrelRobustness, StatusBurstAndDamageFromTheViewerAndHost) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  // A live-view start: about 130 status records back to back.
  Bytes burst;
  for (int i = 0; i < 130; ++i) {
    Bytes f = StatusFrame(i % 16);
    burst.insert(burst.end(), f.begin(), f.end());
  }
  Bytes garbage(37, 0xEE);
  Bytes ack = MakeFrame(0xF0206, 0xFFFF);
  Bytes odd = MakeFrame(0xF0777, 1, Words({1, 2, 3}));  // payload, not a status
  SendPieces(box.viewer, Concat({burst, garbage, odd, ack}), {100, 5000, 30000});
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0206, 10000));
  auto frames = box.gui_ui.Frames();
  ASSERT_EQ(frames.size(), 131u);
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(frames[i].header.code, 0xC0001u);
    EXPECT_EQ(frames[i].header.value, static_cast<uint32_t>(i % 16));
  }
  ASSERT_TRUE(WaitUntil([&] { return box.host.FrameCount() >= 131; }, 5000));
  EXPECT_EQ(CountCode(box.host.Frames(), 0xF0810), 130u);

  // The host's requests, damaged and split, still reach the GUI.
  const Bytes request = MakeFrame(0xF0910, 0xFFFF);
  SendPieces(box.host, Concat({garbage, request}), {20, 40, 50});
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0910));
  EXPECT_EQ(box.gui_ui.Frames().back().bytes, request);
  EXPECT_TRUE(box.ambrel.Running());
}

TEST(AmbrelRobustness, PeersThatCloseAreReachedAgainOnTheirReturn) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  // The host goes and comes back: the next notice connects to it again.
  box.host.Stop();
  FramedPeer host;
  ASSERT_TRUE(host.Listen(kStreamServer));
  ASSERT_TRUE(AmbrelProcess::WaitOutput("[ KV Utility Server -> Event ]  closed. fd"));
  ASSERT_TRUE(box.viewer.Send(StatusFrame(2)));
  ASSERT_TRUE(host.WaitCode(0xF0810));
  // The viewer drops its connection while the GUI keeps sending: the
  // entry goes with the socket and the service runs on.
  box.viewer.DropConnections();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(box.gui.Send(MakeFrame(0xF0012, i, Words({1}))));
  ASSERT_TRUE(box.gui.Send(MakeFrame(0xF0201, 0xFFFF)));
  ASSERT_TRUE(box.player.WaitText("action=stop"));
  ASSERT_TRUE(box.viewer.WaitConnections(2));
  EXPECT_TRUE(box.ambrel.Running());
  EXPECT_EQ(box.ambrel.Terminate(), 0);
}

}  // namespace
}  // namespace ambrel_test
