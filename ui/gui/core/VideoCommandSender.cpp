#include "VideoCommandSender.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

#include "CameraListSender.h"
#include "MachineProperties.h"
#include "SocketEventClient.h"
#include "system_helpers.h"

const char kServerVideo[] = "server_video";
const char kUtilityServer[] = "ui_utility_server";

namespace {

int Send(const char* server, uint32_t code, uint32_t value, const void* payload = nullptr,
         uint32_t length = 0) {
  std::vector<unsigned char> buf(IPC_HEADER_SIZE + length, 0);
  const IPC_Header header = IpcHeaderMake(code, value, length);
  std::memcpy(buf.data(), &header, sizeof header);
  if (length) std::memcpy(buf.data() + IPC_HEADER_SIZE, payload, length);
  return SocketEventClient::get_instance(QString::fromLatin1(server))
      ->send_command(buf.data(), static_cast<unsigned>(buf.size()));
}

int SendVideo(uint32_t code, uint32_t value, const void* payload = nullptr, uint32_t length = 0) {
  return Send(kServerVideo, code, value, payload, length);
}

int SendWords(uint32_t code, uint32_t value, uint32_t a, uint32_t b) {
  const uint32_t words[2] = {a, b};
  return SendVideo(code, value, words, sizeof words);
}

}  // namespace

uint32_t layout_window_count(unsigned type) {
  static const uint32_t kCounts[] = {1, 4, 4, 6, 6, 8, 9};
  return type < sizeof kCounts / sizeof kCounts[0] ? kCounts[type] : 0;
}

int send_camera_connect_data(unsigned window, const CameraConnectDataST& record) {
  return SendVideo(VIDEO_CMD_CAMERA_RECORD, window, &record, sizeof record);
}

int send_play_layout_change(unsigned type) {
  return SendWords(VIDEO_CMD_LAYOUT, 0, type, layout_window_count(type));
}

int send_camera_screenshot(unsigned code, unsigned window) {
  char path[64] = {0};
  // Cut to leave the terminating zero.
  const QByteArray text = get_storage_path(Machine.storage).toLatin1().left(sizeof path - 1);
  std::memcpy(path, text.constData(), static_cast<size_t>(text.size()));
  return SendVideo(code, window, path, sizeof path);
}

int send_play_status_change(unsigned position, unsigned window) {
  const uint32_t word = position;
  return SendVideo(VIDEO_CMD_PICK_CAMERA, window, &word, sizeof word);
}

int send_camera_extra_connect_data(unsigned window, const CameraExtraConnectDataST& record) {
  return SendVideo(VIDEO_CMD_CAMERA_EXTRA_RECORD, window, &record, sizeof record);
}

int send_dewarp_mouse_event(VIDEO_CMD_TYPE code, int x, int y, int z, int dx, int dy, unsigned window) {
  const int32_t words[5] = {x, y, z, dx, dy};
  return SendVideo(code, window, words, sizeof words);
}

int send_dewarp_enable(unsigned window, unsigned camera) {
  return SendWords(VIDEO_CMD_DEWARP_ENABLE, window, camera, window);
}

int send_ptz_command(int direction, int speed, unsigned window) {
  return SendWords(VIDEO_CMD_PTZ_MOVE, window, static_cast<uint32_t>(direction),
                   static_cast<uint32_t>(speed));
}

int send_PIP_move_command(int x, int y, unsigned window) {
  return SendWords(VIDEO_CMD_PIP_MOVE, window, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

int send_video_rotate_command(int rotation, unsigned window) {
  const uint32_t r = rotation >= 1 && rotation <= 3 ? static_cast<uint32_t>(rotation) : 0;
  return SendWords(VIDEO_CMD_WND_CTRL, window, 0, r);
}

int sned_video_flip_command(int flip, unsigned window) {
  const uint32_t f = flip >= 1 && flip <= 3 ? static_cast<uint32_t>(flip) : 0;
  return SendWords(VIDEO_CMD_WND_CTRL, window, 1, f);
}

int send_volume_change(unsigned code, unsigned value) { return SendVideo(code, value); }

int send_play_command(unsigned code, unsigned value) { return send_volume_change(code, value); }

int send_dewarp_command(VIDEO_CMD_TYPE code, unsigned value) { return SendVideo(code, value); }

// ---- The PC utility's server ----------------------------------------------

namespace {

int SendRaw(const void* data, unsigned length) {
  return SocketEventClient::get_instance(QString::fromLatin1(kUtilityServer))->send_command(data, length);
}

template <size_t N>
void PutText(char (&dst)[N], const QByteArray& text) {
  std::memset(dst, 0, N);
  std::memcpy(dst, text.constData(), std::min(static_cast<size_t>(text.size()), N - 1));
}

const char kUtilityListPath[] = "/opt/user/log/CamInfoList";

}  // namespace

UTILITY_DEVICE_INFO make_localhost_info() {
  UTILITY_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  info.device_type = UTILITY_DEVICE_TYPE;
  info.firmware_version = static_cast<uint32_t>(get_firmware_version());
  info.screen_width = static_cast<uint32_t>(Machine.screen_width);
  info.screen_height = static_cast<uint32_t>(Machine.screen_height);
  PutText(info.device_name, Machine.device_name.toLocal8Bit());
  PutText(info.ip, Machine.ip.toLocal8Bit());
  const QStringList pairs = Machine.mac.split(QLatin1Char(':'));
  for (int i = 0; i < 6 && i < pairs.size(); ++i)
    info.mac[i] = static_cast<uint8_t>(pairs.at(i).toUInt(nullptr, 16));
  info.layout_code = static_cast<uint32_t>(get_oxa_screen_type_to_kor(QString::fromLatin1(kListFolder)));
  PutText(info.list_path, QByteArray(kUtilityListPath));
  return info;
}

UTILITY_DEVICE_INFO make_camera_list_info() {
  UTILITY_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  PutText(info.list_path, QByteArray(kUtilityListPath));
  return info;
}

int send_firmware_upgrade_percentage() {
  const int32_t percent = Machine.utility.util_DW_P;
  return SendRaw(&percent, sizeof percent);
}

int send_camera_list_to_utility() {
  const UTILITY_DEVICE_INFO info = make_camera_list_info();
  return SendRaw(&info, sizeof info);
}

int send_localhost_info_to_utility() {
  const UTILITY_DEVICE_INFO info = make_localhost_info();
  return SendRaw(&info, sizeof info);
}

int send_login_status_to_utility(int status) {
  unsigned char buf[IPC_HEADER_SIZE + 4];
  const IPC_Header header = IpcHeaderMake(UTILITY_UPDATE_LOGIN, 0, 4);
  std::memcpy(buf, &header, sizeof header);
  const int32_t word = status;
  std::memcpy(buf + IPC_HEADER_SIZE, &word, 4);
  return SendRaw(buf, sizeof buf);
}
