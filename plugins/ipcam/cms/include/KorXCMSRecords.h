// Wire records of the central-management commands (1792 to 1803). Every
// integer is little-endian; the records are laid out as they travel.
#pragma once

#include "KorXProtocol.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    CMD_CMS_REGISTER = 1792,
    CMD_CMS_REPORT_STATUS = 1793,
    CMD_CMS_GET_CURRENT_PACKAGE_INFO = 1794,
    CMD_CMS_START_TRANS_PACKAGE_FILE = 1795,
    CMD_CMS_ACK_TRANS_PACKAGE_FILE = 1796,
    CMD_CMS_STOP_TRANS_PACKAGE_FILE = 1797,
    CMD_CMS_GET_FIRMWARE_INFO = 1798,
    CMD_CMS_START_TRANS_FIRMWARE_FILE = 1799,
    CMD_CMS_STOP_TRANS_FIRMWARE_FILE = 1800,
    CMD_CMS_ACK_TRANS_FIRMWARE_FILE = 1801,
    CMD_CMS_TRANS_STATUS = 1802,
    CMD_CMS_REPORT_GENDER_AGE_DATA = 1803,
};

enum : size_t {
    KORX_CMS_PACKAGE_NAME_SIZE = 64,
    KORX_CMS_FILE_NAME_SIZE = 260,
    // Largest package-information reply taken (about 3800 file entries).
    KORX_CMS_MAX_PACKAGE_INFO = 1024 * 1024,
    // Largest gender/age payload sent.
    KORX_CMS_MAX_GENDER_AGE_DATA = 1024 * 1024,
};

// Download types.
enum : uint32_t { KORX_CMS_DOWNLOAD_PACKAGE = 0, KORX_CMS_DOWNLOAD_FIRMWARE = 1 };

struct CMD_CMS_REGISTER_STRU {
    CMD_HEADER header;
    uint8_t block[8];          // 16: enciphered under the session key
    uint32_t connection_type;  // 24: 0 command, 3 status
    uint32_t value_a;          // 28
    uint32_t value_b;          // 32
};
static_assert(sizeof(CMD_CMS_REGISTER_STRU) == 36 && offsetof(CMD_CMS_REGISTER_STRU, connection_type) == 24,
              "CMD_CMS_REGISTER_STRU");

struct CMD_CMS_START_TRANS_PACKAGE_FILE_STRU {
    CMD_HEADER header;
    char package[KORX_CMS_PACKAGE_NAME_SIZE];  // 16
    uint32_t package_value;                    // 80
    char file[KORX_CMS_FILE_NAME_SIZE];        // 84
    uint32_t first;                            // 344
    uint32_t second;                           // 348
};
static_assert(sizeof(CMD_CMS_START_TRANS_PACKAGE_FILE_STRU) == 352 &&
                  offsetof(CMD_CMS_START_TRANS_PACKAGE_FILE_STRU, file) == 84 &&
                  offsetof(CMD_CMS_START_TRANS_PACKAGE_FILE_STRU, first) == 344,
              "CMD_CMS_START_TRANS_PACKAGE_FILE_STRU");

struct CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU {
    CMD_HEADER header;
    char file[KORX_CMS_FILE_NAME_SIZE];  // 16
    uint32_t first;                      // 276
    uint32_t second;                     // 280
};
static_assert(sizeof(CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU) == 284 &&
                  offsetof(CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU, first) == 276,
              "CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU");

struct CMD_CMS_ACK_STRU {  // 1796 and 1801
    CMD_HEADER header;
    uint32_t serial;  // 16
    uint32_t second;  // 20
};
static_assert(sizeof(CMD_CMS_ACK_STRU) == 24, "CMD_CMS_ACK_STRU");

struct CMD_CMS_STOP_STRU {  // 1797 and 1800
    CMD_HEADER header;
    uint32_t value;
};
static_assert(sizeof(CMD_CMS_STOP_STRU) == 20, "CMD_CMS_STOP_STRU");

// 1793: the caller's status record; the client writes the header.
struct _cmd_cms_report_status_stru {
    CMD_HEADER header;
    uint8_t payload[504];
};
static_assert(sizeof(_cmd_cms_report_status_stru) == 520, "_cmd_cms_report_status_stru");

// One file of a package.
struct CMS_PACKAGE_FILE_ENTRY {
    char name[KORX_CMS_FILE_NAME_SIZE];  // 0
    uint32_t size;                       // 260
    uint8_t reserved[12];
};
static_assert(sizeof(CMS_PACKAGE_FILE_ENTRY) == 276 && offsetof(CMS_PACKAGE_FILE_ENTRY, size) == 260,
              "CMS_PACKAGE_FILE_ENTRY");

// 1794 reply: the head, then as many file entries as the length holds.
struct _rep_cms_get_current_package_info_stru {
    REP_HEADER header;
    uint32_t result;                           // 16
    char package[KORX_CMS_PACKAGE_NAME_SIZE];  // 20
    uint32_t value84;                          // 84
    uint32_t value88;                          // 88
    uint32_t value92;                          // 92
    int64_t value96;                           // 96
    uint32_t file_count;                       // 104
    CMS_PACKAGE_FILE_ENTRY files[1];           // 108, file_count entries
};
static_assert(offsetof(_rep_cms_get_current_package_info_stru, package) == 20 &&
                  offsetof(_rep_cms_get_current_package_info_stru, value96) == 96 &&
                  offsetof(_rep_cms_get_current_package_info_stru, file_count) == 104 &&
                  offsetof(_rep_cms_get_current_package_info_stru, files) == 108,
              "_rep_cms_get_current_package_info_stru");
enum : size_t { KORX_CMS_PACKAGE_INFO_HEAD = 108 };

// 1798 reply.
struct _REP_CMS_GET_FIRMWARE_INFO_STRU {
    REP_HEADER header;
    uint32_t result;        // 16
    uint8_t firmware[284];  // 20, read by the caller
};
static_assert(sizeof(_REP_CMS_GET_FIRMWARE_INFO_STRU) == 304, "_REP_CMS_GET_FIRMWARE_INFO_STRU");

// 1802: transfer status, zero-filled.
struct _STA_CMS_TRANS_STATUS_STRU {
    CMD_HEADER header;
    uint8_t mac[6];                            // 16: "eth0"
    uint8_t reserved0[2];
    uint32_t download_type;                    // 24
    char package[KORX_CMS_PACKAGE_NAME_SIZE];  // 28, packages only
    char file[KORX_CMS_FILE_NAME_SIZE];        // 92
    uint32_t file_size;                        // 352
    uint32_t file_size_again;                  // 356
    uint32_t file_received;                    // 360
    uint32_t file_percent;                     // 364
    uint32_t speed;                            // 368, bytes per second
    int32_t error;                             // 372, errno or 0
    uint32_t package_percent;                  // 376
    uint32_t task_id;                          // 380
    uint8_t reserved1[248];
};
static_assert(sizeof(_STA_CMS_TRANS_STATUS_STRU) == 632 && offsetof(_STA_CMS_TRANS_STATUS_STRU, download_type) == 24 &&
                  offsetof(_STA_CMS_TRANS_STATUS_STRU, file) == 92 &&
                  offsetof(_STA_CMS_TRANS_STATUS_STRU, file_size) == 352 &&
                  offsetof(_STA_CMS_TRANS_STATUS_STRU, error) == 372 &&
                  offsetof(_STA_CMS_TRANS_STATUS_STRU, task_id) == 380,
              "_STA_CMS_TRANS_STATUS_STRU");

// 1803: the caller's record of 936 bytes, followed by n more bytes where n
// is the unaligned u32 at byte 857.
struct _CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU {
    CMD_HEADER header;
    uint8_t body[920];
};
static_assert(sizeof(_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU) == 936, "_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU");
enum : size_t { KORX_CMS_GENDER_AGE_LENGTH_OFFSET = 857 };

// A file-data frame pushed on the status connection: this head, then
// header.length - 29 bytes of file data.
#pragma pack(push, 1)
struct _STA_CMS_FS_DATA_STRU {
    REP_HEADER header;
    uint32_t serial;       // 16: 0 for the first frame of a file, then + 1
    uint32_t second;       // 20: returned in the acknowledgement
    uint32_t last;         // 24: non-zero on the file's last frame
    uint8_t ack_request;   // 28
};
#pragma pack(pop)
static_assert(sizeof(_STA_CMS_FS_DATA_STRU) == 29 && offsetof(_STA_CMS_FS_DATA_STRU, ack_request) == 28,
              "_STA_CMS_FS_DATA_STRU");
