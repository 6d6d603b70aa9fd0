// camsave: runs webctl commands whose arguments come from standard input,
// one command a line, the arguments separated by tabs:
//
//   printf '%s\t' -save_cam -file LIST -login USER PASSWORD ... | camsave
//
// The same code as webctl; what differs is only where the arguments come
// from, so camera passwords never stand in a process's command line.
//
// One command of the run's own: "-set_login -record N" followed by the
// -save_cam options of a camera saved already gives record N of the list
// (from 1) the credentials (and, for RTSP, the address) those options make,
// keeping the rest of it (window, name, the GUI's settings). It prints
// "updated", or "unchanged" when the record held them already.
//
// And "-replace_cam -record N" followed by the -save_cam options of a new
// camera puts the record those options make in place of record N (a camera
// of the run's camera file that the file no longer names), so no other
// record moves; record N of the extra list beside it, the sub stream of the
// camera that was there, is emptied. It prints "replaced".
//
// Exits 0 when every line ran, 1 when a line was empty or an update failed.
#include <glog/logging.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "OBJ_WEB_CAM.h"
#include "oxa/records/camera_list_file.h"
#include "webctl.h"

namespace {

// Record `number` (from 1) of a list; false, with a line, when it has none.
bool ReadRecordList(const std::string& file, long number, size_t size, std::string* records) {
  const oxa::CameraListRead list = oxa::ReadCameraList(file, size);
  if (list.status != oxa::CameraListRead::kOk || number < 1 || static_cast<size_t>(number) > list.count()) {
    std::fprintf(stderr, "camsave: %s holds no record %ld\n", file.c_str(), number);
    return false;
  }
  *records = list.records;
  return true;
}

// Writes the list whole and wipes the records (they hold passwords); false,
// with a line, when it cannot be written.
bool WriteRecordList(const std::string& file, std::string* records, size_t size) {
  const bool written = oxa::WriteCameraList(file, *records, size);
  std::fill(records->begin(), records->end(), '\0');
  if (!written) std::fprintf(stderr, "camsave: cannot write %s\n", file.c_str());
  return written;
}

// A command that changes record -record N of a list with a camera built
// from the -save_cam options; the typed password and URL are wiped at once.
struct RecordEdit {
  long number = 0;
  OBJ_WEB_CAM cam;
  VANTREL_CONNECT_STRU fresh;
};

bool ParseRecordEdit(int argc, char** argv, const char* usage, RecordEdit* edit) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-record") == 0) edit->number = std::strtol(argv[i + 1], nullptr, 10);
  }
  const bool built = edit->cam.parse(argc, argv) && edit->cam.build(&edit->fresh);
  std::fill(edit->cam.password.begin(), edit->cam.password.end(), '\0');
  std::fill(edit->cam.url.begin(), edit->cam.url.end(), '\0');
  if (edit->number < 1 || !built) {
    std::fprintf(stderr, "camsave: %s\n", usage);
    return false;
  }
  return true;
}

bool SetLogin(int argc, char** argv) {
  RecordEdit edit;
  if (!ParseRecordEdit(argc, argv, "-set_login needs -record N and the camera's -save_cam options", &edit)) {
    return false;
  }
  const OBJ_WEB_CAM& cam = edit.cam;
  const VANTREL_CONNECT_STRU& fresh = edit.fresh;
  const long number = edit.number;
  std::string records;
  if (!ReadRecordList(cam.file, number, sizeof(fresh), &records)) return false;
  VANTREL_CONNECT_STRU saved;
  std::memcpy(&saved, records.data() + static_cast<size_t>(number - 1) * sizeof(saved), sizeof(saved));
  const VANTREL_CONNECT_STRU before = saved;
  std::memcpy(saved.key, fresh.key, sizeof(saved.key));
  std::memcpy(saved.user, fresh.user, sizeof(saved.user));
  std::memcpy(saved.password, fresh.password, sizeof(saved.password));
  if (saved.protocol == 1) std::memcpy(saved.rtsp_url, fresh.rtsp_url, sizeof(saved.rtsp_url));
  if (std::memcmp(&saved, &before, sizeof(saved)) == 0) {
    std::fill(records.begin(), records.end(), '\0');
    std::printf("unchanged\n");
    return true;
  }
  records.replace(static_cast<size_t>(number - 1) * sizeof(saved), sizeof(saved),
                  reinterpret_cast<const char*>(&saved), sizeof(saved));
  if (!WriteRecordList(cam.file, &records, sizeof(saved))) return false;
  std::printf("updated\n");
  return true;
}

bool ReplaceCamera(int argc, char** argv) {
  RecordEdit edit;
  if (!ParseRecordEdit(argc, argv, "-replace_cam needs -record N and the new camera's -save_cam options", &edit)) {
    return false;
  }
  const OBJ_WEB_CAM& cam = edit.cam;
  VANTREL_CONNECT_STRU& fresh = edit.fresh;
  const long number = edit.number;
  std::string records;
  if (!ReadRecordList(cam.file, number, sizeof(fresh), &records)) return false;
  const size_t at = static_cast<size_t>(number - 1);
  records.replace(at * sizeof(fresh), sizeof(fresh), reinterpret_cast<const char*>(&fresh), sizeof(fresh));
  const bool written = WriteRecordList(cam.file, &records, sizeof(fresh));
  std::memset(&fresh, 0, sizeof(fresh));
  if (!written) return false;
  const size_t slash = cam.file.rfind('/');
  const std::string extras =
      (slash == std::string::npos ? std::string() : cam.file.substr(0, slash + 1)) + "CamExtInfoList";
  const oxa::CameraListRead extra = oxa::ReadCameraList(extras, sizeof(CameraExtraConnectDataST));
  if (extra.status == oxa::CameraListRead::kOk && at < extra.count()) {
    std::string kept = extra.records;
    std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(at * sizeof(CameraExtraConnectDataST)),
                sizeof(CameraExtraConnectDataST), '\0');
    if (!oxa::WriteCameraList(extras, kept, sizeof(CameraExtraConnectDataST)))
      std::fprintf(stderr, "camsave: cannot write %s\n", extras.c_str());
  }
  std::printf("replaced\n");
  return true;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("camsave");
  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> words{"webctl"};
    size_t start = 0;
    while (start <= line.size()) {
      size_t tab = line.find('\t', start);
      if (tab == std::string::npos) tab = line.size();
      if (tab > start) words.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (words.size() < 2) {
      std::fprintf(stderr, "camsave: an empty command line\n");
      status = 1;
      continue;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    if (words[1] == "-set_login") {
      if (!SetLogin(static_cast<int>(words.size()), argv.data())) status = 1;
    } else if (words[1] == "-replace_cam") {
      if (!ReplaceCamera(static_cast<int>(words.size()), argv.data())) status = 1;
    } else {
      WebctlMain(static_cast<int>(words.size()), argv.data());
    }
    std::fflush(stdout);
    // The arguments held passwords: leave no copy behind.
    for (std::string& w : words) std::fill(w.begin(), w.end(), '\0');
  }
  std::fill(line.begin(), line.end(), '\0');
  google::ShutdownGoogleLogging();
  return status;
}
