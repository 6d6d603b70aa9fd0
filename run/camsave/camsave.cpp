// camsave: the run's camera saver. It reads the cameras given on standard
// input, so that no password stands on a command line, one a line:
//
//   FILE<TAB>LINE<TAB>TEXT     (FILE empty for the command line; a line
//                               "FILE<TAB>0<TAB>" names a file given)
//
// places them in the camera list (camera_place.h) with the records webctl's
// -save_cam makes, and prints what became of each, a line each.
//
//   camsave --list LIST --memory FILE [--streamed FILE] < cameras
//
// LIST is the box's CamInfoList; CamExtInfoList beside it is kept in step
// with it. When the list changed, OXACamInfoList beside it, the GUI's own
// copy, is removed: the GUI builds it again from LIST at the web tool's
// notice, rather than start the cameras it held first. FILE keeps what the
// camera files placed (owner-only); --streamed names the cameras that
// streamed when the box last ran.
//
// Exits 0, 1 when the list could not be read or written (nothing changed),
// 2 on a wrong command line.
#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "camera_place.h"
#include "oxa/atomic_file.h"
#include "oxa/records/camera_list_file.h"

namespace {

std::string Sibling(const std::string& path, const char* name) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

int Usage() {
  std::fprintf(stderr, "usage: camsave --list LIST --memory FILE [--streamed FILE] < cameras\n");
  return 2;
}

void Say(const std::string& text) { std::printf("box: %s\n", text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("camsave");
  std::string list, memory_path, streamed_path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--list") {
      list = argv[++i];
    } else if (a == "--memory") {
      memory_path = argv[++i];
    } else if (a == "--streamed") {
      streamed_path = argv[++i];
    } else {
      return Usage();
    }
  }
  if (list.empty() || memory_path.empty()) return Usage();

  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<runcam::GivenLine> given = runcam::ParseGiven(input);
  std::fill(input.begin(), input.end(), '\0');
  std::string memory_text, streamed_text;
  oxa::ReadFile(memory_path, &memory_text);
  if (!streamed_path.empty()) oxa::ReadFile(streamed_path, &streamed_text);

  const oxa::CameraListRead read = oxa::ReadCameraList(list, sizeof(VANTREL_CONNECT_STRU));
  if (read.status == oxa::CameraListRead::kUnreadable) {
    Say(read.Problem(list) + ": no camera saved");
    return 1;
  }
  if (!read.Problem(list).empty()) Say(read.Problem(list));
  std::vector<VANTREL_CONNECT_STRU> records = read.Records<VANTREL_CONNECT_STRU>();
  const std::string extra_path = Sibling(list, "CamExtInfoList");
  const oxa::CameraListRead extra = oxa::ReadCameraList(extra_path, sizeof(CameraExtraConnectDataST));
  std::vector<CameraExtraConnectDataST> extras = extra.Records<CameraExtraConnectDataST>();
  const bool in_step = extra.whole() && extras.size() == records.size();

  const runcam::Placement placed =
      runcam::PlaceCameras(&records, in_step ? &extras : nullptr, runcam::ParseMemory(memory_text), given,
                           runcam::ParseIdentities(streamed_text));
  for (runcam::GivenLine& g : given) std::fill(g.text.begin(), g.text.end(), '\0');

  int status = 0;
  if (placed.changed) {
    std::string bytes(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(records[0]));
    const bool written = oxa::WriteCameraList(list, bytes, sizeof(VANTREL_CONNECT_STRU));
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (!written) {
      Say("the camera list " + list + " could not be written (" + std::strerror(errno) + "): no camera saved");
      return 1;
    }
    if (in_step && !oxa::WriteCameraList(extra_path, extras.data(), extras.size()))
      std::fprintf(stderr, "camsave: cannot write %s: %s\n", extra_path.c_str(), std::strerror(errno));
    const std::string gui_copy = Sibling(list, "OXACamInfoList");
    if (::unlink(gui_copy.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "camsave: cannot remove %s: %s\n", gui_copy.c_str(), std::strerror(errno));
  }
  for (const std::string& line : placed.said) Say(line);
  if (!oxa::WriteFileAtomic(memory_path, runcam::MemoryText(placed.memory), 0600)) {
    std::fprintf(stderr, "camsave: cannot write %s: %s\n", memory_path.c_str(), std::strerror(errno));
    status = 1;
  }
  std::fill(records.begin(), records.end(), VANTREL_CONNECT_STRU());
  std::fflush(stdout);
  google::ShutdownGoogleLogging();
  return status;
}
