/*
 * Gives camera records a strict order so that they can serve as keys of an ordered container.
 * compare() walks the identity fields one after another and returns at the first difference;
 * operator< only asks whether that result is negative. Two keys of which neither is less count as
 * the same camera, so a field left out of compare() cannot tell two cameras apart.
 */
#include "CameraFullConnectData.h"

#include <cstring>

#include "Cam_Conn_Status.h"

namespace {

// Texts as NUL-terminated strings in byte order, never past their field.
template <size_t N>
int text_cmp(const char (&a)[N], const char (&b)[N]) {
  return std::strncmp(a, b, N);
}

template <size_t N>
int bytes_as_text_cmp(const uint8_t (&a)[N], const uint8_t (&b)[N]) {
  return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), N);
}

// Numbers as signed 32-bit values.
int num_cmp(uint32_t ua, uint32_t ub) {
  const int32_t a = static_cast<int32_t>(ua);
  const int32_t b = static_cast<int32_t>(ub);
  // Compared, not subtracted, because a difference could overflow. 0xFFFFFFFF counts as -1 and
  // sorts before 0.
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compare(const CameraFullConnectData& l, const CameraFullConnectData& r) {
  const CameraConnectDataST& a = l.data;
  const CameraConnectDataST& b = r.data;
  if (int c = text_cmp(a.ip, b.ip)) return c;
  if (int c = num_cmp(a.protocol, b.protocol)) return c;
  if (int c = text_cmp(a.user, b.user)) return c;
  if (int c = text_cmp(a.password, b.password)) return c;
  if (int c = bytes_as_text_cmp(a.mac, b.mac)) return c;
  if (int c = num_cmp(a.port, b.port)) return c;
  if (int c = num_cmp(a.camera_index, b.camera_index)) return c;
  // The protocols are equal by now, so testing one side is enough. For other protocols, differing
  // RTSP fields do not split one camera into two keys.
  if (a.protocol == static_cast<uint32_t>(OXA_IPCAM_PROTOCOL_RTSP)) {
    if (int c = num_cmp(a.rtsp_transport, b.rtsp_transport)) return c;
    if (int c = num_cmp(a.rtsp_identity, b.rtsp_identity)) return c;
    if (int c = text_cmp(a.rtsp_url, b.rtsp_url)) return c;
    if (int c = text_cmp(l.extra.sub_rtsp_url, r.extra.sub_rtsp_url)) return c;
  }
  return num_cmp(a.stream_mode, b.stream_mode);
}

}  // namespace

CameraFullConnectData::CameraFullConnectData() {
  std::memset(&data, 0, sizeof(data));
  std::memset(&extra, 0, sizeof(extra));
}

CameraFullConnectData::CameraFullConnectData(const CameraConnectDataST& record,
                                             const CameraExtraConnectDataST& extra_record)
    : data(record), extra(extra_record) {}

bool CameraFullConnectData::operator<(const CameraFullConnectData& other) const {
  return compare(*this, other) < 0;
}
