/*
 * Formats one message printf-style, cuts it to 511 characters and writes it with the library's
 * prefix.
 */
#include "calvorn_log.h"

#include <cstdarg>
#include <cstdio>

namespace calvorn {

void LogError(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  std::fprintf(stderr, "libCalvorn: %s\n", line);
}

}  // namespace calvorn
