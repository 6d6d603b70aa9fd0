#pragma once
// Calendar time split into fields; filled by the OS layer, carried in the
// camera call-back records.

#include <cstdint>

struct _SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;         // 1-12
  uint16_t wDayOfWeek;     // 0 = Sunday
  uint16_t wDay;           // 1-31
  uint16_t wHour;          // 0-23
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;  // 0-999
};
static_assert(sizeof(_SYSTEMTIME) == 16, "_SYSTEMTIME is eight 16-bit words");
