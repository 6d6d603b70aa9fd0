/*
 * Reads option numbers, fills fixed text fields and writes error lines; none of these helpers
 * keeps state between calls.
 */
#include "webctl_text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "webctl.h"

int ParseDecimal(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

void CopyTextField(char* field, size_t field_size, const std::string& text) {
  std::memset(field, 0, field_size);
  // A zero size must stop here, since field_size - 1 would wrap round to a huge length.
  if (field_size == 0) return;
  std::memcpy(field, text.data(), std::min(text.size(), field_size - 1));
}

void WebctlError(const char* format, ...) {
  fflush(stdout);
  fputs("webctl: ", stderr);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  fputc('\n', stderr);
}
