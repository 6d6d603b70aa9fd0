#pragma once
// SOAP requests to an ONVIF camera and the reading of its answers. The
// answers come from the network: every count, length and number in them is
// bounded here, and anything outside the bounds is refused with a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace netcamx {

// Bounds on what a camera's answer may carry.
constexpr size_t kMaxAnswerBytes = 256 * 1024;
constexpr size_t kMaxProfiles = 32;      // profiles in one answer
constexpr size_t kMaxStreams = 8;        // profiles kept as streams
constexpr size_t kMaxTokenChars = 64;
constexpr size_t kMaxAddressChars = 1024;
constexpr int kMaxPictureSide = 16384;

// WS-Security UsernameToken fields of one request.
struct UsernameToken {
  std::string user;
  std::string digest;   // Base64 of SHA-1(nonce + created + password)
  std::string nonce;    // Base64
  std::string created;  // UTC, e.g. 2026-12-14T13:00:00Z
};

// A whole SOAP 1.2 envelope around `body`; with a token, its security header.
std::string Envelope(const std::string& body, const UsernameToken* token);
// Text made safe inside an element or attribute.
std::string XmlEscape(const std::string& text);

// Request bodies.
std::string GetSystemDateAndTimeBody();
std::string GetCapabilitiesBody();
std::string GetProfilesBody();
std::string GetStreamUriBody(const std::string& profile);
// Velocities from -1 to 1; a move with pan and tilt 0 leaves PanTilt out,
// zoom 0 leaves Zoom out.
std::string ContinuousMoveBody(const std::string& profile, double pan, double tilt, double zoom);
std::string StopBody(const std::string& profile);
std::string GotoPresetBody(const std::string& profile, const std::string& preset);
std::string SetPresetBody(const std::string& profile, const std::string& preset);
std::string GotoHomePositionBody(const std::string& profile);

// What became of an answer.
enum class Answer {
  kOk,             // the expected element was there
  kFault,          // a SOAP fault (not an authorisation one)
  kNotAuthorized,  // a fault saying the account was refused
  kMalformed,      // not XML, not SOAP, or outside the bounds
};

// Why an answer was refused, for the log.
struct ParseResult {
  Answer answer = Answer::kMalformed;
  std::string reason;
  bool ok() const { return answer == Answer::kOk; }
};

struct CameraTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Capabilities {
  std::string media_address;  // empty: no media service
  std::string ptz_address;    // empty: no PTZ service
};

enum class VideoCodec { kOther, kH264, kH265 };

struct Profile {
  std::string token;
  VideoCodec codec = VideoCodec::kOther;
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  bool ptz = false;  // has a PTZ configuration
};

ParseResult ParseSystemDateAndTime(const std::string& xml, CameraTime* out);
ParseResult ParseCapabilities(const std::string& xml, Capabilities* out);
// The profiles with an H.264 or H.265 video encoder and a valid size, the
// largest picture first (the camera's order among equals), at most
// kMaxStreams of them.
ParseResult ParseProfiles(const std::string& xml, std::vector<Profile>* out);
ParseResult ParseStreamUri(const std::string& xml, std::string* uri);
// An answer that only has to be a response and not a fault.
ParseResult ParseEmptyResponse(const std::string& xml, const char* response);

}  // namespace netcamx
