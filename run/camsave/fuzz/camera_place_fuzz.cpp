// The run's camera saver on any camera file and kept state: the input's
// first part (up to an empty line) is the kept memory, the rest the file's
// lines ("!" first: the command line), set against a list the saver made of
// three cameras. The list stays whole and in step with its extra records,
// each record's texts end inside their fields, no two records share a name
// or an identity and no window holds two; no camera moves or takes another
// name; every line that names a camera has it, or the run says why not;
// each message names the line it is about; and the same lines given again
// with what the run kept change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "camera_line.h"
#include "camera_place.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Says(const runcam::Placement& p, const std::string& text) {
  for (const std::string& s : p.said)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

int At(const std::vector<VANTREL_CONNECT_STRU>& records, const std::string& key) {
  for (size_t i = 0; i < records.size(); ++i)
    if (runcam::SavedCameraKey(records[i]) == key) return static_cast<int>(i);
  return -1;
}

// The line of "f" a message names ("f line N"), or nullptr.
const runcam::GivenLine* LineOf(const std::vector<runcam::GivenLine>& given, const std::string& s, size_t at) {
  const int number = std::atoi(s.c_str() + at + 7);
  for (const runcam::GivenLine& g : given)
    if (g.file == "/f" && g.line == number && number > 0) return &g;
  return nullptr;
}

}  // namespace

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
  const std::vector<VANTREL_CONNECT_STRU> before = records;
  const runcam::Placement placed = runcam::PlaceCameras(&records, &extras, memory, given, streamed);

  Check(records.size() == extras.size());
  std::set<std::string> names;
  std::set<runcam::Identity> ids;
  std::set<int> windows;
  for (const auto& r : records) {
    Check(strnlen(r.name, sizeof(r.name)) < sizeof(r.name) && strnlen(r.ip, sizeof(r.ip)) < sizeof(r.ip) &&
          strnlen(r.rtsp_url, sizeof(r.rtsp_url)) < sizeof(r.rtsp_url));
    Check(names.insert(r.name).second && ids.insert(runcam::RecordIdentity(r)).second);
    Check(r.window >= 0 && r.window <= 8 && windows.insert(r.window).second);
    // No camera moves or takes another name.
    const int was = At(before, runcam::SavedCameraKey(r));
    Check(was < 0 || (before[was].window == r.window && std::strcmp(before[was].name, r.name) == 0));
  }
  // Every line that names a camera has it, or the run says why not.
  for (const runcam::GivenLine& g : given) {
    const runcam::CameraLine c = runcam::ParseCameraLine(runcam::CameraLineText(g.text));
    if (!c.ok || At(records, c.key) >= 0) continue;
    const std::string from = g.file.empty() ? c.key + " left out" : "f line " + std::to_string(g.line) + ")";
    Check(Says(placed, from) || Says(placed, c.key + " is given twice") ||
          Says(placed, "nine windows are full; " + c.key));
  }
  // Each message names the line it is about: a corrected line the camera
  // in place, a line a camera stays for no camera.
  for (const std::string& s : placed.said) {
    // A refused line, as written.
    if (s.compare(0, 7, "f line ") == 0 || s.compare(0, 18, "the command line: ") == 0) continue;
    const size_t corrected = s.find(" corrected)");
    if (corrected != std::string::npos && s.find(", in place of ") != std::string::npos) {
      const runcam::GivenLine* g = LineOf(given, s, s.rfind("(f line ") + 1);
      Check(g != nullptr && runcam::ParseCameraLine(runcam::CameraLineText(g->text)).key ==
                                s.substr(0, s.find(" in window ")));
    }
    const size_t until = s.find(" until f line ");
    if (until != std::string::npos) {
      const runcam::GivenLine* g = LineOf(given, s, until + 7);
      Check(g != nullptr && !runcam::ParseCameraLine(runcam::CameraLineText(g->text)).ok);
    }
  }
  // The same lines again, with what the run kept: nothing changes.
  const std::vector<VANTREL_CONNECT_STRU> after = records;
  const runcam::Placement again =
      runcam::PlaceCameras(&records, &extras, runcam::ParseMemory(runcam::MemoryText(placed.memory)), given, streamed);
  Check(!again.changed && records.size() == after.size());
  for (size_t i = 0; i < after.size(); ++i) Check(std::memcmp(&records[i], &after[i], sizeof(after[i])) == 0);
  return 0;
}
