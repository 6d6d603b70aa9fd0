/*
 * Fills fixed-layout records from Machine and sends them to the PC utility's server through
 * SocketEventClient. The percentage and the device records go out as bare bytes, while the login
 * status is framed with an IPC header. Each send returns the result of send_command(), so -1 means
 * that no connection could be made.
 */
#include "core/UtilityInfoSender.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "core/SocketEventClient.h"
#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"
#include "ipc_message/IPC_Header.h"
#include "oxa/records/camera_list_file.h"

namespace {

int SendRaw(const void* data, unsigned length) {
  return SocketEventClient::get_instance(QString::fromLatin1(kUtilityServer))->send_command(data, length);
}

// Copies at most N - 1 bytes into a zeroed field, so the text always ends in a zero: 20 bytes into
// a field of 16 leave the first 15.
template <size_t N>
void PutText(char (&dst)[N], const QByteArray& text) {
  std::memset(dst, 0, N);
  std::memcpy(dst, text.constData(), std::min(static_cast<size_t>(text.size()), N - 1));
}

}  // namespace

UTILITY_DEVICE_INFO make_localhost_info() {
  UTILITY_DEVICE_INFO info;
  // The record is sent as raw memory, so padding and unset fields must be zero too.
  std::memset(&info, 0, sizeof info);
  info.device_type = UTILITY_DEVICE_TYPE;
  info.firmware_version = static_cast<uint32_t>(get_firmware_version());
  info.screen_width = static_cast<uint32_t>(Machine.screen_width);
  info.screen_height = static_cast<uint32_t>(Machine.screen_height);
  PutText(info.device_name, Machine.device_name.toLocal8Bit());
  PutText(info.ip, Machine.ip.toLocal8Bit());
  const QStringList pairs = Machine.mac.split(QLatin1Char(':'));
  // "00:1A:2B" fills the first three bytes and leaves the others 0; a part that is not hexadecimal
  // also gives 0.
  for (int i = 0; i < 6 && i < pairs.size(); ++i)
    info.mac[i] = static_cast<uint8_t>(pairs.at(i).toUInt(nullptr, 16));
  info.layout_code = static_cast<uint32_t>(get_oxa_screen_type_to_kor(QString::fromLatin1(kListFolder)));
  PutText(info.list_path, QByteArray(oxa::kCamInfoListPath));
  return info;
}

UTILITY_DEVICE_INFO make_camera_list_info() {
  UTILITY_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  PutText(info.list_path, QByteArray(oxa::kCamInfoListPath));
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
  // The 4 extra bytes must agree with the payload length given to IpcHeaderMake() below.
  const IPC_Header header = IpcHeaderMake(UTILITY_UPDATE_LOGIN, 0, 4);
  std::memcpy(buf, &header, sizeof header);
  const int32_t word = status;
  std::memcpy(buf + IPC_HEADER_SIZE, &word, 4);
  return SendRaw(buf, sizeof buf);
}
