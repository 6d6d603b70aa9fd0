// Configuration text from disk: the flat and sectioned readers, and the
// stored credential and device-name forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base64.h"
#include "SystemConfig.h"
#include "ini_format.h"

namespace {

bool LinesFit(const std::string& text) {
  for (const auto& line : calvorn::SplitLines(text, SIZE_MAX)) {
    if (line.size() > calvorn::kMaxLine) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // What a save writes reads back the same.
  std::map<std::string, std::string> flat;
  calvorn::ParseFlat(text, &flat);
  std::string saved = calvorn::FormatFlat(flat);
  if (LinesFit(saved)) {
    std::map<std::string, std::string> again;
    calvorn::ParseFlat(saved, &again);
    if (again != flat) std::abort();
  }

  std::vector<FIELD_MAPSET> global;
  std::map<std::string, std::vector<FIELD_MAPSET>> sections;
  if (calvorn::ParseSectioned(text, &global, &sections)) {
    std::string out = calvorn::FormatSectioned(global, sections);
    if (LinesFit(out)) {
      std::vector<FIELD_MAPSET> g2;
      std::map<std::string, std::vector<FIELD_MAPSET>> s2;
      if (!calvorn::ParseSectioned(out, &g2, &s2)) std::abort();
      if (g2.size() != global.size() || s2.size() != sections.size()) std::abort();
    }
  }

  // Stored values of credential keys and the device name.
  for (const auto& e : flat) {
    DecryptedField(e.second);
    DecodeBase64Url(e.second);
    isBase64Url(e.second);
  }
  return 0;
}
