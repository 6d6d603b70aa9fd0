#pragma once
// Tests' builders of the utility server's records, one per record, each
// filled through its struct: the PC utility's requests, the camera records
// of its lists, and the GUI's device information. A request builder leaves
// the header to whoever sends it (a PC client frames the body behind its own
// header); BodyBytes gives what follows the header. Edge cases count from
// the records: one byte short is sizeof(record) - 1.

#include <oxa/records/account_change_records.h>
#include <oxa/records/camera_records.h>
#include <oxa/records/korx_records.h>
#include <oxa/records/utility_camera_list_records.h>
#include <oxa/records/utility_records.h>
#include <oxa/records/utility_server_records.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace record_builders {

using Bytes = std::vector<uint8_t>;

// A record's bytes as it travels.
template <class Record>
Bytes RecordBytes(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// Its first n bytes.
template <class Record>
Bytes FirstBytes(const Record& r, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + std::min(n, sizeof r));
}

// What follows the 16-byte header of a request record.
template <class Record>
Bytes BodyBytes(const Record& r) {
  static_assert(offsetof(Record, header) == 0 && sizeof(r.header) == sizeof(CMD_HEADER), "a request record");
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p + sizeof(CMD_HEADER), p + sizeof r);
}

// A zeroed record.
template <class Record>
Record Zeroed() {
  Record r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// A text field filled from its start; without an end when the text fills it.
template <size_t N>
void Put(char (&field)[N], const std::string& s) {
  std::memcpy(field, s.data(), std::min(s.size(), N));
}
template <size_t N>
void Put(uint8_t (&field)[N], const std::string& s) {
  std::memcpy(field, s.data(), std::min(s.size(), N));
}

// The PC utility's requests.

// A window's number (16 video settings, 56 dome).
inline CMD_CHANNEL_STRU ChannelRequest(uint32_t channel) {
  auto r = Zeroed<CMD_CHANNEL_STRU>();
  r.channel = channel;
  return r;
}

// A camera's stream (133 codec detail, 439 stream codec information).
inline CMD_CODEC_QUERY_STRU CodecQuery(uint32_t channel, uint32_t stream) {
  auto r = Zeroed<CMD_CODEC_QUERY_STRU>();
  r.channel = channel;
  r.stream_index = stream;
  return r;
}

// 289: a stream's resolution.
inline CMD_GET_CAMERA_RESO2_STRU ResolutionQuery(uint16_t channel, uint16_t stream) {
  auto r = Zeroed<CMD_GET_CAMERA_RESO2_STRU>();
  r.channel = channel;
  r.stream_index = stream;
  return r;
}

// 99: the stream a window shows (stream type 37 the first, 38 the second).
inline CMD_CHOOSE_CAMERA_CODEC_STRU CodecChoice(uint32_t channel, uint32_t stream_type, uint32_t other) {
  auto r = Zeroed<CMD_CHOOSE_CAMERA_CODEC_STRU>();
  r.channel = channel;
  r.stream_type = stream_type;
  r.other = other;
  return r;
}

// 100: the cameras and streams the client receives.
inline CMD_SET_TRANSMITTED_CAMERA_STRU CameraChoice(uint32_t camera_mask, uint8_t stream_mask) {
  auto r = Zeroed<CMD_SET_TRANSMITTED_CAMERA_STRU>();
  r.camera_mask = camera_mask;
  r.stream_mask = stream_mask;
  return r;
}

// 211: the cameras whose audio the client receives.
inline CMD_SET_TRANSMIT_AUDIO_STRU AudioChoice(uint32_t audio_mask) {
  auto r = Zeroed<CMD_SET_TRANSMIT_AUDIO_STRU>();
  r.audio_mask = audio_mask;
  return r;
}

// 1549 a window's status, 1550 the status of the windows of a mask.
inline KORX_MESSAGE<UTILITY_CHANNEL_REQUEST> ChannelStatusRequest(uint32_t channel_or_mask) {
  auto r = Zeroed<KORX_MESSAGE<UTILITY_CHANNEL_REQUEST>>();
  r.body.channel = channel_or_mask;
  return r;
}

// 1548: a window's property.
inline KORX_MESSAGE<UTILITY_HW_PROPERTY_REQUEST> WindowProperty(uint32_t channel, uint32_t action, uint32_t value) {
  auto r = Zeroed<KORX_MESSAGE<UTILITY_HW_PROPERTY_REQUEST>>();
  r.body.channel = channel;
  r.body.action = action;
  r.body.value = value;
  return r;
}

// 228: the restore's head; the backup file follows it.
inline KORX_MESSAGE<UTILITY_CONFIG_DATA> RestoreHead(uint32_t firmware_version, uint32_t options,
                                                     uint32_t options_valid) {
  auto r = Zeroed<KORX_MESSAGE<UTILITY_CONFIG_DATA>>();
  r.body.firmware_version = firmware_version;
  r.body.options = options;
  r.body.options_valid = options_valid;
  return r;
}

// The restore's body: its head's, then the file.
inline Bytes RestoreBody(uint32_t firmware_version, uint32_t options, uint32_t options_valid,
                         const std::string& file) {
  Bytes b = BodyBytes(RestoreHead(firmware_version, options, options_valid));
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// 241: a firmware upload of `size` bytes (mode 33: the image follows at once).
inline KORX_MESSAGE<UTILITY_UPLOAD_REQUEST> UploadRequest(uint32_t mode, uint32_t size) {
  auto r = Zeroed<KORX_MESSAGE<UTILITY_UPLOAD_REQUEST>>();
  r.body.mode = mode;
  r.body.size = size;
  return r;
}

// 1538 the camera list, 1547 the extra list: the word the reply returns.
inline KORX_MESSAGE<UTILITY_LIST_QUERY> ListQuery(uint32_t word) {
  auto r = Zeroed<KORX_MESSAGE<UTILITY_LIST_QUERY>>();
  r.body.word = word;
  return r;
}

// 1537: a camera list of this mode; the count is the cameras' unless given.
inline std::unique_ptr<UTILITY_CAMERA_LIST> CameraList(uint32_t mode, const std::vector<VANTREL_CONNECT_STRU>& cameras,
                                                       int32_t count = -1) {
  auto r = std::make_unique<UTILITY_CAMERA_LIST>();  // zeroed
  r->layout = mode;
  r->count = count >= 0 ? count : int32_t(cameras.size());
  std::copy(cameras.begin(), cameras.begin() + long(std::min(cameras.size(), size_t(UTILITY_CAMERA_LIST_MAX))),
            r->cameras);
  return r;
}

// The camera list's body as the PC sends it: up to the records it holds.
inline Bytes CameraListBody(uint32_t mode, const std::vector<VANTREL_CONNECT_STRU>& cameras, int32_t count = -1) {
  return FirstBytes(*CameraList(mode, cameras, count),
                    offsetof(UTILITY_CAMERA_LIST, cameras) + cameras.size() * sizeof(VANTREL_CONNECT_STRU));
}

// 1546: the extra list's body with its count and the first `records` records.
inline Bytes ExtraListBody(const std::vector<CameraExtraConnectDataST>& extra, int32_t count, size_t records) {
  auto r = std::make_unique<UTILITY_EXTRA_LIST_REQUEST>();  // zeroed
  r->count = count;
  std::copy(extra.begin(), extra.begin() + long(records), r->cameras);
  return FirstBytes(*r, offsetof(UTILITY_EXTRA_LIST_REQUEST, cameras) + records * sizeof(CameraExtraConnectDataST));
}

// 1: a login of this connection type, its fields as given (the PC
// enciphers them under the server key).
inline CMD_LOGIN_STRU LoginRecord(uint32_t connection_type, const uint8_t (&user)[KORX_LOGIN_FIELD_SIZE],
                                  const uint8_t (&password)[KORX_LOGIN_FIELD_SIZE]) {
  auto r = Zeroed<CMD_LOGIN_STRU>();
  std::memcpy(r.user, user, sizeof r.user);
  std::memcpy(r.password, password, sizeof r.password);
  r.connection_type = connection_type;
  return r;
}
inline CMD_LOGIN_STRU LoginRecord(uint32_t connection_type) {
  const uint8_t none[KORX_LOGIN_FIELD_SIZE] = {};
  return LoginRecord(connection_type, none, none);
}

// Inner command 2562 of the enciphered command: the client key.
inline CMD_ENC_SET_CLIENT_KEY_STRU ClientKeyCommand(const std::string& key) {
  auto r = Zeroed<CMD_ENC_SET_CLIENT_KEY_STRU>();
  r.header.sync = KORX_REQUEST_SYNC;
  r.header.length = sizeof r;
  r.header.id = CMD_ENC_SET_CLIENT_KEY;
  r.key_length = sizeof r.key;
  Put(r.key, key);
  return r;
}

// Inner command 2564: the account change; mask bit 0 the name, bit 1 the
// password.
inline KORX_MESSAGE<_update_use_pwd_stru> AccountChangeCommand(const std::string& user, const std::string& password,
                                                               const std::string& new_user,
                                                               const std::string& new_password, uint32_t mask) {
  auto r = Zeroed<KORX_MESSAGE<_update_use_pwd_stru>>();
  r.header.sync = KORX_REQUEST_SYNC;
  r.header.length = sizeof r;
  r.header.id = CMD_ENC_UPDATE_USER_PWD;
  r.body.field4 = 1;
  r.body.field12 = mask;
  Put(r.body.user, user);
  Put(r.body.password, password);
  Put(r.body.new_user, new_user);
  Put(r.body.new_password, new_password);
  return r;
}

// Records of the lists and of the GUI.

// A stored RTSP camera at this address in this window.
inline VANTREL_CONNECT_STRU CameraRecord(const std::string& ip, int32_t window, const std::string& name = "") {
  auto r = Zeroed<VANTREL_CONNECT_STRU>();
  r.in_use = 1;
  r.protocol = 1;
  std::snprintf(r.ip, sizeof r.ip, "%s", ip.c_str());
  std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
  r.window = window;
  return r;
}

// The GUI's device information: the layout code and the camera list's path;
// the caller fills the box's other fields by name.
inline UTILITY_DEVICE_INFO DeviceInfoRecord(uint32_t layout_code, const std::string& list_path) {
  auto r = Zeroed<UTILITY_DEVICE_INFO>();
  r.device_type = UTILITY_DEVICE_TYPE;
  r.layout_code = layout_code;
  std::snprintf(r.list_path, sizeof r.list_path, "%s", list_path.c_str());
  return r;
}

}  // namespace record_builders
