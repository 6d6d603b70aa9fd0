#pragma once
// Records handed to the frame and status call-backs of CIPCamXObjectCallback.
// They hold pointers: natural layout on the build target (32-bit offsets in
// the comments); read them by member name. Their pointer-free parts keep
// their byte layout. Data pointers are valid only during the call.

#include <cstddef>
#include <cstdint>

#ifndef OXA_SYSTEMTIME_DEFINED
#define OXA_SYSTEMTIME_DEFINED
// Calendar time split into fields (the OS layer fills it).
struct _SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;         // 1-12
  uint16_t wDayOfWeek;     // 0 = Sunday
  uint16_t wDay;           // 1-31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;  // 0-999
};
#endif
static_assert(sizeof(_SYSTEMTIME) == 16, "_SYSTEMTIME");

class IIPCamXObject;

// Picture description in the layout of a bitmap-information header.
struct VR_BITMAPINFOHEADER {
  uint32_t biSize;         // 40
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // FourCC, first letter in the low byte
  uint32_t biSizeImage;    // data length
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(VR_BITMAPINFOHEADER) == 40, "VR_BITMAPINFOHEADER");
static_assert(offsetof(VR_BITMAPINFOHEADER, biCompression) == 16, "");

constexpr uint32_t IPCamXFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// One video frame (100 bytes on the 32-bit target); fields not named are 0.
struct tagVR_CODE_CALLBACK_INFO {
  IIPCamXObject* object;           // 0
  int32_t channel;                 // 4
  const uint8_t* data;             // 8
  uint32_t length;                 // 12
  VR_BITMAPINFOHEADER header;      // 16: size 40, width, height, FourCC, length
  uint32_t key_frame;              // 56: 1 for a key frame
  uint32_t reserved0[6];           // 60
  uint32_t serial;                 // 84: frame serial number
  uint32_t reserved1[3];           // 88
};

// Codec record an audio frame points to (16 bytes).
struct VR_AUD_CODEC_INFO {
  uint32_t codec;                  // audio codec number
  uint32_t format_index;           // audio format index
  uint32_t reserved[2];
};
static_assert(sizeof(VR_AUD_CODEC_INFO) == 16, "VR_AUD_CODEC_INFO");

// One audio frame (64 bytes on the 32-bit target); fields not named are 0.
struct tagVR_AUD_CALLBACK_INFO {
  IIPCamXObject* object;           // 0
  int32_t channel;                 // 4
  const uint8_t* data;             // 8
  uint32_t length;                 // 12
  uint32_t channels;               // 16
  uint32_t sample_rate;            // 20, Hz
  uint32_t bits_per_sample;        // 24
  _SYSTEMTIME time;                // 28: local time of reception
  uint32_t tick;                   // 44: millisecond tick of reception
  uint32_t reserved0[2];           // 48
  uint32_t one;                    // 56: always 1
  VR_AUD_CODEC_INFO* codec;        // 60
};

// One status event (44 bytes on the 32-bit target).
struct tagVR_STA_CALLBACK_INFO {
  IIPCamXObject* object;           // 0
  int32_t channel;                 // 4
  uint32_t status;                 // 8: status id
  const uint8_t* message;          // 12: whole status message, or null
  uint32_t length;                 // 16: 0 with a null message
  _SYSTEMTIME time;                // 20: local time of reception
  uint32_t reserved[2];            // 36
};

// Status ids the receivers act on.
enum : uint32_t {
  IPCAMX_STA_VIDEO_LOST = 0x8008,
  IPCAMX_STA_VIDEO_RESUME = 0x8009,
  IPCAMX_STA_EVENT_DATA = 0x8051,
  IPCAMX_STA_RECEIVE_ERROR = 0x80B1,
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagVR_CODE_CALLBACK_INFO) == 100, "tagVR_CODE_CALLBACK_INFO");
static_assert(offsetof(tagVR_CODE_CALLBACK_INFO, header) == 16, "");
static_assert(offsetof(tagVR_CODE_CALLBACK_INFO, key_frame) == 56, "");
static_assert(offsetof(tagVR_CODE_CALLBACK_INFO, serial) == 84, "");
static_assert(sizeof(tagVR_AUD_CALLBACK_INFO) == 64, "tagVR_AUD_CALLBACK_INFO");
static_assert(offsetof(tagVR_AUD_CALLBACK_INFO, time) == 28, "");
static_assert(offsetof(tagVR_AUD_CALLBACK_INFO, one) == 56, "");
static_assert(offsetof(tagVR_AUD_CALLBACK_INFO, codec) == 60, "");
static_assert(sizeof(tagVR_STA_CALLBACK_INFO) == 44, "tagVR_STA_CALLBACK_INFO");
static_assert(offsetof(tagVR_STA_CALLBACK_INFO, time) == 20, "");
#endif
// The pointer-free runs stay contiguous on every target.
static_assert(offsetof(tagVR_CODE_CALLBACK_INFO, serial) -
                      offsetof(tagVR_CODE_CALLBACK_INFO, header) == 68, "");
static_assert(offsetof(tagVR_AUD_CALLBACK_INFO, one) -
                      offsetof(tagVR_AUD_CALLBACK_INFO, channels) == 40, "");
