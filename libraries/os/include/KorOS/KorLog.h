// Log lines "<module>::<function>: <message>", the message cut to 2047 characters.
#pragma once

#include "KorOS/KorOSConfig.h"

// To standard output.
void _PrintString(const char* module, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#if KOR_OS_HAS_SYSLOG
// To syslog at LOG_INFO.
void _SyslogString(const char* module, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#endif
