/*
 * Keeps a flat map of text keys and values and moves it to and from a file of KEY=VALUE tokens
 * separated by blanks. load() parses into key_map, callers change the map with set_value() and
 * clear_key(), and save() writes the whole map back. Because a blank ends a token, word_text() and
 * cut_key() trim what goes in, and read_int() and read_word() turn stored text back into typed
 * values. Nothing here locks, so callers must serialise use of a shared object.
 */
#include "Abstract_INI_FILE.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "oxa/atomic_file.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

Abstract_INI_FILE::Abstract_INI_FILE() = default;
Abstract_INI_FILE::~Abstract_INI_FILE() = default;

bool Abstract_INI_FILE::load() {
  if (file_name.empty()) return false;
  return load(file_name);
}

bool Abstract_INI_FILE::load(const std::string& path) {
  if (path.empty()) return false;
  std::string text;
  if (!oxa::ReadFile(path, &text)) return false;
  // Parsing into a local map and swapping it in means a failed read leaves the old keys in place.
  Key_Map map;
  parse_text(text, map);
  key_map.swap(map);
  return true;
}

void Abstract_INI_FILE::save() {
  if (file_name.empty()) return;
  save(file_name);
}

void Abstract_INI_FILE::save(const std::string& path) {
  if (path.empty()) return;
  // An empty map is stored as no file at all, so saving after clear() removes the file and a later
  // load() returns false.
  if (key_map.empty()) {
    ::unlink(path.c_str());
    return;
  }
  // A rewrite keeps the mode of the file it replaces.
  unsigned mode = 0644;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  oxa::WriteFileAtomic(path, format_text(key_map), mode);
}

void Abstract_INI_FILE::reset() {}

void Abstract_INI_FILE::clear() { key_map.clear(); }

void Abstract_INI_FILE::print() {
  for (const auto& kv : key_map) {
    std::string line = kv.first + "=" + kv.second + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

std::string Abstract_INI_FILE::get_file_name() const { return file_name; }

bool Abstract_INI_FILE::get_value(const std::string& key, std::string& value) const {
  value.clear();
  auto it = key_map.find(key);
  if (it == key_map.end()) return false;
  value = it->second;
  return true;
}

void Abstract_INI_FILE::set_value(const std::string& key, const std::string& value) {
  key_map[key] = value;
}

void Abstract_INI_FILE::clear_key(const std::string& key) { key_map.erase(key); }

void Abstract_INI_FILE::reset_key(const std::string& key) {
  auto it = key_map.find(key);
  if (it != key_map.end()) it->second.clear();
}

// Only the first non-empty path sticks; later calls leave file_name alone.
void Abstract_INI_FILE::bind_file_name(const std::string& path) {
  if (file_name.empty()) file_name = path;
}

// "A=1 B=x=y C" yields A as 1, B as x=y and C as empty text, because the split is at the first
// '='. A repeated key keeps its last value.
void Abstract_INI_FILE::parse_text(const std::string& text, Key_Map& map) {
  map.clear();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && is_blank(text[i])) ++i;
    if (i >= n) break;
    size_t start = i;
    while (i < n && !is_blank(text[i])) ++i;
    std::string token = text.substr(start, i - start);
    size_t eq = token.find('=');
    if (eq == std::string::npos)
      map[token].clear();
    else
      map[token.substr(0, eq)] = token.substr(eq + 1);
  }
}

std::string Abstract_INI_FILE::format_text(const Key_Map& map) {
  std::string out;
  for (const auto& kv : map) {
    out += kv.first;
    out += '=';
    out += kv.second;
    out += '\n';
  }
  return out;
}

std::string Abstract_INI_FILE::int_text(int value) { return std::to_string(value); }

std::string Abstract_INI_FILE::flag_text(bool value) { return value ? "1" : "0"; }

std::string Abstract_INI_FILE::word_text(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  size_t start = i;
  while (i < text.size() && !is_blank(text[i])) ++i;
  return text.substr(start, i - start);
}

// Blank text leaves value as the caller set it, so a default survives; text with no digits gives
// 0, and "12abc" gives 12.
void Abstract_INI_FILE::read_int(const std::string& text, int& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  if (i >= n) return;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  long long acc = 0;
  bool digits = false;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    // acc stops growing once it passes 2147483648, so a long digit run cannot overflow it: eleven
    // nines stop at 9999999999, which then clamps to INT_MAX.
    if (acc <= static_cast<long long>(INT_MAX) + 1) acc = acc * 10 + (text[i] - '0');
  }
  if (!digits) {
    value = 0;
    return;
  }
  if (negative) {
    acc = -acc;
    value = acc < INT_MIN ? INT_MIN : static_cast<int>(acc);
  } else {
    value = acc > INT_MAX ? INT_MAX : static_cast<int>(acc);
  }
}

void Abstract_INI_FILE::read_word(const std::string& text, std::string& value) {
  std::string word = word_text(text);
  if (!word.empty()) value = word;
}

std::string Abstract_INI_FILE::cut_key(const std::string& key) {
  size_t i = 0;
  while (i < key.size() && !is_blank(key[i])) ++i;
  return key.substr(0, i);
}

std::string string_lead_zero(const std::string& text, unsigned width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), '0') + text;
}

// 7 becomes 07, while 12 and -1 already have two characters and stay as they are.
std::string string_lead_zero(int number) { return string_lead_zero(std::to_string(number), 2); }
