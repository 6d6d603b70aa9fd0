// The camera protocol's client side: the wire records it shares with the
// box's utility server (oxa/records/korx_records.h) and those only the camera
// plug-in uses, the client-local results and statuses, and the caps it puts
// on what a camera declares. Every integer is little-endian; the records are
// laid out exactly as they travel.
#pragma once

#include <oxa/records/korx_records.h>
#include <oxa/records/utility_server_records.h>

#include <cstddef>
#include <cstdint>

// Client-local results, never on the wire except the last two; plain words
// beside the wire's result codes.
constexpr uint32_t ERR_LOCAL_FAILURE = 0xF0020000;
constexpr uint32_t ERR_LOCAL_DATA_OPEN = 0xF0020003;
constexpr uint32_t ERR_VIDEO_ACCEPTED = 0xF002000A;

// Command ids only the plug-in sends.
enum : uint32_t {
    CMD_RS485_PASSTHROUGH = 50,
    CMD_SET_TRANSMITTED_CAMERA2 = 104,
    CMD_AUDIO_ENABLE = 210,
    CMD_SET_TRANSMIT_AUDIO2 = 213,
    CMD_SET_CAMERA_RESO2 = 288,
    CMD_GET_FISHEYE_SETTING = 468,
    CMD_GET_HOST_DETAIL_INFO = 1285,
    CMD_SET_PORT_MAPPING = 1543,
    CMD_ENC_REGISTER_PORTAL = 2563,
};

// Status ids the client acts on or raises itself.
enum : uint32_t {
    STA_QUIET = 0x10005,         // delivered without a log line
    STA_RECEIVE_ERROR = 0x80B1,  // raised when the status connection fails
    STA_VIDEO_LOST = 0x8008,
    STA_VIDEO_RESUME = 0x8009,
};

// Replies read by fixed length.
struct REP_AUDIO_ENABLE {
    REP_HEADER header;
    uint32_t result;
    uint32_t reserved;
};
static_assert(sizeof(REP_AUDIO_ENABLE) == 24, "REP_AUDIO_ENABLE");

enum : size_t {
    KORX_CAPABILITIES_SIZE = sizeof(UTILITY_CAPABILITIES),
    KORX_MAX_STREAMS = 8,
    KORX_RESOLUTION_SIZE = 32,
    KORX_FISHEYE_SIZE = 148,
    KORX_OPEN_PORT_SIZE = 136,
    KORX_UPNP_PORT_SIZE = 1372,
    KORX_PORTAL_INFO_SIZE = 964,
    KORX_UPDATE_PWD_SIZE = 720,
};

// The capability reply read as bytes (its record: UTILITY_CAPABILITIES).
struct REP_QUERY_CAPABILITIES2 {
    REP_HEADER header;
    uint8_t capabilities[KORX_CAPABILITIES_SIZE];
};
static_assert(sizeof(REP_QUERY_CAPABILITIES2) == 2664, "REP_QUERY_CAPABILITIES2");

// Fields of device_capabilities2_stru the client reads.
enum : size_t {
    KORX_CAPA_RESOLUTION_WORD = offsetof(UTILITY_CAPABILITIES, resolution_support),
    KORX_CAPA_FEATURE_FLAGS = offsetof(UTILITY_CAPABILITIES, features),
};
static_assert(KORX_CAPA_RESOLUTION_WORD == 2584 && KORX_CAPA_FEATURE_FLAGS == 2592, "capability fields");
enum : uint8_t { KORX_FEATURE_CODEC_INFO = 0x04, KORX_FEATURE_ENCRYPT = 0x10 };

// The stream-codec reply as the client reads it (its record:
// KORX_MESSAGE<camera_of_stream_stru>).
struct REP_GET_STREAM_CODEC_INFO {
    REP_HEADER header;
    uint32_t reserved0;      // 16
    uint16_t stream_count;   // 20
    uint8_t reserved1[66];   // 22
};
static_assert(sizeof(REP_GET_STREAM_CODEC_INFO) == sizeof(KORX_MESSAGE<camera_of_stream_stru>) &&
                  offsetof(REP_GET_STREAM_CODEC_INFO, stream_count) ==
                      offsetof(KORX_MESSAGE<camera_of_stream_stru>, body.stream_count),
              "REP_GET_STREAM_CODEC_INFO");

struct REP_SET_PORT_MAPPING {
    REP_HEADER header;
    uint32_t result;                           // 16
    uint8_t answer[KORX_UPNP_PORT_SIZE];       // 20, upnp_port_stru
};
static_assert(sizeof(REP_SET_PORT_MAPPING) == 1392 && offsetof(REP_SET_PORT_MAPPING, answer) == 20,
              "REP_SET_PORT_MAPPING");

// Requests with a payload.
struct CMD_SWITCH2_STRU {  // 104 and 213
    CMD_HEADER header;
    uint32_t number;       // 16, camera number or audio channel
    uint32_t on;           // 20
    uint32_t reserved[2];
};
static_assert(sizeof(CMD_SWITCH2_STRU) == 32 && offsetof(CMD_SWITCH2_STRU, on) == 20, "CMD_SWITCH2_STRU");

struct CMD_AUDIO_ENABLE_STRU {
    CMD_HEADER header;
    uint32_t audio_mask;  // 16
    uint32_t on;          // 20
};
static_assert(sizeof(CMD_AUDIO_ENABLE_STRU) == 24, "CMD_AUDIO_ENABLE_STRU");

struct CMD_SET_CAMERA_RESO2_STRU {
    CMD_HEADER header;
    uint8_t resolution[KORX_RESOLUTION_SIZE];  // 16, camera_resolution_stru
    uint16_t channel;                          // 48
    uint8_t reserved[14];
};
static_assert(sizeof(CMD_SET_CAMERA_RESO2_STRU) == 64 && offsetof(CMD_SET_CAMERA_RESO2_STRU, channel) == 48,
              "CMD_SET_CAMERA_RESO2_STRU");

struct CMD_SET_PORT_MAPPING_STRU {
    CMD_HEADER header;
    uint8_t open_port[KORX_OPEN_PORT_SIZE];  // 16, open_port_info
};
static_assert(sizeof(CMD_SET_PORT_MAPPING_STRU) == 152, "CMD_SET_PORT_MAPPING_STRU");

// RS-485 pass-through: header, channel, then the serial bytes.
enum : size_t { KORX_RS485_BUFFER_SIZE = 256, KORX_RS485_MAX_BYTES = KORX_RS485_BUFFER_SIZE - 20 };

// Largest replies of variable length the client accepts.
enum : size_t { KORX_RESO2_REPLY_MAX = 64, KORX_FISHEYE_REPLY_MAX = 200 };

// Encrypted-command cipher flags the client sets.
enum : uint32_t { KORX_CIPHER_CLIENT_KEY = 1, KORX_CIPHER_SESSION_KEY = 2 };

enum : size_t {
    KORX_ENC_REGISTER_PORTAL_SIZE = 16 + KORX_PORTAL_INFO_SIZE,  // 980
    KORX_ENC_UPDATE_USER_PWD_SIZE = 16 + KORX_UPDATE_PWD_SIZE,   // 736
};

// Caps on lengths that the camera declares.
enum : uint32_t {
    KORX_MAX_FRAME_LENGTH = 8u * 1024u * 1024u,
    KORX_MAX_STATUS_LENGTH = 64u * 1024u,
    KORX_MAX_ENCRYPT_REPLY_LENGTH = 64u * 1024u,
};

// A request header with the request sync.
inline CMD_HEADER KorxRequestHeader(uint32_t id, uint32_t length, uint32_t client_id) {
    CMD_HEADER h;
    h.sync = KORX_REQUEST_SYNC;
    h.length = length;
    h.id = id;
    h.client_id = client_id;
    return h;
}
