/*
 * Makes one camera record from command-line options and appends it to a list file. The constructor
 * sets the defaults, parse overwrites those that were given, build turns the result into the
 * fixed-size record with sealed credentials, and save calls build and hands the bytes to the list
 * writer. parse can succeed without "-file"; save is where a missing file name is refused.
 */
#include "OBJ_WEB_CAM.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "oxa/records/camera_credentials.h"
#include "oxa/records/camera_list_file.h"
#include "webctl.h"
#include "webctl_settings.h"
#include "webctl_text.h"

namespace {

// The list record holds 132 bytes for the URL; writers fill at most 129.
constexpr size_t kRtspUrlField = 129;

const char* const kRule = "**********************************************************";

// Camera types the record takes for the protocols that fix it.
constexpr int kTypeOnvif = 218;
// Protocol 1 takes the first of these when the rtsp option is 1 and the second for other values.
constexpr int kTypeRtspTcp = 187;
constexpr int kTypeRtspOther = 132;

// The parameter is a reference to an array, so sizeof gives the field's full 32 bytes; a plain
// pointer parameter would give the pointer's size.
void CredentialField(const std::string& text, uint8_t (&field)[kCredentialFieldLength]) {
  CopyTextField(reinterpret_cast<char*>(field), sizeof(field), text);
}

}  // namespace

void PrintSaveHelp() {
  printf("Content-Type:text/html \r\n");
  printf("%s\n", kRule);
  printf("* save_command                                           *\n");
  printf("* -protocol 0:NVR 1:RTSP 2:ONVIF 3:PSIA (default:0)      *\n");
  printf("* -name                                                  *\n");
  printf("* -ip                                                    *\n");
  printf("* -port (default:10000)                                  *\n");
  printf("* -login name pw (default:admin qelty)                   *\n");
  printf("* -cam (default:0)                                       *\n");
  printf("* -channel (default:0)                                   *\n");
  printf("* -type (default:0)                                      *\n");
  printf("* -rtsp (0:default, 1:TCP, 2:UDP, 3:HTTP)                *\n");
  printf("* -url  \t\t\t                                     *\n");
  printf("%s\n", kRule);
  fflush(stdout);
}

// An option that is not given keeps its value from here. Channel 1 becomes window 0 in build.
OBJ_WEB_CAM::OBJ_WEB_CAM()
    : protocol(0),
      name("camera"),
      port(10000),
      user(WebDefaultCameraUser()),
      password(WebDefaultCameraPassword()),
      cam(0),
      channel(1),
      type(0),
      rtsp(0) {}

// A missing value does not end the loop: it is remembered in complete and decides the result after
// the last word. The command word itself also starts with '-', but matches no option and is passed
// over.
bool OBJ_WEB_CAM::parse(int argc, char** argv) {
  bool complete = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    const std::string word(arg + 1);
    // Takes the next word whatever it looks like and moves i onto it, so the loop does not read it
    // as an option: "-name -ip" names the camera "-ip".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        complete = false;
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // When the value is missing the field keeps what it had, and complete turns false through
    // value.
    auto number = [&](int* out) {
      std::string text;
      if (value(&text)) *out = ParseDecimal(text.c_str());
    };
    if (word == "protocol") {
      number(&protocol);
    } else if (word == "name") {
      value(&name);
    } else if (word == "ip") {
      if (value(&ip)) has_ip = true;
    } else if (word == "port") {
      number(&port);
    } else if (word == "login") {
      // Takes two words in order. With the user name as the last word, the password keeps its
      // default and parse returns false.
      if (value(&user)) value(&password);
    } else if (word == "cam") {
      number(&cam);
    } else if (word == "channel") {
      number(&channel);
    } else if (word == "type") {
      number(&type);
    } else if (word == "rtsp") {
      number(&rtsp);
    } else if (word == "url") {
      value(&url);
    } else if (word == "file") {
      if (value(&file)) has_file = true;
    } else if (word == "help") {
      PrintSaveHelp();
      return false;
    }
  }
  return complete && has_ip;
}

bool OBJ_WEB_CAM::build(VANTREL_CONNECT_STRU* record) const {
  // save writes the structure as raw bytes, so reserved fields and the ends of short texts must be
  // zero and not leftover stack contents.
  std::memset(record, 0, sizeof(*record));
  record->in_use = 1;
  CopyTextField(record->name, sizeof(record->name), name);
  record->is_third_party = protocol != 0 ? 1 : 0;
  record->protocol = protocol;
  record->camera_type = type;
  record->rtsp_mode = rtsp;
  // Protocols 1 and 2 override the type option, the others keep it as given. "-protocol 1 -rtsp 3"
  // is stored as type 132 with mode 2, since RTSP keeps just the modes 1 and 2 here.
  if (protocol == 2) {
    record->camera_type = kTypeOnvif;
  } else if (protocol == 1) {
    record->camera_type = rtsp == 1 ? kTypeRtspTcp : kTypeRtspOther;
    record->rtsp_mode = rtsp == 1 ? 1 : 2;
  }
  CopyTextField(record->rtsp_url, kRtspUrlField, url);
  CopyTextField(record->ip, sizeof(record->ip), ip);
  record->port = port;
  record->camera_index = cam;
  // Channels count from 1, windows from 0. INT_MIN is kept as it is, because subtracting 1 from it
  // would overflow a signed int, which is undefined.
  record->window = channel > INT_MIN ? channel - 1 : INT_MIN;

  uint8_t plain_user[kCredentialFieldLength], plain_password[kCredentialFieldLength];
  CredentialField(user, plain_user);
  CredentialField(password, plain_password);
  const bool sealed = oxa::SealCameraCredentials(record, WebCameraListKey(), plain_user, plain_password);
  std::memset(plain_user, 0, sizeof(plain_user));
  std::memset(plain_password, 0, sizeof(plain_password));
  return sealed;
}

bool OBJ_WEB_CAM::save() const {
  if (!has_file || file.empty()) {
    WebctlError("save_cam: no list file given, nothing written");
    return false;
  }
  VANTREL_CONNECT_STRU record;
  if (!build(&record)) {
    WebctlError("save_cam: cannot encipher the credentials, nothing written");
    return false;
  }
  // The length is given explicitly because the record holds zero bytes, at which a plain C string
  // would end.
  const std::string bytes(reinterpret_cast<const char*>(&record), sizeof(record));
  oxa::CameraListRead before;
  const bool saved = oxa::AppendCameraList(file, bytes, sizeof(record), &before);
  // Kept at once, since the reporting calls below may change errno before it is printed.
  const int error = errno;
  if (before.status == oxa::CameraListRead::kUnreadable) {
    WebctlError("save_cam: %s", before.Problem(file).c_str());
    return false;
  }
  // A part record found at the end gives a message but does not change the result, which depends
  // on saved alone.
  if (before.tail != 0) WebctlError("save_cam: %s", before.Problem(file).c_str());
  if (!saved) {
    WebctlError("save_cam: cannot write %s: %s", file.c_str(), strerror(error));
    return false;
  }
  return true;
}
