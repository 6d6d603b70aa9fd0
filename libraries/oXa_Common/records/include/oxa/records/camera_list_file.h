#pragma once
// Reading and writing the camera-list files: plain arrays of fixed-size
// records without a header.
//   /opt/user/log/CamInfoList     VANTREL_CONNECT_STRU, credentials enciphered
//   /opt/user/log/OXACamInfoList  _SEL_NODE_, connect-record credentials plain
//   /opt/user/log/CamExtInfoList  CameraExtraConnectDataST
// Readers take whole records only; a cut record at the end is left out and
// reported, never the whole records before it. Writers replace a file whole
// (temporary file and rename), owner-only: the records hold camera
// credentials and the key that opens them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "oxa/records/camera_records.h"

namespace oxa {

extern const char kCamInfoListPath[];
extern const char kOxaCamInfoListPath[];
extern const char kCamExtInfoListPath[];

constexpr unsigned kCameraListFileMode = 0600;

// What a list file held.
struct CameraListRead {
  enum Status { kOk, kMissing, kUnreadable };
  Status status = kMissing;
  int error = 0;             // errno when unreadable
  size_t record_size = 0;
  std::string records;       // the whole records, in file order
  size_t tail = 0;           // bytes of a cut record at the end, left out
  std::string cut;           // those bytes
  size_t beyond = 0;         // whole records past the reader's limit, left out

  size_t count() const { return record_size == 0 ? 0 : records.size() / record_size; }
  // Read, and every byte of the file is in `records`.
  bool whole() const { return status != kUnreadable && tail == 0 && beyond == 0; }
  // One line for the log when the file could not be read, ended in a cut
  // record or held more records than the limit; empty otherwise.
  std::string Problem(const std::string& path) const;
  // Record i (from 0) as T; T must be record_size bytes.
  template <typename T>
  T Record(size_t i) const;
  template <typename T>
  std::vector<T> Records() const;
};

// Reads the whole records of a list file, at most max_records of them. A
// missing file is an empty list (status kMissing).
CameraListRead ReadCameraList(const std::string& path, size_t record_size,
                              size_t max_records = std::numeric_limits<size_t>::max());

// The number of whole records of a list file by its size, and in *tail the
// bytes of a cut record after them; 0 records when it is missing.
size_t CameraListCount(const std::string& path, size_t record_size, size_t* tail = nullptr);

// Replaces a list file whole with `records` (whole records of record_size
// bytes; anything else is refused with EINVAL), mode 0600. False with errno
// set when it could not be written; the old file then stands.
bool WriteCameraList(const std::string& path, const std::string& records, size_t record_size);
template <typename T>
bool WriteCameraList(const std::string& path, const T* records, size_t count) {
  return WriteCameraList(path, std::string(reinterpret_cast<const char*>(records), count * sizeof(T)),
                         sizeof(T));
}

// Appends whole records to a list file (created when missing). A cut record
// at the end of the old file is dropped, so the new records start on a
// record boundary; *before tells what the old file held. False with errno set
// when it could not be read or written (nothing changed).
bool AppendCameraList(const std::string& path, const std::string& records, size_t record_size,
                      CameraListRead* before = nullptr);

template <typename T>
T CameraListRead::Record(size_t i) const {
  static_assert(std::is_trivially_copyable<T>::value, "list records are plain bytes");
  T out;
  records.copy(reinterpret_cast<char*>(&out), sizeof(T), i * sizeof(T));
  return out;
}

template <typename T>
std::vector<T> CameraListRead::Records() const {
  std::vector<T> out;
  if (record_size != sizeof(T)) return out;
  out.reserve(count());
  for (size_t i = 0; i < count(); ++i) out.push_back(Record<T>(i));
  return out;
}

}  // namespace oxa
