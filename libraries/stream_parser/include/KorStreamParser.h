#pragma once
// libKorStreamParser: codec, picture size and frame type of one buffer of
// compressed video per call, and an MPEG-TS demultiplexer for 192-byte units.
//
// Stream parser: the caller keeps one receive buffer per stream and passes
// the same data address for every buffer of that stream; the address is the
// stream's identity. Up to 512 streams at once; a stream idle for more than
// five minutes is forgotten.

#include <stddef.h>
#include <stdint.h>

// Codec numbers of StreamInfo::codec.
enum {
  KSP_CODEC_H264 = 0,
  KSP_CODEC_MPEG4 = 1,  // MPEG-4 Part 2 and H.263
  KSP_CODEC_JPEG = 3,   // JPEG and MxPEG; also the preset
  KSP_CODEC_H265 = 6,
};

// Twenty little-endian 32-bit words. StreamParser presets words 0 to 7 and
// never writes words 8 to 19.
struct StreamInfo {
  int32_t width;      // -1 when the buffer gave none
  int32_t height;     // -1 when the buffer gave none
  int32_t frameType;  // 7: not classified
  int32_t codec;      // KSP_CODEC_*
  int32_t reserved4;  // -1
  int32_t sliceRead;  // 0 when a slice (H.264) or a picture NAL unit (H.265) was read, else -1
  int32_t reserved6;  // -1
  int32_t reserved7;  // -1
  int32_t unused[12];
};
static_assert(sizeof(StreamInfo) == 80, "StreamInfo is twenty words");
static_assert(offsetof(StreamInfo, codec) == 12 && offsetof(StreamInfo, sliceRead) == 20,
              "StreamInfo word positions");

// A StreamInfo, then the library's copy of the stream's last MPEG-4 video
// object layer header (pointer and buffer size), written only for an MPEG-4
// result whose stream has such a copy. The pointer is 4 bytes on 32-bit
// targets and 8 on 64-bit ones, inside the record's unused span.
#pragma pack(push, 4)
struct StreamInfoV2 {
  StreamInfo info;
  const unsigned char* volHeader;  // valid until the next call for the stream
  unsigned char unused[144 - sizeof(StreamInfo) - sizeof(void*)];
  int32_t volHeaderSize;
};
#pragma pack(pop)
static_assert(sizeof(StreamInfoV2) == 148, "StreamInfoV2 is 148 bytes");
static_assert(offsetof(StreamInfoV2, volHeader) == 80 && offsetof(StreamInfoV2, volHeaderSize) == 144,
              "StreamInfoV2 field positions");

extern "C" {
// 1 when one of the codec checks recognised the buffer, else 0. A null
// buffer, 4 bytes or less, or a full stream table leave out untouched.
int StreamParser(unsigned char* data, unsigned int len, StreamInfo* out);
// The same, filling the longer record; out is untouched when it returns 0.
int StreamParserV2(unsigned char* data, unsigned int len, StreamInfoV2* out);
}

// ---- MPEG-TS demultiplexer ----

constexpr unsigned long KSP_DEMUXER_VERSION = 0x8400;

// One transport packet's PES payload, handed to a call-back. Owned by the
// demultiplexer and valid only during the call-back.
struct DEMUXEDPACKET {
  uint32_t reserved0;
  uint32_t zero1;
  uint32_t zero2;
  uint16_t hours;         // PTS / 324000000
  uint16_t seconds;       // (PTS / 90000) mod 60
  uint16_t minutes;       // ((PTS / 90000) mod 3600) / 60
  uint16_t milliseconds;  // (PTS mod 90000) / 90
  const unsigned char* payload;
  int32_t length;  // 1 to 184
};
static_assert(offsetof(DEMUXEDPACKET, hours) == 12 && offsetof(DEMUXEDPACKET, milliseconds) == 18,
              "DEMUXEDPACKET time fields");
static_assert(offsetof(DEMUXEDPACKET, payload) == (sizeof(void*) == 4 ? 20 : 24),
              "DEMUXEDPACKET payload pointer in natural layout");
static_assert(sizeof(DEMUXEDPACKET) == (sizeof(void*) == 4 ? 28 : 40), "DEMUXEDPACKET size");

typedef int (*DemuxCallback)(void* user, DEMUXEDPACKET* packet);

struct DEMUXERPARAMS {
  uint32_t structVersion;  // must be 3
  DemuxCallback videoCallback;
  void* videoUser;
  DemuxCallback audioCallback;
  void* audioUser;
  uintptr_t reserved5;
  uintptr_t reserved6;
};
static_assert(offsetof(DEMUXERPARAMS, videoCallback) == sizeof(void*) &&
                  offsetof(DEMUXERPARAMS, reserved6) == 6 * sizeof(void*),
              "DEMUXERPARAMS in natural layout");

struct DATAPACKET {
  const unsigned char* data;
  uint32_t size;
};
static_assert(offsetof(DATAPACKET, size) == sizeof(void*), "DATAPACKET in natural layout");

class IStreamDemux {
 public:
  virtual ~IStreamDemux() {}
  // Handles every whole 192-byte unit of the buffer, calling the call-backs
  // from inside; returns 0. Partial units at the end are dropped.
  virtual int StreamDemux(DATAPACKET* packet) = 0;
};

// Null for a null record, a version other than KSP_DEMUXER_VERSION, a size
// structVersion other than 3, or a failed allocation.
IStreamDemux* CreateDemuxer(DEMUXERPARAMS* params, unsigned long version);
// 1 after deleting handle (which may be null); 0 for a bad record or version.
int ReleaseDemuxer(void* handle, DEMUXERPARAMS* params, unsigned long version);
