/*
 * Text helpers: trimming, cutting a line at its first "=", tokenising, and converting between int
 * and text. splitToInt runs split and passes each token through convertFromString, so it takes
 * over the token rules and size limit of the one and the clamping of the other.
 */
#include "UModifyTextUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kBlanks[] = " \f\n\t\r\v";
constexpr size_t kWorkArea = 8192;

}  // namespace

UModifyTextUtil::~UModifyTextUtil() = default;

std::string UModifyTextUtil::trim(std::string text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

void UModifyTextUtil::getkeyvalue(std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  // A line that starts with "=" has no key, so both outputs keep what the caller had in them; "a="
  // sets the key alone.
  if (eq == 0) return;
  if (eq == std::string::npos) {
    // No "=": the whole line is the key and the value is left as it was.
    key = line;
    return;
  }
  key = line.substr(0, eq);
  if (eq + 1 < line.size()) value = line.substr(eq + 1);
}

char* UModifyTextUtil::mystrtok(char* text, const char* delims, char** state) {
  return strtok_r(text, delims, state);
}

void UModifyTextUtil::convertFromInt(std::string& out, int value) {
  out = std::to_string(value);
}

void UModifyTextUtil::convertFromString(int& out, const std::string& text) {
  errno = 0;
  long v = std::strtol(text.c_str(), nullptr, 10);
  // Numbers out of range are clamped, not rejected. Text without a leading number gives 0, as
  // strtol does.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  out = static_cast<int>(v);
}

std::vector<std::string> UModifyTextUtil::split(std::string text, const char* delims, int& count) {
  count = 0;
  std::vector<std::string> tokens;
  char work[kWorkArea];
  // strtok_r writes NULs into its input, so it gets a local copy, cut to 8191 bytes plus the NUL.
  // Runs of delimiters yield no empty tokens: "a,,b" split at "," gives two.
  size_t n = text.size() < kWorkArea - 1 ? text.size() : kWorkArea - 1;
  std::memcpy(work, text.data(), n);
  work[n] = '\0';
  char* state = nullptr;
  for (char* t = strtok_r(work, delims, &state); t; t = strtok_r(nullptr, delims, &state)) {
    tokens.emplace_back(t);
    ++count;
  }
  return tokens;
}

std::vector<int> UModifyTextUtil::splitToInt(std::string text, const char* delims, int& count) {
  std::vector<int> numbers;
  for (const std::string& t : split(std::move(text), delims, count)) {
    int v = 0;
    convertFromString(v, t);
    numbers.push_back(v);
  }
  return numbers;
}
