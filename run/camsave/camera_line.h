// A camera as the run takes it from a line of a camera file or from its
// command line:
//   rtsp://[user:password@]host[:port]/path   an RTSP camera
//   onvif://[user:password@]address[:port]    an ONVIF camera, port 80 by default
//   [user:password@]address[:port]            the maker's protocol, port 10000 by default
// and the address a saved camera-list record is known by.
#pragma once

#include <string>

#include "oxa/records/camera_records.h"

namespace runcam {

enum class CameraKind { kMaker, kRtsp, kOnvif };

// The most the camera list keeps of each text.
constexpr size_t kAddressLength = 15;     // the record's IP address field
constexpr size_t kAccountLength = 31;     // user name, password
constexpr size_t kRtspUrlLength = 128;    // the RTSP address

struct CameraLine {
  bool ok = false;
  std::string error;  // why the text is no camera; never holds the password
  CameraKind kind = CameraKind::kMaker;
  bool has_account = false;
  std::string user, password;
  std::string host;   // the address text the list keeps
  int port = 0;       // the port the list keeps
  std::string url;    // RTSP: the address without the account
  // The camera's address without any account: what the run knows it by
  // and shows (rtsp://host[:port]/path, onvif://host:port, host:port).
  std::string key;

  // Zeroes the password and the account (they are copied around).
  void Wipe();
};

// A camera line's text: the line without a comment ("#" at its start or
// after a blank) and without the blanks around it; empty for a blank line
// or a comment.
std::string CameraLineText(const std::string& line);

// Parses a camera line's text.
CameraLine ParseCameraLine(const std::string& text);

// The text with each "user:password@" shown as "user:***@".
std::string MaskAccount(const std::string& text);

// The address a saved record is known by: what ParseCameraLine gives as the
// key of the line that made it (an account in an RTSP address left out).
std::string SavedCameraKey(const VANTREL_CONNECT_STRU& record);

}  // namespace runcam
