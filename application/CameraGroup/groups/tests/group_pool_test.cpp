// Connect groups and the client pool with camera clients of the test's own:
// pool identity, renewals that keep, move and retire clients, camera
// switches, status reports, PTZ on the group, and many cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Cam_Connect_Client_Pool.h"
#include "CameraConnectGroup.h"
#include "CameraFullConnectData.h"
#include "CameraPTZ.h"
#include "Camera_Stream_Writers.h"
#include "OXA_Dual_Cam_Connect_Client.h"
#include "OXA_Single_Cam_Connect_Client.h"
#include "Recycle_Camera.h"
#include "Stream_Status_Writer.h"
#include "group_test_support.h"

namespace grouptest {
namespace {

constexpr int kPage = 1 << 20;

// Null when the slot has no client, or when its camera is not one of the test's own. Callers check
// the result before using it.
Tracked_Camera* CameraOf(const CameraConnectGroup::Client_Ptr& client) {
  return client ? dynamic_cast<Tracked_Camera*>(client->inner_client()) : nullptr;
}

// A 640x360 H.264 key frame a camera delivers, of data's bytes.
tagVR_CODE_CALLBACK_INFO KeyFrame(const std::string& data) {
  tagVR_CODE_CALLBACK_INFO frame{};
  // Points into the caller's string without copying it, so data has to outlive every write of the
  // frame.
  frame.data = reinterpret_cast<const uint8_t*>(data.data());
  frame.length = uint32_t(data.size());
  frame.header.biWidth = 640;
  frame.header.biHeight = 360;
  frame.header.biCompression = IPCamXFourCC('K', 'A', 'V', 'C');
  frame.key_frame = 1;
  return frame;
}

// A null camera counts as not called, so this can be polled inside WaitFor. Names are compared
// whole, arguments included: "Streaming(1)" does not match "Streaming(0)".
bool Called(Tracked_Camera* cam, const std::string& name) {
  if (!cam) return false;
  for (const auto& c : cam->calls())
    if (c == name) return true;
  return false;
}

// ---- pool identity ----------------------------------------------------------

struct IdentityCase {
  const char* name;
  uint32_t protocol;
  std::function<void(CameraFullConnectData&)> change;
  bool same;
};

// Found by GoogleTest through argument lookup. Without it a failing case would be printed as raw
// bytes instead of by its name.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class PoolIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(PoolIdentity, OneFieldChanged) {
  const IdentityCase& c = GetParam();
  CameraFullConnectData base(Record("10.0.0.5"), Extra("rtsp://10.0.0.5/sub"));
  // The base record carries URLs and a transport for both protocols, so a case on a maker camera
  // changes a real value and still has to compare equal.
  base.data.protocol = c.protocol;
  std::strcpy(base.data.rtsp_url, "rtsp://10.0.0.5/main");
  base.data.rtsp_transport = 2;
  CameraFullConnectData changed = base;
  c.change(changed);
  // Two keys are the same when neither is less than the other, the rule an ordered container uses.
  // The pool below has to come to the same answer.
  EXPECT_EQ(!(base < changed) && !(changed < base), c.same);
  Camera_Env env(TestClock());
  Cam_Connect_Client_Pool pool(env, MakeTrackedCamera);
  auto first = pool.add_conn_client(base);
  auto second = pool.add_conn_client(changed);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first == second, c.same);
  // Both clients are still held here, so the count shows whether the second request created a
  // client or was given the first one.
  EXPECT_EQ(pool.live_count(), c.same ? 1u : 2u);
}

// N is deduced from the field itself, so the size cannot be passed wrongly. Zeroing first removes
// the tail of a longer old text, and copying at most N - 1 characters keeps a terminator.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PoolIdentity,
    ::testing::Values(
        IdentityCase{"alias", 0, [](CameraFullConnectData& k) { SetText(k.data.alias, "back door"); }, true},
        IdentityCase{"window", 0, [](CameraFullConnectData& k) { k.data.window = 7; }, true},
        IdentityCase{"name", 0, [](CameraFullConnectData& k) { SetText(k.data.name, "garage"); }, true},
        IdentityCase{"loop_time", 0, [](CameraFullConnectData& k) { k.data.loop_time = 90; }, true},
        IdentityCase{"list_record", 0, [](CameraFullConnectData& k) { k.data.camera.in_use = 1; }, true},
        IdentityCase{"bytes_after_address", 0, [](CameraFullConnectData& k) { k.data.ip[14] = 'x'; }, true},
        IdentityCase{"url_of_maker_camera", 0, [](CameraFullConnectData& k) { SetText(k.data.rtsp_url, "x"); },
                     true},
        IdentityCase{"sub_url_of_maker_camera", 0,
                     [](CameraFullConnectData& k) { SetText(k.extra.sub_rtsp_url, "x"); }, true},
        IdentityCase{"address", 0, [](CameraFullConnectData& k) { SetText(k.data.ip, "10.0.0.6"); }, false},
        IdentityCase{"protocol", 0, [](CameraFullConnectData& k) { k.data.protocol = 3; }, false},
        IdentityCase{"user", 0, [](CameraFullConnectData& k) { SetText(k.data.user, "operator"); }, false},
        IdentityCase{"password", 0, [](CameraFullConnectData& k) { SetText(k.data.password, "other"); }, false},
        IdentityCase{"hardware_address", 0, [](CameraFullConnectData& k) { k.data.mac[5] = 0x56; }, false},
        IdentityCase{"port", 0, [](CameraFullConnectData& k) { k.data.port = 9001; }, false},
        IdentityCase{"camera_number", 0, [](CameraFullConnectData& k) { k.data.camera_index = 1; }, false},
        IdentityCase{"stream_mode", 0, [](CameraFullConnectData& k) { k.data.stream_mode = 1; }, false},
        IdentityCase{"rtsp_url", 1, [](CameraFullConnectData& k) { SetText(k.data.rtsp_url, "rtsp://10.0.0.5/2"); },
                     false},
        IdentityCase{"rtsp_sub_url", 1,
                     [](CameraFullConnectData& k) { SetText(k.extra.sub_rtsp_url, "rtsp://10.0.0.5/3"); }, false},
        IdentityCase{"rtsp_transport", 1, [](CameraFullConnectData& k) { k.data.rtsp_transport = 1; }, false},
        IdentityCase{"rtsp_identity", 1, [](CameraFullConnectData& k) { k.data.rtsp_identity = 4; }, false},
        IdentityCase{"rtsp_alias", 1, [](CameraFullConnectData& k) { SetText(k.data.alias, "yard"); }, true}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

// ---- groups -----------------------------------------------------------------

// Three windows as the viewer holds them, each with its main and sub stream.
class Groups : public ::testing::Test {
 protected:
  // The context comes first because every group is built on it. Both streams of a window share one
  // capture, so the order of frames across main and sub can be checked there.
  void SetUp() override {
    ctx_ = TestContext();
    for (int ch = 0; ch < 3; ++ch) {
      main[ch] = Context(&capture[ch], ch, 0, kPage);
      sub[ch] = Context(&capture[ch], ch, 1, kPage);
      group[ch].reset(new CameraConnectGroup(ch, *ctx_));
      // The group is given the address of the fixture's context, which lets a test exchange the
      // distributor in it later.
      group[ch]->Set_User_Main_Stream_Distributor(&main[ch]);
      group[ch]->Set_User_Sub_Stream_Distributor(&sub[ch]);
    }
  }
  void TearDown() override {
    Shutdown();
    ctx_.reset();
  }

  // The viewer's renewal: every window gets its new list and its clients.
  void Renew(const std::vector<std::vector<CameraConnectDataST>>& lists) {
    Cam_Connect_Client_Pool* pool = &ctx_->pool();
    pool->save_to_recycle();
    for (int ch = 0; ch < 3; ++ch) {
      group[ch]->clear_cam_info();
      group[ch]->delete_cam_conn_client();
      for (const auto& r : lists[static_cast<size_t>(ch)]) group[ch]->add_cam_info(r);
      // A window with an empty list creates and starts nothing, and is left with no client and no
      // camera shown.
      if (group[ch]->get_total_cam_num() > 0) {
        group[ch]->create_cam_conn_client();
        group[ch]->start_first_cam();
      }
    }
    pool->recycle_conn_client();
  }

  // The viewer's end: every live client retired, then the windows.
  void Shutdown() {
    // Makes a second call harmless, for a test that has already shut down before TearDown does.
    if (!group[0]) return;
    // Has to come before the groups go: once it returns, no camera writes into a window any more.
    ctx_->pool().retire_all();
    for (auto& g : group) g.reset();
  }

  // Both counts are needed, because a client that has left the queue may still be in the hands of
  // a deleter. Without a recycler this is false, so a wait on it times out instead of crashing.
  bool RecyclerIdle() const {
    Recycle_Camera* r = ctx_->pool().recycler();
    return r && r->pending() == 0 && r->deleters_running() == 0;
  }

  // Destroyed in reverse order: groups, context, stream contexts and last the captures, so each
  // outlives what points to it.
  Capture_Distributor capture[3];
  UserStreamDistributor main[3], sub[3];
  std::unique_ptr<Viewer_Context> ctx_;
  std::unique_ptr<CameraConnectGroup> group[3];
};

TEST_F(Groups, RenewalMovesAKeptCameraAndRetiresADroppedOne) {
  // The registry is shared by all tests of the program, so only the difference from this value
  // means anything.
  const int created = Camera_Registry::get().created;
  Renew({{Record("10.0.0.1")}, {Record("10.0.0.2")}, {}});
  auto a = group[0]->client_at(0);
  ASSERT_TRUE(a);
  // A mark on the kept client: finding -1 instead of 3 after the renewal shows that its stream
  // choice was reset.
  ASSERT_TRUE(a->set_stream_index(0, 3));
  ASSERT_EQ(a->inner_client()->GetStreamIndex(), 3);
  Tracked_Camera* b_cam = CameraOf(group[1]->client_at(0));
  ASSERT_NE(b_cam, nullptr);
  const std::string b_address = Record("10.0.0.2").ip;

  // Started before the renewal because the recycler reports on its own thread, possibly before
  // Renew returns.
  testing::internal::CaptureStdout();
  Renew({{}, {}, {Record("10.0.0.1", 2)}});
  // A keeps its client in window 2, chooses its stream anew and writes into window 2.
  EXPECT_EQ(group[2]->client_at(0), a);
  EXPECT_EQ(a->inner_client()->GetStreamIndex(), -1);
  EXPECT_EQ(group[0]->get_client_num(), 0);
  Cam_Switch_Event_Record sw;
  ASSERT_EQ(a->Write_Manual_Event_Stream(&sw, Cam_Switch_Event_Record::kLength), 0);
  ASSERT_EQ(capture[2].frames().size(), 1u);
  EXPECT_EQ(capture[2].frames()[0].frame().channel, 2);
  EXPECT_TRUE(capture[0].frames().empty());
  // B is retired: streaming off, disconnected, deleted.
  ASSERT_TRUE(WaitFor([&] { return Camera_Registry::get().find("10.0.0.2") == nullptr && RecyclerIdle(); }));
  std::string out = testing::internal::GetCapturedStdout();
  char line[64];
  std::snprintf(line, sizeof(line), "with IP %s\n", b_address.c_str());
  EXPECT_NE(out.find("Recycle a Cam 0x"), std::string::npos) << out;
  EXPECT_NE(out.find(line), std::string::npos) << out;
  std::vector<std::string> calls = Camera_Registry::get().deleted_calls["10.0.0.2"];
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Disconnect");
  // Two cameras for the first lists and none for the second: the kept one was moved, not created
  // again.
  EXPECT_EQ(Camera_Registry::get().created, created + 2);
  EXPECT_EQ(ctx_->pool().live_count(), 1u);
  EXPECT_NE(Camera_Registry::get().find("10.0.0.1"), nullptr);
}

TEST_F(Groups, CameraListedTwiceSharesOneClientWritingToTheLastWindow) {
  Renew({{Record("10.0.0.1")}, {Record("10.0.0.1", 1)}, {}});
  auto c0 = group[0]->client_at(0);
  EXPECT_EQ(c0, group[1]->client_at(0));
  Cam_Switch_Event_Record sw;
  // Window 1 was set up last and has taken over the shared client's output, so the event shows up
  // there and not in window 0.
  ASSERT_EQ(c0->Write_Manual_Event_Stream(&sw, Cam_Switch_Event_Record::kLength), 0);
  EXPECT_TRUE(capture[0].frames().empty());
  EXPECT_EQ(capture[1].frames().size(), 1u);
  EXPECT_EQ(ctx_->pool().live_count(), 1u);
}

TEST_F(Groups, ExtraRecordsAreMadeToMatch) {
  group[0]->add_cam_info(Record("10.0.0.1"));
  group[0]->add_cam_info(Record("10.0.0.2"));
  group[0]->add_cam_info(Record("10.0.0.3"));
  group[0]->add_cam_extra_info(Extra("rtsp://x"));
  group[0]->create_cam_conn_client();
  // One extra record for three cameras: creating the clients fills the extras up to three, so that
  // each camera has one.
  EXPECT_EQ(group[0]->get_total_cam_extra_num(), 3);
  EXPECT_EQ(group[0]->get_client_num(), 3);
  // Creating clients shows none of them; the cursor stays at -1 until start_first_cam.
  EXPECT_EQ(group[0]->get_cam_list_cursor(), -1);
}

TEST_F(Groups, NextCamSwitchesWithTheEventAndClosesTheStreamFiles) {
  // One camera: nothing to switch to.
  Renew({{Record("10.0.0.1")}, {Record("10.0.0.11"), Record("10.0.0.12"), Record("10.0.0.13")}, {}});
  // With one camera both calls return false, the cursor stays at 0, and no switch event goes out.
  EXPECT_FALSE(group[0]->next_cam());
  EXPECT_FALSE(group[0]->select_cam(0));
  EXPECT_EQ(group[0]->get_cam_list_cursor(), 0);
  EXPECT_TRUE(capture[0].frames().empty());

  CameraConnectGroup& g = *group[1];
  EXPECT_EQ(g.get_cam_list_cursor(), 0);
  // Three cameras have the places 0 to 2, so 3 and -1 are just outside. Selecting the camera
  // already shown succeeds, but without an event.
  EXPECT_FALSE(g.select_cam(3));
  EXPECT_FALSE(g.select_cam(-1));
  EXPECT_TRUE(g.select_cam(0));
  EXPECT_TRUE(capture[1].frames().empty());
  ASSERT_TRUE(g.select_cam(2));
  EXPECT_EQ(g.get_cam_list_cursor(), 2);
  // Drops the event of the move to camera 2, so that the next check sees only the one from
  // next_cam.
  capture[1].clear();
  Stream_Status_Writer& status = ctx_->status();
  // No key frame has been written in this test, so the status files are made by hand for the
  // switch to remove.
  status.update_ch_stream_info(1, 0, 640, 480, OXA_CODEC_H264);
  status.update_ch_stream_info(1, 1, 320, 240, OXA_CODEC_H264);
  ASSERT_TRUE(FileExists("/tmp/CH01_Stream0_Info"));
  ASSERT_TRUE(g.next_cam());
  // From the last place, 2, the cursor wraps round to 0.
  EXPECT_EQ(g.get_cam_list_cursor(), 0);
  auto frames = capture[1].frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame().frame_type, OXA_FRAME_TYPE_EVENT);
  EXPECT_EQ(frames[0].frame().event_code, 0xEE01u);
  EXPECT_EQ(frames[0].frame().stream, 0);
  EXPECT_FALSE(FileExists("/tmp/CH01_Stream0_Info"));
  EXPECT_FALSE(FileExists("/tmp/CH01_Stream1_Info"));
  // The camera left stops streaming, the one shown starts.
  EXPECT_TRUE(WaitFor([&] { return Called(CameraOf(g.client_at(2)), "Streaming(0)"); }));
  // Polled, because the cameras may be told to start and stop only after next_cam has returned.
  EXPECT_TRUE(WaitFor([&] { return Called(CameraOf(g.client_at(0)), "Streaming(1)"); }));
  EXPECT_FALSE(g.client_at(2)->IsVideoStreamCBEnable());
  EXPECT_TRUE(g.client_at(0)->IsVideoStreamCBEnable());
  EXPECT_FALSE(g.client_at(1)->IsVideoStreamCBEnable());
}

TEST_F(Groups, DualCameraSwitchEventOnBothStreams) {
  // The third argument sets the stream mode: 2 makes a dual client with one connection for each
  // stream, and the default makes a single one.
  Renew({{Record("10.0.0.21", 0, 2), Record("10.0.0.22")}, {}, {}});
  ASSERT_NE(dynamic_cast<OXA_Dual_Cam_Connect_Client*>(group[0]->client_at(0).get()), nullptr);
  ASSERT_NE(dynamic_cast<OXA_Single_Cam_Connect_Client*>(group[0]->client_at(1).get()), nullptr);
  ASSERT_TRUE(group[0]->next_cam());
  auto frames = capture[0].frames();
  // The camera being left is the dual one, and the event goes out on both streams, main first. A
  // single camera sends just one.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame().stream, 0);
  EXPECT_EQ(frames[1].frame().stream, 1);
  EXPECT_EQ(frames[1].frame().event_code, 0xEE01u);
}

// Keeps what it is handed, but holds a video frame in its write until the
// test lets it go: a page whose reader is slow.
class Holding_Distributor : public Capture_Distributor {
 public:
  // The seal is a virtual base, which C++ has the most derived class construct, so each new
  // distributor class has to name it here.
  Holding_Distributor() : SHM_Payload_Owner_Seal(this) {}
  using Capture_Distributor::distribute_frame;
  int distribute_frame(STREAM_FRAME_FORMAT* frame) override {
    // Only video is held back. An event sent too early would be recorded at once, ahead of the
    // held frame, and the test would see the wrong order.
    if (frame->frame_type == OXA_FRAME_TYPE_VIDEO) {
      std::unique_lock<std::mutex> hold(m_lock);
      m_entered = true;
      m_changed.notify_all();
      // Waiting gives up the lock, which is how Release can take it. The flag is never reset, so
      // video after the release passes without a stop.
      m_changed.wait(hold, [this] { return m_released; });
    }
    return Capture_Distributor::distribute_frame(frame);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(m_lock);
    // The flag stays set, so this also returns when the frame came in before the wait began.
    m_changed.wait(hold, [this] { return m_entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_released = false;
};

// A frame of the camera left that is still being written when the window
// moves on comes before the switch event, never after it: the player takes
// the event as the start of the next camera's stream.
TEST_F(Groups, AFrameBeingWrittenAsTheWindowSwitchesComesBeforeTheSwitchEvent) {
  Renew({{}, {Record("10.0.0.31"), Record("10.0.0.32")}, {}});
  Holding_Distributor held;
  // Both streams go to the holding distributor, so frame and event end up in one ordered list.
  main[1].distributor = &held;
  sub[1].distributor = &held;
  Tracked_Camera* left = CameraOf(group[1]->client_at(0));
  ASSERT_NE(left, nullptr);
  const std::string data(100, 'v');
  tagVR_CODE_CALLBACK_INFO frame = KeyFrame(data);

  // On its own thread because the write does not return until the test releases it. Waiting for
  // the entry afterwards makes sure that the frame is under way before the switch starts.
  std::thread camera([&] { left->video()->Write(&frame, frame.length); });
  held.WaitEntered();
  std::atomic<bool> switched{false};
  std::thread grid([&] {
    group[1]->next_cam();
    switched = true;
  });
  // Nothing may change within 0.3 seconds, so a pass costs that time. This has to stay an EXPECT:
  // an ASSERT would return while both threads are joinable, and destroying them like that ends the
  // program.
  EXPECT_FALSE(WaitFor([&] { return switched.load(); }, 0.3)) << "the switch did not wait for the frame";
  held.Release();
  camera.join();
  grid.join();
  // held is a local and goes away before TearDown runs, so the contexts are pointed back at the
  // fixture's captures.
  main[1].distributor = &capture[1];
  sub[1].distributor = &capture[1];

  auto frames = held.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame().frame_type, OXA_FRAME_TYPE_VIDEO);
  EXPECT_EQ(frames[0].frame().width, 640);
  EXPECT_EQ(frames[1].frame().frame_type, OXA_FRAME_TYPE_EVENT);
  EXPECT_EQ(frames[1].frame().event_code, 0xEE01u);
  // The camera left writes nothing more into the window.
  EXPECT_EQ(left->video()->Write(&frame, frame.length), -1);
  EXPECT_EQ(held.frames().size(), 2u);
  EXPECT_TRUE(capture[1].frames().empty());
}

// The viewer's end retires every client and then deletes the windows'
// writers at once: no camera may write a frame after the retirement
// returns, whatever the recycler has come to (it turns streaming off one
// client every 10 ms on its own thread).
TEST_F(Groups, OnceRetiredAtTheEndNoCameraWritesIntoItsWindow) {
  Renew({{Record("10.0.0.51", 0, 2)}, {Record("10.0.0.52")}, {Record("10.0.0.53")}});
  // Held here, so that the recycler's deleters leave the cameras alive.
  std::vector<CameraConnectGroup::Client_Ptr> held;
  for (auto& g : group) held.push_back(g->client_at(0));
  std::vector<Tracked_Camera*> cameras;
  {
    // The registry's set of live cameras is shared with other threads, so it is copied under its
    // lock and used afterwards without it.
    std::lock_guard<std::mutex> hold(Camera_Registry::get().lock);
    cameras.assign(Camera_Registry::get().live.begin(), Camera_Registry::get().live.end());
  }
  ASSERT_EQ(cameras.size(), 4u) << "a dual camera's two streams and two single ones";
  const std::string data(100, 'v');
  tagVR_CODE_CALLBACK_INFO frame = KeyFrame(data);
  size_t written = 0;
  // Shows first that every camera can write; otherwise the refusals below would prove nothing. A
  // dual client's two cameras and two single ones make four frames.
  for (Tracked_Camera* c : cameras) EXPECT_EQ(c->video()->Write(&frame, frame.length), 0) << c->ip;
  for (auto& c : capture) written += c.frames().size();
  ASSERT_EQ(written, 4u);

  ctx_->pool().retire_all();
  // Deliberately no wait before this: the writes must fail as soon as retire_all has returned.
  for (Tracked_Camera* c : cameras) EXPECT_EQ(c->video()->Write(&frame, frame.length), -1) << c->ip;
  size_t after = 0;
  for (auto& c : capture) after += c.frames().size();
  EXPECT_EQ(after, written);
  ASSERT_TRUE(WaitFor([&] { return RecyclerIdle(); }));
  // The pool counts no client although the test still holds three, so the count follows retirement
  // and not the last reference.
  EXPECT_EQ(ctx_->pool().live_count(), 0u);
}

TEST_F(Groups, ReportsWithAndWithoutAClient) {
  CameraConnectGroup& g = *group[2];
  // A value to recognise: without a client both interval calls return true and leave it untouched.
  long gap = 1234;
  EXPECT_EQ(g.get_camera_status(), CAM_STATUS_NO_CLIENT);
  EXPECT_EQ(g.get_camera_ipaddr(), "0.0.0.0");
  EXPECT_EQ(g.get_camera_name(), "NONE");
  EXPECT_EQ(g.get_camera_alias_name(), "NONE");
  EXPECT_EQ(g.get_camera_loop_time(), 30);
  EXPECT_EQ(g.get_current_connect_cmd(), -1);
  EXPECT_FALSE(g.get_camera_support_ptz());
  EXPECT_TRUE(g.get_connect_time_interval(gap));
  EXPECT_TRUE(g.get_callback_time_interval(gap));
  EXPECT_EQ(gap, 1234);
  EXPECT_FALSE(g.exec_ptz_command(LEFT, 1));

  Renew({{}, {}, {Record("10.0.0.31", 2)}});
  auto client = g.client_at(0);
  EXPECT_EQ(g.get_camera_ipaddr(), "10.0.0.31");
  EXPECT_EQ(g.get_camera_name(), "lobby");
  EXPECT_EQ(g.get_camera_alias_name(), "front");
  EXPECT_EQ(g.get_camera_loop_time(), 20);
  EXPECT_TRUE(g.get_camera_support_ptz());
  struct Case {
    Cam_Conn_Status stored;
    Cam_Conn_Status reported;
  };
  // The video call-back time is fresh: connected means streaming.
  for (const Case& c : {Case{CAM_STATUS_CONNECTED, CAM_STATUS_STREAMING}, Case{CAM_STATUS_VIDEO_LOST, CAM_STATUS_STREAMING},
                        Case{CAM_STATUS_DISCONNECTING, CAM_STATUS_DISCONNECTED},
                        Case{CAM_STATUS_LOGIN_FAILED, CAM_STATUS_LOGIN_FAILED}, Case{CAM_STATUS_IDLE, CAM_STATUS_IDLE}}) {
    client->SetStatus(c.stored);
    EXPECT_EQ(g.get_camera_status(), c.reported) << std::hex << c.stored;
  }
  // A failed login is put back to idle by Reconnect, which lets the client try again.
  client->SetStatus(CAM_STATUS_LOGIN_FAILED);
  g.Reconnect();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_IDLE);
  EXPECT_FALSE(g.get_callback_time_interval(gap));  // not connected
  EXPECT_TRUE(g.exec_ptz_command(ZOOMIN, 3));
  EXPECT_EQ(CameraOf(client)->ptz_actions(), (std::vector<std::pair<int, int>>{{ZOOMIN, 3}}));
}

// A PTZ action keeps its client alive while a renewal retires it.
TEST_F(Groups, RetiredDuringAPTZActionTheClientWaitsForIt) {
  Renew({{Record("10.0.0.51")}, {}, {}});
  Tracked_Camera* cam = CameraOf(group[0]->client_at(0));
  ASSERT_NE(cam, nullptr);
  // Set before the command is sent, so that the action stops inside the camera and the renewal
  // falls into the middle of it.
  cam->hold_ptz(true);
  CameraPTZ ptz{oxa::SystemClock()};
  ptz.Run();
  ASSERT_EQ(ptz.Attach(group[0].get()), 0);
  ASSERT_TRUE(ptz.IsEqual(group[0].get()));
  ASSERT_TRUE(ptz.PTZCommand({LEFT, 0x20000}));
  ASSERT_TRUE(WaitFor([&] { return cam->in_ptz(); }));
  Renew({{Record("10.0.0.52")}, {}, {}});
  // Waits for the recycler's queue alone, since the client itself cannot be deleted while the
  // action runs.
  ASSERT_TRUE(WaitFor([this] { return ctx_->pool().recycler()->pending() == 0; }));
  // Retired and let go by the recycler, but still held by the running action.
  EXPECT_EQ(Camera_Registry::get().find("10.0.0.51"), cam);
  cam->hold_ptz(false);
  // Once the action ends, its hold on the client is the last one to go, and only then is the
  // camera deleted.
  ASSERT_TRUE(WaitFor([] { return Camera_Registry::get().find("10.0.0.51") == nullptr; }));
  ptz.Detach();
  ptz.Term();
}

// Renewals that keep, move, retire and add cameras leave threads and
// descriptors where they were (memory: the sanitizer build).
TEST_F(Groups, ManyRenewalsLeaveThreadsAndDescriptorsFlat) {
  auto lists = [](int i) {
    std::string x = "10.1.0." + std::to_string(i % 200 + 1);
    std::string c = "10.2.0." + std::to_string(i % 200 + 1);
    std::vector<std::vector<CameraConnectDataST>> l(3);
    l[static_cast<size_t>(i % 2)].push_back(Record("10.0.0.1"));
    l[0].push_back(Record(x.c_str(), 0, i % 3 == 0 ? 2 : 0));
    l[1].push_back(Record("10.0.0.2"));
    l[2].push_back(Record(c.c_str(), 2));
    return l;
  };
  CameraPTZ ptz{oxa::SystemClock()};
  Renew(lists(0));
  // The baseline is taken only when the recycler has settled, so that no deleter's thread is
  // counted in it.
  ASSERT_TRUE(WaitFor([this] { return RecyclerIdle(); }));
  // Counted without the PTZ thread, which opens its pid file on every poll.
  const int threads = Threads();
  const int fds = Descriptors();
  const int live = Camera_Registry::get().live_count();
  ptz.Run();
  for (int i = 1; i <= 40; ++i) {
    Renew(lists(i));
    ptz.Attach(group[static_cast<size_t>(i % 3)].get());
    ptz.PTZCommand({UP, i});
    // i is even in these rounds, so window 0 lists two cameras and the switch has somewhere to go.
    if (i % 4 == 0) group[0]->next_cam();
  }
  // Back to the lists of the baseline, so that the number of live cameras can be compared with it.
  Renew(lists(0));
  ASSERT_TRUE(WaitFor([&] { return RecyclerIdle() && Camera_Registry::get().live_count() == live; }, 30));
  // Ends the PTZ thread, which was not running when the baseline was counted.
  ptz.Term();
  EXPECT_TRUE(WaitFor([&] { return Threads() == threads; })) << Threads() << " threads, " << threads << " before";
  EXPECT_EQ(Descriptors(), fds);
}

// The pool and its recycler are the context's: groups come and go, and the
// context's end lets the recycler finish what was retired.
TEST(GroupLifetime, TheContextTakesThePoolAndRecyclerWithIt) {
  // Counted before the context exists, so the recycler's thread is not part of it and has to be
  // gone at the end.
  const int threads = Threads();
  auto ctx = TestContext();
  ASSERT_NE(ctx->pool().recycler(), nullptr);
  auto* g = new CameraConnectGroup(5, *ctx);
  auto* h = new CameraConnectGroup(6, *ctx);
  g->add_cam_info(Record("10.0.0.61"));
  g->create_cam_conn_client();
  g->start_first_cam();
  // Retired but not yet deleted when the viewer ends: the recycler finishes it.
  ctx->pool().save_to_recycle();
  // No group asks for the client between the two calls, so it counts as dropped and goes to the
  // recycler.
  ctx->pool().recycle_conn_client();
  // The groups refer to the context they were built on, so they go before it.
  delete g;
  delete h;
  testing::internal::CaptureStdout();
  ctx.reset();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Wait Recycle Thread Exit...\n"), std::string::npos);
  // Checked without a wait: the retired camera must be gone by the time the context's destructor
  // returns.
  EXPECT_EQ(Camera_Registry::get().find("10.0.0.61"), nullptr);
  EXPECT_TRUE(WaitFor([&] { return Threads() == threads; }));
}

}  // namespace
}  // namespace grouptest
