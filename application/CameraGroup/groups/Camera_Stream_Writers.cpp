/*
 * Turns the camera library's call-back records into frame records and hands them to the window's
 * distributor. The three writers share one path: check context and record, zero the frame, stamp
 * it with channel and stream, fill in the fields of its type, hold its length against the page
 * size and hand it off. Video and audio travel with a copy of their data, events with none. A
 * result of -1 means that nothing was handed off.
 */
#include "Camera_Stream_Writers.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "Stream_Status_Writer.h"
#include "UserStreamDistributor.h"
#include "vessant/SHM_Frame_Buffer_Pool.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

namespace {

// Bytes of a camera's event message (0x8051) the writer reads.
constexpr uint32_t kEventValueAt = 16;
constexpr uint32_t kEventTimeAt = 20;
constexpr uint32_t kEventKindAt = 32;
// The kind is the last field read: 32 + 4 = 36 bytes also cover the value at 16 and the time at
// 20.
constexpr uint32_t kEventMessageMin = kEventKindAt + 4;
constexpr uint32_t kAudioBlockG711 = 320;
constexpr uint32_t kAudioFormatG711 = 7;

// Null also for a context whose distributor is gone, as after release(); the writers then return
// -1.
UserStreamDistributor* usable(void* context) {
  auto* ctx = static_cast<UserStreamDistributor*>(context);
  return ctx && ctx->distributor ? ctx : nullptr;
}

bool above_page(const UserStreamDistributor* ctx, uint32_t length) {
  // Both sides are widened to signed 64 bits, so a huge length does not turn negative and a
  // negative page size does not turn huge. A length equal to the page size passes.
  return static_cast<int64_t>(length) > static_cast<int64_t>(ctx->page_size);
}

// The frame's one copy, in a buffer of the stream center's pool: large
// frames reuse buffers released by earlier frames instead of mapping new memory.
Frame_Payload copy_payload(const uint8_t* data, uint32_t length) {
  if (length == 0) return nullptr;
  Frame_Payload copy = SHM_Frame_Buffer_Pool::take_payload(length);
  std::memcpy(copy.get(), data, length);
  return copy;
}

uint32_t read_u32(const uint8_t* p) {
  // Copied bytewise, since a field inside a message need not be aligned for a direct read.
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint16_t read_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

Cam_Switch_Event_Record::Cam_Switch_Event_Record() : info(), pad() {
  // The rest of the record is zeroed, so its message is null. The event writer accepts that,
  // because it picks the switch event by status before it looks at a message.
  info.status = CAM_EVENT_SWITCH_CAM;
  info.length = kLength;
}

uint32_t camera_codec_id(uint32_t fourcc) {
  if (fourcc == IPCamXFourCC('K', 'A', 'V', 'C') || fourcc == IPCamXFourCC('X', '2', '6', '4'))
    return OXA_CODEC_H264;
  if (fourcc == IPCamXFourCC('H', 'E', 'V', 'C')) return OXA_CODEC_H265;
  return OXA_CODEC_OTHER;
}

int camera_video_stream_write(void* context, void* record, uint32_t length, bool need_key) {
  auto* info = static_cast<const tagVR_CODE_CALLBACK_INFO*>(record);
  UserStreamDistributor* ctx = usable(context);
  // An empty video frame may come without data; it is handed off with a null payload.
  if (!info || !ctx || (length > 0 && !info->data)) return -1;
  STREAM_FRAME_FORMAT frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.channel = ctx->channel;
  frame.stream = ctx->stream;
  frame.frame_type = OXA_FRAME_TYPE_VIDEO;
  frame.length = length;
  frame.key_frame = info->key_frame != 0 ? 1 : 0;
  frame.width = info->header.biWidth;
  frame.height = info->header.biHeight;
  frame.serial = info->serial;
  frame.codec_id = camera_codec_id(info->header.biCompression);
  // Tested before the status update and the copy, so a refused frame leaves the stream files alone
  // and takes no buffer.
  if (above_page(ctx, length)) {
    LOG(ERROR) << "VIDEO FREAME " << " *** SIZE IS TOO BIGGER " << length << " ***";
    return -1;
  }
  // A caller that asks for a key frame gets -1 for a frame whose flag is not 1.
  if (need_key && info->key_frame != 1) return -1;
  if (info->key_frame != 0) {
    const int width = frame.width;
    const int height = frame.height;
    const unsigned codec = frame.codec_id;
    // Key frames update the stream files of the viewer's status writer.
    if (ctx->status != nullptr) ctx->status->update_ch_stream_info(ctx->channel, ctx->stream, width, height, codec);
  }
  ctx->distributor->hand_off_frame(frame, copy_payload(info->data, length));
  return 0;
}

int camera_audio_stream_write(void* context, void* record, uint32_t length, bool /*need_key*/) {
  auto* info = static_cast<const tagVR_AUD_CALLBACK_INFO*>(record);
  UserStreamDistributor* ctx = usable(context);
  if (length == 0 || !info || !ctx || !info->data) return -1;
  STREAM_FRAME_FORMAT frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.channel = ctx->channel;
  frame.stream = ctx->stream;
  frame.frame_type = OXA_FRAME_TYPE_AUDIO;
  frame.length = length;
  // The record's own codec counts only if it is marked and present. Otherwise the length decides:
  // 320 bytes give format 7, 160 bytes give 0xFFFFFFFF.
  if (info->one == 1 && info->codec)
    frame.audio_format = info->codec->codec;
  else
    frame.audio_format = length == kAudioBlockG711 ? kAudioFormatG711 : 0xFFFFFFFFu;
  if (above_page(ctx, length)) {
    LOG(ERROR) << "AUDIO FREAME " << " *** SIZE IS TOO BIGGER " << length << " ***";
    return -1;
  }
  ctx->distributor->hand_off_frame(frame, copy_payload(info->data, length));
  return 0;
}

int camera_event_stream_write(void* context, void* record, uint32_t length, bool /*need_key*/) {
  auto* info = static_cast<const tagVR_STA_CALLBACK_INFO*>(record);
  UserStreamDistributor* ctx = usable(context);
  if (!info || !ctx) return -1;
  STREAM_FRAME_FORMAT frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.channel = ctx->channel;
  frame.stream = ctx->stream;
  frame.frame_type = OXA_FRAME_TYPE_EVENT;
  // No payload travels with an event: the length never claims more than
  // the page holds.
  frame.length = ctx->page_size > 0 ? std::min<uint32_t>(length, static_cast<uint32_t>(ctx->page_size)) : 0;
  // With a page size of 40, a 52-byte event goes out with length 40 and this warning; a page size
  // of 0 or less gives length 0.
  if (frame.length != length)
    LOG(WARNING) << "event length " << length << " bounded to " << frame.length;
  if (info->status == CAM_EVENT_SWITCH_CAM) {
    frame.event_code = OXA_EVENT_CODE_1;
  } else if (info->status == IPCAMX_STA_EVENT_DATA) {
    // Event data without a message counts as taken, though no frame is handed off.
    if (!info->message) return 0;
    // The camera's message must hold every field read from it.
    const uint32_t message_length = std::min(length, info->length);
    // The smaller of the two lengths counts: with a length of 52 and a record length of 30, 30 is
    // below 36 and the event is dropped.
    if (message_length < kEventMessageMin) {
      LOG(WARNING) << "event data of " << message_length << " bytes dropped";
      return -1;
    }
    frame.event_code = read_u32(info->message + kEventKindAt) != 0 ? OXA_EVENT_CODE_2 : OXA_EVENT_CODE_3;
    frame.event_value = static_cast<int32_t>(read_u32(info->message + kEventValueAt));
    // The 16-bit value keeps the product at 65,535,000 or less, so it fits a signed 32-bit
    // integer.
    frame.event_ms = static_cast<int32_t>(read_u16(info->message + kEventTimeAt)) * 1000;
  } else {
    // Any other status is still passed on, under the general event code.
    frame.event_code = OXA_EVENT_CODE_0;
  }
  ctx->distributor->hand_off_frame(frame, nullptr);
  return 0;
}
