// The run's camera saver on any camera file and kept state: the input's
// first part (up to an empty line) is the kept memory, the rest the file's
// lines ("!" first: the command line), set against a list the saver made of
// three cameras. The list stays whole and in step with its extra records,
// each record's texts end inside their fields, and no two records share a
// name or an identity.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "camera_place.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n\n");
  const std::string memory_text = split == std::string::npos ? std::string() : input.substr(0, split);
  const std::string lines = split == std::string::npos ? input : input.substr(split + 2);

  std::vector<VANTREL_CONNECT_STRU> records;
  std::vector<CameraExtraConnectDataST> extras;
  const runcam::Placement first = runcam::PlaceCameras(
      &records, &extras, {},
      {{"/f", 0, ""}, {"/f", 1, "rtsp://10.0.0.1/a"}, {"/f", 2, "onvif://u:p@10.0.0.1"}, {"/f", 3, "10.0.0.1"}}, {});
  std::vector<runcam::Remembered> memory = first.memory;
  for (const runcam::Remembered& m : runcam::ParseMemory(memory_text)) memory.push_back(m);

  std::vector<runcam::GivenLine> given{{"/f", 0, ""}};
  size_t start = 0;
  for (int number = 1; start <= lines.size(); ++number) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    if (!line.empty() && line[0] == '!') {
      given.push_back({"", 0, line.substr(1)});
    } else {
      given.push_back({"/f", number, line});
    }
    start = end + 1;
  }
  std::set<runcam::Identity> streamed;
  for (const auto& r : records) streamed.insert(runcam::RecordIdentity(r));
  runcam::PlaceCameras(&records, &extras, memory, given, streamed);

  if (records.size() != extras.size()) __builtin_trap();
  std::set<std::string> names;
  std::set<runcam::Identity> ids;
  for (const auto& r : records) {
    if (strnlen(r.name, sizeof(r.name)) == sizeof(r.name) || strnlen(r.ip, sizeof(r.ip)) == sizeof(r.ip) ||
        strnlen(r.rtsp_url, sizeof(r.rtsp_url)) == sizeof(r.rtsp_url))
      __builtin_trap();
    if (!names.insert(r.name).second || !ids.insert(runcam::RecordIdentity(r)).second) __builtin_trap();
    if (r.window < 0 || r.window > 8) __builtin_trap();
  }
  return 0;
}
