// The frame record handed to the stream center. Its first 128 bytes cross
// processes through the stream pages (little-endian, exact layout); the
// payload pointer at 128 is meaningful only inside the writer's process.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    OXA_FRAME_TYPE_VIDEO = 0,
    OXA_FRAME_TYPE_AUDIO = 1,
    OXA_FRAME_TYPE_EVENT = 2,
};

enum : uint32_t {
    OXA_CODEC_OTHER = 0xAF0001,
    OXA_CODEC_H264 = 0xAF0002,
    OXA_CODEC_MJPEG = 0xAF0003,
    OXA_CODEC_H265 = 0xAF0004,
};

enum : uint32_t {
    OXA_EVENT_CODE_0 = 0xEE00,
    OXA_EVENT_CODE_1 = 0xEE01,
    OXA_EVENT_CODE_2 = 0xEE02,
    OXA_EVENT_CODE_3 = 0xEE03,
};

// Bytes of the record that travel through a page; the payload follows them.
constexpr size_t SHM_FRAME_HEADER_SIZE = 128;

// Generation words of a page, in the header's last reserved bytes (records
// handed in and delivered keep them 0). A writer stores the frame's
// generation (never 0) at SHM_PAGE_GEN_BEGIN before it touches the rest of
// the page and at SHM_PAGE_GEN_END after the payload. A reader that reads
// the word at SHM_PAGE_GEN_END before its copy and the word at
// SHM_PAGE_GEN_BEGIN after it holds a whole frame when the two are equal;
// when they differ the page was overwritten during the copy. Both 0: a
// writer that keeps no generations.
constexpr size_t SHM_PAGE_GEN_BEGIN = 120;
constexpr size_t SHM_PAGE_GEN_END = 124;

struct STREAM_FRAME_FORMAT {
    int32_t channel;        // 0
    int32_t stream;         // 4
    uint32_t reserved0;     // 8
    uint32_t frame_type;    // 12: OXA_FRAME_TYPE_*
    uint32_t length;        // 16: payload length in bytes
    union {                 // 20
        uint8_t key_frame;  //   video: 1 key frame, 0 otherwise (3 bytes 0 follow)
        uint32_t audio_format;
        uint32_t event_code;
    };
    union {                 // 24
        int32_t width;
        int32_t event_value;
    };
    union {                 // 28
        int32_t height;
        int32_t event_ms;
    };
    uint32_t serial;        // 32: frame serial number of the camera library
    uint32_t reserved1;     // 36
    uint32_t codec_id;      // 40: OXA_CODEC_*
    uint8_t reserved2[84];  // 44
    unsigned char* payload; // 128: array allocation of the writer, or null
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pages hold little-endian records");
static_assert(offsetof(STREAM_FRAME_FORMAT, channel) == 0, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, stream) == 4, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, frame_type) == 12, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, length) == 16, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, key_frame) == 20, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, audio_format) == 20, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, event_code) == 20, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, width) == 24, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, event_value) == 24, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, height) == 28, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, event_ms) == 28, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, serial) == 32, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, codec_id) == 40, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, reserved2) == 44, "layout");
static_assert(offsetof(STREAM_FRAME_FORMAT, payload) == SHM_FRAME_HEADER_SIZE, "layout");
static_assert(sizeof(STREAM_FRAME_FORMAT) == SHM_FRAME_HEADER_SIZE + sizeof(void*), "layout");
