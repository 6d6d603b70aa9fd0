#pragma once
// A camera's connect record as the GUI sends it (1024 bytes) and its extra
// record (384 bytes). The viewer copies both whole and reads the fields
// named here; everything else is carried as it came.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct CameraConnectDataST {
  uint8_t vantrel[544];        // 0: the camera-list record, credentials enciphered
  uint32_t protocol;           // 544: 1 RTSP, 3 ONVIF, else the maker's protocol
  char name[65];               // 548
  char ip[16];                 // 613
  char user[33];               // 629
  char password[33];           // 662
  uint8_t mac[6];              // 695
  uint8_t reserved0[3];        // 701
  uint32_t port;               // 704
  uint32_t device_type;        // 708
  uint32_t camera_index;       // 712
  uint8_t reserved1[8];        // 716
  uint32_t rtsp_transport;     // 724
  uint32_t rtsp_identity;      // 728
  char rtsp_url[129];          // 732
  uint8_t reserved2[11];       // 861
  uint32_t loop_time;          // 872, seconds
  char alias[64];              // 876
  uint32_t stream_mode;        // 940: 2 main and sub stream, 1 low quality
  uint8_t reserved3[80];       // 944
};
static_assert(sizeof(CameraConnectDataST) == 1024, "CameraConnectDataST");
static_assert(offsetof(CameraConnectDataST, protocol) == 544, "");
static_assert(offsetof(CameraConnectDataST, name) == 548, "");
static_assert(offsetof(CameraConnectDataST, ip) == 613, "");
static_assert(offsetof(CameraConnectDataST, user) == 629, "");
static_assert(offsetof(CameraConnectDataST, password) == 662, "");
static_assert(offsetof(CameraConnectDataST, mac) == 695, "");
static_assert(offsetof(CameraConnectDataST, port) == 704, "");
static_assert(offsetof(CameraConnectDataST, device_type) == 708, "");
static_assert(offsetof(CameraConnectDataST, camera_index) == 712, "");
static_assert(offsetof(CameraConnectDataST, rtsp_transport) == 724, "");
static_assert(offsetof(CameraConnectDataST, rtsp_identity) == 728, "");
static_assert(offsetof(CameraConnectDataST, rtsp_url) == 732, "");
static_assert(offsetof(CameraConnectDataST, loop_time) == 872, "");
static_assert(offsetof(CameraConnectDataST, alias) == 876, "");
static_assert(offsetof(CameraConnectDataST, stream_mode) == 940, "");

struct CameraExtraConnectDataST {
  char sub_rtsp_url[128];      // 0: the sub stream's URL
  uint8_t reserved[256];
};
static_assert(sizeof(CameraExtraConnectDataST) == 384, "CameraExtraConnectDataST");

constexpr uint32_t kStreamModeLowQuality = 1;
constexpr uint32_t kStreamModeDual = 2;

// A text field of a record: up to its first NUL or its whole width.
template <size_t N>
std::string ConnectDataText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The record of a dual connection's sub stream: the RTSP URL field cleared
// and filled with the extra record's URL.
inline CameraConnectDataST SubStreamConnectData(const CameraConnectDataST& data,
                                                const CameraExtraConnectDataST& extra) {
  CameraConnectDataST sub = data;
  std::memset(sub.rtsp_url, 0, sizeof(sub.rtsp_url));
  std::memcpy(sub.rtsp_url, extra.sub_rtsp_url, sizeof(extra.sub_rtsp_url));
  return sub;
}
