#pragma once
// The camera lists the PC utility writes and reads through the utility
// stream server: the bodies that follow the 16-byte header of the camera-list
// request (1537) and reply (1538), of the extra-list request (1546) and of
// the extra-list reply (1547). Little-endian, laid out exactly as they
// travel; the offsets in the comments count from the start of the message.
// Every byte not named is zero in a reply.

#include <oxa/records/camera_records.h>

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "utility camera-list records are little-endian");

// The most cameras a list holds.
enum : unsigned { UTILITY_CAMERA_LIST_MAX = 64 };

// The request's mode word: a layout code (1, 4, 6, 8, 9, 1004, 1005, 1006)
// or one of these.
enum : uint32_t {
  UTILITY_LIST_MODE_AUTO = 0,        // windows and layout from the count
  UTILITY_LIST_MODE_APPEND = 7000,   // onto the stored list
  UTILITY_LIST_MODE_RENUMBER = 7010  // windows renumbered in order of first use
};

// The list requests (1538, 1547): one word, returned in the reply.
struct UTILITY_LIST_QUERY {
  uint32_t word;  // 16
};
static_assert(sizeof(UTILITY_LIST_QUERY) == 4, "UTILITY_LIST_QUERY");

// 35520 bytes with its header, both ways. The PC fills mode, count and the
// records; the box fills the rest in its reply.
struct UTILITY_CAMERA_LIST {
  uint32_t request_word;      // 16: reply: word 4 of the request
  char device_name[32];       // 20
  uint32_t firmware_version;  // 52
  uint32_t device_type;       // 56: UTILITY_DEVICE_TYPE
  uint8_t reserved60[4];
  uint8_t mac[8];             // 64: six bytes, then two zero
  char ip[64];                // 72: address as text
  uint8_t reserved136[116];
  uint32_t max_cameras;       // 252: UTILITY_CAMERA_LIST_MAX
  uint8_t reserved256[164];
  uint32_t extend_screen;     // 420: 1 with the extend screen on
  uint32_t extend_loop_time;  // 424: its loop time, seconds
  uint8_t reserved428[188];
  uint32_t fixed_616;         // 1
  uint8_t reserved620[4];
  uint32_t layout;            // 624: request: the mode; reply: the layout code
  uint32_t screen_width;      // 628
  uint32_t screen_height;     // 632
  uint8_t reserved636[32];
  int32_t count;              // 668: records that follow, 1 to 64
  VANTREL_CONNECT_STRU cameras[UTILITY_CAMERA_LIST_MAX];  // 672
  uint8_t reserved35488[32];
};
static_assert(sizeof(UTILITY_CAMERA_LIST) == 35520 - 16, "UTILITY_CAMERA_LIST");
static_assert(offsetof(UTILITY_CAMERA_LIST, device_name) == 20 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, firmware_version) == 52 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, device_type) == 56 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, mac) == 64 - 16 && offsetof(UTILITY_CAMERA_LIST, ip) == 72 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, max_cameras) == 252 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, extend_screen) == 420 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, extend_loop_time) == 424 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, fixed_616) == 616 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, layout) == 624 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, screen_width) == 628 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, screen_height) == 632 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, count) == 668 - 16 &&
                  offsetof(UTILITY_CAMERA_LIST, cameras) == 672 - 16,
              "UTILITY_CAMERA_LIST offsets");

// The extra-list request: as many records as its count, at most 64.
struct UTILITY_EXTRA_LIST_REQUEST {
  uint8_t reserved16[8];
  int32_t count;  // 24
  CameraExtraConnectDataST cameras[UTILITY_CAMERA_LIST_MAX];  // 28
};
static_assert(sizeof(UTILITY_EXTRA_LIST_REQUEST) == 28 - 16 + UTILITY_CAMERA_LIST_MAX * 384,
              "UTILITY_EXTRA_LIST_REQUEST");
static_assert(offsetof(UTILITY_EXTRA_LIST_REQUEST, count) == 24 - 16 &&
                  offsetof(UTILITY_EXTRA_LIST_REQUEST, cameras) == 28 - 16,
              "UTILITY_EXTRA_LIST_REQUEST offsets");

// The extra-list reply, 24640 bytes with its header.
struct UTILITY_EXTRA_LIST_REPLY {
  uint32_t result;        // 16: ERR_OK
  uint32_t request_word;  // 20: word 4 of the request
  uint32_t fixed_24;      // 1
  uint32_t count;         // 28
  CameraExtraConnectDataST cameras[UTILITY_CAMERA_LIST_MAX];  // 32
  uint8_t reserved24608[32];
};
static_assert(sizeof(UTILITY_EXTRA_LIST_REPLY) == 24640 - 16, "UTILITY_EXTRA_LIST_REPLY");
static_assert(offsetof(UTILITY_EXTRA_LIST_REPLY, request_word) == 20 - 16 &&
                  offsetof(UTILITY_EXTRA_LIST_REPLY, fixed_24) == 24 - 16 &&
                  offsetof(UTILITY_EXTRA_LIST_REPLY, count) == 28 - 16 &&
                  offsetof(UTILITY_EXTRA_LIST_REPLY, cameras) == 32 - 16,
              "UTILITY_EXTRA_LIST_REPLY offsets");
