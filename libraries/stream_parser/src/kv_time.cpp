/*
 * Converts between local calendar fields and 32-bit second counts through mktime and localtime_r.
 * Values are cut to their low 32 bits on the way in, so a CTime reaches no further than
 * 2147483647, in January 2038. Years count from 1900 and months from 0 in both directions, with no
 * adjustment here. GetTickCount stands apart and gives milliseconds.
 */
#include "kv_time.h"

#include <sys/time.h>
#include <time.h>

namespace korparser {

namespace {

// Keeps the low 32 bits: 2147483648 becomes -2147483648.
int32_t Low32(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int32_t FromLocal(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 0;
  // mktime also normalises fields out of range, such as minute 75 to one hour and 15 minutes.
  return Low32(static_cast<long long>(mktime(&t)));
}

bool ToLocal(int32_t value, struct tm* out) {
  const time_t t = value;
  return localtime_r(&t, out) != nullptr;
}

}  // namespace

CTimeSpan::CTimeSpan(long long seconds) : m_span(Low32(seconds)) {}

CTimeSpan::CTimeSpan(long days, int hours, int minutes, int seconds)
    : m_span(FromLocal(0, 0, static_cast<int>(days), hours, minutes, seconds)) {}

CTime::CTime(long long t) : m_time(Low32(t)) {}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int /*dst*/)
    : m_time(FromLocal(year, month, day, hour, minute, second)) {}

CTime::CTime(const SYSTEMTIME& st, int /*dst*/)
    : m_time(FromLocal(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond)) {}

CTime& CTime::operator=(const long& t) {
  m_time = Low32(t);
  return *this;
}

CTime& CTime::operator=(const CTime& other) {
  m_time = other.m_time;
  return *this;
}

CTimeSpan CTime::operator-(const CTime& other) const {
  // Widened to 64 bits before subtracting, as two 32-bit times can differ by more than int32_t
  // holds.
  return CTimeSpan(static_cast<long long>(m_time) - other.m_time);
}

int CTime::GetHour() const {
  struct tm t;
  return ToLocal(m_time, &t) ? t.tm_hour : 0;
}

int CTime::GetMinute() const {
  struct tm t;
  return ToLocal(m_time, &t) ? t.tm_min : 0;
}

int CTime::GetSecond() const {
  struct tm t;
  return ToLocal(m_time, &t) ? t.tm_sec : 0;
}

void CTime::GetAsSystemTime(SYSTEMTIME& st) const {
  struct tm t;
  // Zeroed first so that a failed conversion leaves zeros.
  st = SYSTEMTIME{};
  if (!ToLocal(m_time, &t)) return;
  st.wYear = static_cast<uint16_t>(t.tm_year);
  st.wMonth = static_cast<uint16_t>(t.tm_mon);
  st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  st.wDay = static_cast<uint16_t>(t.tm_mday);
  st.wHour = static_cast<uint16_t>(t.tm_hour);
  st.wMinute = static_cast<uint16_t>(t.tm_min);
  st.wSecond = static_cast<uint16_t>(t.tm_sec);
  st.wMilliseconds = 0;
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<long long>(time(nullptr))); }

uint32_t GetTickCount() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Computed in 64 bits and then cut: 1700000000 s is 1700000000000 ms, which returns as
  // 3487918080.
  const uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace korparser
