#pragma once
// Helpers over a camera's connect record and its extra record. The viewer
// copies both whole and reads only the fields it needs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "oxa/records/camera_records.h"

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
