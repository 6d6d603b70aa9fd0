#pragma once
// The one line a camera's failure is logged with, from the reasons table
// (camera_reasons.tsv): what failed, by the address the run's camera list
// gives it, the reason's name and its words.
//
//     camera <subject> failed [<name>]: <words>
//
// scripts/box-status reads these lines with the same table. A subject is
// one word: an RTSP address without its account, "onvif://host:port",
// "host:port" for the maker's protocol, or "window:N" (from 0).

#include <cstdint>
#include <string>

#include "oxa/camera_reasons_table.h"

namespace oxa {

inline const CameraReasonRow& CameraReasonOf(CameraReason reason) {
  return kCameraReasons[static_cast<int>(reason)];
}

namespace camera_failure_detail {

// Bytes that would split the line or its subject word become %XX.
inline std::string Quoted(const std::string& text, bool word) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '%' || (word && c == ' ')) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace camera_failure_detail

// "rtsp://host:port/path" of an RTSP address, its account left out.
inline std::string RtspSubject(const std::string& url) {
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find('/');
  const size_t at = rest.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at != std::string::npos) rest.erase(0, at + 1);
  return "rtsp://" + rest;
}

// An ONVIF camera ("onvif://host:port") or one of the maker's protocol
// ("host:port").
inline std::string CameraSubject(const std::string& host, uint32_t port, bool onvif) {
  return (onvif ? "onvif://" : "") + host + ":" + std::to_string(port);
}

inline std::string WindowSubject(int window) { return "window:" + std::to_string(window); }

// The reason's words with detail in place of {detail}.
inline std::string CameraReasonWords(CameraReason reason, const std::string& detail = "") {
  static const char kSlot[] = "{detail}";
  std::string words = CameraReasonOf(reason).words;
  const size_t at = words.find(kSlot);
  if (at != std::string::npos) words.replace(at, sizeof kSlot - 1, detail);
  return words;
}

inline std::string CameraFailureLine(CameraReason reason, const std::string& subject,
                                     const std::string& detail = "") {
  using camera_failure_detail::Quoted;
  return "camera " + Quoted(subject, true) + " failed [" + CameraReasonOf(reason).name +
         "]: " + Quoted(CameraReasonWords(reason, detail), false);
}

}  // namespace oxa
