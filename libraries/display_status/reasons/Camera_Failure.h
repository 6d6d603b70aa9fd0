#pragma once
// The one line a camera's failure is logged with, from the reasons table
// (camera_reasons.tsv): what failed, by the address the run's camera list
// gives it, the reason's name and its words.
//
//     camera <subject> failed [<name>]: <words>
//
// scripts/box-status reads these lines with the same table. A subject is
// one word: an RTSP address without its account, "onvif://host:port",
// "host:port" for the maker's protocol, or "window:N" (from 0); the row's
// subject column says which it may be.

#include <cstdint>
#include <string>
#include <type_traits>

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

// A failure line's subject, one type per kind of the table's subject
// column: a reason's lines take the kind its row names and no other (an
// ONVIF camera is a camera too).
struct RtspAddress {
  std::string word;
};
struct CameraAddress {
  std::string word;
};
struct OnvifAddress {
  std::string word;
  operator CameraAddress() const { return {word}; }
};
struct WindowNumber {
  std::string word;
};

// A reason as a value of its own type.
template <CameraReason R>
using CameraReasonTag = std::integral_constant<CameraReason, R>;

// The subject a reason's lines take.
template <CameraReason R, CameraSubjectKind K = CameraReasonForm<R>::kSubject>
using CameraSubjectFor = std::conditional_t<
    K == CameraSubjectKind::kRtsp, RtspAddress,
    std::conditional_t<K == CameraSubjectKind::kOnvif, OnvifAddress,
                       std::conditional_t<K == CameraSubjectKind::kCamera, CameraAddress, WindowNumber>>>;

// "rtsp://host:port/path" of an RTSP address, its account left out.
inline RtspAddress RtspSubject(const std::string& url) {
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find('/');
  const size_t at = rest.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at != std::string::npos) rest.erase(0, at + 1);
  return {"rtsp://" + rest};
}

// An ONVIF camera: "onvif://host:port".
inline OnvifAddress OnvifSubject(const std::string& host, uint32_t port) {
  return {"onvif://" + host + ":" + std::to_string(port)};
}

// An ONVIF camera ("onvif://host:port") or one of the maker's protocol
// ("host:port").
inline CameraAddress CameraSubject(const std::string& host, uint32_t port, bool onvif) {
  return {(onvif ? "onvif://" : "") + host + ":" + std::to_string(port)};
}

inline WindowNumber WindowSubject(int window) { return {"window:" + std::to_string(window)}; }

// The reason's words with detail in place of {detail}.
inline std::string CameraReasonWords(CameraReason reason, const std::string& detail = "") {
  static const char kSlot[] = "{detail}";
  std::string words = CameraReasonOf(reason).words;
  const size_t at = words.find(kSlot);
  if (at != std::string::npos) words.replace(at, sizeof kSlot - 1, detail);
  return words;
}

// The line of reason R about subject, with the detail its words hold: the
// compiler holds each call to the reason's row (its subject kind, and a
// detail exactly when the words have {detail}), so that box-status reads
// every line back.
template <CameraReason R, class... Detail>
std::string CameraFailureLine(const CameraSubjectFor<R>& subject, const Detail&... detail) {
  static_assert(sizeof...(Detail) == (CameraReasonForm<R>::kDetail ? 1u : 0u),
                "a reason whose words hold {detail} takes a detail, any other none");
  using camera_failure_detail::Quoted;
  return "camera " + Quoted(subject.word, true) + " failed [" + CameraReasonOf(R).name +
         "]: " + Quoted(CameraReasonWords(R, std::string(detail)...), false);
}

}  // namespace oxa
