// Camera-client state, call-back controls, the connect-command queue and the
// single and dual connect steps, driven with a scripted camera client.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Monitor_Wakeup.h"
#include "Mutex.h"
#include "OXA_Cam_Connect_Cmd.h"
#include "OXA_Dual_Cam_Connect_Client.h"
#include "OXA_Single_Cam_Connect_Client.h"
#include "UserStreamDistributor.h"
#include "fake_camera_client.h"
#include "testproc/FakeClock.h"

namespace {

// The clock of the cases whose time does not move.
testproc::ManualClock g_clock;
// One environment serves every case outside the fake-clock ones, so its wake counter carries over
// from case to case. Compare counts before and after a step, never with a fixed number.
Camera_Env g_env(g_clock);

// Cases on a clock they move by hand.
class Fake_Clock_Test : public ::testing::Test {
 protected:
  void AdvanceMs(int64_t ms) { clock_.advance_ms(ms); }
  testproc::ManualClock clock_;
  // Must stay below clock_: members are built in order of declaration, and this constructor takes
  // the clock.
  Camera_Env env_{clock_};
};

// --- a frame writer that records its calls ---
struct Writer {
  // What the next writes return. 0 means the frame was taken; any other value used here, positive
  // or negative, makes the client's own write return -1.
  int result = 0;
  std::vector<bool> need_key;
  std::vector<uint32_t> lengths;
  // Static, to fit a plain function pointer; the object comes back through the context given when
  // the call-back was assigned. The data pointer is ignored, which is why the cases can pass
  // nullptr with a made-up length.
  static int Write(void* context, void*, uint32_t length, bool need_key_frame) {
    auto* self = static_cast<Writer*>(context);
    self->need_key.push_back(need_key_frame);
    self->lengths.push_back(length);
    return self->result;
  }
};

CameraConnectDataST Record(uint32_t protocol, uint32_t stream_mode = 0) {
  CameraConnectDataST data;
  // Clears every byte first, so fields a case does not set read as 0 or as an empty string.
  std::memset(&data, 0, sizeof(data));
  data.protocol = protocol;
  data.stream_mode = stream_mode;
  std::strcpy(data.name, "cam");
  std::strcpy(data.ip, "10.1.2.3");
  return data;
}

// --- camera clients made by the connect clients under test ---
std::vector<Fake_Camera_Client*> g_made;
// Handed to the connect clients as their factory. Each camera client is also noted in g_made, in
// order of creation, so a case can script it and read its calls. The list holds plain pointers:
// clearing it deletes nothing, and a case that builds several connect clients clears it first so
// that index 0 is the newest one's camera.
oxa_AbstractClient* MakeFake(const CameraConnectDataST& data, Camera_Env& env) {
  auto* client = new Fake_Camera_Client(env);
  client->SetConnectData(data);
  g_made.push_back(client);
  return client;
}

// Waits until no command of the connect client is queued or running.
void WaitIdle(OXA_Cam_Connect_Client& client) {
  // Polls about once a millisecond for at most 60000 rounds, so a command that never ends fails
  // the case instead of hanging the run.
  for (int i = 0; i < 60000 && client.get_current_connect_cmd() != kNoConnectCmd; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A fatal assertion leaves only this helper; the calling test goes on with its next line.
  ASSERT_EQ(client.get_current_connect_cmd(), kNoConnectCmd);
}

// =====================================================================
// Status flags

TEST(CameraClientState, SetStatusSetsTheFlagsOfEachCode) {
  // The error codes for resolution, codec and lost video still count as connected, while failed
  // logins count as disconnected. Disconnecting is the one row with two flags, since the
  // connection is still up while it is being closed.
  const struct {
    Cam_Conn_Status code;
    bool connecting, connected, disconnecting, disconnected;
  } rows[] = {
      {CAM_STATUS_IDLE, false, false, false, false},
      {CAM_STATUS_CONNECTING, true, false, false, false},
      {CAM_STATUS_CONNECTED, false, true, false, false},
      {CAM_STATUS_RESO_ERROR, false, true, false, false},
      {CAM_STATUS_CODEC_ERROR, false, true, false, false},
      {CAM_STATUS_VIDEO_LOST, false, true, false, false},
      {CAM_STATUS_DISCONNECTED, false, false, false, true},
      {CAM_STATUS_LOGIN_FAILED, false, false, false, true},
      {CAM_STATUS_LOGIN_ERROR, false, false, false, true},
      {CAM_STATUS_TOO_MANY_USERS, false, false, false, true},
      {CAM_STATUS_DISCONNECTING, false, true, true, false},
  };
  for (const auto& r : rows) {
    // A new client for each row, so no flag can come from the row before.
    Fake_Camera_Client client(g_env);
    client.SetStatus(CAM_STATUS_CONNECTING);  // something to clear
    client.SetStatus(r.code);
    SCOPED_TRACE(::testing::Message() << std::hex << r.code);
    EXPECT_EQ(client.GetStatus(), r.code);
    EXPECT_EQ(client.is_connecting(), r.connecting);
    EXPECT_EQ(client.is_connected(), r.connected);
    EXPECT_EQ(client.is_disconnecting(), r.disconnecting);
    EXPECT_EQ(client.is_disconnected(), r.disconnected);
  }
}

// A change of status wakes the viewer's monitor; setting the same one again
// does not.
TEST(CameraClientState, StatusChangesWakeTheMonitor) {
  Fake_Camera_Client client(g_env);
  // The rows share one client, so each depends on the one before it: the second is a repeat only
  // because the first set the same code. The receive error wakes the monitor although it changes
  // no flag, so the wake follows the code and not the flags.
  const struct {
    Cam_Conn_Status code;
    bool wakes;
  } rows[] = {{CAM_STATUS_CONNECTING, true},   {CAM_STATUS_CONNECTING, false}, {CAM_STATUS_CONNECTED, true},
              {CAM_STATUS_RECEIVE_ERROR, true}, {CAM_STATUS_RECEIVE_ERROR, false}, {CAM_STATUS_DISCONNECTED, true}};
  for (const auto& row : rows) {
    // Taken inside the loop, right before the change, so each row sees just its own effect.
    const uint64_t before = g_env.wake.Count();
    client.SetStatus(row.code);
    EXPECT_EQ(g_env.wake.Count() != before, row.wakes) << row.code;
  }
}

// These codes replace the stored status but leave all flags as they were. Values that match no
// named status, such as the two cast from numbers, behave the same way.
TEST(CameraClientState, CodesWithoutFlagsKeepThePreviousFlags) {
  for (Cam_Conn_Status code : {CAM_STATUS_RECEIVE_ERROR, CAM_STATUS_STREAMING, CAM_STATUS_NO_CLIENT,
                               Cam_Conn_Status(0xC00A), Cam_Conn_Status(0x1234)}) {
    Fake_Camera_Client client(g_env);
    client.SetStatus(CAM_STATUS_CONNECTED);
    client.SetStatus(code);
    EXPECT_EQ(client.GetStatus(), code);
    EXPECT_TRUE(client.is_connected()) << std::hex << code;
    // Disconnecting raises two flags at once, so the second round shows that a pair of flags
    // survives as well as a single one.
    client.SetStatus(CAM_STATUS_DISCONNECTING);
    client.SetStatus(code);
    EXPECT_TRUE(client.is_connected() && client.is_disconnecting()) << std::hex << code;
  }
}

TEST(CameraClientState, NewClientIsIdleWithDefaults) {
  Fake_Camera_Client client(g_env);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_IDLE);
  EXPECT_EQ(client.GetDeviceName(), "none");
  EXPECT_EQ(client.GetIpAddr(), "0.0.0.0");
  EXPECT_EQ(client.GetDeviceHwAddress(), "FF:FF:FF:FF:FF:FF");
  EXPECT_EQ(client.GetLoopTime(), 25);
  EXPECT_EQ(client.GetDeviceHashValue(), 0u);
  // The limit is a pixel count, 1,048,576 here. A 1280x720 stream (921,600) fits under it and
  // 1920x1080 (2,073,600) does not, until a connect step sets another limit.
  EXPECT_EQ(client.Get_Max_Stream_Reso_Quality(), 0x100000);
  EXPECT_EQ(client.GetMaxSupportWidth(), 3840u);
  EXPECT_EQ(client.GetMaxSupportHeight(), 2160u);
  EXPECT_FALSE(client.is_streaming());
}

// Both ends of the range are accepted. A value outside it gives the default 25, not the nearest
// bound and not the value kept before: 601 right after 600 reads back as 25.
TEST(CameraClientState, LoopTimeKeepsTenToSixHundred) {
  const struct {
    long given, kept;
  } rows[] = {{9, 25}, {10, 10}, {300, 300}, {600, 600}, {601, 25}, {0, 25}, {-5, 25}};
  Fake_Camera_Client client(g_env);
  for (const auto& r : rows) {
    client.SetLoopTime(r.given);
    EXPECT_EQ(client.GetLoopTime(), r.kept) << r.given;
  }
}

TEST(CameraClientState, ConnectDataFillsNameAddressTypeAndLoopTime) {
  CameraConnectDataST data = Record(0);
  // With the terminator missing, reading the name has to stop at the end of the field rather than
  // run on into the next one.
  std::memset(data.name, 'N', sizeof(data.name));  // no NUL in the whole field
  const uint8_t mac[6] = {0x00, 0x1a, 0xBC, 0x0d, 0xef, 0x01};
  std::memcpy(data.mac, mac, 6);
  data.device_type = 3102;
  data.loop_time = 45;
  Fake_Camera_Client client(g_env);
  client.SetConnectData(data);
  EXPECT_EQ(client.GetDeviceName(), std::string(65, 'N'));
  EXPECT_EQ(client.GetIpAddr(), "10.1.2.3");
  // Each byte becomes two upper-case digits with a leading zero where needed, so 0x0d turns into
  // "0D".
  EXPECT_EQ(client.GetDeviceHwAddress(), "00:1A:BC:0D:EF:01");
  EXPECT_EQ(client.GetDeviceType(), 3102u);
  EXPECT_EQ(client.GetLoopTime(), 45);
  EXPECT_EQ(client.GetDeviceHashValue(), 0u);  // not computed here
  const CameraConnectDataST copy = client.GetConnectData();
  // Compares the raw bytes, so a field lost or changed on the way through the client shows up even
  // when no getter reads it.
  EXPECT_EQ(std::memcmp(&data, &copy, sizeof(data)), 0);
  // The hash is a separate step: setting the connect data alone leaves it at 0.
  client.GenerateDeviceHash();
  EXPECT_NE(client.GetDeviceHashValue(), 0u);
}

TEST(CameraClientState, PixelLimitAndFirstSelectedStream) {
  Fake_Camera_Client client(g_env);
  // The limit itself is still allowed. 1920x1080 is exactly 2,073,600 pixels and passes; 1920x1088
  // is 2,088,960 and is refused.
  client.Set_Max_Stream_Reso_Quality(1920 * 1080);
  EXPECT_TRUE(client.Is_Over_Max_Stream(1920, 1088, "H264"));
  EXPECT_EQ(client.Get_Select_Stream_Info().width, 0);  // an oversized stream is not recorded
  EXPECT_TRUE(client.Is_Over_Max_Stream(-1, 2, "H264"));  // a negative size is no small one
  // The check has a side effect: the first stream that passes is recorded as the selected one. The
  // 640x360 stream below passes too but does not replace it, so the order of the checks matters.
  EXPECT_FALSE(client.Is_Over_Max_Stream(1920, 1080, "HEVC"));
  EXPECT_FALSE(client.Is_Over_Max_Stream(640, 360, "H264"));
  const Brief_Camera_Stream_Info selected = client.Get_Select_Stream_Info();
  EXPECT_EQ(selected.width, 1920);
  EXPECT_EQ(selected.height, 1080);
  EXPECT_EQ(selected.codec, "HEVC");
}

// =====================================================================
// Call-back controls

TEST(CallbackControl, NeedKeyFrameFollowsTheWriterResults) {
  Fake_Camera_Client client(g_env);
  Writer writer;
  // Returns -1 without reaching a writer, and the request for a key frame still stands for the
  // first real write.
  EXPECT_EQ(client.WriteVideoStreaming(nullptr, 1), -1);  // no function yet
  client.AssignVideoStreamCB(&Writer::Write, &writer);
  // Traced: the first write asks for a key frame and is taken, so the second and third do not ask.
  // The third is refused (7), so the fourth asks. The fifth is refused, so the sixth asks; that
  // one is refused too, so the seventh asks again.
  const struct {
    int writer_result, returned;
  } steps[] = {{0, 0}, {0, 0}, {7, -1}, {0, 0}, {-3, -1}, {-3, -1}, {0, 0}};
  for (const auto& s : steps) {
    writer.result = s.writer_result;
    EXPECT_EQ(client.WriteVideoStreaming(nullptr, 10), s.returned);
  }
  // true at the start and after every refused frame
  EXPECT_EQ(writer.need_key, (std::vector<bool>{true, false, false, true, false, true, true}));
  // Assigning null removes the pair, which brings back the -1 of a client that never had one.
  client.AssignVideoStreamCB(nullptr, nullptr);
  EXPECT_EQ(client.WriteVideoStreaming(nullptr, 10), -1);
}

TEST(CallbackControl, KindsAreSeparateAndManualWritesNeedNoKeyFrame) {
  Fake_Camera_Client client(g_env);
  Writer video, audio, event, manual;
  client.AssignVideoStreamCB(&Writer::Write, &video);
  client.AssignAudioStreamCB(&Writer::Write, &audio);
  client.AssignEventStreamCB(&Writer::Write, &event);
  // Audio and event data must reach only their own writers; the empty video list proves nothing
  // leaked across.
  client.WriteAudioStreaming(nullptr, 2);
  client.WriteEventStreaming(nullptr, 3);
  EXPECT_TRUE(video.lengths.empty());
  EXPECT_EQ(audio.lengths, std::vector<uint32_t>{2});
  EXPECT_EQ(event.lengths, std::vector<uint32_t>{3});

  // The first manual write is refused, yet the second still passes false. A refused manual write
  // leaves no key-frame request behind, unlike a refused write through the assigned call-back.
  manual.result = 5;
  EXPECT_EQ(client.WriteManualVideoStreaming(nullptr, 4, &Writer::Write, &manual), -1);
  manual.result = 0;
  EXPECT_EQ(client.WriteManualEventStreaming(nullptr, 4, &Writer::Write, &manual), 0);
  EXPECT_EQ(manual.need_key, (std::vector<bool>{false, false}));  // a fresh control each time
  EXPECT_EQ(client.WriteManualVideoStreaming(nullptr, 4, nullptr, &manual), -1);
  EXPECT_TRUE(video.need_key.empty());  // the client's own video control is untouched
}

TEST(CallbackControl, EnableFlagsStartOff) {
  Fake_Camera_Client client(g_env);
  EXPECT_FALSE(client.IsVideoStreamCBEnable());
  EXPECT_FALSE(client.IsAudioStreamCBEnable());
  // Video and audio have separate switches, so turning one on must leave the other off.
  client.EnableVideoStreamCB(true);
  EXPECT_TRUE(client.IsVideoStreamCBEnable());
  EXPECT_FALSE(client.IsAudioStreamCBEnable());
}

// The first call-back after a silence long enough to stop "running" wakes
// the monitor (the window is streaming again); the ones that follow do not.
TEST_F(Fake_Clock_Test, FirstCallbackAfterASilenceWakesTheMonitor) {
  Fake_Camera_Client client(env_);
  // Each time is the silence since the previous call-back, or since construction for the first
  // row. The first three rows add up to 4079 ms without a wake; only a single gap of 4000 ms or
  // more causes one.
  const struct {
    int64_t after_ms;
    bool wakes;
  } rows[] = {{40, false}, {40, false}, {3999, false}, {4000, true}, {40, false}, {60000, true}};
  for (const auto& row : rows) {
    AdvanceMs(row.after_ms);
    // Read after the clock moves and before the call-back, so a wake can come only from the update
    // itself.
    const uint64_t before = env_.wake.Count();
    client.UpdateVideoStreamCBTime();
    EXPECT_EQ(env_.wake.Count() != before, row.wakes) << row.after_ms;
  }
}

// A waiter returns at the first notification, with the new count.
TEST(MonitorWakeup, WaitEndsAtANotification) {
  // Read before the thread starts. If the notification arrives before the wait begins, the count
  // already differs from this value and the wait returns at once, so it cannot be missed.
  const uint64_t seen = g_env.wake.Count();
  std::thread other([] { g_env.wake.Notify(); });
  // The five minutes are only an upper bound; the notification ends the wait long before.
  const uint64_t now = g_env.wake.WaitFor(seen, std::chrono::minutes(5));
  other.join();
  EXPECT_NE(now, seen);
  // With nothing new and no time to wait, the same count comes back, which is how a caller tells a
  // timeout from a wake.
  EXPECT_EQ(g_env.wake.WaitFor(now, std::chrono::milliseconds(0)), now);
}

TEST_F(Fake_Clock_Test, RunningMeansACallbackWithinFourWholeSeconds) {
  Fake_Camera_Client client(env_);  // controls take "now" as their last call-back
  // Here the times count from the start, not from the previous row. The gap drops the fraction:
  // 4999 ms is 4 and still running, 5000 ms is 5 and stopped.
  const struct {
    int64_t after_ms;
    bool running;
    int64_t gap;
  } rows[] = {{0, true, 0}, {999, true, 0}, {4000, true, 4}, {4999, true, 4}, {5000, false, 5}};
  int64_t at = 0;
  for (const auto& r : rows) {
    // Turns the absolute time into a step, e.g. 4999 after 4000 moves the clock by 999 ms.
    AdvanceMs(r.after_ms - at);
    at = r.after_ms;
    EXPECT_EQ(client.IsVideoStreamCBRunning(), r.running) << r.after_ms;
    EXPECT_EQ(client.GetVideoStreamCBTimeGapFromNow(), r.gap) << r.after_ms;
  }
  // Only the video time moves to 5000 ms. Audio still counts from 0 and stays stopped, which shows
  // that the two controls keep separate times.
  client.UpdateVideoStreamCBTime();
  EXPECT_TRUE(client.IsVideoStreamCBRunning());
  EXPECT_FALSE(client.IsAudioStreamCBRunning());  // audio keeps its construction time
  AdvanceMs(5000);
  EXPECT_FALSE(client.IsVideoStreamCBRunning());
}

// Fractions are cut off, not rounded: 15999 ms is still 15 and one more millisecond makes it 16.
TEST_F(Fake_Clock_Test, ConnectTimeGapCountsWholeSeconds) {
  Fake_Camera_Client client(env_);
  client.UpdateConnectTime();
  AdvanceMs(15999);
  EXPECT_EQ(client.GetConnectTimeGapFromNow(), 15);
  AdvanceMs(1);
  EXPECT_EQ(client.GetConnectTimeGapFromNow(), 16);
}

// =====================================================================
// Connect-command queue

TEST(ConnectCommandQueue, RunsTheFrontWhileItIsCurrentAndDropsARepeatAtTheTail) {
  Fake_Camera_Client client(g_env);
  // Blocks the client inside its disconnect call, so the commands below pile up behind it. Without
  // the hold the worker could finish some of them between two requests, and the count would depend
  // on timing.
  client.Hold("Disconnect");
  {
    OXA_Cam_Connect_Cmd queue(&client);
    EXPECT_EQ(queue.Get_Connect_Cmd(), kNoConnectCmd);
    queue.Disconnect();
    // Nothing may be queued until the command is really inside the client.
    client.WaitHeld("Disconnect");
    EXPECT_EQ(queue.Get_Connect_Cmd(), CONNECT_CMD_DISCONNECT);  // still current while it runs
    queue.Disconnect();  // equals the running tail: dropped
    queue.Connect();
    queue.Connect();
    queue.Connect();     // three requests, one command
    queue.EnableStream();
    queue.Connect();
    queue.DisableStream();
    queue.PreConnect();
    // The running command counts too: disconnect, connect, enable, connect, disable, pre-connect
    // make 6. The connect after the enable is kept because a request is compared with the tail
    // only, not with the whole queue.
    EXPECT_EQ(queue.Get_Connect_Cmd_Count(), 6);
    EXPECT_EQ(queue.Get_Connect_Cmd(), CONNECT_CMD_DISCONNECT);
    // Must come before the scope ends: the queue's destructor waits for the held command and would
    // otherwise never return.
    client.Release();
    // The destructor queues EXIT and waits for everything queued before it.
  }
  // The first disconnect was requested; the last comes from the exit command queued by the
  // destructor.
  EXPECT_EQ(client.calls(),
            (std::vector<std::string>{"Disconnect", "Connect", "Streaming(1)", "Connect",
                                      "Streaming(0)", "PreConnect", "Disconnect"}));
}

TEST(ConnectCommandQueue, RequestsOfOtherKindsQueueInOrder) {
  Fake_Camera_Client client(g_env);
  client.Hold("PreConnect");
  {
    OXA_Cam_Connect_Cmd queue(&client);
    queue.PreConnect();
    client.WaitHeld("PreConnect");
    queue.Connect();
    queue.Disconnect();
    // Equal to an earlier entry but not to the tail, which is a disconnect, so it is kept. With
    // the held pre-connect the count is 4.
    queue.Connect();  // 1, 2, 1: three commands
    EXPECT_EQ(queue.Get_Connect_Cmd_Count(), 4);
    client.Release();
  }
  EXPECT_EQ(client.calls(), (std::vector<std::string>{"PreConnect", "Connect", "Disconnect",
                                                      "Connect", "Disconnect"}));
}

// Destroying a queue that was never used still disconnects the client, exactly once.
TEST(ConnectCommandQueue, EmptyQueueEndsWithOneDisconnect) {
  Fake_Camera_Client client(g_env);
  { OXA_Cam_Connect_Cmd queue(&client); }
  EXPECT_EQ(client.calls(), std::vector<std::string>{"Disconnect"});
}

TEST(ConnectCommandQueue, ManyThreadsQueueWithoutLoss) {
  Fake_Camera_Client client(g_env);
  // The worker stays blocked while the threads queue, so all their requests meet in one waiting
  // queue.
  client.Hold("PreConnect");
  {
    OXA_Cam_Connect_Cmd queue(&client);
    queue.PreConnect();
    client.WaitHeld("PreConnect");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&queue, t] {
        // Odd threads ask for connect, even ones for the stream. How many of the 200 requests are
        // dropped as repeats depends on how the threads interleave, so the checks below rest on
        // order and not on an exact number.
        for (int i = 0; i < 50; ++i) queue.Set_Connect_Cmd(t % 2 ? CONNECT_CMD_CONNECT
                                                                  : CONNECT_CMD_ENABLE_STREAM);
      });
    // All requests must be in before the release, and the threads use the queue by reference, so
    // they have to end before it goes.
    for (auto& th : threads) th.join();
    client.Release();
  }
  const auto calls = client.calls();
  // The least possible is the held pre-connect, one request and the final disconnect.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "PreConnect");
  EXPECT_EQ(calls.back(), "Disconnect");
  // Starts at the second request, compared with the first, and stops before the last entry, which
  // belongs to the exit. Two equal neighbours would mean that a repeat at the tail got in.
  for (size_t i = 2; i + 1 < calls.size(); ++i) EXPECT_NE(calls[i], calls[i - 1]);  // no repeats
}

TEST(ViewerMutex, LockUnlockAndCondition) {
  Mutex mutex(PTHREAD_MUTEX_NORMAL);
  bool ready = false;
  // The waiter tests the flag under the lock and in a loop. A spurious wake-up just waits again,
  // and if the flag is set before this thread gets the lock, it does not wait at all.
  std::thread waiter([&] {
    mutex.Lock();
    while (!ready) mutex.CondWait();
    mutex.Unlock();
  });
  EXPECT_TRUE(mutex.Lock());
  // Changed while the lock is held, so the waiter cannot slip between its test and its wait and
  // miss the signal sent after the unlock.
  ready = true;
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.CondSignal());
  waiter.join();
  Mutex held(PTHREAD_MUTEX_NORMAL);
  EXPECT_TRUE(held.Lock());  // the destructor releases it
}

// =====================================================================
// Single connect step

class Connect_Step_Test : public ::testing::Test {
 protected:
  // Empties the list so that index 0 is the first camera made by this case, and picks a nine-way
  // division; cases that need another one overwrite it.
  void SetUp() override {
    g_made.clear();
    g_env.division = 9;
  }
  // Puts the shared environment back to having no layout, the value the "no layout" row below
  // uses.
  void TearDown() override { g_env.division = -1; }

  // Numbers the streams by their place in the list, from 0. The expected stream indexes in the
  // cases below are these positions.
  static std::map<int, Brief_Camera_Stream_Info> Streams(
      std::initializer_list<Brief_Camera_Stream_Info> list) {
    std::map<int, Brief_Camera_Stream_Info> map;
    int i = 0;
    for (const auto& s : list) map[i++] = s;
    return map;
  }
  Writer video_, audio_, event_;
};

TEST_F(Connect_Step_Test, IdleClientIsProbedWithItsCallbacks) {
  OXA_Single_Cam_Connect_Client client(Record(0), g_env, MakeFake);
  client.set_video_stream_cb(&Writer::Write, &video_);
  client.set_event_stream_cb(&Writer::Write, &event_);
  ASSERT_EQ(g_made.size(), 1u);
  Fake_Camera_Client* camera = g_made[0];
  EXPECT_TRUE(client.Connect(0));
  WaitIdle(client);
  EXPECT_EQ(camera->calls(), std::vector<std::string>{"PreConnect"});
  // The writes go straight to the camera client; that they arrive shows the connect step passed on
  // the call-back pairs.
  camera->WriteVideoStreaming(nullptr, 1);
  camera->WriteEventStreaming(nullptr, 2);
  EXPECT_EQ(video_.lengths.size(), 1u);
  EXPECT_EQ(event_.lengths.size(), 1u);
  EXPECT_EQ(client.last_fail_reason(), SELECT_STREAM_NONE_YET);

  // Still connecting, or disconnected but not set back to idle: nothing.
  for (Cam_Conn_Status status : {CAM_STATUS_CONNECTING, CAM_STATUS_DISCONNECTED,
                                 CAM_STATUS_LOGIN_FAILED}) {
    camera->SetStatus(status);
    client.Connect(0);
    WaitIdle(client);
  }
  // Still the one probe from the idle state: none of the three states added a command.
  EXPECT_EQ(camera->calls(), std::vector<std::string>{"PreConnect"});
}

// The monitor's next round comes before the command thread has started the
// probe (the client still idle), after the window asked for the stream: a
// second probe behind the stream's start would close the stream just opened.
TEST_F(Connect_Step_Test, AProbeNotYetDoneIsNotQueuedAgainBehindTheStreamStart) {
  OXA_Single_Cam_Connect_Client client(Record(0), g_env, MakeFake);
  client.set_video_stream_cb(&Writer::Write, &video_);
  Fake_Camera_Client* camera = g_made.at(0);
  // Keeps the probe running and so keeps the client idle, the state in which the next connect step
  // would normally ask for a probe.
  camera->Hold("PreConnect");
  EXPECT_TRUE(client.Connect(0));
  camera->WaitHeld("PreConnect");
  // Goes into the queue behind the held probe and becomes its tail. The queue's own rule against
  // repeats compares with the tail, so it would not stop a second probe here; the connect step has
  // to avoid it.
  EXPECT_TRUE(client.Enable_Streaming_Callback(true));
  EXPECT_TRUE(client.Connect(0));  // still idle: the probe has not ended
  camera->Release();
  WaitIdle(client);
  EXPECT_EQ(camera->calls(), (std::vector<std::string>{"PreConnect", "Streaming(1)"}));
}

TEST_F(Connect_Step_Test, ConnectedClientGetsAStreamByProtocol) {
  // With division 9 the limit is 0x1E3C00, or 1,981,440 pixels. 1920x1080 (2,073,600) is over it
  // and 1280x720 (921,600) fits, so the best choice is index 1. Low-quality mode takes the small
  // stream at index 2 instead.
  const auto streams = Streams({{1920, 1080, "H264"}, {1280, 720, "H264"}, {640, 360, "H264"}});
  const auto mjpg = Streams({{1280, 720, "MJPG"}});
  // 8,294,400 pixels, too many for the layout of the "size" row. That row ends in a resolution
  // error, as does an empty stream list; a stream of a refused codec ends in a codec error.
  const auto uhd = Streams({{3840, 2160, "H264"}});
  const struct {
    const char* name;
    uint32_t protocol;
    uint32_t stream_mode;
    int division, channel;
    std::map<int, Brief_Camera_Stream_Info> streams;
    // Whether the viewer wants video. When it is off, the stream is still chosen and the limit
    // set, but no streaming command is queued.
    bool video_enabled;
    // -1 means no stream was chosen. Protocol 1 takes index 0 without looking at a stream list;
    // protocols 2 and 4 choose nothing and report no error.
    int index;
    Cam_Conn_Status status;
    std::vector<std::string> calls;
    // The limit after the step. It changes only when a stream is picked from the list; every other
    // row keeps the default 0x100000.
    int limit;
  } rows[] = {
      {"best of nine", 0, 0, 9, 3, streams, true, 1, CAM_STATUS_CONNECTED, {"Streaming(1)"},
       0x1E3C00},
      {"low quality", 3, 1, 9, 3, streams, true, 2, CAM_STATUS_CONNECTED, {"Streaming(1)"},
       0x1E3C00},
      {"video off", 0, 0, 4, 0, streams, false, 0, CAM_STATUS_CONNECTED, {}, 0x500000},
      {"codec", 3, 0, 9, 3, mjpg, true, -1, CAM_STATUS_CODEC_ERROR, {}, 0x100000},
      {"size", 0, 0, 4, 1, uhd, true, -1, CAM_STATUS_RESO_ERROR, {}, 0x100000},
      {"no streams", 0, 0, 4, 1, {}, true, -1, CAM_STATUS_RESO_ERROR, {}, 0x100000},
      {"no layout", 0, 0, -1, 0, streams, true, -1, CAM_STATUS_CONNECTED, {}, 0x100000},
      {"rtsp", 1, 0, 2, 0, {}, true, 0, CAM_STATUS_CONNECTED, {"Streaming(1)"}, 0x100000},
      {"protocol 2", 2, 0, 9, 3, streams, true, -1, CAM_STATUS_CONNECTED, {}, 0x100000},
      {"protocol 4", 4, 0, 9, 3, streams, true, -1, CAM_STATUS_CONNECTED, {}, 0x100000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    g_made.clear();
    g_env.division = r.division;
    OXA_Single_Cam_Connect_Client client(Record(r.protocol, r.stream_mode), g_env, MakeFake);
    Fake_Camera_Client* camera = g_made.at(0);
    camera->streams = r.streams;
    camera->EnableVideoStreamCB(r.video_enabled);
    camera->SetStatus(CAM_STATUS_CONNECTED);
    // True in the failing rows too, so the outcome has to be read from the status and the stream
    // index.
    EXPECT_TRUE(client.Connect(r.channel));
    WaitIdle(client);
    EXPECT_EQ(camera->GetStreamIndex(), r.index);
    EXPECT_EQ(camera->GetStatus(), r.status);
    EXPECT_EQ(camera->calls(), r.calls);
    EXPECT_EQ(camera->Get_Max_Stream_Reso_Quality(), r.limit);
  }
}

TEST_F(Connect_Step_Test, SameFailureIsReportedOncePerAttempt) {
  OXA_Single_Cam_Connect_Client client(Record(0), g_env, MakeFake);
  Fake_Camera_Client* camera = g_made.at(0);
  camera->streams = Streams({{1280, 720, "MJPG"}});
  camera->SetStatus(CAM_STATUS_CONNECTED);
  client.Connect(0);
  // Read right after the call, with no wait: the choice of stream and its failure status are
  // settled in the caller, not in the command thread.
  EXPECT_EQ(camera->GetStatus(), CAM_STATUS_CODEC_ERROR);
  EXPECT_EQ(client.last_fail_reason(), SELECT_STREAM_INVALID_CODEC);
  // Put back by hand so that the next step tries to select again and fails for the same reason.
  camera->SetStatus(CAM_STATUS_CONNECTED);
  client.Connect(0);
  EXPECT_EQ(camera->GetStatus(), CAM_STATUS_CONNECTED);  // same reason: not set again
  camera->streams = Streams({{3840, 2160, "H264"}});
  // Another layout and a stream that is too large turn the reason from codec to size, so the
  // status is set once more.
  g_env.division = 4;
  client.Connect(1);
  EXPECT_EQ(camera->GetStatus(), CAM_STATUS_RESO_ERROR);  // a new reason is
  // A new attempt starts afresh.
  camera->streams = Streams({{1280, 720, "MJPG"}});
  camera->SetStatus(CAM_STATUS_DISCONNECTED);
  client.Connect(0);
  // A step on a disconnected client clears the remembered reason. That is why the same codec
  // failure is reported again below.
  EXPECT_EQ(client.last_fail_reason(), SELECT_STREAM_NONE_YET);
  camera->SetStatus(CAM_STATUS_CONNECTED);
  client.Connect(0);
  EXPECT_EQ(camera->GetStatus(), CAM_STATUS_CODEC_ERROR);
}

TEST_F(Connect_Step_Test, ClientWithAStreamIsLeftAlone) {
  OXA_Single_Cam_Connect_Client client(Record(0), g_env, MakeFake);
  Fake_Camera_Client* camera = g_made.at(0);
  camera->streams = Streams({{640, 360, "H264"}});
  camera->SetStatus(CAM_STATUS_CONNECTED);
  camera->EnableVideoStreamCB(true);
  // Any index other than -1 marks the stream as already chosen. The step then returns early, as
  // the untouched limit and the empty call list show.
  camera->index = 0;
  client.Connect(3);
  WaitIdle(client);
  EXPECT_TRUE(camera->calls().empty());
  EXPECT_EQ(camera->Get_Max_Stream_Reso_Quality(), 0x100000);
}

TEST_F(Connect_Step_Test, StreamingSwitchAndDisconnect) {
  OXA_Single_Cam_Connect_Client client(Record(0), g_env, MakeFake);
  client.set_video_stream_cb(&Writer::Write, &video_);
  client.set_audio_stream_cb(&Writer::Write, &audio_);
  Fake_Camera_Client* camera = g_made.at(0);
  // Switches on both call-backs, gives the camera the stored writer pairs and queues the stream
  // start.
  EXPECT_TRUE(client.Enable_Streaming_Callback(true));
  WaitIdle(client);
  EXPECT_TRUE(camera->IsVideoStreamCBEnable());
  EXPECT_TRUE(camera->IsAudioStreamCBEnable());
  camera->WriteVideoStreaming(nullptr, 1);
  camera->WriteAudioStreaming(nullptr, 1);
  EXPECT_TRUE(client.Enable_Streaming_Callback(false));
  WaitIdle(client);
  EXPECT_FALSE(client.IsVideoStreamCBEnable());
  EXPECT_EQ(camera->WriteVideoStreaming(nullptr, 1), -1);  // pairs cleared
  EXPECT_EQ(video_.lengths.size(), 1u);
  EXPECT_EQ(audio_.lengths.size(), 1u);

  camera->index = 4;
  client.Disconnect();
  // The index is cleared by the caller before the queued disconnect has run, so this check has to
  // stand before the wait.
  EXPECT_EQ(camera->GetStreamIndex(), -1);  // reset at once
  WaitIdle(client);
  EXPECT_EQ(camera->calls(),
            (std::vector<std::string>{"Streaming(1)", "Streaming(0)", "Disconnect"}));
}

TEST_F(Connect_Step_Test, ReadsForwardToTheCameraClient) {
  CameraConnectDataST data = Record(0, 1);
  data.loop_time = 40;
  OXA_Single_Cam_Connect_Client client(data, g_env, MakeFake);
  EXPECT_EQ(client.GetCameraName(), "cam");
  EXPECT_EQ(client.GetStreamMode(), 1u);
  EXPECT_EQ(client.GetIpAddr(), "10.1.2.3");
  EXPECT_EQ(client.GetLoopTime(), 40);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_IDLE);
  // The first argument picks the camera. A single client has only number 0, so 1 is refused and
  // changes nothing.
  EXPECT_FALSE(client.set_stream_index(1, 0));
  EXPECT_TRUE(client.set_stream_index(0, 2));
  EXPECT_EQ(g_made.at(0)->GetStreamIndex(), 2);
  client.SetStatus(CAM_STATUS_VIDEO_LOST);
  EXPECT_TRUE(client.is_connected());

  Writer manual;
  client.set_video_stream_cb(&Writer::Write, &manual);
  EXPECT_EQ(client.Write_Manual_Video_Stream(nullptr, 9), 0);
  // A manual write uses the pair stored in the connect client and does not ask for a key frame,
  // even though this is the writer's first frame.
  EXPECT_EQ(manual.need_key, std::vector<bool>{false});
}

TEST(ConnectClientWithoutCamera, AnswersTheDefaults) {
  // A factory may return null. The connect client must then answer from its own defaults instead
  // of calling a camera.
  auto none = [](const CameraConnectDataST&, Camera_Env&) -> oxa_AbstractClient* { return nullptr; };
  OXA_Single_Cam_Connect_Client client(Record(1), g_env, none);
  EXPECT_EQ(client.GetDeviceName(), "");
  EXPECT_EQ(client.GetIpAddr(), "0.0.0.0");
  EXPECT_EQ(client.GetDeviceHwAddress(), "FF:FF:FF:FF:FF:FF");
  // 30 here, not the 25 of a newly made camera client: the two defaults are separate.
  EXPECT_EQ(client.GetLoopTime(), 30);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_IDLE);
  EXPECT_EQ(client.GetTotalStream(), 0);
  EXPECT_EQ(client.get_current_connect_cmd(), kNoConnectCmd);
  EXPECT_FALSE(client.is_connected() || client.is_connecting() || client.is_disconnected() ||
               client.is_disconnecting());
  EXPECT_FALSE(client.Enable_Streaming_Callback(true));
  // Succeeds with nothing to connect, whereas switching the stream on reports failure.
  EXPECT_TRUE(client.Connect(0));
  // Comes from the stored connect data and so works without a camera; the device name above is
  // asked of the camera and is empty.
  EXPECT_EQ(client.GetCameraName(), "cam");
}

// =====================================================================
// Dual connect step

TEST_F(Connect_Step_Test, DualMainConnectsFirstThenTheSub) {
  CameraConnectDataST data = Record(0, 2);
  std::strcpy(data.rtsp_url, "rtsp://main");
  CameraExtraConnectDataST extra;
  // The expected 128 characters show that the sub's URL comes from this record and that reading it
  // stops at the end of the field.
  std::memset(&extra, 'S', sizeof(extra));  // no NUL in the 128 bytes
  g_env.division = 1;
  OXA_Dual_Cam_Connect_Client client(data, extra, g_env, MakeFake);
  client.set_first_video_stream_cb(&Writer::Write, &video_);
  // The main camera is made first and the sub second; every dual case relies on this order in
  // g_made.
  ASSERT_EQ(g_made.size(), 2u);
  Fake_Camera_Client* main = g_made[0];
  Fake_Camera_Client* sub = g_made[1];
  EXPECT_EQ(ConnectDataText(main->GetConnectData().rtsp_url), "rtsp://main");
  EXPECT_EQ(ConnectDataText(sub->GetConnectData().rtsp_url), std::string(128, 'S'));

  // An idle pair starts with the main camera alone. The sub waits until the main one is connected.
  client.Connect(0);
  WaitIdle(client);
  EXPECT_EQ(main->calls(), std::vector<std::string>{"PreConnect"});
  EXPECT_TRUE(sub->calls().empty());

  main->streams = Streams({{2560, 1440, "H264"}, {1920, 1080, "H264"}});
  main->EnableVideoStreamCB(true);
  sub->EnableVideoStreamCB(true);
  main->SetStatus(CAM_STATUS_CONNECTED);
  client.Connect(0);
  WaitIdle(client);
  // Both indexes come from the main camera's list, as the sub's own is never filled here: main
  // takes the first stream and sub the next. The limit 0x870000 is 8,847,360 pixels, well above
  // the 3,686,400 of 2560x1440.
  EXPECT_EQ(main->GetStreamIndex(), 0);
  EXPECT_EQ(sub->GetStreamIndex(), 1);
  EXPECT_EQ(main->Get_Max_Stream_Reso_Quality(), 0x870000);
  EXPECT_EQ(sub->Get_Max_Stream_Reso_Quality(), 0x870000);
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"PreConnect", "Streaming(1)"}));
  // The sub gets a full connect without a probe, and the stream start must follow it in the queue.
  EXPECT_EQ(sub->calls(), (std::vector<std::string>{"Connect", "Streaming(1)"}));
  main->WriteVideoStreaming(nullptr, 1);
  EXPECT_EQ(video_.lengths.size(), 1u);

  // Once the main stream has its index, further steps do nothing.
  client.Connect(0);
  WaitIdle(client);
  EXPECT_EQ(sub->calls().size(), 2u);
}

TEST_F(Connect_Step_Test, DualFailuresAndRtsp) {
  const struct {
    const char* name;
    uint32_t protocol;
    int division, channel;
    std::map<int, Brief_Camera_Stream_Info> streams;
    // A failure leaves both at -1, so a pair is never half chosen: in the "sub fails on codec" row
    // the main stream is not kept either. Protocol 1 takes the fixed pair 0 and 1 with neither a
    // list nor a layout.
    int main_index, sub_index;
    Cam_Conn_Status main_status;
    std::vector<std::string> sub_calls;
  } rows[] = {
      {"no sub stream", 0, 4, 1, Streams({{3840, 2160, "H264"}}), -1, -1, CAM_STATUS_RESO_ERROR,
       {}},
      {"codec only", 3, 1, 0, Streams({{1280, 720, "MJPG"}}), -1, -1, CAM_STATUS_CODEC_ERROR, {}},
      {"sub fails on codec", 0, 9, 1, Streams({{2560, 1440, "H264"}, {640, 360, "MJPG"}}), -1, -1,
       CAM_STATUS_CODEC_ERROR, {}},
      {"rtsp", 1, -1, 0, {}, 0, 1, CAM_STATUS_CONNECTED, {"Connect"}},
      {"protocol 5", 5, 1, 0, Streams({{640, 360, "H264"}}), -1, -1, CAM_STATUS_CONNECTED, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    g_made.clear();
    g_env.division = r.division;
    CameraExtraConnectDataST extra{};
    OXA_Dual_Cam_Connect_Client client(Record(r.protocol, 2), extra, g_env, MakeFake);
    Fake_Camera_Client* main = g_made.at(0);
    Fake_Camera_Client* sub = g_made.at(1);
    main->streams = r.streams;
    main->SetStatus(CAM_STATUS_CONNECTED);
    client.Connect(r.channel);
    WaitIdle(client);
    EXPECT_EQ(main->GetStreamIndex(), r.main_index);
    EXPECT_EQ(sub->GetStreamIndex(), r.sub_index);
    EXPECT_EQ(main->GetStatus(), r.main_status);
    // Selection errors are reported on the main camera only. In the "rtsp" row the sub has been
    // told to connect, but the fake just records the call, so it is idle there too.
    EXPECT_EQ(sub->GetStatus(), CAM_STATUS_IDLE);
    EXPECT_EQ(sub->calls(), r.sub_calls);
  }
}

TEST_F(Connect_Step_Test, DualSubNotIdleIsNotConnectedAgain) {
  g_env.division = 1;
  CameraExtraConnectDataST extra{};
  OXA_Dual_Cam_Connect_Client client(Record(0, 2), extra, g_env, MakeFake);
  Fake_Camera_Client* main = g_made.at(0);
  Fake_Camera_Client* sub = g_made.at(1);
  main->streams = Streams({{2560, 1440, "H264"}, {1920, 1080, "H264"}});
  main->SetStatus(CAM_STATUS_CONNECTED);
  // A connection already under way. The step still gives the sub its stream index but must not
  // queue a second connect.
  sub->SetStatus(CAM_STATUS_CONNECTING);
  client.Connect(0);
  WaitIdle(client);
  EXPECT_EQ(sub->GetStreamIndex(), 1);
  EXPECT_TRUE(sub->calls().empty());
}

TEST_F(Connect_Step_Test, DualStatusAggregation) {
  // The reported status is the main camera's, unless that is plain connected; then the sub's is
  // reported. Connected needs the flag on both sides, so a main codec error with an idle sub is
  // not connected, while a main video loss with a connected sub is. One side connecting or
  // disconnected is enough to report that.
  const struct {
    Cam_Conn_Status main, sub, reported;
    bool connecting, connected, disconnecting, disconnected;
  } rows[] = {
      {CAM_STATUS_CONNECTED, CAM_STATUS_CONNECTED, CAM_STATUS_CONNECTED, false, true, false,
       false},
      {CAM_STATUS_CONNECTED, CAM_STATUS_CONNECTING, CAM_STATUS_CONNECTING, true, false, false,
       false},
      {CAM_STATUS_CONNECTED, CAM_STATUS_IDLE, CAM_STATUS_IDLE, false, false, false, false},
      {CAM_STATUS_CONNECTED, CAM_STATUS_LOGIN_FAILED, CAM_STATUS_LOGIN_FAILED, false, false, false,
       true},
      {CAM_STATUS_CONNECTING, CAM_STATUS_IDLE, CAM_STATUS_CONNECTING, true, false, false, false},
      {CAM_STATUS_VIDEO_LOST, CAM_STATUS_CONNECTED, CAM_STATUS_VIDEO_LOST, false, true, false,
       false},
      {CAM_STATUS_CODEC_ERROR, CAM_STATUS_IDLE, CAM_STATUS_CODEC_ERROR, false, false, false,
       false},
      {CAM_STATUS_DISCONNECTING, CAM_STATUS_CONNECTED, CAM_STATUS_DISCONNECTING, false, true,
       true, false},
      {CAM_STATUS_DISCONNECTED, CAM_STATUS_CONNECTED, CAM_STATUS_DISCONNECTED, false, false,
       false, true},
      {CAM_STATUS_IDLE, CAM_STATUS_CONNECTED, CAM_STATUS_IDLE, false, false, false, false},
      {CAM_STATUS_RECEIVE_ERROR, CAM_STATUS_CONNECTED, CAM_STATUS_RECEIVE_ERROR, false, true,
       false, false},
  };
  for (const auto& r : rows) {
    g_made.clear();
    CameraExtraConnectDataST extra{};
    OXA_Dual_Cam_Connect_Client client(Record(0, 2), extra, g_env, MakeFake);
    Fake_Camera_Client* main = g_made.at(0);
    Fake_Camera_Client* sub = g_made.at(1);
    // The receive error sets no flags of its own, so the main camera has to be connected first for
    // it to have a connected flag to keep.
    if (r.main == CAM_STATUS_RECEIVE_ERROR) main->SetStatus(CAM_STATUS_CONNECTED);
    main->SetStatus(r.main);
    sub->SetStatus(r.sub);
    SCOPED_TRACE(::testing::Message() << std::hex << r.main << " " << r.sub);
    EXPECT_EQ(client.GetStatus(), r.reported);
    EXPECT_EQ(client.is_connecting(), r.connecting);
    EXPECT_EQ(client.is_connected(), r.connected);
    EXPECT_EQ(client.is_disconnecting(), r.disconnecting);
    EXPECT_EQ(client.is_disconnected(), r.disconnected);
  }
}

TEST_F(Connect_Step_Test, DualAggregatesCallbacksCommandsAndWrites) {
  // A separate clock and environment, because this case moves time and the shared clock stands
  // still. Both are declared before the client and so outlive it.
  testproc::ManualClock clock;
  Camera_Env env(clock);
  CameraExtraConnectDataST extra{};
  OXA_Dual_Cam_Connect_Client client(Record(0, 2), extra, env, MakeFake);
  Fake_Camera_Client* main = g_made.at(0);
  Fake_Camera_Client* sub = g_made.at(1);
  Writer main_video, sub_video, sub_event;
  client.set_first_video_stream_cb(&Writer::Write, &main_video);
  client.set_second_video_stream_cb(&Writer::Write, &sub_video);
  client.set_second_event_stream_cb(&Writer::Write, &sub_event);

  EXPECT_TRUE(client.Enable_Streaming_Callback(true));
  WaitIdle(client);
  EXPECT_TRUE(client.IsVideoStreamCBEnable());
  EXPECT_EQ(main->calls(), std::vector<std::string>{"Streaming(1)"});
  EXPECT_EQ(sub->calls(), std::vector<std::string>{"Streaming(1)"});

  // The main camera's last call-back is at 3000 ms and the sub's at construction, 0 ms. At 6000 ms
  // the gaps are 3 and 6 seconds; the pair reports 6 and runs only if both sides do.
  clock.advance_ms(3000);
  main->UpdateVideoStreamCBTime();
  clock.advance_ms(3000);
  EXPECT_EQ(client.GetVideoStreamCBTimeGapFromNow(), 6);  // the larger gap
  EXPECT_FALSE(client.IsVideoStreamCBRunning());          // the sub's is 6 s old
  sub->UpdateVideoStreamCBTime();
  EXPECT_TRUE(client.IsVideoStreamCBRunning());

  sub_video.result = 3;
  // The frame goes to both writers, but only the sub's answer counts: main returns 0, sub returns
  // 3, and the result is -1.
  EXPECT_EQ(client.Write_Manual_Video_Stream(nullptr, 5), -1);  // the sub result
  EXPECT_EQ(main_video.lengths, std::vector<uint32_t>{5});
  EXPECT_EQ(sub_video.lengths, std::vector<uint32_t>{5});
  // The main camera has no event writer here, and that does not matter to the result either.
  EXPECT_EQ(client.Write_Manual_Event_Stream(nullptr, 6), 0);
  EXPECT_EQ(sub_event.lengths, std::vector<uint32_t>{6});

  // Only the main camera is held, so the pair must still report a current command when the sub may
  // have finished its own.
  main->Hold("Disconnect");
  main->index = 0;
  sub->index = 1;
  client.Disconnect();
  main->WaitHeld("Disconnect");
  EXPECT_EQ(client.get_current_connect_cmd(), CONNECT_CMD_DISCONNECT);
  // Both indexes are cleared at once, while the main disconnect is still blocked.
  EXPECT_EQ(main->GetStreamIndex(), -1);
  EXPECT_EQ(sub->GetStreamIndex(), -1);
  main->Release();
  WaitIdle(client);
  client.SetStatus(CAM_STATUS_VIDEO_LOST);
  EXPECT_EQ(main->GetStatus(), CAM_STATUS_VIDEO_LOST);
  EXPECT_EQ(sub->GetStatus(), CAM_STATUS_VIDEO_LOST);
}

TEST_F(Connect_Step_Test, DualUpdateConnectDataGivesTheSubItsUrl) {
  CameraExtraConnectDataST extra{};
  OXA_Dual_Cam_Connect_Client client(Record(1, 2), extra, g_env, MakeFake);
  CameraConnectDataST data = Record(1, 2);
  std::strcpy(data.rtsp_url, "rtsp://main/2");
  // Set after the client was built, so the sub can learn this URL only through the update below.
  std::strcpy(extra.sub_rtsp_url, "rtsp://sub/2");
  client.UpdateConnectData(data, extra);
  EXPECT_EQ(ConnectDataText(g_made.at(0)->GetConnectData().rtsp_url), "rtsp://main/2");
  EXPECT_EQ(ConnectDataText(g_made.at(1)->GetConnectData().rtsp_url), "rtsp://sub/2");
  // The pair's own record keeps the main URL; the sub's is put only into the copy given to the sub
  // camera.
  EXPECT_EQ(ConnectDataText(client.GetConnectData().rtsp_url), "rtsp://main/2");
}

// =====================================================================

struct Fake_Single_Distributor {
  // The cast address serves only as a recognisable pointer to compare with. No distributor object
  // lies behind it, so nothing may read through it.
  OXA_SHM_Stream_Distributor* get_distributor() {
    return reinterpret_cast<OXA_SHM_Stream_Distributor*>(this);
  }
  // Only index 0 has a size, so the page size seen below shows that index 0 was asked for and not
  // the stream number 1.
  int get_shm_page_size(int index) { return index == 0 ? 1048576 : 0; }
};

TEST(UserStreamDistributorTest, TakesTheSingleDistributorAndItsPageSize) {
  Fake_Single_Distributor single;
  UserStreamDistributor user;
  EXPECT_TRUE(user.create_q_distributor(&single, 3, 1));
  EXPECT_EQ(user.channel, 3);
  EXPECT_EQ(user.stream, 1);
  EXPECT_EQ(user.page_size, 1048576);
  EXPECT_EQ(user.distributor, single.get_distributor());
  // Releasing clears the stored pointer; the distributor still belongs to the caller, here as a
  // local variable.
  EXPECT_TRUE(user.release());
  EXPECT_EQ(user.distributor, nullptr);
}

}  // namespace
