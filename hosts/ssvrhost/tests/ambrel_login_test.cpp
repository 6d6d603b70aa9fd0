// The PC utility through the real event service: our host, Ambrel, and a
// framed peer standing in for the GUI that approves admin/secret and answers
// the utility requests as the GUI does.
#include <KorXProtocol.h>
#include <device_info.h>
#include <framedpeer/FramedPeer.h>
#include <gtest/gtest.h>
#include <oxa/records/camera_records.h>
#include <oxa/records/testing/utility_server_builders.h>
#include <oxa/records/utility_records.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kHostLog[] = "/tmp/ssvrhost.log";
const char kList[] = "/opt/user/log/CamInfoList";

// The GUI's device information with the layout code and the list file's path.
framedpeer::Bytes DeviceInfo(uint32_t layout) {
  UTILITY_DEVICE_INFO info = record_builders::DeviceInfoRecord(layout, kList);
  info.firmware_version = 7;
  info.screen_width = 1920;
  info.screen_height = 1080;
  record_builders::Put(info.device_name, "Lobby");
  return record_builders::RecordBytes(info);
}

class AmbrelRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/opt/user/log", 0755);
    host_ = testproc::StartLogged({SSVRHOST_PATH}, kHostLog);
    ASSERT_TRUE(testproc::WaitFor(
        [] { return testproc::ReadAll(kHostLog).find("serving port") != std::string::npos; }, 30));
    ASSERT_TRUE(gui_ui.Listen("/tmp/server_ui"));
    ASSERT_TRUE(viewer.Listen("/tmp/sd_event2cameraloop"));
    ASSERT_TRUE(player.Bind("/tmp/IPC_STREAM_MEDIA_PLAYER"));
    ambrel_ = testproc::StartAppending({AMBREL_PATH, "-t", "-v", "3"}, "/tmp/ambrel.out");
    ASSERT_TRUE(gui_ui.WaitConnections(1, 20000)) << testproc::ReadAll("/tmp/ambrel.out");
    ASSERT_TRUE(gui.Connect("/tmp/server_video", 20000));
    ASSERT_TRUE(testproc::WaitFor(
        [] { return testproc::ReadAll(kHostLog).find("event service connected") != std::string::npos; }, 30))
        << testproc::ReadAll(kHostLog);
    answering_ = std::thread([this] { Answer(); });
  }
  void TearDown() override {
    stop_ = true;
    if (answering_.joinable()) answering_.join();
    if (ambrel_ > 0) {
      kill(ambrel_, SIGTERM);
      testproc::Reap(ambrel_, 20);
    }
    if (host_ > 0) {
      kill(host_, SIGTERM);
      EXPECT_EQ(0, testproc::Reap(host_, 20)) << testproc::ReadAll(kHostLog);
    }
  }

  // The GUI's answers, each in the request's header (its number in the value
  // word): logins by account, the camera-list requests with the device
  // information, the live-view restart and the firmware with a bare header,
  // the defaults with 1 before the reboot; the reboot is not answered.
  void Answer() {
    size_t answered = 0;
    while (!stop_) {
      auto frames = gui_ui.Frames();
      for (; answered < frames.size(); ++answered) {
        const framedpeer::Frame& f = frames[answered];
        const uint32_t code = f.header.code, tag = f.header.value;
        if (code == 0xF0903 && f.bytes.size() == 24 + sizeof(_USERPASS_INFO_)) {
          _USERPASS_INFO_ login;
          std::memcpy(&login, f.bytes.data() + 24, sizeof(login));
          uint32_t ok = std::string(login.username, strnlen(login.username, sizeof login.username)) == "admin" &&
                        std::string(login.password, strnlen(login.password, sizeof login.password)) == "secret";
          framedpeer::Bytes answer(4);
          std::memcpy(answer.data(), &ok, 4);
          gui_ui.SendFrame(code, tag, answer);
        } else if (code == 0xF0910) {
          gui_ui.SendFrame(code, tag, DeviceInfo(1005));
        } else if (code == 0xF0912) {
          gui_ui.SendFrame(code, tag, DeviceInfo(0));
        } else if (code == 0xF0914 || code == 0xF090B) {
          gui_ui.SendFrame(code, tag);
        } else if (code == 0xF0902) {
          uint32_t took = 1;
          framedpeer::Bytes answer(4);
          std::memcpy(answer.data(), &took, 4);
          gui_ui.SendFrame(code, tag, answer);
        }
      }
      usleep(2000);
    }
  }

  size_t Seen(uint32_t code) {
    size_t n = 0;
    for (const auto& f : gui_ui.Frames()) n += f.header.code == code ? 1 : 0;
    return n;
  }

  framedpeer::FramedPeer gui_ui, gui, viewer;
  framedpeer::DatagramPeer player;
  pid_t host_ = -1, ambrel_ = -1;
  std::atomic<bool> stop_{false};
  std::thread answering_;
};

TEST_F(AmbrelRoad, TheGuiBehindAmbrelAdmitsOrRefusesThePc) {
  pcutil::Client refused;
  EXPECT_EQ(ERR_FAILURE, refused.Login("127.0.0.1", 10000, "admin", "guess"));
  pcutil::Client c;
  EXPECT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
  EXPECT_NE(0u, c.ClientId());
  EXPECT_EQ(4u, Seen(0xF0903)) << "one refused, three admitted";
}

// A camera list set and read back by the PC: the layout goes to the GUI,
// the GUI names the file and restarts the live view, and the PC's ERR_OK
// comes after that.
TEST_F(AmbrelRoad, CameraListThroughTheGui) {
  pcutil::Client c;
  ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
  const uint32_t count = 5;
  std::vector<VANTREL_CONNECT_STRU> cameras;
  for (uint32_t i = 0; i < count; ++i) cameras.push_back(record_builders::CameraRecord("10.1.0." + std::to_string(i + 1), 0));
  const std::vector<uint8_t> body = record_builders::CameraListBody(UTILITY_LIST_MODE_AUTO, cameras);
  std::vector<uint8_t> reply;
  ASSERT_TRUE(c.Command(CMD_SET_VANTREL_CAM_INFO, body.data(), body.size(), &reply));
  ASSERT_EQ(sizeof(REP_STANDARD), reply.size());
  REP_STANDARD standard;
  std::memcpy(&standard, reply.data(), sizeof(standard));
  EXPECT_EQ(ERR_OK, standard.result);
  EXPECT_EQ(1u, Seen(0xF0914));
  for (const auto& f : gui_ui.Frames())
    if (f.header.code == 0xF0912) {
      ASSERT_EQ(24u + sizeof(UTILITY_DEVICE_INFO), f.bytes.size());
      UTILITY_DEVICE_INFO info;
      std::memcpy(&info, f.bytes.data() + 24, sizeof(info));
      EXPECT_EQ(1005u, info.layout_code);
    }
  std::string stored = testproc::ReadAll(kList);
  ASSERT_EQ(count * sizeof(VANTREL_CONNECT_STRU), stored.size());
  for (uint32_t i = 0; i < count; ++i) {
    VANTREL_CONNECT_STRU r;
    std::memcpy(&r, stored.data() + i * sizeof(r), sizeof(r));
    EXPECT_EQ(int(i), r.window);
  }

  const std::vector<uint8_t> query = record_builders::BodyBytes(record_builders::ListQuery(0));
  ASSERT_TRUE(c.Command(CMD_GET_VANTREL_CAM_INFO, query.data(), query.size(), &reply));
  using ListReply = KORX_MESSAGE<UTILITY_CAMERA_LIST>;
  ASSERT_EQ(sizeof(ListReply), reply.size());
  auto list = std::make_unique<ListReply>();
  std::memcpy(list.get(), reply.data(), sizeof(ListReply));
  EXPECT_EQ(1005u, list->body.layout);
  EXPECT_EQ(5, list->body.count);
  EXPECT_EQ(stored, std::string(reinterpret_cast<const char*>(list->body.cameras), 5 * sizeof(VANTREL_CONNECT_STRU)));
}

// An accepted image: the PC hears 0xF001, the GUI is asked with 0xF090B, the
// progress program gets the PC's socket and writes through it, and the host
// ends by itself.
TEST_F(AmbrelRoad, AcceptedFirmwareHandsThePcToTheProgressProgramAndEnds) {
  pid_t progress = testproc::StartLogged({PROGRESS_PATH, "--marker", "flashing 42%", "--ready", "/tmp/progress.ready"},
                                         "/tmp/progress.log");
  ASSERT_TRUE(testproc::WaitFor([] { return !testproc::ReadAll("/tmp/progress.ready").empty(); }));
  pcutil::Client c;
  ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));

  std::vector<uint8_t> image(300000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
  const uint32_t magic = uint32_t(getFirmwareMagicNumber());
  std::memcpy(image.data() + 8, &magic, 4);
  std::vector<uint8_t> ack, sta;
  ASSERT_TRUE(c.Upload(image, uint32_t(image.size()), &ack));
  ASSERT_EQ(92u, ack.size());
  ASSERT_TRUE(pcutil::RecvReply(c.CommandSocket(), &sta, 40000)) << testproc::ReadAll(kHostLog);
  ASSERT_EQ(28u, sta.size());
  uint32_t id;
  std::memcpy(&id, sta.data() + 8, 4);
  EXPECT_EQ(0xF001u, id);
  char marker[13] = {};
  ASSERT_TRUE(pcutil::RecvExactly(c.CommandSocket(), marker, 12, 20000)) << testproc::ReadAll("/tmp/progress.log");
  EXPECT_STREQ("flashing 42%", marker);

  EXPECT_EQ(0, testproc::Reap(host_, 20)) << testproc::ReadAll(kHostLog);
  host_ = -1;
  EXPECT_EQ(0, testproc::Reap(progress, 20)) << testproc::ReadAll("/tmp/progress.log");
  EXPECT_EQ(1u, Seen(0xF090B));
  EXPECT_EQ(std::string(image.begin(), image.end()), testproc::ReadAll("/tmp/tmpUpdateImg"));
  EXPECT_EQ(std::string::npos, testproc::ReadAll(kHostLog).find("ssvrhost: stopped")) << "ended by the hand-off";
}

}  // namespace
