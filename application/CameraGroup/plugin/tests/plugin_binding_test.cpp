// The plug-in binding: the loader, C_KOR_IPCAM and KorIPCamera over a
// camera plug-in, and the streaming call-back. The camera is a test double
// of the plug-in (libfake_korvane.so and libfake_netcamx.so, one build of the
// same source each) scripted through Plugin_Camera; a Plugin_Camera over the
// real plug-in and its test camera can take the fake's place.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "C_KOR_IPCAM.h"
#include "CIPCamStreamingCallback.h"
#include "Camera_Hash.h"
#include "CreateIPCamera.h"
#include "KorUserAccount.h"
#include "LibIPCam.h"
#include "h264_frame_builder.h"
#include "plugins/fake_ipcamx_control.h"
#include "testproc/FakeClock.h"
#include "viewer_settings.h"

namespace {

// --- the camera behind a plug-in, as the tests script and observe it ---
class Plugin_Camera {
 public:
  // Loading a file that the process already holds gives the same image, so this handle and the
  // client's own loader share one control block. That is how a script set here reaches the client,
  // and why Reset is needed: the block can outlive the object that last scripted it.
  explicit Plugin_Camera(const char* path) {
    m_handle = dlopen(path, RTLD_NOW);
    if (m_handle == nullptr) throw std::runtime_error(dlerror());
    auto get = reinterpret_cast<PFN_FakeIPCamX_Control>(dlsym(m_handle, "FakeIPCamX_Control"));
    if (get == nullptr) throw std::runtime_error("no FakeIPCamX_Control");
    m_control = get();
    m_control->Reset();
  }
  ~Plugin_Camera() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  // Hands out the block without its lock. That suits tests whose calls all run on one thread; a
  // test with a second thread inside the plug-in must hold control().lock around each access until
  // that thread is joined.
  Fake_IPCamX_Control& control() { return *m_control; }

  // Results are used up in order, one for each login. After the list runs out a login succeeds:
  // the script {10, 0} serves three logins in the factory account test, and the third ends
  // connected.
  void ScriptLogin(std::vector<int> results) {
    std::lock_guard<std::mutex> hold(m_control->lock);
    m_control->login_results.assign(results.begin(), results.end());
  }
  // `count` is the stream codec block's count byte; bytes after it are
  // filled so that a wider read of the count would see garbage.
  void ScriptStreams(uint8_t count, const std::vector<camera_resolution_stru>& streams) {
    std::lock_guard<std::mutex> hold(m_control->lock);
    std::memset(&m_control->codec_info, 0, sizeof(m_control->codec_info));
    m_control->codec_info.stream_count = count;
    for (uint8_t& n : m_control->codec_info.entry_count) n = 0x21;
    // The list may be longer than `count`; the stream table edge test gives twelve records with a
    // count of 3 to show that the count byte decides how many are asked for.
    m_control->resolutions = streams;
  }
  void ScriptCapabilities(uint32_t device_type, const char* name, const uint8_t mac[6],
                          bool fisheye) {
    std::lock_guard<std::mutex> hold(m_control->lock);
    std::memset(&m_control->caps, 0, sizeof(m_control->caps));
    m_control->caps.device_type = device_type;
    // The copy stops one byte short of the field, and the memset above has zeroed that last byte,
    // so a name that is too long is cut but still ends in a NUL.
    std::strncpy(m_control->caps.device_name, name, sizeof(m_control->caps.device_name) - 1);
    std::memcpy(m_control->caps.mac, mac, 6);
    m_control->caps.fisheye = fisheye ? 1 : 0;
  }

  // The lock covers the read of the pointer and is released on return, so the call-back later runs
  // without it and may enter the plug-in again without a deadlock on this non-recursive mutex. The
  // pointer is null once the client has disconnected.
  CIPCamXObjectCallback* callback() {
    std::lock_guard<std::mutex> hold(m_control->lock);
    return m_control->callback;
  }
  // A video frame from the camera's data thread.
  void SendVideo(uint32_t fourcc, int width, int height, bool key, Bytes& data, int channel = 0) {
    // The call-back runs on the calling thread, so a test can check the sink as soon as this
    // returns. With no client connected there is no call-back and the frame is dropped silently.
    tagVR_CODE_CALLBACK_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.channel = channel;
    // The record borrows the caller's buffer for the length of the call; a receiver that wants the
    // bytes later has to copy them, as Frame_Sink::Video does.
    info.data = data.data();
    info.length = uint32_t(data.size());
    info.header.biSize = 40;
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biCompression = fourcc;
    info.header.biSizeImage = info.length;
    info.key_frame = key ? 1 : 0;
    if (auto* cb = callback()) cb->VideoRawCallback(&info, nullptr);
  }
  // A status event; `message` null for the plug-in's own events.
  void SendStatus(uint32_t id, const Bytes* message, int channel = 0) {
    tagVR_STA_CALLBACK_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.channel = channel;
    info.status = id;
    // An absent message is a null pointer with length 0. The client treats that differently from a
    // message that is too short: a video loss without a message counts, one with 18 bytes does
    // not.
    info.message = message != nullptr ? message->data() : nullptr;
    info.length = message != nullptr ? uint32_t(message->size()) : 0;
    if (auto* cb = callback()) cb->EventCallback(&info, nullptr);
  }
  // The camera drops the connection: the plug-in reports a receive error.
  void CloseCamera() { SendStatus(IPCAMX_STA_RECEIVE_ERROR, nullptr); }

  // Returns a copy made under the lock, so a test can go on reading it after a Reset or another
  // login has changed the plug-in's list.
  std::vector<CONNECT_INFO> connects() {
    std::lock_guard<std::mutex> hold(m_control->lock);
    return m_control->connects;
  }
  int live_handles() {
    std::lock_guard<std::mutex> hold(m_control->lock);
    return m_control->live_handles;
  }

 private:
  void* m_handle = nullptr;
  Fake_IPCamX_Control* m_control = nullptr;
};

// The record is zeroed first so that the fields not set here have a known value when the client
// reads it as raw data.
camera_resolution_stru Reso(uint16_t width, uint16_t height, uint8_t codec, uint16_t rate = 25) {
  camera_resolution_stru r;
  std::memset(&r, 0, sizeof(r));
  r.codec = codec;
  r.width = width;
  r.height = height;
  r.frame_rate = rate;
  return r;
}

// The default user and password pass the client's check for weak accounts, which the factory
// account tests depend on; "admin" or "password" in their place stops the replacement before it
// starts. The texts must fit their fields, since strcpy does not check.
CameraConnectDataST Record(uint32_t protocol, const char* user = "Operator1",
                           const char* password = "Camera#2024") {
  CameraConnectDataST data;
  std::memset(&data, 0, sizeof(data));
  data.protocol = protocol;
  std::strcpy(data.name, "door");
  std::strcpy(data.ip, "10.77.0.9");
  std::strcpy(data.user, user);
  std::strcpy(data.password, password);
  // The tests look for these values elsewhere: the index 2 comes back as the connect record's
  // channel, as the stream argument of the maker's protocol and as the camera number in event
  // data.
  data.port = 4321;
  data.camera_index = 2;
  data.loop_time = 20;
  return data;
}

// Frames the client writes, as the frame writer sees them.
struct Frame_Sink {
  struct Frame {
    Bytes data;
    uint32_t length;
    bool need_key;
  };
  std::vector<Frame> frames;
  std::vector<uint32_t> events;
  // The copy is sized by the `length` argument, which is the size handed to the writer after
  // filtering, and it is made at once because the record points into the sender's buffer.
  static int Video(void* context, void* record, uint32_t length, bool need_key) {
    auto* info = static_cast<tagVR_CODE_CALLBACK_INFO*>(record);
    static_cast<Frame_Sink*>(context)->frames.push_back(
        {Bytes(info->data, info->data + length), length, need_key});
    return 0;
  }
  static int Event(void* context, void* record, uint32_t length, bool) {
    auto* info = static_cast<tagVR_STA_CALLBACK_INFO*>(record);
    // Packs both values into one number to compare: the status id in the low 16 bits and the
    // length above it. A 40-byte message gives the id plus 0x280000.
    static_cast<Frame_Sink*>(context)->events.push_back(info->status + length * 0x10000);
    return 0;
  }
};

// The camera's code for H.264 video spells X264, while the client reports such a stream with the
// text "H264", as the key frame test checks.
constexpr uint32_t kH264 = IPCamXFourCC('X', '2', '6', '4');
constexpr uint32_t kKavc = IPCamXFourCC('K', 'A', 'V', 'C');
constexpr uint32_t kHevc = IPCamXFourCC('H', 'E', 'V', 'C');

class Plugin_Binding_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two libraries are separate files, so each has its own control block although the source
    // is the same. The tests can therefore tell which plug-in a client went to by looking at whose
    // block recorded the call.
    korvane_ = std::make_unique<Plugin_Camera>(FAKE_KORVANE_PLUGIN);
    onvif_ = std::make_unique<Plugin_Camera>(FAKE_NETCAMX_PLUGIN);
    // The default table has three streams, with indexes 0 to 2. The ONVIF double gets none here,
    // so tests that choose ONVIF streams script them first.
    korvane_->ScriptStreams(3, {Reso(1920, 1080, CAMERA_CODEC_H264),
                                Reso(1280, 720, CAMERA_CODEC_H265),
                                Reso(640, 360, CAMERA_CODEC_H264)});
    const uint8_t mac[6] = {0x02, 0xAB, 0x00, 0x11, 0x22, 0x33};
    korvane_->ScriptCapabilities(3102, "KV-Dome", mac, true);
  }
  // A client of the maker's protocol, logged in, video enabled into sink_.
  std::unique_ptr<C_KOR_IPCAM> Connected(OXA_IPCamProtocols protocol = OXA_IPCAM_PROTOCOL_KOR) {
    auto client = std::make_unique<C_KOR_IPCAM>(protocol, env_);
    client->SetConnectData(Record(protocol));
    // The client keeps a bare pointer to sink_. A client held by a local of the test body is
    // destroyed before the fixture's members, so the sink outlives it.
    client->AssignVideoStreamCB(&Frame_Sink::Video, &sink_);
    client->AssignEventStreamCB(&Frame_Sink::Event, &sink_);
    client->EnableVideoStreamCB(true);
    // The limit is a pixel count of 2,088,960. A 1920x1080 frame has 2,073,600 and passes;
    // 1920x1090 has 2,092,800 and is refused by a narrow margin, which the refused frames test
    // uses.
    client->Set_Max_Stream_Reso_Quality(1920 * 1088);
    // Logs in and reads the stream table but starts no stream. The sink still gets frames, because
    // the double sends them through the call-back whether or not streaming was asked for.
    client->PreConnect();
    return client;
  }

  // Must stand before env_, whose initializer uses it: members are built in the order of their
  // declaration.
  testproc::ManualClock clock_;
  // The fake plug-ins in place of the box's.
  Camera_Env env_{clock_, Camera_Paths{FAKE_KORVANE_PLUGIN, FAKE_NETCAMX_PLUGIN, "", ""}};
  std::unique_ptr<Plugin_Camera> korvane_;
  std::unique_ptr<Plugin_Camera> onvif_;
  Frame_Sink sink_;
};

// =====================================================================
// Loader

TEST(PluginLoader, RefusesLibrariesWithTheExactTexts) {
  // The rows fail at successive steps: the file cannot be opened, the first entry is missing, then
  // the second is missing. The null path is refused with a text of its own.
  const struct {
    const char* path;
    const char* text;
  } rows[] = {
      {"/nonexistent/IPCam_Korvane.so", "Load fail"},
      {NO_ENTRY_PLUGIN, "dlsym IPCamXConnect"},
      {CONNECT_ONLY_PLUGIN, "dlsym IPCamXDisconnect"},
      {nullptr, "mod_name is NULL"},
  };
  for (const auto& r : rows) {
    LibIPCam lib;
    try {
      lib.LoadDynamicLib(r.path);
      ADD_FAILURE() << "no exception for " << (r.path ? r.path : "null");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
    // A failed load must leave the object empty. The connect-only library is the telling case,
    // because its first entry was there to be found and still has to read as null afterwards.
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.IPCamXConnect, nullptr);
    EXPECT_EQ(lib.IPCamXDisconnect, nullptr);
  }
}

TEST(PluginLoader, LoadsOnceAndFindsBothEntries) {
  LibIPCam lib;
  lib.LoadDynamicLib(FAKE_KORVANE_PLUGIN);
  ASSERT_TRUE(lib.IsLoaded());
  EXPECT_NE(lib.IPCamXConnect, nullptr);
  EXPECT_NE(lib.IPCamXDisconnect, nullptr);
  // The path of the second load does not exist, so a real attempt would throw "Load fail" and end
  // the test. Coming back quietly with the same entry shows that the loader returned early.
  const auto connect = lib.IPCamXConnect;
  lib.LoadDynamicLib("/nonexistent.so");  // holds one already: nothing happens
  EXPECT_EQ(lib.IPCamXConnect, connect);
}

TEST(PluginLoader, PathsByProtocol) {
  const Camera_Paths box;
  EXPECT_EQ(IPCamPluginPath(box, OXA_IPCAM_PROTOCOL_ONVIF), "/opt/box/lib/libnetcamx.so");
  // Every protocol number tried here other than ONVIF falls to the maker's plug-in; there is no
  // error path for a number such as 4.
  for (int protocol : {0, 2, 4})
    EXPECT_EQ(IPCamPluginPath(box, protocol), "/opt/box/lib/IPCam_Korvane.so");
  const Camera_Paths other{"/x/k.so", "/x/o.so", "", ""};
  EXPECT_EQ(IPCamPluginPath(other, OXA_IPCAM_PROTOCOL_ONVIF), "/x/o.so");
  EXPECT_EQ(IPCamPluginPath(other, 0), "/x/k.so");
}

TEST(PluginLoader, ClientsThrowWhenThePluginIsMissing) {
  testproc::ManualClock clock;
  Camera_Env missing(clock, Camera_Paths{"/nonexistent/a.so", "/nonexistent/b.so", "", ""});
  for (uint32_t protocol : {0u, 3u}) {
    try {
      // The factory passes the loader's exception on and does not return null, so a caller has to
      // catch it. The unique_ptr owns the client should one be returned after all.
      std::unique_ptr<oxa_AbstractClient> client(CreateIPCamera(Record(protocol), missing));
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Load fail");
    }
  }
  Camera_Env no_entry(clock, Camera_Paths{NO_ENTRY_PLUGIN, NO_ENTRY_PLUGIN, "", ""});
  // The entry check runs in the constructor, so a client whose plug-in lacks an entry is not
  // created at all.
  EXPECT_THROW(C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, no_entry), std::runtime_error);
}

// =====================================================================
// Connect record and plug-in choice

TEST_F(Plugin_Binding_Test, ConnectRecordDefaultsAndViewerValues) {
  C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, env_);
  const CONNECT_INFO& before = client.GetConnectInfo();
  EXPECT_STREQ(before.host, "127.0.0.1");
  EXPECT_EQ(before.cmd_port, 4321u);
  EXPECT_STREQ(before.user, ViewerDefaultCameraAccount());
  EXPECT_STREQ(before.password, ViewerDefaultCameraAccount());
  EXPECT_EQ(before.login_flag, 0u);
  // The units differ: the connect time-out is in seconds, the send and receive time-outs in
  // milliseconds. Here that means 15 s for each; after SetConnectData it is 10 s to connect, 10 s
  // to send and 45 s to receive.
  EXPECT_EQ(before.connect_timeout, 15u);
  EXPECT_EQ(before.send_timeout, 15000u);
  EXPECT_EQ(before.recv_timeout, 15000u);

  CameraConnectDataST data = Record(0);
  std::memset(data.user, 'u', sizeof(data.user));  // a full field without its NUL
  client.SetConnectData(data);
  const CONNECT_INFO& info = client.GetConnectInfo();
  EXPECT_STREQ(info.host, "10.77.0.9");
  EXPECT_EQ(info.cmd_port, 4321u);
  EXPECT_EQ(info.channel, 2u);
  // The copy must stop at the end of the 33-byte source field and add its own NUL. A plain string
  // copy would run on into the fields that follow.
  EXPECT_EQ(std::string(info.user), std::string(33, 'u'));
  EXPECT_STREQ(info.password, "Camera#2024");
  EXPECT_EQ(info.login_flag, 1u);
  EXPECT_EQ(info.reserved2, 0x4000u);
  EXPECT_EQ(info.reserved3, 15000u);
  EXPECT_EQ(info.connect_timeout, 10u);
  EXPECT_EQ(info.send_timeout, 10000u);
  EXPECT_EQ(info.recv_timeout, 45000u);
  EXPECT_EQ(client.GetDeviceName(), "door");
  EXPECT_EQ(client.GetLoopTime(), 20);
  // Setting the data does not start a connection; the status stays idle until PreConnect or
  // Connect.
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_IDLE);
}

TEST_F(Plugin_Binding_Test, ProtocolChoosesThePlugin) {
  const struct {
    uint32_t protocol;
    bool onvif;
  } rows[] = {{0, false}, {2, false}, {3, true}, {4, false}};
  for (const auto& r : rows) {
    // Both records are cleared for each row so that the counts below belong to this client alone.
    korvane_->control().Reset();
    onvif_->control().Reset();
    std::unique_ptr<oxa_AbstractClient> client(CreateIPCamera(Record(r.protocol), env_));
    ASSERT_NE(client, nullptr);
    // Creating the client loads the plug-in but makes no login; it is this call that leaves an
    // entry in `connects`.
    client->PreConnect();
    EXPECT_EQ(onvif_->connects().size(), r.onvif ? 1u : 0u) << r.protocol;
    EXPECT_EQ(korvane_->connects().size(), r.onvif ? 0u : 1u) << r.protocol;
    EXPECT_STREQ((r.onvif ? onvif_ : korvane_)->connects().at(0).host, "10.77.0.9");
  }
}

// =====================================================================
// Login

TEST_F(Plugin_Binding_Test, LoginResultsGiveTheirStatus) {
  // Result 5 has no status of its own, so the status stays at CONNECTING, yet the handle is
  // released as for the other failures.
  const struct {
    int result;
    Cam_Conn_Status status;
    int handles;
  } rows[] = {{0, CAM_STATUS_CONNECTED, 1},     {1, CAM_STATUS_DISCONNECTED, 0},
              {2, CAM_STATUS_LOGIN_FAILED, 0},  {3, CAM_STATUS_LOGIN_ERROR, 0},
              {8, CAM_STATUS_TOO_MANY_USERS, 0}, {5, CAM_STATUS_CONNECTING, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.result);
    korvane_->ScriptLogin({r.result});
    C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, env_);
    client.SetConnectData(Record(0));
    // The return value is 0 for every row, success included, so a caller has to read the status to
    // learn how the login ended.
    EXPECT_EQ(client.PreConnect(), 0);
    EXPECT_EQ(client.GetStatus(), r.status);
    EXPECT_EQ(korvane_->live_handles(), r.handles);  // a failed login releases its handle
    EXPECT_EQ(client.GetCamera()->IsConnected(), r.result == 0);
    EXPECT_EQ(client.GetTotalStream(), r.result == 0 ? 3 : 0);
  }
  // The clients of the loop are gone by now. This covers the row that did connect, whose handle
  // its destructor had to release.
  EXPECT_EQ(korvane_->live_handles(), 0);
}

TEST_F(Plugin_Binding_Test, CapabilitiesGiveTypeNameFisheyeAndHash) {
  auto client = Connected();
  EXPECT_EQ(client->GetDeviceType(), 3102u);
  EXPECT_EQ(client->GetDeviceName(), "KV-Dome");
  EXPECT_EQ(client->GetDeviceHwAddress(), "02:AB:00:11:22:33");
  // The hash is taken from the device type and the address text, so a change in how the address is
  // written (upper-case hex, two digits, colons) would change the hash of every camera.
  EXPECT_EQ(client->GetDeviceHashValue(), CameraDeviceHash(3102, "02:AB:00:11:22:33"));
  EXPECT_TRUE(client->IsFisheyeResolution());
  client->Disconnect();
  // The fisheye answer belongs to the connection: it goes back to false on Disconnect although the
  // camera's capabilities are unchanged.
  EXPECT_FALSE(client->IsFisheyeResolution());

  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  onvif_->ScriptCapabilities(55, "onvif", mac, true);
  auto onvif = Connected(OXA_IPCAM_PROTOCOL_ONVIF);
  EXPECT_FALSE(onvif->IsFisheyeResolution());  // ONVIF keeps the base answer
}

TEST_F(Plugin_Binding_Test, FactoryAccountIsReplacedAndLoggedInAgain) {
  // The first login answers 10, which starts the replacement. The second, made with the factory
  // credential, answers 0, so the update is sent over it. The third uses the record's own account,
  // finds no scripted result left and succeeds.
  korvane_->ScriptLogin({10, 0});
  auto client = Connected();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  const auto connects = korvane_->connects();
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_STREQ(connects[0].user, "Operator1");
  EXPECT_STREQ(connects[1].user, ViewerCameraFactoryCredential());
  EXPECT_STREQ(connects[1].password, ViewerCameraFactoryCredential());
  EXPECT_STREQ(connects[2].user, "Operator1");
  EXPECT_STREQ(connects[2].password, "Camera#2024");
  ASSERT_EQ(korvane_->control().account_updates.size(), 1u);
  const _update_use_pwd_stru& update = korvane_->control().account_updates[0];
  EXPECT_EQ(update.field4, 1u);
  EXPECT_EQ(update.field12, 3u);
  EXPECT_STREQ(update.user, ViewerCameraFactoryCredential());
  EXPECT_STREQ(update.password, ViewerCameraFactoryCredential());
  EXPECT_STREQ(update.new_user, "Operator1");
  EXPECT_STREQ(update.new_password, "Camera#2024");
  EXPECT_EQ(client->GetTotalStream(), 3);
  EXPECT_EQ(korvane_->live_handles(), 1);  // the account's own login is gone
}

TEST_F(Plugin_Binding_Test, FactoryAccountFailuresEndAsLoginFailures) {
  // The last two columns show how far each attempt went. A weak account stops after one login, a
  // failed factory login after two with no update, and a refused update after two with one. In the
  // last two rows the update is accepted and the third login's own result decides the status; a
  // second 10 is not followed by another round.
  const struct {
    const char* name;
    std::vector<int> logins;
    int update_result;
    const char* user;
    const char* password;
    Cam_Conn_Status status;
    size_t connects;
    size_t updates;
  } rows[] = {
      {"update refused", {10, 0}, 0, "Operator1", "Camera#2024", CAM_STATUS_LOGIN_FAILED, 2, 1},
      {"factory login fails", {10, 1}, 1, "Operator1", "Camera#2024", CAM_STATUS_LOGIN_FAILED, 2,
       0},
      {"weak user", {10}, 1, "admin", "Camera#2024", CAM_STATUS_LOGIN_FAILED, 1, 0},
      {"weak password", {10}, 1, "Operator1", "password", CAM_STATUS_LOGIN_FAILED, 1, 0},
      {"still factory", {10, 0, 10}, 1, "Operator1", "Camera#2024", CAM_STATUS_LOGIN_FAILED, 3, 1},
      {"then refused", {10, 0, 3}, 1, "Operator1", "Camera#2024", CAM_STATUS_LOGIN_ERROR, 3, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Reset comes first because it would also wipe the login script and the update result set on
    // the next lines.
    korvane_->control().Reset();
    korvane_->ScriptLogin(r.logins);
    korvane_->control().account_update_result = r.update_result;
    C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, env_);
    client.SetConnectData(Record(0, r.user, r.password));
    client.PreConnect();
    EXPECT_EQ(client.GetStatus(), r.status);
    EXPECT_TRUE(client.is_disconnected());  // the grid's rules move on
    EXPECT_EQ(korvane_->connects().size(), r.connects);
    EXPECT_EQ(korvane_->control().account_updates.size(), r.updates);
    EXPECT_EQ(korvane_->live_handles(), 0);
  }
}

TEST_F(Plugin_Binding_Test, OnvifClientUpdatesTheAccountThroughTheMakersPlugin) {
  // The result 10 comes from the ONVIF plug-in, the factory login and the update go to the maker's
  // plug-in, and the second ONVIF login answers 0. That makes two connects on one side and one
  // update on the other.
  onvif_->ScriptLogin({10, 0});
  korvane_->ScriptLogin({0});
  auto client = Connected(OXA_IPCAM_PROTOCOL_ONVIF);
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(korvane_->control().account_updates.size(), 1u);
  EXPECT_EQ(onvif_->connects().size(), 2u);
}

TEST_F(Plugin_Binding_Test, RefusedTimeoutsAreRescaledOrEndTheAttempt) {
  // The plug-in throws this text from its connect entry, once for each entry in the list. It
  // complains about send and receive, but those are already 10000 and 45000, so rescaling changes
  // nothing and the client gives up after one attempt.
  korvane_->control().connect_throws = {"Recv & Send Timeout value Must BE 'MSEC'"};
  C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, env_);
  client.SetConnectData(Record(0));
  client.PreConnect();  // nothing to rescale: no login result will come, no wait
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(korvane_->connects().size(), 1u);

  // Clears the first attempt from the record, so the count of two below is the refused connect and
  // its retry.
  korvane_->control().Reset();
  korvane_->control().connect_throws = {"Timeout value too small. Do you use mill-sec???"};
  client.PreConnect();  // the connect time-out of 10 becomes 10000 and is tried again
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  const auto connects = korvane_->connects();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[1].connect_timeout, 10000u);
  EXPECT_EQ(connects[1].recv_timeout, 45000u);
}

TEST(LoginTimeouts, RescaleTable) {
  // The text picks the fields and the direction. "Too small" multiplies each of the three by 1000
  // if it is below 1000, so 10 becomes 10000 and 1000 stays. The "MSEC" text does so for send and
  // receive alone. The "SECOND" text divides the connect value, 15000 to 15, but leaves 500. The
  // result says whether anything changed, and so whether a retry makes sense.
  const struct {
    const char* text;
    uint32_t connect, send, recv;
    uint32_t want_connect, want_send, want_recv;
    bool changed;
  } rows[] = {
      {"Timeout value too small. Do you use mill-sec???", 10, 10, 45, 10000, 10000, 45000, true},
      {"Timeout value too small. Do you use mill-sec???", 1000, 1000, 1000, 1000, 1000, 1000,
       false},
      {"Recv & Send Timeout value Must BE 'MSEC'", 10, 10, 45000, 10, 10000, 45000, true},
      {"IPCamXConnect: ConnectTimeout MUST BE 'SECOND'", 15000, 10, 10, 15, 10, 10, true},
      {"IPCamXConnect: ConnectTimeout MUST BE 'SECOND'", 500, 10, 10, 500, 10, 10, false},
      {"something else", 10, 10, 10, 10, 10, 10, false},
  };
  for (const auto& r : rows) {
    CONNECT_INFO info;
    info.connect_timeout = r.connect;
    info.send_timeout = r.send;
    info.recv_timeout = r.recv;
    EXPECT_EQ(LoginEventCallback::RescaleTimeouts(info, r.text), r.changed) << r.text;
    EXPECT_EQ(info.connect_timeout, r.want_connect);
    EXPECT_EQ(info.send_timeout, r.want_send);
    EXPECT_EQ(info.recv_timeout, r.want_recv);
  }
}

TEST(AccountRating, PasswordLevels) {
  // The level follows both length and the kinds of character. Five characters of four kinds stay
  // at 2, as do eight of one or two kinds. Eight with three or four kinds give 3, and nine with
  // three kinds including a sign, such as "ab#12345x", reach 4. An empty text also gives 2, so 2
  // does not mean that a password was set.
  const struct {
    const char* text;
    int level;
  } rows[] = {{"", 2},         {"Ab1#x", 2},       {"abcdefgh", 2},   {"abcd1234", 2},
              {"Abcd1234", 3}, {"Abcd123#", 3},    {"Abcd1234#", 4},  {"ab#12345x", 4},
              {"ABC#defg", 3}, {"operator", 2},    {"Camera#2024", 4}};
  for (const auto& r : rows) EXPECT_EQ(KorUserAccount::CheckPasswordLevel(r.text), r.level) << r.text;
}

// =====================================================================
// Stream table

TEST_F(Plugin_Binding_Test, StreamTableReadsTheCountByteAndTheRecordAtOffset40) {
  auto client = Connected();
  ASSERT_EQ(client->GetTotalStream(), 3);  // a 32-bit read of the count would see 0x21212103
  const struct {
    int width, height;
    const char* codec;
  } want[] = {{1920, 1080, "H264"}, {1280, 720, "HEVC"}, {640, 360, "H264"}};
  // The H.265 stream of the plug-in is expected under the text "HEVC", so code that compares codec
  // texts must use that spelling.
  for (int i = 0; i < 3; ++i) {
    int width = 0, height = 0;
    std::string codec;
    ASSERT_TRUE(client->GetStreamReso(i, width, height, codec));
    EXPECT_EQ(width, want[i].width);
    EXPECT_EQ(height, want[i].height);
    EXPECT_EQ(codec, want[i].codec);
  }
  int width = 0, height = 0;
  std::string codec = "kept";
  // Valid indexes run from 0 to the total less one; with three streams, both 3 and -1 are refused.
  EXPECT_FALSE(client->GetStreamReso(3, width, height, codec));
  EXPECT_FALSE(client->GetStreamReso(-1, width, height, codec));
  // Still one request for each stream after five calls of GetStreamReso: the client answers from
  // the table it read at login and does not ask the camera again.
  EXPECT_EQ(korvane_->control().reso_requests, (std::vector<int>{0, 1, 2}));
}

TEST_F(Plugin_Binding_Test, StreamTableEdges) {
  std::vector<camera_resolution_stru> many;
  // The widths run from 320 to 331, so every record is different.
  for (uint16_t i = 0; i < 12; ++i) many.push_back(Reso(uint16_t(320 + i), 240, CAMERA_CODEC_H264));
  const struct {
    const char* name;
    uint8_t count;
    std::vector<camera_resolution_stru> streams;
    bool supported;
    std::set<int> failing;
    int total;
    // `requests` counts what was asked for and `total` what was kept. With stream 1 failing, all
    // three are asked for and two are kept; with no codec information nothing is asked for.
    size_t requests;
  } rows[] = {
      {"count capped at 8", 12, many, true, {}, 8, 8},
      {"failing stream skipped", 3, many, true, {1}, 2, 3},
      {"no codec information", 3, many, false, {}, 0, 0},
      {"no streams", 0, many, true, {}, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    korvane_->control().Reset();
    korvane_->ScriptStreams(r.count, r.streams);
    korvane_->control().codec_info_supported = r.supported;
    korvane_->control().failing_resolutions = r.failing;
    auto client = Connected();
    // An empty or partial stream table does not fail the login; the client stays connected.
    EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
    EXPECT_EQ(client->GetTotalStream(), r.total);
    EXPECT_EQ(korvane_->control().reso_requests.size(), r.requests);
  }
}

TEST_F(Plugin_Binding_Test, UnknownCodecKeepsTheCodecText) {
  // Codec byte 7 is unknown, so the caller's text is left as it was, though the call still
  // succeeds. Byte 0 reads as H264. A caller should therefore set the text before the call.
  korvane_->ScriptStreams(2, {Reso(1280, 720, 7), Reso(640, 480, 0)});
  auto client = Connected();
  int width = 0, height = 0;
  std::string codec = "before";
  ASSERT_TRUE(client->GetStreamReso(0, width, height, codec));
  EXPECT_EQ(codec, "before");
  ASSERT_TRUE(client->GetStreamReso(1, width, height, codec));
  EXPECT_EQ(codec, "H264");
}

// =====================================================================
// Stream choice and streaming

TEST_F(Plugin_Binding_Test, MakersProtocolSelectsStreamTypesAndStreams) {
  C_KOR_IPCAM client(OXA_IPCAM_PROTOCOL_KOR, env_);
  client.SetConnectData(Record(0));
  EXPECT_TRUE(client.SetStreamIndex(1));  // not connected: only remembered
  EXPECT_FALSE(client.Streaming(true));
  client.EnableVideoStreamCB(true);
  // Unlike PreConnect, this also starts streaming, with the index remembered above and with audio
  // as well.
  EXPECT_EQ(client.Connect(), 1);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  auto& control = korvane_->control();
  // The maker's protocol names a stream by a type number, 37 plus the index: index 1 gives 38,
  // index 0 gives 37 and index 15 gives 52, the last one it accepts.
  EXPECT_EQ(control.video_types, std::vector<unsigned>{38});
  EXPECT_EQ(control.video_streams, (std::vector<std::pair<bool, int>>{{true, 2}}));  // the channel
  EXPECT_EQ(control.audio_streams, (std::vector<std::pair<bool, int>>{{true, 0}}));
  EXPECT_TRUE(client.is_streaming());
  EXPECT_TRUE(client.Streaming(true));  // already streaming: nothing sent
  EXPECT_EQ(control.video_streams.size(), 1u);

  // The refused index leaves the earlier choice in place and sends nothing: the list of types
  // checked below goes straight from 38 to 37.
  EXPECT_FALSE(client.SetStreamIndex(5));  // not in the table
  EXPECT_EQ(client.GetStreamIndex(), 1);
  EXPECT_TRUE(client.SetStreamIndex(0));
  EXPECT_EQ(control.video_types, (std::vector<unsigned>{38, 37}));
  EXPECT_EQ(client.Get_Select_Stream_Info().width, 1920);
  EXPECT_FALSE(client.GetCamera()->StreamIndex(16));  // the maker's protocol knows 37 to 52
  // The camera object checks the protocol's range and not the stream table, so index 15 is
  // accepted here although the table has three streams. The table check is the client's
  // SetStreamIndex.
  EXPECT_TRUE(client.GetCamera()->StreamIndex(15));
  EXPECT_EQ(control.video_types.back(), 52u);

  client.ReGetKeyFrame();
  EXPECT_EQ(control.key_frame_requests.size(), 1u);
  EXPECT_TRUE(client.Streaming(false));
  EXPECT_EQ(control.video_streams.back(), (std::pair<bool, int>{false, 2}));
  EXPECT_FALSE(client.is_streaming());
}

TEST_F(Plugin_Binding_Test, OnvifSwitchesStreamsByStoppingTheOldOne) {
  onvif_->ScriptStreams(2, {Reso(1920, 1080, CAMERA_CODEC_H264), Reso(640, 360, CAMERA_CODEC_H264)});
  auto client = Connected(OXA_IPCAM_PROTOCOL_ONVIF);
  auto& control = onvif_->control();
  EXPECT_TRUE(client->SetStreamIndex(1));
  EXPECT_TRUE(control.video_types.empty());
  // The stop of stream 0 goes out before the start of stream 1, even though streaming had not been
  // started. No type number is sent, since ONVIF has the stream number in the start call itself.
  EXPECT_EQ(control.video_streams, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 1}}));
  EXPECT_TRUE(client->Streaming(true));
  EXPECT_EQ(control.video_streams.back(), (std::pair<bool, int>{true, 1}));  // the stream number
}

TEST_F(Plugin_Binding_Test, FrameDelayBecomesThePacingBufferOfTheMakersPlugin) {
  // A delay of 199 is too short to be passed on, while 300 goes through unchanged. The ONVIF
  // plug-in gets no buffer setting even with the longer delay.
  const struct {
    int delay;
    OXA_IPCamProtocols protocol;
    std::vector<int> korvane, onvif;
  } rows[] = {{300, OXA_IPCAM_PROTOCOL_KOR, {300}, {}},
              {199, OXA_IPCAM_PROTOCOL_KOR, {}, {}},
              {300, OXA_IPCAM_PROTOCOL_ONVIF, {}, {}}};
  for (const auto& r : rows) {
    korvane_->control().buffer_msec.clear();
    onvif_->control().buffer_msec.clear();
    // Has to be set before the client connects, because the buffer length is sent during the
    // connection's start.
    env_.frame_delay_ms = r.delay;
    auto client = Connected(r.protocol);
    EXPECT_EQ(korvane_->control().buffer_msec, r.korvane) << r.delay;
    EXPECT_EQ(onvif_->control().buffer_msec, r.onvif) << r.delay;
  }
}

TEST_F(Plugin_Binding_Test, DisconnectEndsTheConnectionOnce) {
  auto client = Connected();
  ASSERT_TRUE(client->SetStreamIndex(2));
  ASSERT_TRUE(client->Streaming(true));
  EXPECT_EQ(korvane_->live_handles(), 1);
  client->Disconnect();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(client->GetTotalStream(), 0);
  EXPECT_EQ(client->GetStreamIndex(), -1);
  EXPECT_FALSE(client->is_streaming());
  EXPECT_EQ(korvane_->live_handles(), 0);
  EXPECT_EQ(korvane_->callback(), nullptr);
  // The status is forced to connected so that the second call can be judged: had it run in full,
  // it would have set the status to disconnected and raised the count of disconnects.
  client->SetStatus(CAM_STATUS_CONNECTED);
  client->Disconnect();  // not connected: ignored
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(korvane_->control().disconnects, 1);

  auto other = Connected();
  other.reset();  // the destructor disconnects too
  EXPECT_EQ(korvane_->live_handles(), 0);
}

// =====================================================================
// Streaming call-back

TEST_F(Plugin_Binding_Test, VideoPassesOnlyFromTheFirstKeyFrame) {
  auto client = Connected();
  Bytes frame = plain_data(200, 1);
  // Neither of these two is a key frame, so both are dropped at the gate. The key frame then opens
  // it, and the HEVC frame after it passes without a key frame of its own: the gate is one for the
  // client, not one for each codec.
  korvane_->SendVideo(kH264, 1920, 1080, false, frame);
  korvane_->SendVideo(kKavc, 1920, 1080, false, frame);
  EXPECT_TRUE(sink_.frames.empty());
  korvane_->SendVideo(kH264, 1920, 1080, true, frame);
  korvane_->SendVideo(kH264, 1920, 1080, false, frame);
  korvane_->SendVideo(kHevc, 1920, 1080, false, frame);
  ASSERT_EQ(sink_.frames.size(), 3u);
  EXPECT_TRUE(sink_.frames[0].need_key);  // the writer still waits for its own key frame
  EXPECT_FALSE(sink_.frames[1].need_key);
  EXPECT_EQ(sink_.frames[0].data, frame);
  // No stream was chosen in this test, so the selection is filled in from the frame that passed.
  const Brief_Camera_Stream_Info selected = client->Get_Select_Stream_Info();
  EXPECT_EQ(selected.width, 1920);  // the first valid frame
  EXPECT_EQ(selected.codec, "H264");

  client->EnableVideoStreamCB(false);
  korvane_->SendVideo(kH264, 1920, 1080, true, frame);
  EXPECT_EQ(sink_.frames.size(), 3u);
}

TEST_F(Plugin_Binding_Test, RefusedFramesSetTheirErrorAndWaitForAKeyFrameAgain) {
  const struct {
    const char* name;
    uint32_t fourcc;
    int width, height;
    Cam_Conn_Status status;
  } rows[] = {
      {"K264", IPCamXFourCC('K', '2', '6', '4'), 640, 360, CAM_STATUS_CODEC_ERROR},
      {"KJPG", IPCamXFourCC('K', 'J', 'P', 'G'), 640, 360, CAM_STATUS_CODEC_ERROR},
      {"oversized", kH264, 2560, 1440, CAM_STATUS_RESO_ERROR},
      {"oversized HEVC", kHevc, 1920, 1090, CAM_STATUS_RESO_ERROR},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sink_.frames.clear();
    auto client = Connected();
    Bytes frame = plain_data(100, 2);
    korvane_->SendVideo(kH264, 640, 360, true, frame);
    ASSERT_EQ(sink_.frames.size(), 1u);
    // This frame is marked as a key frame, so the gate cannot be the reason for its refusal; the
    // codec or the size is. The sink then holds 1, 1 and 2 frames as the refused, the plain and
    // the new key frame arrive.
    korvane_->SendVideo(r.fourcc, r.width, r.height, true, frame);
    EXPECT_EQ(sink_.frames.size(), 1u);
    EXPECT_EQ(client->GetStatus(), r.status);
    // A refused frame changes the status but does not end the connection, so a later key frame can
    // be written without a new login.
    EXPECT_TRUE(client->is_connected());
    korvane_->SendVideo(kH264, 640, 360, false, frame);  // gate closed again
    EXPECT_EQ(sink_.frames.size(), 1u);
    korvane_->SendVideo(kH264, 640, 360, true, frame);
    EXPECT_EQ(sink_.frames.size(), 2u);
  }
}

TEST_F(Plugin_Binding_Test, FramesAreFilteredBeforeTheyAreWritten) {
  auto client = Connected();
  Frame_Builder builder;
  // The builder adds an end marker after 300 bytes of data, and 300 bytes are expected in the
  // sink: the filter has cut the marker off and passed on the shorter length.
  builder.raw(plain_data(300, 3)).end_marker();
  Bytes frame = builder.bytes();
  korvane_->SendVideo(kH264, 640, 360, true, frame);
  ASSERT_EQ(sink_.frames.size(), 1u);
  EXPECT_EQ(sink_.frames[0].length, 300u);
  EXPECT_EQ(sink_.frames[0].data, plain_data(300, 3));
}

TEST_F(Plugin_Binding_Test, VideoTimeIsRefreshedByWrittenFrames) {
  auto client = Connected();
  // Time moves only when the test says so, which makes the gaps below exact. No frame has come
  // since the login, so the video gap equals the connection's age of 10 seconds.
  clock_.advance_s(10);
  EXPECT_FALSE(client->IsVideoStreamCBRunning());
  Bytes frame = plain_data(64, 4);
  korvane_->SendVideo(kH264, 640, 360, false, frame);  // dropped at the gate
  // A frame dropped at the gate does not refresh the time; a stream that sends no key frame
  // therefore counts as not running.
  EXPECT_EQ(client->GetVideoStreamCBTimeGapFromNow(), 10);
  korvane_->SendVideo(kH264, 640, 360, true, frame);
  EXPECT_TRUE(client->IsVideoStreamCBRunning());
  EXPECT_EQ(client->GetVideoStreamCBTimeGapFromNow(), 0);
  EXPECT_EQ(client->GetConnectTimeGapFromNow(), 10);
}

TEST_F(Plugin_Binding_Test, StatusEvents) {
  auto message = [](uint16_t camera, uint16_t flag, size_t length) {
    Bytes m(length, 0);
    // The camera number is two bytes at offset 16 and the flag two bytes at offset 18, both low
    // byte first. An 18-byte message thus has the number but no flag, which makes it too short for
    // both events.
    if (length >= 18) m[16] = uint8_t(camera), m[17] = uint8_t(camera >> 8);
    if (length >= 20) m[18] = uint8_t(flag), m[19] = uint8_t(flag >> 8);
    return m;
  };
  const Bytes lost = message(0, 1, 20);
  const Bytes lost_flag0 = message(0, 0, 20);
  const Bytes lost_other = message(1, 1, 20);
  const Bytes short_lost = message(0, 1, 18);
  const Bytes resume = message(0, 0, 20);
  const Bytes resume_other = message(3, 0, 20);
  // A loss needs camera number 0 and a flag that is not 0, a resume camera number 0; without a
  // message either event is taken as it stands. The last row sends a valid loss message under
  // another id, to show that the id is looked at first.
  const struct {
    const char* name;
    Cam_Conn_Status before;
    uint32_t id;
    const Bytes* message;
    Cam_Conn_Status after;
    bool gate_closed;  // video waits for a key frame again
  } rows[] = {
      {"lost", CAM_STATUS_CONNECTED, IPCAMX_STA_VIDEO_LOST, &lost, CAM_STATUS_VIDEO_LOST, true},
      {"lost flag 0", CAM_STATUS_CONNECTED, IPCAMX_STA_VIDEO_LOST, &lost_flag0,
       CAM_STATUS_CONNECTED, false},
      {"lost other camera", CAM_STATUS_CONNECTED, IPCAMX_STA_VIDEO_LOST, &lost_other,
       CAM_STATUS_CONNECTED, false},
      {"lost too short", CAM_STATUS_CONNECTED, IPCAMX_STA_VIDEO_LOST, &short_lost,
       CAM_STATUS_CONNECTED, false},
      {"lost no message", CAM_STATUS_CONNECTED, IPCAMX_STA_VIDEO_LOST, nullptr,
       CAM_STATUS_VIDEO_LOST, true},
      {"resume", CAM_STATUS_VIDEO_LOST, IPCAMX_STA_VIDEO_RESUME, &resume, CAM_STATUS_CONNECTED, false},
      {"resume other", CAM_STATUS_VIDEO_LOST, IPCAMX_STA_VIDEO_RESUME, &resume_other,
       CAM_STATUS_VIDEO_LOST, false},
      {"resume too short", CAM_STATUS_VIDEO_LOST, IPCAMX_STA_VIDEO_RESUME, &short_lost,
       CAM_STATUS_VIDEO_LOST, false},
      {"resume no message", CAM_STATUS_VIDEO_LOST, IPCAMX_STA_VIDEO_RESUME, nullptr,
       CAM_STATUS_CONNECTED, false},
      {"0xC000", CAM_STATUS_CONNECTED, 0xC000, nullptr, CAM_STATUS_RECEIVE_ERROR, true},
      {"0x8003", CAM_STATUS_CONNECTED, 0x8003, nullptr, CAM_STATUS_RECEIVE_ERROR, true},
      {"0x80B1", CAM_STATUS_CONNECTED, 0x80B1, nullptr, CAM_STATUS_RECEIVE_ERROR, true},
      {"0x80F7", CAM_STATUS_CONNECTED, 0x80F7, nullptr, CAM_STATUS_RECEIVE_ERROR, true},
      {"other id", CAM_STATUS_CONNECTED, 0x8010, &lost, CAM_STATUS_CONNECTED, false},
  };
  auto client = Connected();
  Bytes frame = plain_data(64, 5);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Sets the row's starting point and removes what the row before has left behind, since one
    // client serves all rows.
    client->SetStatus(r.before);
    // Writing a frame does not itself change the status: the rows that start from a lost video and
    // ignore the event still end with it lost.
    korvane_->SendVideo(kH264, 640, 360, true, frame);  // opens the key-frame gate
    korvane_->SendStatus(r.id, r.message);
    EXPECT_EQ(client->GetStatus(), r.after);
    const size_t written = sink_.frames.size();
    // Probes the gate with a frame that is not a key frame: it is written if the gate stayed open
    // and dropped if the event closed it.
    korvane_->SendVideo(kH264, 640, 360, false, frame);
    EXPECT_EQ(sink_.frames.size(), written + (r.gate_closed ? 0 : 1));
  }
}

TEST_F(Plugin_Binding_Test, EventDataOfThisCameraIsWritten) {
  auto client = Connected();  // camera index 2
  auto message = [](uint32_t camera, size_t length) {
    Bytes m(length, 0);
    // The camera number is four bytes at offset 28, so a message needs at least 32 bytes to have
    // one; the 31-byte case below is one short.
    if (length >= 32) std::memcpy(m.data() + 28, &camera, 4);
    return m;
  };
  const Bytes mine = message(2, 40);
  const Bytes other = message(1, 40);
  const Bytes short_message = message(2, 31);
  korvane_->SendStatus(IPCAMX_STA_EVENT_DATA, &mine);
  korvane_->SendStatus(IPCAMX_STA_EVENT_DATA, &other);
  korvane_->SendStatus(IPCAMX_STA_EVENT_DATA, &short_message);
  korvane_->SendStatus(IPCAMX_STA_EVENT_DATA, nullptr);
  // One event of the four is written. The missing message is ignored here, unlike for a video
  // loss, as there would be nothing to write.
  EXPECT_EQ(sink_.events, std::vector<uint32_t>{IPCAMX_STA_EVENT_DATA + 40 * 0x10000});
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
}

TEST_F(Plugin_Binding_Test, CameraClosingGivesTheReceiveError) {
  auto client = Connected();
  korvane_->CloseCamera();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_RECEIVE_ERROR);
  EXPECT_TRUE(client->is_connected());  // the grid disconnects on this status
}

// An ONVIF stream that does not open is told as a lost one, at the start of
// streaming or at a switch while streaming; the start of a connection leaves
// it to the start of streaming that follows. The maker's plug-in tells of
// its own losses.
TEST_F(Plugin_Binding_Test, OnvifStreamThatDoesNotOpenIsAReceiveError) {
  const struct {
    const char* what;
    OXA_IPCamProtocols protocol;
    // These are the numbers the plug-in is called with. For ONVIF that is the stream number, but
    // for the maker's protocol it is the camera's channel, hence the 2 in the last row.
    std::set<int> closed;  // the plug-in's streams that do not open
    int index;             // chosen at the connection's start
    int switch_to;         // chosen while streaming, -1 for none
    Cam_Conn_Status status;
  } rows[] = {
      {"ONVIF stream that opens", OXA_IPCAM_PROTOCOL_ONVIF, {}, 1, -1, CAM_STATUS_CONNECTED},
      {"ONVIF stream that does not open", OXA_IPCAM_PROTOCOL_ONVIF, {1}, 1, -1, CAM_STATUS_RECEIVE_ERROR},
      {"ONVIF switch to a stream that does not open", OXA_IPCAM_PROTOCOL_ONVIF, {1}, 0, 1,
       CAM_STATUS_RECEIVE_ERROR},
      {"ONVIF switch to a stream that opens", OXA_IPCAM_PROTOCOL_ONVIF, {}, 0, 1, CAM_STATUS_CONNECTED},
      {"maker's stream start refused", OXA_IPCAM_PROTOCOL_KOR, {2}, 0, -1, CAM_STATUS_CONNECTED},
  };
  onvif_->ScriptStreams(2, {Reso(1920, 1080, CAMERA_CODEC_H264), Reso(640, 360, CAMERA_CODEC_H264)});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Fake_IPCamX_Control& control = (r.protocol == OXA_IPCAM_PROTOCOL_ONVIF ? onvif_ : korvane_)->control();
    auto client = Connected(r.protocol);
    {
      std::lock_guard<std::mutex> hold(control.lock);
      control.closed_streams = r.closed;
    }
    ASSERT_TRUE(client->SetStreamIndex(r.index));
    // At this point a closed stream has been chosen and the status is still connected; the failure
    // shows when Streaming is called below.
    EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
    client->Streaming(true);
    if (r.switch_to >= 0) {
      ASSERT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
      EXPECT_TRUE(client->SetStreamIndex(r.switch_to));
    }
    EXPECT_EQ(client->GetStatus(), r.status);
    EXPECT_TRUE(client->is_connected());  // the grid disconnects on the receive error
    // Declared after `client`, so the lock is released before the client's destructor goes into
    // the plug-in. The set is cleared by hand because the loop makes no Reset, and a closed stream
    // would carry over to the next row.
    std::lock_guard<std::mutex> hold(control.lock);
    control.closed_streams.clear();
  }
}

TEST_F(Plugin_Binding_Test, AudioIsWrittenWhileEnabled) {
  auto client = Connected();
  Frame_Sink audio;
  // A lambda without captures converts to the plain function pointer that is wanted here; the sink
  // comes in through the context argument. It stores the length and leaves the samples aside.
  client->AssignAudioStreamCB(
      [](void* context, void*, uint32_t length, bool) {
        static_cast<Frame_Sink*>(context)->frames.push_back({{}, length, false});
        return 0;
      },
      &audio);
  tagVR_AUD_CALLBACK_INFO info;
  std::memset(&info, 0, sizeof(info));
  uint8_t samples[8] = {};
  info.data = samples;
  info.length = 8;
  auto* cb = korvane_->callback();
  ASSERT_NE(cb, nullptr);
  // Three calls are made and one is written: this one comes before audio is enabled, and the last
  // has no data.
  cb->AudioRawCallback(&info, nullptr);  // audio not enabled
  client->EnableAudioStreamCB(true);
  cb->AudioRawCallback(&info, nullptr);
  info.data = nullptr;
  cb->AudioRawCallback(&info, nullptr);  // no data
  ASSERT_EQ(audio.frames.size(), 1u);
  EXPECT_EQ(audio.frames[0].length, 8u);
}

// =====================================================================
// PTZ

TEST_F(Plugin_Binding_Test, PtzActionsAndTheirParameters) {
  auto client = Connected();
  ASSERT_TRUE(client->SupportPTZ());
  // The client compares each action with the last one and skips a repeat, so of these seven calls
  // five are sent. The closing PAN_STOP does go out because PRESET_GO came before it. HOME and
  // PRESET_GO are sent with parameter 0 whatever was given, while ZOOMIN and UPRIGHT keep theirs.
  client->ActionPTZ(PAN_STOP, 0);   // equals the starting state: not sent
  client->ActionPTZ(ZOOMIN, 5);
  client->ActionPTZ(ZOOMIN, 5);     // repeated: sent once
  client->ActionPTZ(HOME, 5);
  client->ActionPTZ(UPRIGHT, 7);
  client->ActionPTZ(PRESET_GO, 3);
  client->ActionPTZ(PAN_STOP, 0);
  EXPECT_EQ(korvane_->control().ptz_actions,
            (std::vector<std::pair<int, int>>{{ZOOMIN, 5}, {HOME, 0}, {UPRIGHT, 7},
                                              {PRESET_GO, 0}, {PAN_STOP, 0}}));

  korvane_->control().Reset();
  korvane_->control().has_ptz = false;
  auto plain = Connected();
  EXPECT_FALSE(plain->SupportPTZ());
  // The client itself drops the action when the camera has no PTZ; the plug-in does not see the
  // call.
  plain->ActionPTZ(UP, 3);
  EXPECT_TRUE(korvane_->control().ptz_actions.empty());
}

// The state letter of a thread of this process (R running, S asleep, ...).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The thread's name stands in parentheses and may itself hold spaces or a closing one, so the
  // search runs from the end. In "12 (a) b) S 1" the last parenthesis is the one after b, and the
  // state letter stands two places on.
  const size_t close = text.rfind(')');
  // An entry that cannot be read gives '?', which the waiting loop below takes as not asleep.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The grid drops a lost camera while the viewer's other threads still ask
// it about PTZ: the plug-in's object must outlive every call that uses it.
TEST_F(Plugin_Binding_Test, DisconnectWaitsForACallStillInsideThePlugin) {
  auto client = Connected();
  Fake_IPCamX_Control& control = korvane_->control();
  {
    std::lock_guard<std::mutex> hold(control.lock);
    // From here on a PTZ call stays inside the plug-in until the flag is cleared, which keeps its
    // object in use for as long as the test needs.
    control.hold_ptz = true;
  }
  std::thread ptz([&] { client->ActionPTZ(ZOOMIN, 5); });
  {
    std::unique_lock<std::mutex> hold(control.lock);
    // Waits until the action is really inside; a disconnect begun earlier could finish before the
    // action starts, and the test would then show nothing.
    control.changed.wait(hold, [&] { return control.ptz_inside == 1; });
  }
  std::atomic<pid_t> closer_tid{0};
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    // The kernel's thread number is what /proc lists; std::thread::id cannot be used for that. It
    // stays 0 until the closer runs, and the loop below does not look up a state before then.
    closer_tid = pid_t(::gettid());
    client->Disconnect();
    closed = true;
  });
  // The closer either frees the object under the running action at once,
  // or waits for it.
  while (!closed && (closer_tid == 0 || ThreadState(closer_tid) != 'S')) std::this_thread::yield();
  // EXPECT and not ASSERT: an early return would leave the action held and destroy two threads
  // that are not joined, which ends the process.
  EXPECT_FALSE(closed) << "the connection ended while a call was inside the plug-in";
  {
    std::lock_guard<std::mutex> hold(control.lock);
    control.hold_ptz = false;
    control.changed.notify_all();
  }
  // Both threads are joined before the record is read without the lock, and before `client`, which
  // both use by reference, goes out of scope.
  ptz.join();
  closer.join();
  EXPECT_FALSE(control.freed_while_in_use);
  EXPECT_EQ(korvane_->live_handles(), 0);
  // The held action is still recorded once in full: the disconnect waited for it and did not cut
  // it short.
  EXPECT_EQ(control.ptz_actions, (std::vector<std::pair<int, int>>{{ZOOMIN, 5}}));
}

}  // namespace
