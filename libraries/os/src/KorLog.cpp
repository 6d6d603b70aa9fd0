/*
 * Formats printf-style messages into a fixed stack buffer and writes them as "module::function:
 * message" lines to standard output or syslog. When KOR_OS_LOG_WRITES is off, empty functions keep
 * the same callers compiling.
 */
#include "KorOS/KorLog.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

#if KOR_OS_LOG_WRITES
namespace {

// vsnprintf reserves one byte for the terminator, so a 3000-character message is cut to 2047.
const size_t kMessageSize = 2048;

}  // namespace

void _PrintString(const char* module, const char* function, const char* format, ...) {
    char message[kMessageSize] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    printf("%s::%s: %s\n", module, function, message);
}

void _SyslogString(const char* module, const char* function, const char* format, ...) {
    char message[kMessageSize] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    syslog(LOG_INFO, "%s::%s: %s\n", module, function, message);
}

#else
// Builds that write no log lines.
void _PrintString(const char*, const char*, const char*, ...) {}

#if KOR_OS_HAS_SYSLOG
void _SyslogString(const char*, const char*, const char*, ...) {}
#endif
#endif
