// Records the server puts on the wire for the PC utility. Little-endian,
// laid out exactly as sent.
#pragma once

#include <ipcamx/ipcamx_records.h>

#include <cstddef>
#include <cstdint>

// A window's status for the PC utility (STA 36873 and the channel-status reply).
struct DECODER_CHANNE_INFO_STRU {
  uint32_t channel;
  uint32_t state;          // 0 connected, 2 resolution error, 3 codec error, 1 other
  uint32_t rotation;       // 0, 1 (90), 2 (180), 3 (270)
  uint32_t loop;
  uint32_t fullscreen;
  uint32_t speaker;
  uint32_t volume;
  uint32_t select_cam;     // from 1
  uint32_t ptz;
  uint32_t reserved0;
  uint32_t extend_enable;  // Display.ExtendScreen.Enable is "1"
  uint32_t extend_ch;      // the extend-screen channel
  uint8_t reserved1[24];
};
static_assert(sizeof(DECODER_CHANNE_INFO_STRU) == 72, "DECODER_CHANNE_INFO_STRU");
static_assert(offsetof(DECODER_CHANNE_INFO_STRU, rotation) == 8 && offsetof(DECODER_CHANNE_INFO_STRU, fullscreen) == 16 &&
                  offsetof(DECODER_CHANNE_INFO_STRU, speaker) == 20 && offsetof(DECODER_CHANNE_INFO_STRU, volume) == 24 &&
                  offsetof(DECODER_CHANNE_INFO_STRU, select_cam) == 28 && offsetof(DECODER_CHANNE_INFO_STRU, ptz) == 32 &&
                  offsetof(DECODER_CHANNE_INFO_STRU, extend_enable) == 40 &&
                  offsetof(DECODER_CHANNE_INFO_STRU, extend_ch) == 44,
              "DECODER_CHANNE_INFO_STRU offsets");

// camera_resolution_stru: the IPCamX record (stream_index at 20; the server
// leaves frame_rate 0).

struct codec_type_resolution_stru {
  uint16_t width;
  uint16_t height;
  uint8_t reserved0[44];
  uint32_t codec;  // 53 H.265, 4 H.264, 0 other
  uint8_t reserved1;
  uint8_t one;     // 1
  uint8_t reserved2[2];
};
static_assert(sizeof(codec_type_resolution_stru) == 56, "codec_type_resolution_stru");
static_assert(offsetof(codec_type_resolution_stru, height) == 2 && offsetof(codec_type_resolution_stru, codec) == 48 &&
                  offsetof(codec_type_resolution_stru, one) == 53,
              "codec_type_resolution_stru offsets");

enum : unsigned { SSVR_MAX_STREAM_CODECS = 8 };

// The streams of one channel (the body of the stream-codec reply from its byte 16).
struct camera_of_stream_stru {
  uint32_t channel;
  uint16_t stream_count;
  uint8_t two;  // 2
  uint8_t reserved0;
  struct {
    uint8_t codec;  // 4 H.265, 3 otherwise
    uint8_t reserved;
  } streams[SSVR_MAX_STREAM_CODECS];
  uint16_t stream_count2;
  uint16_t stream_count3;
  uint8_t reserved1[44];
};
static_assert(sizeof(camera_of_stream_stru) == 72, "camera_of_stream_stru");
static_assert(offsetof(camera_of_stream_stru, stream_count) == 4 && offsetof(camera_of_stream_stru, two) == 6 &&
                  offsetof(camera_of_stream_stru, streams) == 8 && offsetof(camera_of_stream_stru, stream_count2) == 24 &&
                  offsetof(camera_of_stream_stru, stream_count3) == 26,
              "camera_of_stream_stru offsets");

// Sizes of the filler records.
enum : size_t {
  SSVR_NETWORK_SETTING_SIZE = 112,
  SSVR_VIDEO_SETTING_SIZE = 29696,
  SSVR_VIDEO_SETTING_CAMERA_SIZE = 1856,
  SSVR_VIDEO_SETTING_STREAM_SIZE = 464,
  SSVR_AUDIO_SETTING_SIZE = 448,
};

// Reply and status bodies behind the 16-byte header.

// The channel-status reply (1549, 96 bytes).
struct SSVR_CHANNEL_STATUS_BODY {
  uint32_t result;  // 16
  uint32_t reserved;
  DECODER_CHANNE_INFO_STRU info;  // 24
};
static_assert(sizeof(SSVR_CHANNEL_STATUS_BODY) == 80 && offsetof(SSVR_CHANNEL_STATUS_BODY, info) == 8,
              "SSVR_CHANNEL_STATUS_BODY");

// A window's status (STA 36873, 92 bytes).
struct SSVR_CHANNEL_STA_BODY {
  uint32_t result;  // 16
  DECODER_CHANNE_INFO_STRU info;  // 20
};
static_assert(sizeof(SSVR_CHANNEL_STA_BODY) == 76 && offsetof(SSVR_CHANNEL_STA_BODY, info) == 4,
              "SSVR_CHANNEL_STA_BODY");

// The list changed (STA 36874, 52 bytes).
struct SSVR_LIST_STA_BODY {
  uint32_t result;  // 16
  uint8_t reserved[32];
};
static_assert(sizeof(SSVR_LIST_STA_BODY) == 36, "SSVR_LIST_STA_BODY");

enum : unsigned { SSVR_MAX_CODEC_ENTRIES = 6 };

// The codec-detail reply (133, 392 bytes): one entry.
struct SSVR_CODEC_DETAIL3_BODY {
  uint32_t entry_count;  // 16
  uint32_t camera;       // 20
  uint32_t stream;       // 24
  uint8_t reserved[28];
  codec_type_resolution_stru entries[SSVR_MAX_CODEC_ENTRIES];  // 56
};
static_assert(sizeof(SSVR_CODEC_DETAIL3_BODY) == 376 && offsetof(SSVR_CODEC_DETAIL3_BODY, camera) == 4 &&
                  offsetof(SSVR_CODEC_DETAIL3_BODY, entries) == 40,
              "SSVR_CODEC_DETAIL3_BODY");

// The resolution reply (289, 64 bytes).
struct SSVR_CAMERA_RESO2_BODY {
  camera_resolution_stru resolution;  // 16
  uint16_t channel;                   // 48
  uint8_t reserved[14];
};
static_assert(sizeof(SSVR_CAMERA_RESO2_BODY) == 48 && offsetof(SSVR_CAMERA_RESO2_BODY, channel) == 32,
              "SSVR_CAMERA_RESO2_BODY");
