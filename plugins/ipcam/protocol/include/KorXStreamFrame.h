// Stream frames of the data connection: the stream data types, the
// picture-size and audio-format tables, the payload checksum and the frame
// header parser.
#pragma once

#include "KorXProtocol.h"

#include <cstddef>
#include <cstdint>

// Class of a stream data type.
enum KorxStreamClass {
    KORX_STREAM_OTHER = 0,
    KORX_STREAM_VIDEO,
    KORX_STREAM_AUDIO,
    KORX_STREAM_VIDEO_LOST,  // type 0
    KORX_STREAM_LOST_OR_KEEP_ALIVE,  // type 11
};

// Bit n set: type n is video (audio), for types below 30.
enum : uint32_t { KORX_VIDEO_TYPE_MASK = 0x32001474, KORX_AUDIO_TYPE_MASK = 0x04BFC388 };

constexpr uint32_t KorxFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

KorxStreamClass KorxClassifyStream(uint32_t data_type);
// FourCC of a video type; 0 for types without one.
uint32_t KorxVideoFourCC(uint32_t data_type);
// Audio codec number (audio_compress_codec) of an audio type; -1 for none.
int KorxAudioCodec(uint32_t data_type);

// Picture-size table; false and 0 x 0 for an index past the table.
enum : uint32_t { KORX_PICTURE_SIZE_COUNT = 44 };
bool KorxPictureSize(uint32_t index, uint32_t* width, uint32_t* height);

struct KorxAudioFormat {
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t bits_per_sample;
};
// Audio format table; all zero for an index outside 1..23.
KorxAudioFormat KorxAudioFormatOf(uint32_t index);

// Sum of the payload bytes the checksum covers: all of 1 to 256 bytes, the
// first and the last 128 of a longer payload.
uint32_t KorxPayloadSum(const uint8_t* payload, size_t length);
// A zero word means no checksum; an empty payload with a non-zero word fails.
bool KorxChecksumPasses(uint32_t checksum, const uint8_t* payload, size_t length);

// What a frame header (and its extension) says, in host terms.
struct KorxFrameInfo {
    KORX_FRAME_HEADER header;
    bool extended;                 // the 32-byte extension follows the header
    KORX_FRAME_EXTENSION extension;  // zero unless extended
    uint32_t payload_length;
    uint32_t width;                // from the extension, else the table (0 x 0 past it)
    uint32_t height;
    int64_t time_ms;               // seconds (signed) * 1000 + milliseconds
    bool key_frame;
};

enum KorxFrameCheck {
    KORX_FRAME_OK = 0,
    KORX_FRAME_BAD_SYNC,    // skipped header by header
    KORX_FRAME_BAD_LENGTH,  // below the header or above KORX_MAX_FRAME_LENGTH: the stream is lost
};

// Checks the 36 header bytes. On KORX_FRAME_OK, info->extended tells whether
// the extension must be read next; payload_length assumes it is.
KorxFrameCheck KorxParseFrameHeader(const uint8_t* bytes, KorxFrameInfo* info);
// Takes the 32 extension bytes and fills size and checksum fields.
void KorxParseFrameExtension(const uint8_t* bytes, KorxFrameInfo* info);

// One whole frame in memory (header, extension, payload). Returns
// KORX_FRAME_BAD_LENGTH as well when the buffer is shorter than the frame.
KorxFrameCheck KorxParseFrame(const uint8_t* data, size_t size, KorxFrameInfo* info,
                              const uint8_t** payload);

