// Every command of the command table with the reply the PC meets: its size,
// id and client's id, every field its handler sets for the row's request
// (named by the reply record's members) and zeros in all other bytes, and
// the request the GUI is asked when the command goes through it. A command
// added to the table without a row here fails the coverage test below. The
// table runs on the box as the image ships it and on a box a user has set
// up; every named field is other than zero on one of them (a field left
// unset would read as the zeros around it), which a test below checks too.
#include "bridge_fixture.h"
#include "ssvr_cmd.h"

#include <KorXHandshake.h>
#include <SystemConfig.h>
#include <device_info.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace rb = record_builders;

const char kList[] = "/opt/user/log/CamInfoList";

// What a request's body is made of, and what its reply holds: the client's
// id and the server key.
struct Sender {
  uint32_t client;
  const uint8_t* server_key;
};

// A field of a reply that its handler must set: where it lies in the
// message and its bytes for the row's request.
struct Field {
  std::string what;
  size_t at;
  std::vector<uint8_t> bytes;
};
using Fields = std::vector<Field>;

// What the PC reads: a message of this size and id whose body holds these
// fields and zeros in every byte no field names. Fields may depend on the
// sender; open, when set, undoes what the reply is wrapped in (a cipher)
// before the fields are looked at.
struct Reply {
  size_t size;
  uint32_t id;
  std::function<Fields(const Sender&)> fields;
  std::function<void(std::vector<uint8_t>&, const Sender&)> open = nullptr;
};

template <class T>
std::vector<uint8_t> LE(T v) {
  std::vector<uint8_t> b(sizeof(v));
  std::memcpy(b.data(), &v, sizeof(v));
  return b;
}
std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Where a member of a message's body lies: KORX_MESSAGE<Body> is the header
// and the body.
#define BODY_AT(Body, member) (offsetof(KORX_MESSAGE<Body>, body) + offsetof(Body, member))

Reply Fixed(size_t size, uint32_t id, Fields fields) {
  return {size, id, [fields](const Sender&) { return fields; }};
}
Reply Standard(uint32_t id, uint32_t result) {
  return Fixed(sizeof(REP_STANDARD), id, {{"result", offsetof(REP_STANDARD, result), LE(result)}});
}
// A reply of the header and zeros.
Reply HeaderOnly(size_t size, uint32_t id) { return Fixed(size, id, {}); }

using Body = std::function<std::vector<uint8_t>(const Sender&)>;

struct Row {
  Row(uint32_t id, const char* what, Body body, std::optional<Reply> reply, std::optional<Reply> then = std::nullopt,
      uint32_t raises = 0, bool before_login = false, std::vector<uint8_t> follow = {})
      : id(id), what(what), body(std::move(body)), reply(reply), then(then), raises(raises), before_login(before_login),
        follow(std::move(follow)) {}
  uint32_t id;
  const char* what;
  Body body;
  std::optional<Reply> reply;  // none: no reply of its own
  std::optional<Reply> then;   // a second reply behind the first
  uint32_t raises;             // the GUI request it raises
  bool before_login;           // on a connection that has not logged in
  std::vector<uint8_t> follow;  // bytes the PC sends once the first reply came
};

// The box the table runs on: System.ini values a user set (none: as the
// image ships), and the size of the image the upload row sends.
struct BoxSettings {
  const char* what;
  std::vector<std::pair<const char*, const char*>> system;
  uint32_t upload;
};

const BoxSettings kBoxes[] = {
    {"AsShipped", {}, 0},
    {"SetUp",
     {{"Display.ExtendScreen.Enable", "1"}, {"Display.ExtendScreen.LoopTime", "25"}, {"System.Volume", "7"}},
     32},
};

void PrintTo(const BoxSettings& box, std::ostream* os) { *os << box.what; }

void Apply(const BoxSettings& box) {
  mkdir("/opt/user", 0755);
  mkdir("/opt/user/conf", 0755);
  for (const auto& kv : box.system) SystemConfigSetValue(kv.first, kv.second);
}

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

// A System.ini number as the box reads it: 0 when it is none.
uint32_t SystemNumber(const char* key) {
  const std::string v = SystemConfigGetValue(key);
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  return v.empty() || *end ? 0 : uint32_t(n);
}

// The replies whose bodies carry more than a result, each for the row's
// request, with the box's own values where the box gives them.

Reply VersionReply() {
  return {sizeof(REP_GET_VERSION), CMD_GET_VERSION, [](const Sender& s) {
            return Fields{
                {"session key", offsetof(REP_GET_VERSION, session_key),
                 std::vector<uint8_t>(s.server_key, s.server_key + KORX_SESSION_KEY_SIZE)},
                {"version", offsetof(REP_GET_VERSION, version), LE(uint32_t(KORX_PROTOCOL_VERSION))},
            };
          }};
}

Reply CapabilitiesReply() {
  using C = UTILITY_CAPABILITIES;
  Fields f = {
      {"firmware version", BODY_AT(C, firmware_version), LE(uint32_t(getFirmwareVersion()))},
      {"device type", BODY_AT(C, device_type), LE(uint32_t(getDeviceType()))},
      {"camera count", BODY_AT(C, camera_count), LE(uint16_t(UTILITY_CAPABILITY_CAMERAS))},
      {"stream count", BODY_AT(C, stream_count), LE(uint16_t(UTILITY_CAPABILITY_STREAMS))},
      {"byte 22", BODY_AT(C, fixed_22), {5}},
      {"device name", BODY_AT(C, device_name), TextBytes(std::string(getDeviceName()).substr(0, 31))},
      {"command port", BODY_AT(C, command_port), LE(uint16_t(kPort))},
      {"byte 2524", BODY_AT(C, fixed_2524), {7}},
      // The view-log port is 0 on every box: checked with the unnamed bytes.
      {"HTTP port", BODY_AT(C, http_port), LE(uint32_t(80))},
      {"resolution support", BODY_AT(C, resolution_support), LE(uint32_t(1))},
      {"features", BODY_AT(C, features), {0x14}},
      {"byte 2594", BODY_AT(C, fixed_2594), {0x3E}},
      {"byte 2595", BODY_AT(C, fixed_2595), {0x0B}},
      {"firmware magic", BODY_AT(C, firmware_magic), LE(uint32_t(getFirmwareMagicNumber()))},
      {"byte 2606", BODY_AT(C, fixed_2606), {2}},
      {"byte 2609", BODY_AT(C, fixed_2609), {0x20}},
      {"byte 2611", BODY_AT(C, fixed_2611), {1}},
  };
  for (size_t at : {BODY_AT(C, fixed_2552), BODY_AT(C, fixed_2556), BODY_AT(C, fixed_2558), BODY_AT(C, fixed_2560),
                    BODY_AT(C, fixed_2568), BODY_AT(C, fixed_2580)})
    f.push_back({"byte " + std::to_string(at - BODY_AT(C, firmware_version)), at, {1}});
  for (size_t at : {BODY_AT(C, fixed_2557), BODY_AT(C, fixed_2559)})
    f.push_back({"byte " + std::to_string(at - BODY_AT(C, firmware_version)), at, {7}});
  for (unsigned i = 0; i < UTILITY_CAPABILITY_CAMERAS; ++i) {
    const size_t camera = BODY_AT(C, cameras) + i * sizeof(UTILITY_CAPABILITY_CAMERA);
    char name[32];
    std::snprintf(name, sizeof(name), "Vantrel_CH%02u", i);
    const std::string which = "camera " + std::to_string(i);
    // Camera 0's index is 0: checked with the unnamed bytes.
    if (i > 0) f.push_back({which + " index", camera + offsetof(UTILITY_CAPABILITY_CAMERA, index), LE(uint32_t(i))});
    f.push_back({which + " mask", camera + offsetof(UTILITY_CAPABILITY_CAMERA, mask), LE(uint32_t(1u << i))});
    f.push_back({which + " name", camera + offsetof(UTILITY_CAPABILITY_CAMERA, name), TextBytes(name)});
  }
  for (unsigned j = 0; j < UTILITY_CAPABILITY_STREAMS; ++j) {
    const size_t stream = BODY_AT(C, streams) + j * sizeof(UTILITY_CAPABILITY_STREAM);
    const std::string which = "stream " + std::to_string(j);
    if (j > 0) f.push_back({which + " index", stream + offsetof(UTILITY_CAPABILITY_STREAM, index), LE(uint32_t(j))});
    f.push_back({which + " 0xFF", stream + offsetof(UTILITY_CAPABILITY_STREAM, fixed_ff), {0xFF}});
    f.push_back({which + " 7", stream + offsetof(UTILITY_CAPABILITY_STREAM, fixed_7), {7}});
    f.push_back({which + " 2", stream + offsetof(UTILITY_CAPABILITY_STREAM, fixed_2), {2}});
  }
  return Fixed(sizeof(KORX_MESSAGE<C>), CMD_QUERY_CAPABILITIES2, f);
}

Reply VideoSettingsReply(uint32_t channel) {
  using V = UTILITY_VIDEO_SETTINGS;
  return Fixed(sizeof(KORX_MESSAGE<V>), CMD_GET_VIDEO_SETTINGS,
               {{"channel", BODY_AT(V, channel), LE(channel)},
                {"bytes 20", BODY_AT(V, fixed_20), {2, 4, 1, 0, 3, 128}},
                {"byte 30", BODY_AT(V, fixed_30), {126}},
                {"width", BODY_AT(V, width), LE(uint16_t(352))},
                {"height", BODY_AT(V, height), LE(uint16_t(240))},
                {"bit rate", BODY_AT(V, bitrate), LE(uint32_t(1024000))},
                {"most bit rate", BODY_AT(V, max_bitrate), LE(uint32_t(1024000))},
                {"word 44", BODY_AT(V, fixed_44), LE(uint32_t(65548))},
                {"word 48", BODY_AT(V, fixed_48), LE(uint32_t(12))},
                {"bytes 52", BODY_AT(V, fixed_52), {3, 30, 8, 3}},
                {"audio sample rate", BODY_AT(V, audio_sample_rate), LE(uint32_t(8000))},
                {"audio bit rate", BODY_AT(V, audio_bitrate), LE(uint32_t(128000))}});
}

Reply ConnectReply(uint32_t id) {
  return Fixed(sizeof(REP_CONNECT_VIDEO_STREAM), id,
               {{"port", offsetof(REP_CONNECT_VIDEO_STREAM, port), LE(uint32_t(kPort))},
                {"result", offsetof(REP_CONNECT_VIDEO_STREAM, result), LE(uint32_t(ERR_OK))}});
}

// A stream without a status file: 640 x 360, H.265.
Reply CodecDetail3Reply(uint32_t camera, uint32_t stream) {
  using E = codec_type_resolution_stru;
  const size_t entry = offsetof(REP_GET_CODEC_DETAIL3, entries);
  return Fixed(sizeof(REP_GET_CODEC_DETAIL3), CMD_GET_CODEC_DETAIL3,
               {{"entries", offsetof(REP_GET_CODEC_DETAIL3, entry_count), LE(uint32_t(1))},
                {"camera", offsetof(REP_GET_CODEC_DETAIL3, camera), LE(camera)},
                {"stream", offsetof(REP_GET_CODEC_DETAIL3, stream), LE(stream)},
                {"width", entry + offsetof(E, width), LE(uint16_t(640))},
                {"height", entry + offsetof(E, height), LE(uint16_t(360))},
                {"codec", entry + offsetof(E, codec), LE(uint32_t(53))},
                {"byte 53", entry + offsetof(E, one), {1}}});
}

Reply ResolutionReply(uint16_t channel, uint32_t stream) {
  using R = camera_resolution_stru;
  const size_t at = BODY_AT(SSVR_CAMERA_RESO2_BODY, resolution);
  return Fixed(sizeof(KORX_MESSAGE<SSVR_CAMERA_RESO2_BODY>), CMD_GET_CAMERA_RESO2,
               {{"stream's channel", at + offsetof(R, channel), LE(channel)},
                {"codec", at + offsetof(R, codec), {CAMERA_CODEC_H265}},
                {"width", at + offsetof(R, width), LE(uint16_t(640))},
                {"height", at + offsetof(R, height), LE(uint16_t(360))},
                {"stream", at + offsetof(R, stream_index), LE(stream)},
                {"channel", BODY_AT(SSVR_CAMERA_RESO2_BODY, channel), LE(channel)}});
}

// A channel without a status file has one stream.
Reply StreamCodecReply(uint32_t channel) {
  using S = camera_of_stream_stru;
  return Fixed(sizeof(KORX_MESSAGE<S>), CMD_GET_STREAM_CODEC_INFO,
               {{"channel", BODY_AT(S, channel), LE(channel)},
                {"streams", BODY_AT(S, stream_count), LE(uint16_t(1))},
                {"byte 22", BODY_AT(S, two), {2}},
                {"stream 0 codec", BODY_AT(S, streams), {4}},
                {"streams again", BODY_AT(S, stream_count2), LE(uint16_t(1))},
                {"streams a third time", BODY_AT(S, stream_count3), LE(uint16_t(1))}});
}

// The list the camera-list row saved, with the GUI's device information.
Reply CameraListReadReply(uint32_t word, const VANTREL_CONNECT_STRU& saved) {
  using L = UTILITY_CAMERA_LIST;
  const UTILITY_DEVICE_INFO gui = GuiDeviceInfo(1005, kList);
  return Fixed(sizeof(KORX_MESSAGE<L>), CMD_GET_VANTREL_CAM_INFO,
               {{"request word", BODY_AT(L, request_word), LE(word)},
                {"device name", BODY_AT(L, device_name), TextBytes(gui.device_name)},
                {"firmware version", BODY_AT(L, firmware_version), LE(gui.firmware_version)},
                {"device type", BODY_AT(L, device_type), LE(uint32_t(UTILITY_DEVICE_TYPE))},
                {"MAC", BODY_AT(L, mac), std::vector<uint8_t>(gui.mac, gui.mac + 6)},
                {"IP", BODY_AT(L, ip), TextBytes(gui.ip)},
                {"screen width", BODY_AT(L, screen_width), LE(gui.screen_width)},
                {"screen height", BODY_AT(L, screen_height), LE(gui.screen_height)},
                {"most cameras", BODY_AT(L, max_cameras), LE(uint32_t(UTILITY_CAMERA_LIST_MAX))},
                {"extend screen", BODY_AT(L, extend_screen),
                 LE(uint32_t(SystemConfigGetValue("Display.ExtendScreen.Enable") == "1"))},
                {"extend screen loop time", BODY_AT(L, extend_loop_time),
                 LE(SystemNumber("Display.ExtendScreen.LoopTime"))},
                {"word 616", BODY_AT(L, fixed_616), LE(uint32_t(1))},
                {"layout", BODY_AT(L, layout), LE(gui.layout_code)},
                {"count", BODY_AT(L, count), LE(int32_t(1))},
                {"camera 0", BODY_AT(L, cameras), rb::RecordBytes(saved)}});
}

// The extra list the camera-list row left: one empty record.
Reply ExtraListReadReply(uint32_t word) {
  using X = UTILITY_EXTRA_LIST_REPLY;
  return Fixed(sizeof(KORX_MESSAGE<X>), CMD_GET_VANTREL_EXTRA_INFO,
               {{"result", BODY_AT(X, result), LE(uint32_t(ERR_OK))},
                {"request word", BODY_AT(X, request_word), LE(word)},
                {"word 24", BODY_AT(X, fixed_24), LE(uint32_t(1))},
                {"count", BODY_AT(X, count), LE(uint32_t(1))}});
}

// A window without a status entry: its number, the volume and the second
// screen's setting.
Reply ChannelStatusReply(uint32_t channel) {
  using B = SSVR_CHANNEL_STATUS_BODY;
  using D = DECODER_CHANNE_INFO_STRU;
  const size_t info = BODY_AT(B, info);
  return Fixed(sizeof(KORX_MESSAGE<B>), CMD_GET_VANTREL_CHANNEL_STATUS,
               {{"result", BODY_AT(B, result), LE(uint32_t(ERR_OK))},
                {"channel", info + offsetof(D, channel), LE(channel)},
                {"volume", info + offsetof(D, volume), LE(SystemNumber("System.Volume"))},
                {"extend screen", info + offsetof(D, extend_enable),
                 LE(uint32_t(SystemConfigGetValue("Display.ExtendScreen.Enable") == "1"))}});
}

// The outer part, then the inner standard reply enciphered under the server
// key in whole cipher blocks.
Reply EncipheredKeyReply() {
  constexpr size_t inner = sizeof(REP_ENCRYPT_HEADER);
  const size_t blocks = (sizeof(REP_STANDARD) + 7) & ~size_t(7);
  Reply r{inner + blocks, CMD_SEND_ENCRYPT_COMMAND, [](const Sender& s) {
            const REP_STANDARD answer = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), CMD_ENC_SET_CLIENT_KEY, s.client},
                                         ERR_OK};
            return Fields{{"result", offsetof(REP_ENCRYPT_HEADER, result), LE(uint32_t(ERR_OK))},
                          {"cipher", offsetof(REP_ENCRYPT_HEADER, cipher_flags), LE(uint32_t(2))},
                          {"inner reply", inner, rb::RecordBytes(answer)}};
          }};
  r.open = [](std::vector<uint8_t>& reply, const Sender& s) {
    if (reply.size() > inner)
      KorxDecipher(s.server_key, KORX_SESSION_KEY_SIZE, reply.data() + inner, reply.size() - inner);
  };
  return r;
}

std::vector<Row> Rows(const BoxSettings& box) {
  {
    const uint32_t fw = uint32_t(getFirmwareVersion());
    const std::string backup = "backup of the box\n";  // what the script's stand-in writes
    // The camera the camera-list row saves (auto layout: window 0).
    const VANTREL_CONNECT_STRU saved = rb::CameraRecord("10.1.0.1", 0, "cam1");
    std::vector<Row> r = {
        {CMD_LOGIN, "login", [](const Sender& s) {
           std::vector<uint8_t> version(16, 0);
           version.insert(version.end(), s.server_key, s.server_key + KORX_SESSION_KEY_SIZE);
           return LoginBodies::LoginBody(version, "admin", "secret");
         },
         Standard(CMD_LOGIN, ERR_OK), std::nullopt, UTILITY_UPDATE_LOGIN, true},
        {CMD_GET_VERSION, "version", None, VersionReply(), std::nullopt, 0, true},
        {CMD_QUERY_CAPABILITIES2, "capabilities", None,
         CapabilitiesReply()},
        {CMD_GET_PERMISSION2, "permission", None, Fixed(sizeof(REP_GET_PERMISSION2), CMD_GET_PERMISSION2, {{"permission", offsetof(REP_GET_PERMISSION2, permission), {255}}})},
        {CMD_SYSTEM_REBOOT, "reboot", None, std::nullopt, std::nullopt, UTILITY_UPDATE_REBOOT},
        {CMD_GET_VIDEO_SETTINGS, "video settings", BodyOf(rb::ChannelRequest(3)),
         VideoSettingsReply(3)},
        {CMD_CONNECT_VIDEO, "connect video", None,
         ConnectReply(CMD_CONNECT_VIDEO)},
        {CMD_START_VIDEO, "start video", None, Standard(CMD_START_VIDEO, ERR_OK)},
        {CMD_STOP_VIDEO, "stop video", None, Standard(CMD_STOP_VIDEO, ERR_OK)},
        {CMD_GET_DOME, "dome", BodyOf(rb::ChannelRequest(5)), Fixed(sizeof(REP_GET_DOME), CMD_GET_DOME, {{"channel", offsetof(REP_GET_DOME, reserved), LE(uint32_t(5))}})},
        {CMD_CHOOSE_CAMERA_CODEC, "codec choice", BodyOf(rb::CodecChoice(0, 37, 0)),
         Standard(CMD_CHOOSE_CAMERA_CODEC, ERR_OK)},
        {CMD_SET_TRANSMITTED_CAMERA, "camera choice", BodyOf(rb::CameraChoice(1, 0)),
         Standard(CMD_SET_TRANSMITTED_CAMERA, ERR_OK)},
        {CMD_GET_CODEC_DETAIL, "codec detail", None, HeaderOnly(SSVR_CODEC_DETAIL_REPLY_SIZE, CMD_GET_CODEC_DETAIL)},
        {CMD_GET_CODEC_DETAIL3, "codec detail 3", BodyOf(rb::CodecQuery(2, 1)),
         CodecDetail3Reply(2, 1)},
        {CMD_CONNECT_STATUS, "connect status", None,
         ConnectReply(CMD_CONNECT_STATUS)},
        {CMD_KEEP_ALIVE, "keep-alive", None, Standard(CMD_KEEP_ALIVE, ERR_OK)},
        {CMD_SET_TRANSMIT_AUDIO, "audio choice", BodyOf(rb::AudioChoice(1)), Standard(CMD_SET_TRANSMIT_AUDIO, ERR_OK)},
        {CMD_GET_CLIENT_SAVE_INFO, "client save information", None,
         HeaderOnly(SSVR_CLIENT_SAVE_INFO_REPLY_SIZE, CMD_GET_CLIENT_SAVE_INFO)},
        {CMD_GET_CONFIG_DATA, "backup", None,
         Fixed(sizeof(KORX_MESSAGE<UTILITY_CONFIG_DATA>) + backup.size(), CMD_GET_CONFIG_DATA,
               {{"firmware version", BODY_AT(UTILITY_CONFIG_DATA, firmware_version), LE(fw)},
                {"file size", BODY_AT(UTILITY_CONFIG_DATA, file_size), LE(uint32_t(backup.size()))},
                {"the backup", sizeof(KORX_MESSAGE<UTILITY_CONFIG_DATA>), TextBytes(backup)}}),
         Standard(CMD_GET_CONFIG_DATA, ERR_OK)},
        {CMD_SET_CONFIG_DATA, "restore", Bytes(rb::RestoreBody(fw, 0, 1, "restored settings\n")),
         Standard(CMD_SET_CONFIG_DATA, ERR_OK), std::nullopt, UTILITY_UPDATE_REBOOT},
        {CMD_GET_CONFIG_GMAP, "config gmap", None, HeaderOnly(SSVR_CONFIG_GMAP_REPLY_SIZE, CMD_GET_CONFIG_GMAP)},
        // An image whose magic number is not the box's is refused.
        {CMD_UPR_REQ, box.upload ? "upload of another box's image" : "empty upload",
         BodyOf(rb::UploadRequest(0, box.upload)),
         Fixed(sizeof(KORX_MESSAGE<UTILITY_UPLOAD_ACK>), CMD_UPR_ACK,
               {{"size", BODY_AT(UTILITY_UPLOAD_ACK, size), LE(box.upload)}}),
         box.upload ? std::optional<Reply>(Fixed(sizeof(KORX_MESSAGE<UTILITY_UPLOAD_STATUS>), STA_UPR_FAILED,
                                                 {{"status", BODY_AT(UTILITY_UPLOAD_STATUS, status),
                                                   LE(uint32_t(STA_UPR_FAILED))}}))
                    : std::nullopt,
         0, false, std::vector<uint8_t>(box.upload, 0x55)},
        {CMD_GET_CAMERA_RESO2, "resolution", BodyOf(rb::ResolutionQuery(4, 1)),
         ResolutionReply(4, 1)},
        {CMD_GET_STREAM_CODEC_INFO, "stream codec information", BodyOf(rb::CodecQuery(1, 0)),
         StreamCodecReply(1)},
        {CMD_SET_LOAD_DEFAULT, "defaults", None, Standard(CMD_SET_LOAD_DEFAULT, ERR_OK), std::nullopt,
         UTILITY_UPDATE_LOAD_DEFAULT},
        {CMD_SET_VANTREL_CAM_INFO, "camera list",
         Bytes(rb::CameraListBody(UTILITY_LIST_MODE_AUTO, {saved})),
         Standard(CMD_SET_VANTREL_CAM_INFO, ERR_OK), std::nullopt, UTILITY_UPDATE_SET_CAM_INFO},
        {CMD_GET_VANTREL_CAM_INFO, "camera list read", BodyOf(rb::ListQuery(0x1234)),
         CameraListReadReply(0x1234, saved), std::nullopt,
         UTILITY_UPDATE_GET_CAM_INFO},
        {CMD_SET_VANTREL_EXTRA_INFO, "empty extra list", Bytes(rb::ExtraListBody({}, 0, 0)),
         Standard(CMD_SET_VANTREL_EXTRA_INFO, ERR_OK)},
        {CMD_GET_VANTREL_EXTRA_INFO, "extra list read", BodyOf(rb::ListQuery(0x4321)),
         ExtraListReadReply(0x4321)},
        {CMD_SET_VANTREL_HW_PROPERTY, "window property", BodyOf(rb::WindowProperty(1, 1, 1)),
         Standard(CMD_SET_VANTREL_HW_PROPERTY, ERR_OK)},
        {CMD_GET_VANTREL_CHANNEL_STATUS, "channel status", BodyOf(rb::ChannelStatusRequest(2)),
         ChannelStatusReply(2)},
        {CMD_QUERY_VANTREL_CHANNEL_STATUS, "channel status query", BodyOf(rb::ChannelStatusRequest(1)),
         Standard(CMD_QUERY_VANTREL_CHANNEL_STATUS, ERR_OK)},
        {CMD_SEND_ENCRYPT_COMMAND, "enciphered client key", [](const Sender& s) {
           const CMD_ENC_SET_CLIENT_KEY_STRU inner = rb::ClientKeyCommand("key-of-the-pc");
           std::vector<uint8_t> m =
               KorxBuildEncryptCommand(s.client, 2, &inner, sizeof(inner), nullptr, 0, s.server_key);
           return std::vector<uint8_t>(m.begin() + long(sizeof(CMD_HEADER)), m.end());
         },
         EncipheredKeyReply()},
        {CMD_KEEP_ALIVE2, "status keep-alive", None, Standard(CMD_KEEP_ALIVE2, ERR_OK)},
        {4000, "any other id", None, Standard(4000, ERR_NOT_SUPPORTED)},
    };
    return r;
  }
}

class ReplyTableTest : public LoggedInBridgeTest, public ::testing::WithParamInterface<BoxSettings> {
 protected:
  void SetUp() override {
    // The server reads some settings once, as it starts.
    Apply(GetParam());
    BridgeTest::SetUp();
    mkdir("/opt/user/log", 0755);
    LogIn([](const Request& r) -> std::optional<std::vector<uint8_t>> {
      switch (r.code) {
        case UTILITY_UPDATE_LOGIN: return AccountPolicy(r);
        case UTILITY_UPDATE_LOAD_DEFAULT: return U32(1);
        case UTILITY_UPDATE_GET_CAM_INFO: return rb::RecordBytes(GuiDeviceInfo(1005, kList));
        case UTILITY_UPDATE_SET_CAM_INFO: return rb::RecordBytes(rb::DeviceInfoRecord(0, kList));
        case UTILITY_UPDATE_PLAY_EXTRA_CAM: return std::vector<uint8_t>();
        default: return std::nullopt;
      }
    });
  }

  void TearDown() override {
    LoggedInBridgeTest::TearDown();
    SystemConfigForget();
  }

  size_t Raised(uint32_t code) {
    size_t n = 0;
    for (const Request& r : gui->Seen()) n += r.code == code;
    return n;
  }

  // The reply as the PC meets it: its header (the client's id unless it has
  // none) and every byte of its body, the fields the row names and zeros.
  static void Expect(const Reply& want, std::vector<uint8_t> got, std::optional<uint32_t> client,
                     const Sender& sender) {
    ASSERT_EQ(want.size, got.size());
    EXPECT_EQ(want.size, U32At(got, 4)) << "length word";
    EXPECT_EQ(want.id, U32At(got, 8)) << "id";
    if (client) {
      EXPECT_EQ(*client, U32At(got, 12)) << "client";
    }
    if (want.open) want.open(got, sender);
    std::vector<uint8_t> body(want.size, 0);
    std::vector<bool> named(want.size, false);
    for (const Field& f : want.fields(sender)) {
      ASSERT_LE(f.at + f.bytes.size(), want.size) << f.what;
      ASSERT_GE(f.at, sizeof(CMD_HEADER)) << f.what;
      EXPECT_EQ(Hex(f.bytes), Hex(std::vector<uint8_t>(got.begin() + long(f.at),
                                                       got.begin() + long(f.at + f.bytes.size()))))
          << f.what << " at " << f.at;
      for (size_t i = 0; i < f.bytes.size(); ++i) named[f.at + i] = true;
    }
    for (size_t i = sizeof(CMD_HEADER); i < want.size; ++i)
      if (!named[i] && got[i] != 0) {
        ADD_FAILURE() << "byte " << i << " is " << int(got[i]) << ", not a field of the reply";
        break;
      }
  }
};

TEST_P(ReplyTableTest, EveryCommandsReplyAsThePcMeetsIt) {
  for (const Row& row : Rows(GetParam())) {
    SCOPED_TRACE(row.what);
    const size_t raised = row.raises ? Raised(row.raises) : 0;
    const Sender sender = {c->ClientId(), c->ServerKey()};
    std::vector<uint8_t> reply;
    if (row.before_login) {
      int s = Greeted();
      const Sender greeted = {0, c->ServerKey()};
      ASSERT_TRUE(Exchange(s, Message(row.id, 0, row.body(greeted)), &reply));
      Expect(*row.reply, reply, row.id == CMD_LOGIN ? std::nullopt : std::optional<uint32_t>(0), greeted);
      close(s);
    } else if (!row.reply) {
      const std::vector<uint8_t> m = Message(row.id, c->ClientId(), row.body(sender));
      ASSERT_TRUE(_Rsend(c->CommandSocket(), m.data(), int(m.size()), 0));
      ASSERT_TRUE(testproc::WaitFor([&] { return Raised(row.raises) > raised; }));
      // No reply of its own: the next one is the keep-alive's.
      Expect(Standard(CMD_KEEP_ALIVE, ERR_OK), Call(CMD_KEEP_ALIVE), c->ClientId(), sender);
    } else {
      Expect(*row.reply, Call(row.id, row.body(sender)), c->ClientId(), sender);
      if (!row.follow.empty()) {
        ASSERT_TRUE(_Rsend(c->CommandSocket(), row.follow.data(), int(row.follow.size()), 0));
      }
      if (row.then) {
        ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &reply, 20000));
        Expect(*row.then, reply, c->ClientId(), sender);
      }
    }
    if (row.raises) {
      EXPECT_TRUE(testproc::WaitFor([&] { return Raised(row.raises) > raised; })) << "GUI not asked";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, ReplyTableTest, ::testing::ValuesIn(kBoxes),
                         [](const ::testing::TestParamInfo<BoxSettings>& info) { return info.param.what; });

TEST(ReplyTableCoverage, EveryCommandOfTheTableHasItsReplyRow) {
  for (const BoxSettings& box : kBoxes) {
    SCOPED_TRACE(box.what);
    std::set<uint32_t> rows;
    for (const Row& row : Rows(box)) rows.insert(row.id);
    for (uint32_t id : ssvrcmd_ids()) EXPECT_EQ(1u, rows.count(id)) << "command " << id << " has no test of its reply";
  }
}

// A named field that is zero on every box sees nothing: a handler that left
// it unset would pass.
TEST(ReplyTableCoverage, EveryNamedFieldIsOtherThanZeroOnABox) {
  const uint8_t key[KORX_SESSION_KEY_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Sender sender = {7, key};
  std::map<std::string, bool> seen;  // command and field: other than zero on some box
  for (const BoxSettings& box : kBoxes) {
    Apply(box);
    for (const Row& row : Rows(box))
      for (const std::optional<Reply>& reply : {row.reply, row.then}) {
        if (!reply) continue;
        for (const Field& f : reply->fields(sender)) {
          bool& other = seen["command " + std::to_string(row.id) + ": " + f.what];
          for (uint8_t b : f.bytes) other = other || b != 0;
        }
      }
    SystemConfigForget();
  }
  for (const auto& field : seen) EXPECT_TRUE(field.second) << field.first << " is zero on every box";
}

}  // namespace
