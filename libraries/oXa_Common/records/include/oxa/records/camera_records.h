#pragma once
// The camera records exchanged by the GUI, the camera viewer, the web command
// tool, the utility stream server and the camera-search program. Little-endian
// 32-bit words, NUL-terminated NUL-padded texts, written and read whole.

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "camera records are little-endian");

// 544 bytes: one camera of /opt/user/log/CamInfoList. Bytes without a name are
// carried unchanged.
struct VANTREL_CONNECT_STRU {
  uint8_t reserved0[4];
  int32_t in_use;          // 1 for a stored camera
  uint8_t reserved8[20];
  char name[64];
  int32_t is_third_party;  // 1 when the protocol is not the maker's
  int32_t camera_type;     // 187 RTSP/TCP, 132 RTSP/UDP, 188 RTSP/HTTP, 218 ONVIF
  uint8_t reserved100[4];
  int32_t protocol;        // 0 the maker's, 1 RTSP, 2 ONVIF, 3 PSIA
  int32_t rtsp_mode;       // 0 default, 1 TCP, 2 UDP, 3 HTTP
  char rtsp_url[132];
  char ip[16];
  uint8_t reserved260[48];
  int32_t port;
  int32_t camera_index;    // channel of a multi-camera device, from 0
  uint8_t key[16];         // key of the two credential fields; all zero: plain text
  uint8_t user[32];
  uint8_t password[32];
  uint8_t reserved396[40];
  uint8_t mac[6];
  uint8_t reserved442[62];
  int32_t stream_mode;     // 0 single, 1 single (save bandwidth), 2 main and sub stream
  int32_t window;          // from 0
  int32_t loop_time;       // seconds
  uint8_t reserved516[28];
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
static_assert(offsetof(VANTREL_CONNECT_STRU, mac) == 436, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, stream_mode) == 504, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, window) == 508, "");
static_assert(offsetof(VANTREL_CONNECT_STRU, loop_time) == 512, "");

// 1024 bytes: how the camera viewer connects one camera (command 0xF0001).
struct CameraConnectDataST {
  VANTREL_CONNECT_STRU camera;  // copy of the list record, credentials as stored there
  uint32_t protocol;            // viewer coding: 1 RTSP, 3 ONVIF, other: the maker's
  char name[65];
  char ip[16];
  char user[33];                // plain text
  char password[33];            // plain text
  uint8_t mac[6];
  uint8_t reserved701[3];
  uint32_t port;
  uint32_t device_type;         // camera type code, as in the list record
  uint32_t camera_index;
  uint32_t is_third_party;
  uint8_t reserved720[4];
  uint32_t rtsp_transport;      // viewer coding: 1 UDP, 2 TCP, 3 HTTP
  uint32_t rtsp_identity;       // zero as the GUI writes it
  char rtsp_url[129];
  uint8_t reserved861[7];
  int32_t window;               // from 0
  uint32_t loop_time;           // seconds
  char alias[64];
  uint32_t stream_mode;         // 2 main and sub stream, 1 low quality
  uint8_t reserved944[80];
};

static_assert(sizeof(CameraConnectDataST) == 1024, "CameraConnectDataST is 1024 bytes");
static_assert(offsetof(CameraConnectDataST, protocol) == 544, "");
static_assert(offsetof(CameraConnectDataST, name) == 548, "");
static_assert(offsetof(CameraConnectDataST, ip) == 613, "");
static_assert(offsetof(CameraConnectDataST, user) == 629, "");
static_assert(offsetof(CameraConnectDataST, password) == 662, "");
static_assert(offsetof(CameraConnectDataST, mac) == 695, "");
static_assert(offsetof(CameraConnectDataST, port) == 704, "");
static_assert(offsetof(CameraConnectDataST, device_type) == 708, "");
static_assert(offsetof(CameraConnectDataST, camera_index) == 712, "");
static_assert(offsetof(CameraConnectDataST, is_third_party) == 716, "");
static_assert(offsetof(CameraConnectDataST, rtsp_transport) == 724, "");
static_assert(offsetof(CameraConnectDataST, rtsp_identity) == 728, "");
static_assert(offsetof(CameraConnectDataST, rtsp_url) == 732, "");
static_assert(offsetof(CameraConnectDataST, window) == 868, "");
static_assert(offsetof(CameraConnectDataST, loop_time) == 872, "");
static_assert(offsetof(CameraConnectDataST, alias) == 876, "");
static_assert(offsetof(CameraConnectDataST, stream_mode) == 940, "");

// 384 bytes: the sub stream's RTSP URL (command 0xF0016, CamExtInfoList).
struct CameraExtraConnectDataST {
  char sub_rtsp_url[128];
  uint8_t reserved128[256];
};
static_assert(sizeof(CameraExtraConnectDataST) == 384, "CameraExtraConnectDataST is 384 bytes");

// 1568 bytes: one record of /opt/user/log/OXACamInfoList.
struct _SEL_NODE_ {
  VANTREL_CONNECT_STRU camera;
  CameraConnectDataST connect;
};
static_assert(sizeof(_SEL_NODE_) == 1568, "_SEL_NODE_ is 1568 bytes");

// 1952 bytes, in memory only: a list node of the GUI's camera setup, a
// _SEL_NODE_ and its extra record (CamExtInfoList).
struct _SEL_EXTRA_NODE_ {
  _SEL_NODE_ node;
  CameraExtraConnectDataST extra;
};
static_assert(sizeof(_SEL_EXTRA_NODE_) == 1952, "_SEL_EXTRA_NODE_ is 1952 bytes");
static_assert(offsetof(_SEL_EXTRA_NODE_, extra) == 1568, "");
// The node keys: the connect record's address, the list record's MAC and the
// connect record's camera index.
static_assert(offsetof(_SEL_NODE_, connect) + offsetof(CameraConnectDataST, ip) == 1157, "");
static_assert(offsetof(_SEL_NODE_, camera) + offsetof(VANTREL_CONNECT_STRU, mac) == 436, "");
static_assert(offsetof(_SEL_NODE_, connect) + offsetof(CameraConnectDataST, camera_index) == 1256,
              "");
