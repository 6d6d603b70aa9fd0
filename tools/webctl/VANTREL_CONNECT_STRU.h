// The 544-byte camera-list record of /opt/user/log/CamInfoList, written and
// read whole, little-endian. Only the fields webctl writes are named; the
// rest stays zero in the records it makes.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "camera records are little-endian");

struct VANTREL_CONNECT_STRU {
  uint8_t reserved0[4];
  int32_t in_use;             // 1 for a stored camera
  uint8_t reserved8[20];
  char name[64];
  int32_t is_third_party;     // 1 when the protocol is not the maker's
  int32_t camera_type;
  uint8_t reserved100[4];
  int32_t protocol;           // 0 the maker's, 1 RTSP, 2 ONVIF, 3 PSIA
  int32_t rtsp_mode;          // 0 default, 1 TCP, 2 UDP, 3 HTTP
  char rtsp_url[129];
  uint8_t reserved241[3];
  char ip[16];
  uint8_t reserved260[48];
  int32_t port;
  int32_t camera_index;
  uint8_t key[16];            // camera-list key, zero-padded; empty: plain credentials
  uint8_t user[32];           // Blowfish-enciphered under key
  uint8_t password[32];       // likewise
  uint8_t reserved396[40];
  char identity_text[68];     // takes part in the record's identity
  uint32_t identity_value;    // likewise
  int32_t window;             // counted from 0
  uint8_t reserved512[32];
};

static_assert(sizeof(VANTREL_CONNECT_STRU) == 544, "VANTREL_CONNECT_STRU is 544 bytes");
static_assert(offsetof(VANTREL_CONNECT_STRU, in_use) == 4, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, name) == 28, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, is_third_party) == 92, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, camera_type) == 96, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, protocol) == 104, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, rtsp_mode) == 108, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, rtsp_url) == 112, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, ip) == 244, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, port) == 308, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, camera_index) == 312, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, key) == 316, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, user) == 332, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, password) == 364, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, identity_text) == 436, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, identity_value) == 504, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, window) == 508, "");
