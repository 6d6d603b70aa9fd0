// Every command of the command table with the reply the PC meets: its size,
// id, the client's id and the result, and the request the GUI is asked when
// the command goes through it. A command added to the table without a row
// here fails the coverage test below.
#include "bridge_fixture.h"
#include "ssvr_cmd.h"

#include <KorXHandshake.h>
#include <device_info.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace rb = record_builders;

const char kList[] = "/opt/user/log/CamInfoList";

// What the PC reads: a message of this size and id; for a standard reply
// (and the connect replies) the result word too.
struct Reply {
  size_t size;
  uint32_t id;
  std::optional<uint32_t> result;
  size_t result_at = 16;
};

// What a request's body is made of: the client's id and the server key.
struct Sender {
  uint32_t client;
  const uint8_t* server_key;
};

using Body = std::function<std::vector<uint8_t>(const Sender&)>;

struct Row {
  Row(uint32_t id, const char* what, Body body, std::optional<Reply> reply, std::optional<Reply> then = std::nullopt,
      uint32_t raises = 0, bool before_login = false)
      : id(id), what(what), body(std::move(body)), reply(reply), then(then), raises(raises), before_login(before_login) {}
  uint32_t id;
  const char* what;
  Body body;
  std::optional<Reply> reply;  // none: no reply of its own
  std::optional<Reply> then;   // a second reply behind the first
  uint32_t raises;             // the GUI request it raises
  bool before_login;           // on a connection that has not logged in
};

// The login's body as the bridge's PC clients encipher it.
struct LoginBodies : BridgeTest {
  using BridgeTest::LoginBody;
};

std::vector<uint8_t> None(const Sender&) { return {}; }

template <class Record>
Body BodyOf(Record r) {
  return [r](const Sender&) { return rb::BodyBytes(r); };
}

Body Bytes(std::vector<uint8_t> b) {
  return [b](const Sender&) { return b; };
}

Reply Standard(uint32_t id, uint32_t result) { return {sizeof(REP_STANDARD), id, result}; }
Reply Sized(size_t size, uint32_t id) { return {size, id, std::nullopt}; }

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    const uint32_t fw = uint32_t(getFirmwareVersion());
    const std::string backup = "backup of the box\n";  // what the script's stand-in writes
    std::vector<Row> r = {
        {CMD_LOGIN, "login", [](const Sender& s) {
           std::vector<uint8_t> version(16, 0);
           version.insert(version.end(), s.server_key, s.server_key + KORX_SESSION_KEY_SIZE);
           return LoginBodies::LoginBody(version, "admin", "secret");
         },
         Standard(CMD_LOGIN, ERR_OK), std::nullopt, UTILITY_UPDATE_LOGIN, true},
        {CMD_GET_VERSION, "version", None, Sized(sizeof(REP_GET_VERSION), CMD_GET_VERSION), std::nullopt, 0, true},
        {CMD_QUERY_CAPABILITIES2, "capabilities", None,
         Sized(sizeof(KORX_MESSAGE<UTILITY_CAPABILITIES>), CMD_QUERY_CAPABILITIES2)},
        {CMD_GET_PERMISSION2, "permission", None, Sized(sizeof(REP_GET_PERMISSION2), CMD_GET_PERMISSION2)},
        {CMD_SYSTEM_REBOOT, "reboot", None, std::nullopt, std::nullopt, UTILITY_UPDATE_REBOOT},
        {CMD_GET_VIDEO_SETTINGS, "video settings", BodyOf(rb::ChannelRequest(3)),
         Sized(sizeof(KORX_MESSAGE<UTILITY_VIDEO_SETTINGS>), CMD_GET_VIDEO_SETTINGS)},
        {CMD_CONNECT_VIDEO, "connect video", None,
         Reply{sizeof(REP_CONNECT_VIDEO_STREAM), CMD_CONNECT_VIDEO, ERR_OK, offsetof(REP_CONNECT_VIDEO_STREAM, result)}},
        {CMD_START_VIDEO, "start video", None, Standard(CMD_START_VIDEO, ERR_OK)},
        {CMD_STOP_VIDEO, "stop video", None, Standard(CMD_STOP_VIDEO, ERR_OK)},
        {CMD_GET_DOME, "dome", BodyOf(rb::ChannelRequest(5)), Sized(sizeof(REP_GET_DOME), CMD_GET_DOME)},
        {CMD_CHOOSE_CAMERA_CODEC, "codec choice", BodyOf(rb::CodecChoice(0, 37, 0)),
         Standard(CMD_CHOOSE_CAMERA_CODEC, ERR_OK)},
        {CMD_SET_TRANSMITTED_CAMERA, "camera choice", BodyOf(rb::CameraChoice(1, 0)),
         Standard(CMD_SET_TRANSMITTED_CAMERA, ERR_OK)},
        {CMD_GET_CODEC_DETAIL, "codec detail", None, Sized(SSVR_CODEC_DETAIL_REPLY_SIZE, CMD_GET_CODEC_DETAIL)},
        {CMD_GET_CODEC_DETAIL3, "codec detail 3", BodyOf(rb::CodecQuery(2, 1)),
         Sized(sizeof(REP_GET_CODEC_DETAIL3), CMD_GET_CODEC_DETAIL3)},
        {CMD_CONNECT_STATUS, "connect status", None,
         Reply{sizeof(REP_CONNECT_VIDEO_STREAM), CMD_CONNECT_STATUS, ERR_OK, offsetof(REP_CONNECT_VIDEO_STREAM, result)}},
        {CMD_KEEP_ALIVE, "keep-alive", None, Standard(CMD_KEEP_ALIVE, ERR_OK)},
        {CMD_SET_TRANSMIT_AUDIO, "audio choice", BodyOf(rb::AudioChoice(1)), Standard(CMD_SET_TRANSMIT_AUDIO, ERR_OK)},
        {CMD_GET_CLIENT_SAVE_INFO, "client save information", None,
         Sized(SSVR_CLIENT_SAVE_INFO_REPLY_SIZE, CMD_GET_CLIENT_SAVE_INFO)},
        {CMD_GET_CONFIG_DATA, "backup", None,
         Sized(sizeof(KORX_MESSAGE<UTILITY_CONFIG_DATA>) + backup.size(), CMD_GET_CONFIG_DATA),
         Standard(CMD_GET_CONFIG_DATA, ERR_OK)},
        {CMD_SET_CONFIG_DATA, "restore", Bytes(rb::RestoreBody(fw, 0, 1, "restored settings\n")),
         Standard(CMD_SET_CONFIG_DATA, ERR_OK), std::nullopt, UTILITY_UPDATE_REBOOT},
        {CMD_GET_CONFIG_GMAP, "config gmap", None, Sized(SSVR_CONFIG_GMAP_REPLY_SIZE, CMD_GET_CONFIG_GMAP)},
        {CMD_UPR_REQ, "empty upload", BodyOf(rb::UploadRequest(0, 0)),
         Sized(sizeof(KORX_MESSAGE<UTILITY_UPLOAD_ACK>), CMD_UPR_ACK)},
        {CMD_GET_CAMERA_RESO2, "resolution", BodyOf(rb::ResolutionQuery(4, 1)),
         Sized(sizeof(KORX_MESSAGE<SSVR_CAMERA_RESO2_BODY>), CMD_GET_CAMERA_RESO2)},
        {CMD_GET_STREAM_CODEC_INFO, "stream codec information", BodyOf(rb::CodecQuery(1, 0)),
         Sized(sizeof(KORX_MESSAGE<camera_of_stream_stru>), CMD_GET_STREAM_CODEC_INFO)},
        {CMD_SET_LOAD_DEFAULT, "defaults", None, Standard(CMD_SET_LOAD_DEFAULT, ERR_OK), std::nullopt,
         UTILITY_UPDATE_LOAD_DEFAULT},
        {CMD_SET_VANTREL_CAM_INFO, "camera list",
         Bytes(rb::CameraListBody(UTILITY_LIST_MODE_AUTO, {rb::CameraRecord("10.1.0.1", 0, "cam1")})),
         Standard(CMD_SET_VANTREL_CAM_INFO, ERR_OK), std::nullopt, UTILITY_UPDATE_SET_CAM_INFO},
        {CMD_GET_VANTREL_CAM_INFO, "camera list read", BodyOf(rb::ListQuery(0)),
         Sized(sizeof(KORX_MESSAGE<UTILITY_CAMERA_LIST>), CMD_GET_VANTREL_CAM_INFO), std::nullopt,
         UTILITY_UPDATE_GET_CAM_INFO},
        {CMD_SET_VANTREL_EXTRA_INFO, "empty extra list", Bytes(rb::ExtraListBody({}, 0, 0)),
         Standard(CMD_SET_VANTREL_EXTRA_INFO, ERR_OK)},
        {CMD_GET_VANTREL_EXTRA_INFO, "extra list read", BodyOf(rb::ListQuery(0)),
         Sized(sizeof(KORX_MESSAGE<UTILITY_EXTRA_LIST_REPLY>), CMD_GET_VANTREL_EXTRA_INFO)},
        {CMD_SET_VANTREL_HW_PROPERTY, "window property", BodyOf(rb::WindowProperty(1, 1, 1)),
         Standard(CMD_SET_VANTREL_HW_PROPERTY, ERR_OK)},
        {CMD_GET_VANTREL_CHANNEL_STATUS, "channel status", BodyOf(rb::ChannelStatusRequest(2)),
         Sized(sizeof(KORX_MESSAGE<SSVR_CHANNEL_STATUS_BODY>), CMD_GET_VANTREL_CHANNEL_STATUS)},
        {CMD_QUERY_VANTREL_CHANNEL_STATUS, "channel status query", BodyOf(rb::ChannelStatusRequest(1)),
         Standard(CMD_QUERY_VANTREL_CHANNEL_STATUS, ERR_OK)},
        {CMD_SEND_ENCRYPT_COMMAND, "enciphered client key", [](const Sender& s) {
           const CMD_ENC_SET_CLIENT_KEY_STRU inner = rb::ClientKeyCommand("key-of-the-pc");
           std::vector<uint8_t> m =
               KorxBuildEncryptCommand(s.client, 2, &inner, sizeof(inner), nullptr, 0, s.server_key);
           return std::vector<uint8_t>(m.begin() + long(sizeof(CMD_HEADER)), m.end());
         },
         // The outer part and the inner standard reply in whole cipher blocks.
         Reply{sizeof(REP_ENCRYPT_HEADER) + ((sizeof(REP_STANDARD) + 7) & ~size_t(7)), CMD_SEND_ENCRYPT_COMMAND, ERR_OK,
               offsetof(REP_ENCRYPT_HEADER, result)}},
        {CMD_KEEP_ALIVE2, "status keep-alive", None, Standard(CMD_KEEP_ALIVE2, ERR_OK)},
        {4000, "any other id", None, Standard(4000, ERR_NOT_SUPPORTED)},
    };
    return r;
  }();
  return rows;
}

class ReplyTableTest : public LoggedInBridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    mkdir("/opt/user/log", 0755);
    LogIn([](const Request& r) -> std::optional<std::vector<uint8_t>> {
      switch (r.code) {
        case UTILITY_UPDATE_LOGIN: return AccountPolicy(r);
        case UTILITY_UPDATE_LOAD_DEFAULT: return U32(1);
        case UTILITY_UPDATE_GET_CAM_INFO: return rb::RecordBytes(rb::DeviceInfoRecord(1005, kList));
        case UTILITY_UPDATE_SET_CAM_INFO: return rb::RecordBytes(rb::DeviceInfoRecord(0, kList));
        case UTILITY_UPDATE_PLAY_EXTRA_CAM: return std::vector<uint8_t>();
        default: return std::nullopt;
      }
    });
  }

  size_t Raised(uint32_t code) {
    size_t n = 0;
    for (const Request& r : gui->Seen()) n += r.code == code;
    return n;
  }

  // The reply as the PC meets it; the client's id unless it has none.
  static void Expect(const Reply& want, const std::vector<uint8_t>& got, std::optional<uint32_t> client) {
    ASSERT_EQ(want.size, got.size());
    EXPECT_EQ(want.size, U32At(got, 4)) << "length word";
    EXPECT_EQ(want.id, U32At(got, 8)) << "id";
    if (client) {
      EXPECT_EQ(*client, U32At(got, 12)) << "client";
    }
    if (want.result) {
      EXPECT_EQ(*want.result, U32At(got, want.result_at)) << "result";
    }
  }
};

TEST_F(ReplyTableTest, EveryCommandsReplyAsThePcMeetsIt) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const size_t raised = row.raises ? Raised(row.raises) : 0;
    std::vector<uint8_t> reply;
    if (row.before_login) {
      int s = Greeted();
      const std::vector<uint8_t> body = row.body({0, c->ServerKey()});
      ASSERT_TRUE(Exchange(s, Message(row.id, 0, body), &reply));
      Expect(*row.reply, reply, row.id == CMD_LOGIN ? std::nullopt : std::optional<uint32_t>(0));
      close(s);
    } else if (!row.reply) {
      const std::vector<uint8_t> m = Message(row.id, c->ClientId(), row.body({c->ClientId(), c->ServerKey()}));
      ASSERT_TRUE(_Rsend(c->CommandSocket(), m.data(), int(m.size()), 0));
      ASSERT_TRUE(testproc::WaitFor([&] { return Raised(row.raises) > raised; }));
      // No reply of its own: the next one is the keep-alive's.
      Expect(Standard(CMD_KEEP_ALIVE, ERR_OK), Call(CMD_KEEP_ALIVE), c->ClientId());
    } else {
      Expect(*row.reply, Call(row.id, row.body({c->ClientId(), c->ServerKey()})), c->ClientId());
      if (row.then) {
        ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &reply, 20000));
        Expect(*row.then, reply, c->ClientId());
      }
    }
    if (row.raises) {
      EXPECT_TRUE(testproc::WaitFor([&] { return Raised(row.raises) > raised; })) << "GUI not asked";
    }
  }
}

TEST(ReplyTableCoverage, EveryCommandOfTheTableHasItsReplyRow) {
  std::set<uint32_t> rows;
  for (const Row& row : Rows()) rows.insert(row.id);
  for (uint32_t id : ssvrcmd_ids()) EXPECT_EQ(1u, rows.count(id)) << "command " << id << " has no test of its reply";
}

}  // namespace
