// The camera protocol's wire records: sync words, the 16-byte header, result
// codes, command and status ids, the opening handshake, the stream frame
// header and the encrypted-command envelope. Every integer is little-endian;
// the records are laid out exactly as they travel.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the wire records are read in place and need a little-endian host"
#endif

// Sync words ("kOrV", "KoRv", "eSoR" on the wire).
enum : uint32_t {
    KORX_REQUEST_SYNC = 0x56724F6B,
    KORX_REPLY_SYNC = 0x76526F4B,
    KORX_FRAME_SYNC = 0x526F5365,
};

// Result codes.
enum : uint32_t {
    ERR_OK = 0xF0000000,
    ERR_FAILURE = 0xF0000001,
    ERR_UNKNOWN_CLIENT = 0xF0000005,
    ERR_OUT_OF_RANGE = 0xF0000016,
    ERR_NOT_SUPPORTED = 0xF0000017,
    ERR_VERSION_MISMATCH = 0xF0000019,
    ERR_INVALID_REQUEST = 0xF000001A,
    ERR_DECRYPT = 0xF0000020,
    ERR_ACCOUNT_NOT_INITIALIZED = 0xF0000024,
    // Client-local results, never on the wire except the last two.
    ERR_LOCAL_FAILURE = 0xF0020000,
    ERR_LOCAL_DATA_OPEN = 0xF0020003,
    ERR_VIDEO_ACCEPTED = 0xF002000A,
};

// Login connection types.
enum : uint32_t {
    KORX_CONN_COMMAND = 0,
    KORX_CONN_DATA = 1,
    KORX_CONN_STATUS = 3,
};

// Command ids.
enum : uint32_t {
    CMD_LOGIN = 1,
    CMD_GET_VERSION = 3,
    CMD_QUERY_CAPABILITIES2 = 8,
    CMD_GET_PERMISSION2 = 13,
    CMD_CONNECT_VIDEO = 18,
    CMD_START_VIDEO = 19,
    CMD_RS485_PASSTHROUGH = 50,
    CMD_GET_DOME = 56,
    CMD_CHOOSE_CAMERA_CODEC = 99,
    CMD_SET_TRANSMITTED_CAMERA = 100,
    CMD_SET_TRANSMITTED_CAMERA2 = 104,
    CMD_GET_CODEC_DETAIL3 = 133,
    CMD_KEEP_ALIVE = 193,
    CMD_AUDIO_ENABLE = 210,
    CMD_SET_TRANSMIT_AUDIO = 211,
    CMD_SET_TRANSMIT_AUDIO2 = 213,
    CMD_SET_CAMERA_RESO2 = 288,
    CMD_GET_CAMERA_RESO2 = 289,
    CMD_GET_STREAM_CODEC_INFO = 439,
    CMD_GET_FISHEYE_SETTING = 468,
    CMD_GET_HOST_DETAIL_INFO = 1285,
    CMD_SET_PORT_MAPPING = 1543,
    CMD_SEND_ENCRYPT_COMMAND = 2561,
    CMD_ENC_SET_CLIENT_KEY = 2562,
    CMD_ENC_REGISTER_PORTAL = 2563,
    CMD_ENC_UPDATE_USER_PWD = 2564,
};

// Status ids the client acts on or raises itself.
enum : uint32_t {
    STA_KEEP_ALIVE = 0x80B2,
    STA_QUIET = 0x10005,         // delivered without a log line
    STA_RECEIVE_ERROR = 0x80B1,  // raised when the status connection fails
    STA_VIDEO_LOST = 0x8008,
    STA_VIDEO_RESUME = 0x8009,
};

// Frame ids.
enum : uint32_t {
    KORX_FRAME_STREAM_DATA = 0xD000,
    KORX_FRAME_OPENING = 0xD001,
    KORX_FRAME_VIDEO_LOST = 0xD003,
};

// Protocol version the box's own server announces, and its server kind.
enum : uint32_t {
    KORX_PROTOCOL_VERSION = 0x15000,
    KORX_BOX_SERVER_KIND = 3102,
};

// Request and reply header.
struct CMD_HEADER {
    uint32_t sync;       // request or reply sync
    uint32_t length;     // whole message, header included
    uint32_t id;         // command, reply or status id
    uint32_t client_id;  // 0 until the command connection's login assigns one
};
typedef CMD_HEADER REP_HEADER;
static_assert(sizeof(CMD_HEADER) == 16, "CMD_HEADER");
static_assert(offsetof(CMD_HEADER, length) == 4 && offsetof(CMD_HEADER, id) == 8 &&
                  offsetof(CMD_HEADER, client_id) == 12, "CMD_HEADER offsets");

// First message of the server on every connection.
struct INIT_IDENTIFY {
    uint32_t sync;     // reply sync
    uint32_t length;   // 16
    uint32_t kind;     // server kind
    uint32_t version;  // protocol version
};
static_assert(sizeof(INIT_IDENTIFY) == 16, "INIT_IDENTIFY");
static_assert(offsetof(INIT_IDENTIFY, kind) == 8 && offsetof(INIT_IDENTIFY, version) == 12,
              "INIT_IDENTIFY offsets");

// Standard 20-byte reply.
struct REP_STANDARD {
    REP_HEADER header;
    uint32_t result;
};
static_assert(sizeof(REP_STANDARD) == 20 && offsetof(REP_STANDARD, result) == 16, "REP_STANDARD");

enum : size_t { KORX_SESSION_KEY_SIZE = 16, KORX_CLIENT_KEY_SIZE = 256, KORX_LOGIN_FIELD_SIZE = 32 };

struct REP_GET_VERSION {
    REP_HEADER header;
    uint8_t session_key[KORX_SESSION_KEY_SIZE];  // 16
    uint32_t version;                            // 32, not read by the client
};
static_assert(sizeof(REP_GET_VERSION) == 36, "REP_GET_VERSION");
static_assert(offsetof(REP_GET_VERSION, session_key) == 16 && offsetof(REP_GET_VERSION, version) == 32,
              "REP_GET_VERSION offsets");

struct CMD_LOGIN_STRU {
    CMD_HEADER header;
    uint8_t user[KORX_LOGIN_FIELD_SIZE];      // 16, enciphered under the session key
    uint8_t password[KORX_LOGIN_FIELD_SIZE];  // 48, enciphered under the session key
    uint32_t login_flag;                      // 80, 1 or 0
    uint32_t connection_type;                 // 84, KORX_CONN_*
};
static_assert(sizeof(CMD_LOGIN_STRU) == 88, "CMD_LOGIN_STRU");
static_assert(offsetof(CMD_LOGIN_STRU, user) == 16 && offsetof(CMD_LOGIN_STRU, password) == 48 &&
                  offsetof(CMD_LOGIN_STRU, login_flag) == 80 &&
                  offsetof(CMD_LOGIN_STRU, connection_type) == 84, "CMD_LOGIN_STRU offsets");

// The block that opens the data connection, after its login reply.
enum : size_t { KORX_OPENING_BLOCK_SIZE = 1200 };

// Stream frame header, the optional extension (when size_index is 255) and
// the payload follow one another.
struct KORX_FRAME_HEADER {
    uint32_t sync;          // frame sync
    uint32_t length;        // header, extension and payload
    uint32_t frame_id;      // KORX_FRAME_*
    uint16_t channel;       // 12
    uint16_t data_type;     // 14, stream data type 0..29
    uint32_t serial;        // 16
    uint32_t seconds;       // 20
    uint16_t milliseconds;  // 24
    uint8_t reserved0[6];   // 26
    uint8_t size_index;     // 32, picture-size index; 255: extension follows
    uint8_t audio_format;   // 33, audio format index
    uint8_t frame_kind;     // 34, 0 key frame
    uint8_t reserved1;      // 35
};
static_assert(sizeof(KORX_FRAME_HEADER) == 36, "KORX_FRAME_HEADER");
static_assert(offsetof(KORX_FRAME_HEADER, data_type) == 14 && offsetof(KORX_FRAME_HEADER, serial) == 16 &&
                  offsetof(KORX_FRAME_HEADER, seconds) == 20 &&
                  offsetof(KORX_FRAME_HEADER, milliseconds) == 24 &&
                  offsetof(KORX_FRAME_HEADER, size_index) == 32 &&
                  offsetof(KORX_FRAME_HEADER, frame_kind) == 34, "KORX_FRAME_HEADER offsets");

struct KORX_FRAME_EXTENSION {
    uint32_t width;        // 0
    uint32_t height;       // 4
    uint8_t reserved[16];  // 8
    uint32_t stream;       // 24, written by the box's server
    uint32_t checksum;     // 28, 0: none
};
static_assert(sizeof(KORX_FRAME_EXTENSION) == 32, "KORX_FRAME_EXTENSION");
static_assert(offsetof(KORX_FRAME_EXTENSION, stream) == 24 && offsetof(KORX_FRAME_EXTENSION, checksum) == 28,
              "KORX_FRAME_EXTENSION offsets");

enum : uint8_t { KORX_SIZE_INDEX_EXTENDED = 255 };

// Replies read by fixed length.
struct REP_CONNECT_VIDEO_STREAM {
    REP_HEADER header;
    uint32_t port;    // 16, not read
    uint32_t result;  // 20
};
static_assert(sizeof(REP_CONNECT_VIDEO_STREAM) == 24 && offsetof(REP_CONNECT_VIDEO_STREAM, result) == 20,
              "REP_CONNECT_VIDEO_STREAM");

struct REP_AUDIO_ENABLE {
    REP_HEADER header;
    uint32_t result;
    uint32_t reserved;
};
static_assert(sizeof(REP_AUDIO_ENABLE) == 24, "REP_AUDIO_ENABLE");

enum : size_t { KORX_DOME_INFO_SIZE = 64 };
struct REP_GET_DOME {
    REP_HEADER header;
    uint32_t reserved;                    // 16, not read
    uint8_t dome[KORX_DOME_INFO_SIZE];    // 20, dome_info_stru
};
static_assert(sizeof(REP_GET_DOME) == 84 && offsetof(REP_GET_DOME, dome) == 20, "REP_GET_DOME");

enum : size_t {
    KORX_CAPABILITIES_SIZE = 2648,
    KORX_PERMISSION_SIZE = 192,
    KORX_CODEC_ENTRY_SIZE = 56,
    KORX_MAX_STREAMS = 8,
    KORX_MAX_CODEC_ENTRIES = 6,
    KORX_RESOLUTION_SIZE = 32,
    KORX_FISHEYE_SIZE = 148,
    KORX_OPEN_PORT_SIZE = 136,
    KORX_UPNP_PORT_SIZE = 1372,
    KORX_PORTAL_INFO_SIZE = 964,
    KORX_UPDATE_PWD_SIZE = 720,
};

struct REP_QUERY_CAPABILITIES2 {
    REP_HEADER header;
    uint8_t capabilities[KORX_CAPABILITIES_SIZE];
};
static_assert(sizeof(REP_QUERY_CAPABILITIES2) == 2664, "REP_QUERY_CAPABILITIES2");

// Fields of device_capabilities2_stru the client reads.
enum : size_t { KORX_CAPA_RESOLUTION_WORD = 2584, KORX_CAPA_FEATURE_FLAGS = 2592 };
enum : uint8_t { KORX_FEATURE_CODEC_INFO = 0x04, KORX_FEATURE_ENCRYPT = 0x10 };

struct REP_GET_PERMISSION2 {
    REP_HEADER header;
    uint8_t permission[KORX_PERMISSION_SIZE];
};
static_assert(sizeof(REP_GET_PERMISSION2) == 208, "REP_GET_PERMISSION2");

struct REP_GET_STREAM_CODEC_INFO {
    REP_HEADER header;
    uint32_t reserved0;      // 16
    uint16_t stream_count;   // 20
    uint8_t reserved1[66];   // 22
};
static_assert(sizeof(REP_GET_STREAM_CODEC_INFO) == 88 && offsetof(REP_GET_STREAM_CODEC_INFO, stream_count) == 20,
              "REP_GET_STREAM_CODEC_INFO");

struct REP_GET_CODEC_DETAIL3 {
    REP_HEADER header;
    uint32_t entry_count;    // 16, 0 to 6
    uint8_t reserved[36];    // 20
    uint8_t entries[KORX_MAX_CODEC_ENTRIES][KORX_CODEC_ENTRY_SIZE];  // 56
};
static_assert(sizeof(REP_GET_CODEC_DETAIL3) == 392 && offsetof(REP_GET_CODEC_DETAIL3, entries) == 56,
              "REP_GET_CODEC_DETAIL3");

struct REP_SET_PORT_MAPPING {
    REP_HEADER header;
    uint32_t result;                           // 16
    uint8_t answer[KORX_UPNP_PORT_SIZE];       // 20, upnp_port_stru
};
static_assert(sizeof(REP_SET_PORT_MAPPING) == 1392 && offsetof(REP_SET_PORT_MAPPING, answer) == 20,
              "REP_SET_PORT_MAPPING");

// Requests with a payload.
struct CMD_CHANNEL_STRU {  // 56 CMD_GET_DOME
    CMD_HEADER header;
    uint32_t channel;
};
static_assert(sizeof(CMD_CHANNEL_STRU) == 20, "CMD_CHANNEL_STRU");

struct CMD_CHOOSE_CAMERA_CODEC_STRU {
    CMD_HEADER header;
    uint32_t channel;      // 16
    uint32_t reserved;     // 20
    uint32_t stream_type;  // 24, 37 or 38
    uint32_t other;        // 28, 0 for the stream chosen, 1 for the other
    uint32_t reserved1;    // 32
};
static_assert(sizeof(CMD_CHOOSE_CAMERA_CODEC_STRU) == 36 && offsetof(CMD_CHOOSE_CAMERA_CODEC_STRU, stream_type) == 24,
              "CMD_CHOOSE_CAMERA_CODEC_STRU");

struct CMD_SET_TRANSMITTED_CAMERA_STRU {
    CMD_HEADER header;
    uint32_t camera_mask;  // 16, bit n = camera n; 0 stops all
    uint32_t reserved[2];
};
static_assert(sizeof(CMD_SET_TRANSMITTED_CAMERA_STRU) == 28, "CMD_SET_TRANSMITTED_CAMERA_STRU");

struct CMD_SWITCH2_STRU {  // 104 and 213
    CMD_HEADER header;
    uint32_t number;       // 16, camera number or audio channel
    uint32_t on;           // 20
    uint32_t reserved[2];
};
static_assert(sizeof(CMD_SWITCH2_STRU) == 32 && offsetof(CMD_SWITCH2_STRU, on) == 20, "CMD_SWITCH2_STRU");

struct CMD_CODEC_QUERY_STRU {  // 133, 439 and 468
    CMD_HEADER header;
    uint32_t channel;       // 16 (the fisheye index for 468)
    uint32_t stream_index;  // 20
    uint8_t reserved[28];
};
static_assert(sizeof(CMD_CODEC_QUERY_STRU) == 52 && offsetof(CMD_CODEC_QUERY_STRU, stream_index) == 20,
              "CMD_CODEC_QUERY_STRU");

struct CMD_AUDIO_ENABLE_STRU {
    CMD_HEADER header;
    uint32_t audio_mask;  // 16
    uint32_t on;          // 20
};
static_assert(sizeof(CMD_AUDIO_ENABLE_STRU) == 24, "CMD_AUDIO_ENABLE_STRU");

struct CMD_SET_TRANSMIT_AUDIO_STRU {
    CMD_HEADER header;
    uint32_t audio_mask;  // 16
};
static_assert(sizeof(CMD_SET_TRANSMIT_AUDIO_STRU) == 20, "CMD_SET_TRANSMIT_AUDIO_STRU");

struct CMD_SET_CAMERA_RESO2_STRU {
    CMD_HEADER header;
    uint8_t resolution[KORX_RESOLUTION_SIZE];  // 16, camera_resolution_stru
    uint16_t channel;                          // 48
    uint8_t reserved[14];
};
static_assert(sizeof(CMD_SET_CAMERA_RESO2_STRU) == 64 && offsetof(CMD_SET_CAMERA_RESO2_STRU, channel) == 48,
              "CMD_SET_CAMERA_RESO2_STRU");

struct CMD_GET_CAMERA_RESO2_STRU {
    CMD_HEADER header;
    uint16_t channel;       // 16
    uint16_t stream_index;  // 18
    uint8_t reserved[12];
};
static_assert(sizeof(CMD_GET_CAMERA_RESO2_STRU) == 32 && offsetof(CMD_GET_CAMERA_RESO2_STRU, stream_index) == 18,
              "CMD_GET_CAMERA_RESO2_STRU");

struct CMD_SET_PORT_MAPPING_STRU {
    CMD_HEADER header;
    uint8_t open_port[KORX_OPEN_PORT_SIZE];  // 16, open_port_info
};
static_assert(sizeof(CMD_SET_PORT_MAPPING_STRU) == 152, "CMD_SET_PORT_MAPPING_STRU");

// RS-485 pass-through: header, channel, then the serial bytes.
enum : size_t { KORX_RS485_BUFFER_SIZE = 256, KORX_RS485_MAX_BYTES = KORX_RS485_BUFFER_SIZE - 20 };

// Largest replies of variable length the client accepts.
enum : size_t { KORX_RESO2_REPLY_MAX = 64, KORX_FISHEYE_REPLY_MAX = 200 };

// Encrypted-command envelope.
enum : uint32_t { KORX_CIPHER_CLIENT_KEY = 1, KORX_CIPHER_SESSION_KEY = 2 };

struct CMD_ENCRYPT_HEADER {
    CMD_HEADER header;       // id 2561, length 36 + n
    uint32_t cipher_flags;   // 16
    uint8_t reserved[16];    // 20
};
static_assert(sizeof(CMD_ENCRYPT_HEADER) == 36 && offsetof(CMD_ENCRYPT_HEADER, cipher_flags) == 16,
              "CMD_ENCRYPT_HEADER");

struct REP_ENCRYPT_HEADER {
    REP_HEADER header;       // id 2561
    uint32_t result;         // 16
    uint32_t cipher_flags;   // 20
    uint8_t reserved[16];    // 24
};
static_assert(sizeof(REP_ENCRYPT_HEADER) == 40 && offsetof(REP_ENCRYPT_HEADER, cipher_flags) == 20,
              "REP_ENCRYPT_HEADER");

// Inner message 2562: tells the server the client key.
struct CMD_ENC_SET_CLIENT_KEY_STRU {
    CMD_HEADER header;
    uint8_t reserved0[12];  // 16
    uint32_t key_length;    // 28, 128
    uint8_t key[128];       // 32
    uint8_t reserved1[128];
};
static_assert(sizeof(CMD_ENC_SET_CLIENT_KEY_STRU) == 288 && offsetof(CMD_ENC_SET_CLIENT_KEY_STRU, key_length) == 28 &&
                  offsetof(CMD_ENC_SET_CLIENT_KEY_STRU, key) == 32, "CMD_ENC_SET_CLIENT_KEY_STRU");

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
