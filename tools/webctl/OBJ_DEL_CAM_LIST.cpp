#include "OBJ_DEL_CAM_LIST.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "oxa/records/camera_records.h"
#include "oxa/atomic_file.h"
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
      if (i + n >= argc) return false;
      for (int k = 0; k < n; ++k) positions[k] = ParseDecimal(argv[++i]);
      count = n;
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
  const size_t records = data.size() / kRecord;
  std::string kept;
  kept.reserve(records * kRecord);
  for (size_t r = 0; r < records; ++r) {
    const long long number = static_cast<long long>(r) + 1;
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
  std::string data;
  if (!oxa::ReadFile(file, &data)) {
    WebctlError("delete_cam: cannot read %s: %s", file.c_str(), strerror(errno));
    return false;
  }
  if (!oxa::WriteFileAtomic(file, remove_from(data), CameraListMode(file))) {
    WebctlError("delete_cam: cannot write %s: %s", file.c_str(), strerror(errno));
    return false;
  }
  return true;
}
