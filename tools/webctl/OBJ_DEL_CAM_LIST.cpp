/*
 * Turns a set of record positions, counted from 1, into a shorter camera-list file. parse fills
 * and sorts the positions, and save reads the file, passes its whole records through remove_from
 * and writes the rest back. A position that no record has, such as 0 or one past the end, removes
 * nothing.
 */
#include "OBJ_DEL_CAM_LIST.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "oxa/records/camera_list_file.h"
#include "oxa/records/camera_records.h"
#include "webctl.h"
#include "webctl_text.h"

void PrintDeleteHelp() {
  printf("**********************************************************\n");
  printf("* del_command                                            *\n");
  printf("* -del num 1st_index 2nd_index ... num index             *\n");
  printf("**********************************************************\n");
  fflush(stdout);
}

bool OBJ_DEL_CAM_LIST::parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-del") == 0) {
      if (i + 1 >= argc) return false;
      int n = ParseDecimal(argv[++i]);
      if (n < 1 || n > kMaxPositions) continue;  // the positions are skipped as plain words
      // i stands on the count here. With "webctl -del_cam -del 2 1 3" argc is 6, i is 3 and n is
      // 2, so the last position is at 5 and present.
      if (i + n >= argc) return false;
      for (int k = 0; k < n; ++k) positions[k] = ParseDecimal(argv[++i]);
      count = n;
      // remove_from uses a binary search, which needs ascending order. A repeated position matches
      // the same record again.
      std::sort(positions, positions + count);
    } else if (std::strcmp(arg, "-file") == 0) {
      if (i + 1 >= argc) return false;
      file = argv[++i];
      has_file = true;
    } else if (std::strcmp(arg, "-help") == 0) {
      PrintDeleteHelp();
      return false;
    }
  }
  return true;
}

std::string OBJ_DEL_CAM_LIST::remove_from(const std::string& data) const {
  constexpr size_t kRecord = sizeof(VANTREL_CONNECT_STRU);
  // The division leaves out a part record: 1100 bytes give 2 records, and the last 12 bytes are
  // not copied.
  const size_t records = data.size() / kRecord;
  std::string kept;
  kept.reserve(records * kRecord);
  for (size_t r = 0; r < records; ++r) {
    const long long number = static_cast<long long>(r) + 1;
    // Both sides are compared as long long, so a large record number is not narrowed to int and
    // matched by mistake.
    if (std::binary_search(positions, positions + count, number,
                           [](long long a, long long b) { return a < b; })) {
      continue;
    }
    kept.append(data, r * kRecord, kRecord);
  }
  return kept;
}

bool OBJ_DEL_CAM_LIST::save() const {
  if (!has_file || file.empty()) {
    WebctlError("delete_cam: no list file given, nothing changed");
    return false;
  }
  const oxa::CameraListRead list = oxa::ReadCameraList(file, sizeof(VANTREL_CONNECT_STRU));
  if (list.status != oxa::CameraListRead::kOk) {
    // A missing file is reported with the text of ENOENT, other failures with the error kept by
    // the read.
    WebctlError("delete_cam: cannot read %s: %s", file.c_str(),
                strerror(list.status == oxa::CameraListRead::kMissing ? ENOENT : list.error));
    return false;
  }
  // A cut record at the end is dropped with the rewrite.
  if (list.tail != 0) WebctlError("delete_cam: %s", list.Problem(file).c_str());
  if (!oxa::WriteCameraList(file, remove_from(list.records), sizeof(VANTREL_CONNECT_STRU))) {
    WebctlError("delete_cam: cannot write %s: %s", file.c_str(), strerror(errno));
    return false;
  }
  return true;
}
