/*
 * Reads, counts, writes and appends camera lists stored as plain runs of equal-sized records with
 * no header, so the count comes from the file's size alone. Reading drops a partial last record
 * and those past a limit but reports both; writing replaces the whole file through
 * WriteFileAtomic.
 */
#include "oxa/records/camera_list_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "oxa/atomic_file.h"

namespace oxa {

const char kCamInfoListPath[] = "/opt/user/log/CamInfoList";
const char kOxaCamInfoListPath[] = "/opt/user/log/OXACamInfoList";
const char kCamExtInfoListPath[] = "/opt/user/log/CamExtInfoList";

// Empty when the read left nothing out; a missing file is no problem either.
std::string CameraListRead::Problem(const std::string& path) const {
  if (status == kUnreadable) return "cannot read " + path + ": " + std::strerror(error);
  std::string line;
  if (tail != 0)
    line = path + ": " + std::to_string(tail) + " bytes of a cut record at the end left out, " +
           std::to_string(count() + beyond) + " whole records";
  if (beyond != 0)
    line += (line.empty() ? path + ": " : std::string("; ")) + std::to_string(beyond) +
            " records past the first " + std::to_string(count()) + " left out";
  return line;
}

// With 100-byte records and a limit of 1, a 250-byte file gives tail 50, beyond 1 and 100 bytes
// kept.
CameraListRead ReadCameraList(const std::string& path, size_t record_size, size_t max_records) {
  CameraListRead read;
  read.record_size = record_size;
  if (record_size == 0) {
    read.status = CameraListRead::kUnreadable;
    read.error = EINVAL;
    return read;
  }
  if (!ReadFile(path, &read.records)) {
    read.status = errno == ENOENT ? CameraListRead::kMissing : CameraListRead::kUnreadable;
    read.error = read.status == CameraListRead::kMissing ? 0 : errno;
    read.records.clear();
    return read;
  }
  read.status = CameraListRead::kOk;
  read.tail = read.records.size() % record_size;
  // Copied before the resize below discards these bytes.
  read.cut = read.records.substr(read.records.size() - read.tail);
  size_t whole = read.records.size() / record_size;
  if (whole > max_records) {
    read.beyond = whole - max_records;
    whole = max_records;
  }
  read.records.resize(whole * record_size);
  return read;
}

// A missing or empty file and a zero record size all count as 0, with a tail of 0.
size_t CameraListCount(const std::string& path, size_t record_size, size_t* tail) {
  if (tail != nullptr) *tail = 0;
  struct stat st;
  if (record_size == 0 || ::stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  const size_t size = static_cast<size_t>(st.st_size);
  if (tail != nullptr) *tail = size % record_size;
  return size / record_size;
}

bool WriteCameraList(const std::string& path, const std::string& records, size_t record_size) {
  if (record_size == 0 || records.size() % record_size != 0) {
    errno = EINVAL;
    return false;
  }
  return WriteFileAtomic(path, records, kCameraListFileMode);
}

// A missing file starts a new list, but an unreadable one is left untouched rather than replaced
// by the new records alone. A cut tail is dropped, which keeps the appended records aligned.
bool AppendCameraList(const std::string& path, const std::string& records, size_t record_size,
                      CameraListRead* before) {
  CameraListRead old = ReadCameraList(path, record_size);
  bool ok = false;
  int error = old.error;
  if (old.status != CameraListRead::kUnreadable) {
    ok = WriteCameraList(path, old.records + records, record_size);
    error = errno;
  }
  if (before != nullptr) *before = std::move(old);
  errno = error;
  return ok;
}

}  // namespace oxa
