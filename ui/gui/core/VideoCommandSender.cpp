/*
 * Turns GUI actions into framed messages for the event service. Each public sender picks a command
 * code, a header value (often the window) and a small payload; SendWords() and SendVideo() pass
 * them to Send(), which builds the buffer and hands it to the server's SocketEventClient. No reply
 * is read, so the result tells only whether the bytes were queued.
 */
#include "core/VideoCommandSender.h"

#include <QByteArray>
#include <cstring>
#include <vector>

#include "core/MachineProperties.h"
#include "core/SocketEventClient.h"
#include "core/system_helpers.h"

const char kServerVideo[] = "server_video";
const char kUtilityServer[] = "ui_utility_server";

namespace {

int Send(const char* server, uint32_t code, uint32_t value, const void* payload = nullptr,
         uint32_t length = 0) {
  // Header and payload share one buffer, so a command that finds no connection is dropped whole.
  // Two payload words, for example, give IPC_HEADER_SIZE + 8 bytes.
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
  // Type 5 gives 8; type 7 is past the table and gives 0.
  return type < sizeof kCounts / sizeof kCounts[0] ? kCounts[type] : 0;
}

int send_camera_connect_data(unsigned window, const CameraConnectDataST& record) {
  return SendVideo(VIDEO_CMD_CAMERA_RECORD, window, &record, sizeof record);
}

int send_play_layout_change(unsigned type) {
  return SendWords(VIDEO_CMD_LAYOUT, 0, type, layout_window_count(type));
}

int send_camera_screenshot(unsigned code, unsigned window) {
  // The whole 64-byte field is sent whatever the path length, so the bytes after the text must be
  // zero.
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
  // Signed words in this order, 20 bytes in all; the receiver depends on both.
  const int32_t words[5] = {x, y, z, dx, dy};
  return SendVideo(code, window, words, sizeof words);
}

int send_dewarp_enable(unsigned window, unsigned camera) {
  // The window travels twice, as the header value and as the second payload word.
  return SendWords(VIDEO_CMD_DEWARP_ENABLE, window, camera, window);
}

int send_ptz_command(int direction, int speed, unsigned window) {
  // The casts keep the bit pattern: -1 travels as 0xFFFFFFFF and reads back as -1 in a signed
  // 32-bit word.
  return SendWords(VIDEO_CMD_PTZ_MOVE, window, static_cast<uint32_t>(direction),
                   static_cast<uint32_t>(speed));
}

int send_PIP_move_command(int x, int y, unsigned window) {
  return SendWords(VIDEO_CMD_PIP_MOVE, window, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

int send_video_rotate_command(int rotation, unsigned window) {
  // Quarter turns 1 to 3 pass; anything else, such as -1 or 4, becomes 0. The first payload word,
  // 0 here and 1 for a flip, tells the two uses of this command apart.
  const uint32_t r = rotation >= 1 && rotation <= 3 ? static_cast<uint32_t>(rotation) : 0;
  return SendWords(VIDEO_CMD_WND_CTRL, window, 0, r);
}

int sned_video_flip_command(int flip, unsigned window) {
  const uint32_t f = flip >= 1 && flip <= 3 ? static_cast<uint32_t>(flip) : 0;
  return SendWords(VIDEO_CMD_WND_CTRL, window, 1, f);
}

// Header only, with payload length 0; the value travels in the header.
int send_volume_change(unsigned code, unsigned value) { return SendVideo(code, value); }

int send_play_command(unsigned code, unsigned value) { return send_volume_change(code, value); }

int send_dewarp_command(VIDEO_CMD_TYPE code, unsigned value) { return SendVideo(code, value); }
