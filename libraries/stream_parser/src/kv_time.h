#pragma once
// Time values in seconds since 1970 (32 bits) and the millisecond tick of
// the wall clock.

#include <cstdint>

namespace korparser {

// Broken-down time: year from 1900, month from 0 (as struct tm).
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight 16-bit words");

class CTimeSpan {
 public:
  CTimeSpan() = default;
  CTimeSpan(long long seconds);  // NOLINT: implicit as the time types are used
  // Hands the values to mktime as day, hour, minute and second of January
  // 1900 and keeps the result.
  CTimeSpan(long days, int hours, int minutes, int seconds);
  ~CTimeSpan() {}

  int32_t GetTotalSeconds() const { return m_span; }

 private:
  int32_t m_span = 0;
};
static_assert(sizeof(CTimeSpan) == 4, "CTimeSpan is one 32-bit count");

class CTime {
 public:
  CTime() = default;
  CTime(long long t);  // NOLINT: implicit as the time types are used
  // Local time; dst is not used and daylight saving is taken as not in force.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst);
  CTime(const SYSTEMTIME& st, int dst);

  CTime& operator=(const long& t);
  CTime& operator=(const CTime& other);
  CTimeSpan operator-(const CTime& other) const;

  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  void GetAsSystemTime(SYSTEMTIME& st) const;
  int32_t GetTime() const { return m_time; }

  static CTime GetCurrentTime();

 private:
  int32_t m_time = 0;
};
static_assert(sizeof(CTime) == 4, "CTime is one 32-bit time value");

// Milliseconds of the wall clock, wrapping modulo 2^32.
uint32_t GetTickCount();

}  // namespace korparser
