// The text and JSON event channel /tmp/event_command of a real Ambrel.
#include <gtest/gtest.h>

#include <algorithm>

#include "ambrel_harness.h"

namespace ambrel_test {
namespace {

// Marks the end of a case at the media player: the service sends this text for stderr=1 with
// target=player, a pair that no case below uses, so everything ahead of it belongs to the case.
const char kPlayerFence[] = "action=glog&alsologtostderr=true";

struct Seen {
  std::vector<Bytes> gui, viewer;
  std::vector<std::string> player;
};

// Datagrams that reach the GUI, the viewer and the media player last.
::testing::AssertionResult FenceAndCollect(Box& box, Seen* seen) {
  // Each peer has its own socket, so each needs a fence of its own. Channel 119 and verbosity 77
  // appear in no case, which keeps a case's own frames from being taken for the fence.
  framedpeer::SendDatagram(kEventCommand, R"({"method":"capture","channel":119})");
  framedpeer::SendDatagram(kEventCommand, "event=log&verbose=77&target=camera");
  framedpeer::SendDatagram(kEventCommand, "event=log&stderr=1&target=player");
  // BeforeFence empties the list on each poll and fills it again, so retries leave no duplicates.
  if (!WaitUntil([&] { return BeforeFence(box.gui_ui.Frames(), 0xF0014, 119, &seen->gui); }, 5000))
    return ::testing::AssertionFailure() << "GUI fence missing";
  if (!WaitUntil([&] { return BeforeFence(box.viewer.Frames(), 0xF0602, 77, &seen->viewer); }, 5000))
    return ::testing::AssertionFailure() << "viewer fence missing";
  if (!box.player.WaitText(kPlayerFence)) return ::testing::AssertionFailure() << "player fence missing";
  auto texts = box.player.Texts();
  seen->player.assign(texts.begin(), std::find(texts.begin(), texts.end(), kPlayerFence));
  return ::testing::AssertionSuccess();
}

// The gui, viewer and player lists are complete and ordered: an empty one means that nothing may
// reach that peer before its fence.
struct ChannelCase {
  const char* name;
  std::vector<std::string> datagrams;
  std::vector<Bytes> gui;
  std::vector<Bytes> viewer;
  std::vector<std::string> player;
  const char* printed;  // a line on standard output, or null
};

TEST(AmbrelEventChannel, CommandsAndEvents) {
  const std::string too_long(3000, 'a');
  // Log parts are matched by the start of their key, so "verbosely=4" sets 4, and a later target
  // replaces an earlier one. The order of the outgoing messages does not follow the command: for
  // "stderr=0&verbose=1&target=all" the viewer gets 0xF0602 with 1 before 0xF0601 with 0, while
  // the player gets the stderr text first.
  const std::vector<ChannelCase> cases = {
      {"list, trimmed", {" event=list\n"}, {MakeFrame(0xC0008, 0xFFFF)}, {}, {}, nullptr},
      {"list loopvideo", {"event=list&request=loopvideo"}, {MakeFrame(0xC0006, 0xFFFF)}, {}, {}, nullptr},
      {"list record", {"event=list&request=record"}, {MakeFrame(0xC0007, 0xFFFF)}, {}, {}, nullptr},
      {"list streamserver", {"event=list&request=streamserver"}, {}, {}, {},
       "Event Reconnect StreamServer"},
      {"log verbose to the camera", {"event=log&verbose=2&target=camera"}, {},
       {MakeFrame(0xF0602, 2)}, {}, nullptr},
      {"log to all", {"event=log&stderr=0&verbose=1&target=all"}, {},
       {MakeFrame(0xF0602, 1), MakeFrame(0xF0601, 0)},
       {"action=glog&alsologtostderr=false", "action=glog&verbose=1"}, nullptr},
      {"log to the player, later parts win", {"event=log&target=camera&verbosely=4&target=player"},
       {}, {}, {"action=glog&verbose=4"}, nullptr},
      {"log without parts", {"event=log"}, {}, {}, {}, nullptr},
      {"log for the service alone", {"event=log&verbose=3&stderr=1"}, {}, {}, {}, nullptr},
      {"capture with result", {R"({"method":"capture","channel":2,"result":"/tmp/snap.jpg"})"},
       {MakeFrame(0xF0013, 2)}, {}, {}, "UiCommand Capture"},
      {"capture without result", {R"({"method":"capture","channel":2})"},
       {MakeFrame(0xF0014, 2)}, {}, {}, nullptr},
      {"motion start", {R"({"method":"motion_trigger","channel":1,"motion":true,"timestamp":1700000000123})"},
       {}, {}, {}, "Channel 1 Motion Trigger Start timestamp 1700000000123"},
      {"motion with a non-boolean", {R"({"method":"motion_trigger","channel":4,"motion":"yes","timestamp":9})"},
       {}, {}, {}, "Channel 4 Motion Trigger Stop timestamp 9"},
      {"other JSON", {R"({"channel":1})", R"({"method":"zoom"})"}, {}, {}, {}, nullptr},
      {"autosnap", {"event=autosnap&type=enable", "event=autosnap&type=disable"}, {}, {}, {}, nullptr},
      {"hostile datagrams",
       {too_long, "[1,2,3]", "\"text\"", "17", "", R"({"method":5})",
        R"({"method":"capture","channel":"x","result":1})",
        R"({"method":"capture","channel":1e40})",
        R"({"method":"motion_trigger","channel":[1],"timestamp":-5})",
        R"({"method":"motion_trigger","channel":1,"timestamp":-5})",
        "event=autosnap", "event=autosnap&", "event=log&verbose", "event=log&stderr=&target=camera",
        "event=log&verbose=99999999999999999999&target=camera",
        "event=log&verbose=5" + std::string(200, 'x') + "&target=player", "event=list&",
        "event"},
       {}, {}, {}, nullptr},
  };

  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service and new peers for each case: the fences are the same every time, so one left
    // over from the previous case would end the collection at once, with nothing seen.
    Box box;
    ASSERT_TRUE(box.StartAll());
    for (const std::string& d : c.datagrams) ASSERT_TRUE(framedpeer::SendDatagram(kEventCommand, d));
    Seen seen;
    ASSERT_TRUE(FenceAndCollect(box, &seen));
    EXPECT_EQ(HexAll(seen.gui), HexAll(c.gui));
    EXPECT_EQ(HexAll(seen.viewer), HexAll(c.viewer));
    EXPECT_EQ(seen.player, c.player);
    // Standard output is not ordered with the sockets, so the line is polled for even after the
    // fences have arrived.
    if (c.printed) {
      EXPECT_TRUE(AmbrelProcess::WaitOutput(c.printed)) << AmbrelProcess::Output();
    }
    // Running comes before Terminate, which forgets the process id once the process has ended. A
    // status of 0 shows that SIGTERM led to an orderly exit.
    EXPECT_TRUE(box.ambrel.Running());
    EXPECT_EQ(box.ambrel.Terminate(), 0);
  }
}

TEST(AmbrelEventChannel, StreamServerRequestReconnectsAndReadsTheHost) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  // The host starts anew: its old connection ends, the request brings the
  // service back, and the host's frames are read on the new connection.
  box.host.Stop();
  FramedPeer host;
  // The new host must listen on the path before the request goes out, so that the service finds it
  // when it connects.
  ASSERT_TRUE(host.Listen(kStreamServer));
  ASSERT_TRUE(framedpeer::SendDatagram(kEventCommand, "event=list&request=streamserver"));
  ASSERT_TRUE(host.WaitConnections(1));
  const Bytes request = MakeFrame(0xF0910, 0xFFFF);
  ASSERT_TRUE(host.Send(request));
  // The request for the stream server sends nothing to the GUI itself, so the host's frame is the
  // last one there and must arrive byte for byte.
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0910));
  EXPECT_EQ(box.gui_ui.Frames().back().bytes, request);
}

TEST(AmbrelEventChannel, ViewerRestartTextReconnectsTheViewer) {
  Box box;
  ASSERT_TRUE(box.StartAll());
  box.viewer.Stop();
  // Waits until the service has noticed the closed connection, so the request below starts from a
  // viewer known to be gone.
  ASSERT_TRUE(AmbrelProcess::WaitOutput("[ CameraLoopView -> Event ]  closed. fd"));

  FramedPeer viewer;
  ASSERT_TRUE(viewer.Listen(kCameraLoop));
  ASSERT_TRUE(framedpeer::SendDatagram(kEventCommand, "event=list&request=loopvideo"));
  ASSERT_TRUE(viewer.WaitConnections(1));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xC0006));
  // One frame from the new viewer proves that the service reads the new connection: it is relayed
  // to the GUI and also makes the service send 0xF0811 to the host.
  ASSERT_TRUE(viewer.SendFrame(0xF0206, 0xFFFF));
  ASSERT_TRUE(box.gui_ui.WaitCode(0xF0206));
  ASSERT_TRUE(box.host.WaitCode(0xF0811));
}

}  // namespace
}  // namespace ambrel_test
