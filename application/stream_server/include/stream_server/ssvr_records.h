// Records the server puts on the wire for the PC utility. Little-endian,
// laid out exactly as sent.
#pragma once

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

struct camera_resolution_stru {
  uint16_t channel;
  uint8_t codec;  // 4 H.265, 3 H.264, 0 other
  uint8_t reserved0;
  uint16_t width;
  uint16_t height;
  uint8_t reserved1[12];
  uint32_t stream;
  uint8_t reserved2[8];
};
static_assert(sizeof(camera_resolution_stru) == 32, "camera_resolution_stru");
static_assert(offsetof(camera_resolution_stru, codec) == 2 && offsetof(camera_resolution_stru, width) == 4 &&
                  offsetof(camera_resolution_stru, height) == 6 && offsetof(camera_resolution_stru, stream) == 20,
              "camera_resolution_stru offsets");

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
