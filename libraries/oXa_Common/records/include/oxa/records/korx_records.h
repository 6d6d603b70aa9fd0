#pragma once
// The camera protocol's wire records that the box's utility server speaks as
// a server to the PC utility: sync words, the 16-byte header, result codes,
// the ids it serves, the opening handshake, login, the stream frame header,
// the requests it reads and the replies the camera plug-in reads the same
// way from a camera. Every integer is little-endian; the records are laid
// out exactly as they travel. The plug-in's own client-side records are in
// its KorXProtocol.h, which includes these.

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
};

// Login connection types.
enum : uint32_t {
    KORX_CONN_COMMAND = 0,
    KORX_CONN_DATA = 1,
    KORX_CONN_STATUS = 3,
};

// Command ids the box's server serves (the camera plug-in sends several of
// them to cameras too).
enum : uint32_t {
    CMD_LOGIN = 1,
    CMD_GET_VERSION = 3,
    CMD_QUERY_CAPABILITIES2 = 8,
    CMD_GET_PERMISSION2 = 13,
    CMD_SYSTEM_REBOOT = 14,
    CMD_GET_VIDEO_SETTINGS = 16,
    CMD_CONNECT_VIDEO = 18,
    CMD_START_VIDEO = 19,
    CMD_STOP_VIDEO = 20,
    CMD_GET_DOME = 56,
    CMD_CHOOSE_CAMERA_CODEC = 99,
    CMD_SET_TRANSMITTED_CAMERA = 100,
    CMD_GET_CODEC_DETAIL = 131,
    CMD_GET_CODEC_DETAIL3 = 133,
    CMD_CONNECT_STATUS = 176,
    CMD_KEEP_ALIVE = 193,
    CMD_SET_TRANSMIT_AUDIO = 211,
    CMD_GET_CLIENT_SAVE_INFO = 226,
    CMD_GET_CONFIG_DATA = 227,
    CMD_SET_CONFIG_DATA = 228,
    CMD_GET_CONFIG_GMAP = 231,
    CMD_UPR_REQ = 241,
    CMD_GET_CAMERA_RESO2 = 289,
    CMD_GET_STREAM_CODEC_INFO = 439,
    CMD_SET_LOAD_DEFAULT = 464,
    CMD_SET_VANTREL_CAM_INFO = 1537,
    CMD_GET_VANTREL_CAM_INFO = 1538,
    CMD_SET_VANTREL_EXTRA_INFO = 1546,
    CMD_GET_VANTREL_EXTRA_INFO = 1547,
    CMD_SET_VANTREL_HW_PROPERTY = 1548,
    CMD_GET_VANTREL_CHANNEL_STATUS = 1549,
    CMD_QUERY_VANTREL_CHANNEL_STATUS = 1550,
    CMD_SEND_ENCRYPT_COMMAND = 2561,
    CMD_ENC_SET_CLIENT_KEY = 2562,
    CMD_ENC_UPDATE_USER_PWD = 2564,
    CMD_KEEP_ALIVE2 = 32946,  // the status keep-alive's id, sent as a command
};

// Reply and status ids of the box's server that are not a request's own id.
enum : uint32_t {
    CMD_UPR_ACK = 242,            // the upload's acknowledgement
    STA_SWITCH_CAMERA = 0x8003,   // a viewed window switched its camera
    STA_KEEP_ALIVE = 0x80B2,
    STA_CHANNEL_INFO = 36873,     // a window's status
    STA_LIST_UPDATE = 36874,      // the camera list changed
    STA_UPR_RECEIVED = 0xF001,    // the uploaded image was taken
    STA_UPR_FAILED = 0xF003,      // the uploaded image was refused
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

// A message of the header and a body record (the utility server's bodies are
// in utility_server_records.h): a request the server reads or a reply it
// builds.
template <class Body>
struct KORX_MESSAGE {
    CMD_HEADER header;
    Body body;
};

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

// The block that opens the data connection, after its login reply
// (UTILITY_OPENING_BLOCK).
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

enum : size_t { KORX_DOME_INFO_SIZE = 64 };
struct REP_GET_DOME {
    REP_HEADER header;
    uint32_t reserved;                    // 16, not read
    uint8_t dome[KORX_DOME_INFO_SIZE];    // 20, dome_info_stru
};
static_assert(sizeof(REP_GET_DOME) == 84 && offsetof(REP_GET_DOME, dome) == 20, "REP_GET_DOME");

enum : size_t { KORX_PERMISSION_SIZE = 192 };
struct REP_GET_PERMISSION2 {
    REP_HEADER header;
    uint8_t permission[KORX_PERMISSION_SIZE];
};
static_assert(sizeof(REP_GET_PERMISSION2) == 208, "REP_GET_PERMISSION2");

// One codec entry of a stream: its picture size and codec.
struct codec_type_resolution_stru {
    uint16_t width;
    uint16_t height;
    uint8_t reserved0[44];
    uint32_t codec;  // 48: 53 H.265, 4 H.264, 0 other
    uint8_t reserved1;
    uint8_t one;     // 53: 1
    uint8_t reserved2[2];
};
static_assert(sizeof(codec_type_resolution_stru) == 56, "codec_type_resolution_stru");
static_assert(offsetof(codec_type_resolution_stru, height) == 2 && offsetof(codec_type_resolution_stru, codec) == 48 &&
                  offsetof(codec_type_resolution_stru, one) == 53,
              "codec_type_resolution_stru offsets");

enum : size_t {
    KORX_CODEC_ENTRY_SIZE = sizeof(codec_type_resolution_stru),
    KORX_MAX_CODEC_ENTRIES = 6,
};

// One stream's codec entries (133): the box's server fills one.
struct REP_GET_CODEC_DETAIL3 {
    REP_HEADER header;
    uint32_t entry_count;    // 16, 0 to 6
    uint32_t camera;         // 20, the request's
    uint32_t stream;         // 24, the request's
    uint8_t reserved[28];    // 28
    codec_type_resolution_stru entries[KORX_MAX_CODEC_ENTRIES];  // 56
};
static_assert(sizeof(REP_GET_CODEC_DETAIL3) == 392 && offsetof(REP_GET_CODEC_DETAIL3, camera) == 20 &&
                  offsetof(REP_GET_CODEC_DETAIL3, stream) == 24 && offsetof(REP_GET_CODEC_DETAIL3, entries) == 56,
              "REP_GET_CODEC_DETAIL3");

// Requests with a payload.
struct CMD_CHANNEL_STRU {  // 16 CMD_GET_VIDEO_SETTINGS, 56 CMD_GET_DOME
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
    uint8_t stream_mask;   // 20, bit n = stream n (the box's server); 0: stream 0
    uint8_t reserved0[3];
    uint32_t reserved1;
};
static_assert(sizeof(CMD_SET_TRANSMITTED_CAMERA_STRU) == 28 &&
                  offsetof(CMD_SET_TRANSMITTED_CAMERA_STRU, stream_mask) == 20,
              "CMD_SET_TRANSMITTED_CAMERA_STRU");

struct CMD_CODEC_QUERY_STRU {  // 133, 439 and 468
    CMD_HEADER header;
    uint32_t channel;       // 16 (the fisheye index for 468)
    uint32_t stream_index;  // 20
    uint8_t reserved[28];
};
static_assert(sizeof(CMD_CODEC_QUERY_STRU) == 52 && offsetof(CMD_CODEC_QUERY_STRU, stream_index) == 20,
              "CMD_CODEC_QUERY_STRU");

struct CMD_SET_TRANSMIT_AUDIO_STRU {
    CMD_HEADER header;
    uint32_t audio_mask;  // 16
};
static_assert(sizeof(CMD_SET_TRANSMIT_AUDIO_STRU) == 20, "CMD_SET_TRANSMIT_AUDIO_STRU");

struct CMD_GET_CAMERA_RESO2_STRU {
    CMD_HEADER header;
    uint16_t channel;       // 16
    uint16_t stream_index;  // 18
    uint8_t reserved[12];
};
static_assert(sizeof(CMD_GET_CAMERA_RESO2_STRU) == 32 && offsetof(CMD_GET_CAMERA_RESO2_STRU, stream_index) == 18,
              "CMD_GET_CAMERA_RESO2_STRU");

// Encrypted-command envelope.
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
