#pragma once
// The frame writers: the stream write call-backs through which every video
// frame, audio block and event of a camera leaves for the stream center. The
// context is the window stream's UserStreamDistributor; the record is the
// camera library's call-back record (or one the viewer made itself). 0 when
// the frame was taken.

#include <cstdint>

#include "ipcamx/ipcamx_callback_info.h"

int camera_video_stream_write(void* context, void* record, uint32_t length, bool need_key);
int camera_audio_stream_write(void* context, void* record, uint32_t length, bool need_key);
int camera_event_stream_write(void* context, void* record, uint32_t length, bool need_key);

// Codec id of the frame record for a library FourCC.
uint32_t camera_codec_id(uint32_t fourcc);

// Event ids of the library's status record that the event writer knows.
enum : uint32_t {
  CAM_EVENT_SWITCH_CAM = 0xEE01,  // the viewer's own, when a window leaves a camera
};

// The 52-byte event record a window hands the camera it leaves: a status
// record with the id 0xEE01, no message and 52 as its length.
struct Cam_Switch_Event_Record {
  tagVR_STA_CALLBACK_INFO info;
  uint8_t pad[52 > sizeof(tagVR_STA_CALLBACK_INFO) ? 52 - sizeof(tagVR_STA_CALLBACK_INFO) : 1];
  Cam_Switch_Event_Record();
  static constexpr uint32_t kLength = 52;
};
