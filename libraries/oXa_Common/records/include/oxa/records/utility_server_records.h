#pragma once
// The utility stream server's messages to and from the PC utility that the
// camera protocol's records (korx_records.h) do not cover: the bodies that
// follow the 16-byte header of a request or reply (KORX_MESSAGE<Body> is the
// whole message), a window's status, the stream records and the data
// connection's opening block. Little-endian, laid out exactly as they
// travel; the offsets in the comments count from the start of the message
// unless a record says otherwise.

#include <oxa/records/korx_records.h>

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "utility server records are little-endian");

// Body of the capability reply (command 8): the box's device_capabilities2
// record. Fields named "fixed_" carry constant values the PC utility expects.
struct UTILITY_CAPABILITY_CAMERA {
  uint32_t index;
  uint32_t mask;  // 1 << index
  uint8_t reserved[4];
  char name[32];  // "Vantrel_CH%02d"
};
static_assert(sizeof(UTILITY_CAPABILITY_CAMERA) == 44, "UTILITY_CAPABILITY_CAMERA");

struct UTILITY_CAPABILITY_STREAM {
  uint32_t index;
  uint8_t reserved0[4];
  uint8_t fixed_ff;  // 8: 0xFF
  uint8_t reserved1[3];
  uint8_t fixed_7;   // 12: 7
  uint8_t reserved2[3];
  uint8_t fixed_2;   // 16: 2
  uint8_t reserved3[3];
};
static_assert(sizeof(UTILITY_CAPABILITY_STREAM) == 20, "UTILITY_CAPABILITY_STREAM");

enum : unsigned { UTILITY_CAPABILITY_CAMERAS = 16, UTILITY_CAPABILITY_STREAMS = 2 };

// Offsets in this record count from its own start (byte 16 of the reply).
struct UTILITY_CAPABILITIES {
  uint32_t firmware_version;  // 0
  uint32_t device_type;       // 4
  uint16_t camera_count;      // 8
  uint16_t stream_count;      // 10
  uint8_t reserved0[10];
  uint8_t fixed_22;           // 22: 5
  uint8_t reserved1[5];
  UTILITY_CAPABILITY_CAMERA cameras[UTILITY_CAPABILITY_CAMERAS];  // 28
  UTILITY_CAPABILITY_STREAM streams[UTILITY_CAPABILITY_STREAMS];  // 732
  uint8_t reserved2[1656];
  char device_name[32];       // 2428, at most 31 characters
  uint8_t reserved3[60];
  uint16_t command_port;      // 2520
  uint8_t reserved4[2];
  uint8_t fixed_2524;         // 7
  uint8_t reserved5;
  uint16_t viewlog_port;      // 2526
  uint8_t reserved6[8];
  uint32_t http_port;         // 2536
  uint8_t reserved7[12];
  uint8_t fixed_2552;         // 1
  uint8_t reserved8[3];
  uint8_t fixed_2556;         // 1
  uint8_t fixed_2557;         // 7
  uint8_t fixed_2558;         // 1
  uint8_t fixed_2559;         // 7
  uint8_t fixed_2560;         // 1
  uint8_t reserved9[7];
  uint8_t fixed_2568;         // 1
  uint8_t reserved10[11];
  uint8_t fixed_2580;         // 1
  uint8_t reserved11[3];
  uint32_t resolution_support;  // 2584: non-zero, the resolution commands are served
  uint8_t reserved12[4];
  uint8_t features;           // 2592: 0x04 stream codec information, 0x10 enciphered commands
  uint8_t reserved13;
  uint8_t fixed_2594;         // 0x3E
  uint8_t fixed_2595;         // 0x0B
  uint32_t firmware_magic;    // 2596
  uint8_t reserved14[6];
  uint8_t fixed_2606;         // 2
  uint8_t reserved15[2];
  uint8_t fixed_2609;         // 0x20
  uint8_t reserved16;
  uint8_t fixed_2611;         // 1
  uint8_t reserved17[36];
};
static_assert(sizeof(UTILITY_CAPABILITIES) == 2648, "UTILITY_CAPABILITIES");
static_assert(offsetof(UTILITY_CAPABILITIES, fixed_22) == 22 && offsetof(UTILITY_CAPABILITIES, cameras) == 28 &&
                  offsetof(UTILITY_CAPABILITIES, streams) == 732 &&
                  offsetof(UTILITY_CAPABILITIES, device_name) == 2428 &&
                  offsetof(UTILITY_CAPABILITIES, command_port) == 2520 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2524) == 2524 &&
                  offsetof(UTILITY_CAPABILITIES, viewlog_port) == 2526 &&
                  offsetof(UTILITY_CAPABILITIES, http_port) == 2536 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2552) == 2552 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2556) == 2556 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2560) == 2560 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2568) == 2568 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2580) == 2580 &&
                  offsetof(UTILITY_CAPABILITIES, resolution_support) == 2584 &&
                  offsetof(UTILITY_CAPABILITIES, features) == 2592 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2594) == 2594 &&
                  offsetof(UTILITY_CAPABILITIES, firmware_magic) == 2596 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2606) == 2606 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2609) == 2609 &&
                  offsetof(UTILITY_CAPABILITIES, fixed_2611) == 2611,
              "UTILITY_CAPABILITIES offsets");

// Body of the video-settings reply (command 16; 68 bytes in all).
struct UTILITY_VIDEO_SETTINGS {
  uint32_t channel;            // 16
  uint8_t fixed_20[6];         // 20: 2, 4, 1, 0, 3, 128
  uint8_t reserved0[4];
  uint8_t fixed_30;            // 126
  uint8_t reserved1;
  uint16_t width;              // 32
  uint16_t height;             // 34
  uint32_t bitrate;            // 36
  uint32_t max_bitrate;        // 40
  uint32_t fixed_44;           // 65548
  uint32_t fixed_48;           // 12
  uint8_t fixed_52[4];         // 52: 3, 30, 8, 3
  uint32_t audio_sample_rate;  // 56
  uint32_t audio_bitrate;      // 60
  uint8_t reserved2[4];
};
static_assert(sizeof(UTILITY_VIDEO_SETTINGS) == 52, "UTILITY_VIDEO_SETTINGS");
static_assert(offsetof(UTILITY_VIDEO_SETTINGS, fixed_30) == 30 - 16 &&
                  offsetof(UTILITY_VIDEO_SETTINGS, width) == 32 - 16 &&
                  offsetof(UTILITY_VIDEO_SETTINGS, bitrate) == 36 - 16 &&
                  offsetof(UTILITY_VIDEO_SETTINGS, fixed_52) == 52 - 16 &&
                  offsetof(UTILITY_VIDEO_SETTINGS, audio_bitrate) == 60 - 16,
              "UTILITY_VIDEO_SETTINGS offsets");

// Body of the requests that name a window in their second word (1549) or
// select windows by a bit mask there (1550).
struct UTILITY_CHANNEL_REQUEST {
  uint32_t reserved;  // 16
  uint32_t channel;   // 20: a window, or a bit mask of windows
};
static_assert(sizeof(UTILITY_CHANNEL_REQUEST) == 8, "UTILITY_CHANNEL_REQUEST");

// Body of the window-property request (1548).
struct UTILITY_HW_PROPERTY_REQUEST {
  uint32_t reserved;  // 16
  uint32_t channel;   // 20
  uint32_t action;    // 24: 1 speaker .. 7 second-screen window
  uint32_t value;     // 28
};
static_assert(sizeof(UTILITY_HW_PROPERTY_REQUEST) == 16, "UTILITY_HW_PROPERTY_REQUEST");

// Body of the configuration backup's head (reply to 227, the file follows)
// and of the restore request (228, the file from byte 44).
struct UTILITY_CONFIG_DATA {
  uint32_t firmware_version;  // 16
  uint32_t file_size;         // 20 (read by the PC only)
  uint32_t reserved0;
  uint32_t options;           // 28: 4 network settings, 8 account
  uint32_t options_valid;     // 32: 1 when options is set
  uint8_t reserved1[8];
};
static_assert(sizeof(UTILITY_CONFIG_DATA) == 28, "UTILITY_CONFIG_DATA");
static_assert(offsetof(UTILITY_CONFIG_DATA, options) == 28 - 16 &&
                  offsetof(UTILITY_CONFIG_DATA, options_valid) == 32 - 16,
              "UTILITY_CONFIG_DATA offsets");

// Body of the firmware upload request (241), of its acknowledgement (242)
// and of the upload's status (0xF001 received, 0xF003 failed).
struct UTILITY_UPLOAD_REQUEST {
  uint8_t reserved[44];
  uint32_t mode;  // 60: 33 the image follows at once
  uint32_t size;  // 64: image bytes
};
static_assert(sizeof(UTILITY_UPLOAD_REQUEST) == 52 && offsetof(UTILITY_UPLOAD_REQUEST, size) == 64 - 16,
              "UTILITY_UPLOAD_REQUEST");

struct UTILITY_UPLOAD_ACK {
  uint8_t reserved0[48];
  uint32_t size;  // 64: the request's
  uint8_t reserved1[24];
};
static_assert(sizeof(UTILITY_UPLOAD_ACK) == 76 && offsetof(UTILITY_UPLOAD_ACK, size) == 64 - 16,
              "UTILITY_UPLOAD_ACK");

struct UTILITY_UPLOAD_STATUS {
  uint32_t status;  // 16: the status id again
  uint32_t reserved[2];
};
static_assert(sizeof(UTILITY_UPLOAD_STATUS) == 12, "UTILITY_UPLOAD_STATUS");

// The block that opens a data connection (1200 bytes, after its login
// reply): a frame-shaped head, the box's time and its camera count and name.
struct UTILITY_OPENING_BLOCK {
  uint32_t sync;          // 0: the frame sync
  uint32_t length;        // 4: 1200
  uint32_t frame_id;      // 8: the opening frame id
  uint16_t reserved0;
  uint16_t fixed_14;      // 14: 10
  uint8_t reserved1[8];
  uint32_t seconds;       // 24: the time as a timeb record
  uint16_t milliseconds;  // 28
  int16_t minutes_west;   // 30: of UTC
  int16_t daylight;       // 32: 1 in daylight saving time
  uint8_t reserved2[28];
  uint16_t camera_count;  // 62
  uint8_t reserved3[32];
  char host_name[32];     // 96, at most 31 characters
  uint8_t reserved4[1072];
};
static_assert(sizeof(UTILITY_OPENING_BLOCK) == KORX_OPENING_BLOCK_SIZE, "UTILITY_OPENING_BLOCK");
static_assert(offsetof(UTILITY_OPENING_BLOCK, fixed_14) == 14 && offsetof(UTILITY_OPENING_BLOCK, seconds) == 24 &&
                  offsetof(UTILITY_OPENING_BLOCK, minutes_west) == 30 &&
                  offsetof(UTILITY_OPENING_BLOCK, daylight) == 32 &&
                  offsetof(UTILITY_OPENING_BLOCK, camera_count) == 62 &&
                  offsetof(UTILITY_OPENING_BLOCK, host_name) == 96,
              "UTILITY_OPENING_BLOCK offsets");

// The filler records of the box's configuration (SSVRConfig): network
// (112 bytes), audio (448) and video settings (16 cameras of 1856 bytes,
// each up to four streams of 464).
struct UTILITY_NETWORK_SETTING {
  uint32_t fixed_0;  // 1
  uint32_t fixed_4;  // 1
  uint8_t reserved[104];
};
static_assert(sizeof(UTILITY_NETWORK_SETTING) == 112, "UTILITY_NETWORK_SETTING");

struct UTILITY_AUDIO_SETTING {
  uint32_t fixed_0;          // 1
  uint32_t fixed_4;          // 7
  uint32_t fixed_8;          // 1
  uint32_t bits_per_sample;  // 12: 16
  uint32_t sample_rate;      // 16: 16000
  uint32_t bitrate;          // 20: 32000
  uint16_t fixed_24;         // 50
  uint8_t reserved[422];
};
static_assert(sizeof(UTILITY_AUDIO_SETTING) == 448 && offsetof(UTILITY_AUDIO_SETTING, fixed_24) == 24,
              "UTILITY_AUDIO_SETTING");

struct UTILITY_VIDEO_STREAM_SETTING {
  uint32_t fixed_0;         // 1
  uint16_t width;           // 4
  uint16_t height;          // 6
  uint32_t fixed_8;         // 4
  uint32_t fixed_12;        // 1
  uint16_t width2;          // 16
  uint16_t height2;         // 18
  uint8_t reserved0[44];
  uint32_t fixed_64;        // 4
  uint8_t reserved1;
  uint8_t fixed_69;         // 1
  uint8_t reserved2[394];
};
static_assert(sizeof(UTILITY_VIDEO_STREAM_SETTING) == 464 && offsetof(UTILITY_VIDEO_STREAM_SETTING, fixed_64) == 64 &&
                  offsetof(UTILITY_VIDEO_STREAM_SETTING, fixed_69) == 69,
              "UTILITY_VIDEO_STREAM_SETTING");

enum : unsigned { UTILITY_VIDEO_SETTING_CAMERAS = 16, UTILITY_VIDEO_SETTING_STREAMS = 4 };

struct UTILITY_VIDEO_SETTING {
  UTILITY_VIDEO_STREAM_SETTING streams[UTILITY_VIDEO_SETTING_STREAMS];
};
struct UTILITY_VIDEO_SETTINGS_ALL {
  UTILITY_VIDEO_SETTING cameras[UTILITY_VIDEO_SETTING_CAMERAS];
};
static_assert(sizeof(UTILITY_VIDEO_SETTING) == 1856, "UTILITY_VIDEO_SETTING");
static_assert(sizeof(UTILITY_VIDEO_SETTINGS_ALL) == 29696, "UTILITY_VIDEO_SETTINGS_ALL");

// A window's status for the PC utility (STA_CHANNEL_INFO and the
// channel-status reply); offsets count from its own start.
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

enum : unsigned { SSVR_MAX_STREAM_CODECS = 8 };

// The streams of one channel: the body of the stream-codec reply (439).
struct camera_of_stream_stru {
  uint32_t channel;        // 16
  uint16_t stream_count;   // 20
  uint8_t two;             // 22: 2
  uint8_t reserved0;
  struct {
    uint8_t codec;  // 4 H.265, 3 otherwise
    uint8_t reserved;
  } streams[SSVR_MAX_STREAM_CODECS];  // 24
  uint16_t stream_count2;  // 40
  uint16_t stream_count3;  // 42
  uint8_t reserved1[44];
};
static_assert(sizeof(camera_of_stream_stru) == 72, "camera_of_stream_stru");
static_assert(offsetof(camera_of_stream_stru, stream_count) == 20 - 16 && offsetof(camera_of_stream_stru, two) == 22 - 16 &&
                  offsetof(camera_of_stream_stru, streams) == 24 - 16 &&
                  offsetof(camera_of_stream_stru, stream_count2) == 40 - 16 &&
                  offsetof(camera_of_stream_stru, stream_count3) == 42 - 16,
              "camera_of_stream_stru offsets");

// Sizes of the filler records (UTILITY_NETWORK_SETTING, UTILITY_VIDEO_SETTING
// and its streams, UTILITY_AUDIO_SETTING).
enum : size_t {
  SSVR_NETWORK_SETTING_SIZE = sizeof(UTILITY_NETWORK_SETTING),
  SSVR_VIDEO_SETTING_SIZE = sizeof(UTILITY_VIDEO_SETTINGS_ALL),
  SSVR_VIDEO_SETTING_CAMERA_SIZE = sizeof(UTILITY_VIDEO_SETTING),
  SSVR_VIDEO_SETTING_STREAM_SIZE = sizeof(UTILITY_VIDEO_STREAM_SETTING),
  SSVR_AUDIO_SETTING_SIZE = sizeof(UTILITY_AUDIO_SETTING),
};

// Body of the channel-status reply (1549, 96 bytes).
struct SSVR_CHANNEL_STATUS_BODY {
  uint32_t result;  // 16
  uint32_t reserved;
  DECODER_CHANNE_INFO_STRU info;  // 24
};
static_assert(sizeof(SSVR_CHANNEL_STATUS_BODY) == 80 && offsetof(SSVR_CHANNEL_STATUS_BODY, info) == 24 - 16,
              "SSVR_CHANNEL_STATUS_BODY");

// Body of a window's status (STA_CHANNEL_INFO, 92 bytes).
struct SSVR_CHANNEL_STA_BODY {
  uint32_t result;  // 16
  DECODER_CHANNE_INFO_STRU info;  // 20
};
static_assert(sizeof(SSVR_CHANNEL_STA_BODY) == 76 && offsetof(SSVR_CHANNEL_STA_BODY, info) == 20 - 16,
              "SSVR_CHANNEL_STA_BODY");

// Body of the list-changed status (STA_LIST_UPDATE, 52 bytes).
struct SSVR_LIST_STA_BODY {
  uint32_t result;  // 16
  uint8_t reserved[32];
};
static_assert(sizeof(SSVR_LIST_STA_BODY) == 36, "SSVR_LIST_STA_BODY");

// Body of the resolution reply (289, 64 bytes).
struct SSVR_CAMERA_RESO2_BODY {
  uint8_t resolution[32];  // 16: the stream's camera_resolution_stru
  uint16_t channel;        // 48
  uint8_t reserved[14];
};
static_assert(sizeof(SSVR_CAMERA_RESO2_BODY) == 48 && offsetof(SSVR_CAMERA_RESO2_BODY, channel) == 48 - 16,
              "SSVR_CAMERA_RESO2_BODY");

// Replies of the box's server that are a header and zeros (131, 231) or a
// header and a zero record (226): their lengths.
enum : uint32_t {
  SSVR_CODEC_DETAIL_REPLY_SIZE = 1812,
  SSVR_CONFIG_GMAP_REPLY_SIZE = 552,
  SSVR_CLIENT_SAVE_INFO_REPLY_SIZE = 84,
};
