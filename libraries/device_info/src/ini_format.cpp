/*
 * Turns flat and sectioned "key = value" text into maps and lists and back. Both parsers go
 * through SplitLines and SplitPair and want a pair to start with an ASCII letter or digit, so
 * comment lines are dropped and do not come back on formatting. The formatters only build text;
 * SaveWhole puts it on disk.
 */
#include "ini_format.h"

#include <sys/stat.h>

#include "UModifyTextUtil.h"
#include "oxa/atomic_file.h"

namespace calvorn {

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Splits at the first "="; false when there is none.
bool SplitPair(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  // Both callers have checked that the line starts with a letter or digit, so the trimmed key is
  // never empty.
  if (eq == std::string::npos || eq == 0) return false;
  *key = UModifyTextUtil::trim(line.substr(0, eq));
  *value = UModifyTextUtil::trim(line.substr(eq + 1));
  return true;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text, size_t max_line) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t len = end - pos;
    // Only the stored part is cut. pos still moves past the newline, so the tail of a long line is
    // not taken for a line of its own.
    if (len > max_line) len = max_line;
    std::string line = text.substr(pos, len);
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    lines.push_back(std::move(line));
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

void ParseFlat(const std::string& text, std::map<std::string, std::string>* entries) {
  for (const std::string& line : SplitLines(text, kMaxLine)) {
    if (line.empty() || !IsAsciiAlnum(line[0])) continue;
    std::string key, value;
    if (!SplitPair(line, &key, &value)) continue;
    entries->emplace(key, value);  // the first of equal keys counts
  }
}

std::string FormatFlat(const std::map<std::string, std::string>& entries) {
  std::string out;
  for (const auto& e : entries) out += e.first + " = " + e.second + "\n";
  return out;
}

bool ParseSectioned(const std::string& text, std::vector<FIELD_MAPSET>* global,
                    std::map<std::string, std::vector<FIELD_MAPSET>>* sections) {
  std::vector<FIELD_MAPSET>* current = global;
  for (const std::string& line : SplitLines(text, kMaxLine)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      // A header closes the current section; one without "]" opens none, so
      // the pairs after it go to the global list.
      current = global;
      size_t close = line.find(']', 1);
      if (close == std::string::npos) continue;
      std::string name = UModifyTextUtil::trim(line.substr(1, close - 1));
      if (name.empty()) return false;
      // Map nodes do not move, so the pointer holds while later sections are added. A repeated
      // name continues its earlier list, and equal keys are all kept, unlike in ParseFlat.
      current = &(*sections)[name];
      continue;
    }
    if (!IsAsciiAlnum(line[0])) continue;
    FIELD_MAPSET pair;
    if (!SplitPair(line, &pair.key, &pair.value)) continue;
    current->push_back(std::move(pair));
  }
  return true;
}

std::string FormatSectioned(const std::vector<FIELD_MAPSET>& global,
                            const std::map<std::string, std::vector<FIELD_MAPSET>>& sections) {
  std::string out;
  // Global pairs must come first: written after a header, they would be read back as part of that
  // section.
  for (const auto& p : global) out += p.key + " = " + p.value + "\n";
  for (const auto& s : sections) {
    out += "[" + s.first + "]\n";
    for (const auto& p : s.second) out += p.key + " = " + p.value + "\n";
  }
  return out;
}

bool SaveWhole(const std::string& path, const std::string& text) {
  // Used when the path does not exist yet or is not a regular file.
  unsigned mode = 0644;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  return oxa::WriteFileAtomic(path, text, mode);
}

}  // namespace calvorn
