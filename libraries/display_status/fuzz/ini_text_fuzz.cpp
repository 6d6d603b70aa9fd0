// The status-file text parser: any bytes load, and what a load gives saves
// and loads back to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Abstract_INI_FILE.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Abstract_INI_FILE::Key_Map map;
  Abstract_INI_FILE::parse_text(text, map);
  const std::string bytes = Abstract_INI_FILE::format_text(map);
  Abstract_INI_FILE::Key_Map again;
  Abstract_INI_FILE::parse_text(bytes, again);
  if (again != map || Abstract_INI_FILE::format_text(again) != bytes) std::abort();
  for (const auto& kv : map) {
    int value = 0;
    Abstract_INI_FILE::read_int(kv.second, value);
    std::string word;
    Abstract_INI_FILE::read_word(kv.second, word);
  }
  int value = 0;
  Abstract_INI_FILE::read_int(text, value);
  return 0;
}
