// Lock, event, thread and time helpers.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "kv_event.h"
#include "kv_mutex.h"
#include "kv_thread.h"
#include "kv_time.h"

using namespace korparser;

namespace {

// Tries the synchronisation helpers from several threads and compares the time helpers with known
// UTC seconds or with what the C library reports. Threads hand results back through atomics or
// through values read after join(). Tests that change TZ share a fixture that puts it back,
// because the zone belongs to the whole process.
TEST(KV_Mutex, RecursiveForItsOwner) {
  KV_Mutex m("m");
  ASSERT_EQ(m.Lock(KV_INFINITE), 1);
  ASSERT_EQ(m.Lock(KV_INFINITE), 1);
  std::atomic<int> other{-1};
  // The probe runs in another thread because the owner's own Lock would succeed again. join()
  // makes sure the answer is there before it is compared.
  std::thread([&] { other = m.Lock(0); }).join();
  EXPECT_EQ(other, 0) << "held twice";
  m.Unlock();
  std::thread([&] { other = m.Lock(0); }).join();
  EXPECT_EQ(other, 0) << "still held once";
  m.Unlock();
  m.Unlock();  // a third unlock does nothing
  std::thread([&] {
    other = m.Lock(0);
    m.Unlock();
  }).join();
  EXPECT_EQ(other, 1) << "free again";
}

// The thread is blocked in a sleep (its system call read from /proc).
bool Sleeping(pid_t tid) {
  // The file starts with the number of the blocked system call, or with a word while the thread
  // runs, and then reading a number fails. tid has to be the kernel's thread id.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;  // "running"
  return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

TEST(KV_Mutex, TimedLockTriesSleepsAndTriesAgain) {
  KV_Mutex m(nullptr);
  ASSERT_EQ(m.Lock(KV_INFINITE), 1);
  std::atomic<int> busy{-1};
  std::thread([&] {
    busy = m.Lock(20);
    m.Unlock();  // not the owner: nothing
  }).join();
  EXPECT_EQ(busy, 0) << "still busy after the sleep";
  std::atomic<int> still{-1};
  std::thread([&] { still = m.Lock(0); }).join();
  EXPECT_EQ(still, 0) << "held by its owner still";

  // Freed while the other thread sleeps between its two tries: the second
  // takes it, however late the sleep ends on a loaded machine.
  std::atomic<pid_t> tid{0};
  std::atomic<int> got{-1};
  std::thread locker([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    got = m.Lock(200);
    m.Unlock();
  });
  while (tid == 0 || !Sleeping(tid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Only now is the first try sure to have failed; unlocking earlier could let it succeed and
  // leave the second try untested.
  m.Unlock();
  locker.join();
  EXPECT_EQ(got, 1) << "free by the second try";
}

TEST(KV_Event, WaitSetAndReset) {
  KV_Event e("e");
  EXPECT_EQ(e.Wait(10, 1), 0);
  ASSERT_EQ(e.SetEvent(), 1);
  EXPECT_EQ(e.Wait(100, 0), 1) << "kept without reset";
  e.ResetEvent();  // does nothing
  EXPECT_EQ(e.Wait(100, 1), 1);
  EXPECT_EQ(e.Wait(30, 1), 0) << "cleared by the reset";

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.SetEvent();
  });
  EXPECT_EQ(e.Wait(KV_INFINITE, 1), 1);
  setter.join();
}

TEST(KV_Event, AWaiterWhoseFlagWasTakenWaitsOnToItsDeadline) {
  // The waiter is woken by SetEvent, but another caller may take the flag
  // first: the waiter then sleeps on and never returns 0 before its time.
  for (int i = 0; i < 30; ++i) {
    KV_Event e;
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-1};
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
      waiting = true;
      const auto start = std::chrono::steady_clock::now();
      result = e.Wait(20, 1);
      waited = std::chrono::steady_clock::now() - start;
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    e.SetEvent();
    const int taken = e.Wait(0, 1);
    waiter.join();
    // If the waiter takes the flag the sum is 1 + 0, and if the call above does, 0 + 1. A sum of 2
    // would mean that one SetEvent served two callers, 0 that it got lost.
    EXPECT_EQ(result + taken, 1) << "the flag goes to exactly one caller";
    if (result == 0) {
      EXPECT_GE(waited, std::chrono::milliseconds(20));
    }
  }
}

// Thread body that waits on m_event for up to a second and then looks at m_bExit, so an exit
// request is noticed even if no event comes. It clears m_bRunning under the same lock hold in
// which it read the exit flag, and running() takes that lock too, so it never reads the flag in
// the middle of a change.
class Worker : public KV_Thread {
 public:
  std::atomic<int> loops{0};
  int Thread_Function() override {
    for (;;) {
      m_event.Wait(1000, 1);
      m_pLock->Lock(KV_INFINITE);
      const bool exit = m_bExit != 0;
      if (exit) m_bRunning = 0;
      m_pLock->Unlock();
      if (exit) return 0;
      ++loops;
    }
  }
  bool running() {
    m_pLock->Lock(KV_INFINITE);
    const bool r = m_bRunning != 0;
    m_pLock->Unlock();
    return r;
  }
};

TEST(KV_Thread, StartsAndStopsADerivedThread) {
  Worker w;
  ASSERT_EQ(w.Initial_Thread(&w), 1);
  EXPECT_TRUE(w.running());
  EXPECT_EQ(w.SetExit(1, 1), 1);
  EXPECT_FALSE(w.running());
  // Once ended it can start again.
  ASSERT_EQ(w.Initial_Thread(&w), 1);
  EXPECT_EQ(w.SetExit(1, 0), 1);
  EXPECT_FALSE(w.running());
}

std::atomic<int> g_spins{0};
void* Spinner(void*) {
  for (;;) {
    ++g_spins;
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);  // a cancellation point
  }
  return nullptr;
}

TEST(KV_Thread, ReleaseCancelsARunningThread) {
#ifdef OXA_SANITIZED
  // AddressSanitizer reports the unwinding of a cancelled thread's stack as
  // an overflow in its sigaltstack interceptor.
  GTEST_SKIP() << "thread cancellation is not supported under AddressSanitizer";
#endif
  Worker w;
  ASSERT_EQ(w.Initial_Thread(Spinner, nullptr), 1);
  while (g_spins == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Spinner never looks at m_bExit, so a polite request could not end it. The call returns 0
  // because no new thread takes the old one's place.
  EXPECT_EQ(w.Initial_Thread(Spinner, nullptr), 0) << "a running thread is cancelled, not doubled";
  EXPECT_FALSE(w.running());
  // The first pause lets a cancellation in progress finish; in the second a live Spinner would
  // count up about once a millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int after = g_spins;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_spins, after);
}

// Puts TZ back after a test. The old value is copied, because setenv may invalidate the pointer
// from getenv, and had_ keeps an unset variable apart from an empty one. tzset() makes the C
// library take up each change.
class PinnedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(PinnedZone, CTimeTable) {
  // Years count from 1900 and months from 0, so 124, 0, 1 is 1 January 2024. A POSIX zone string
  // gives the offset west of Greenwich: CET-1 is one hour ahead, so local midnight comes 3600
  // seconds earlier in UTC.
  struct Case {
    const char* tz;
    int year, month, day, hour, minute, second;
    int32_t expected;
  } cases[] = {
      {"UTC0", 124, 0, 1, 0, 0, 0, 1704067200},
      {"CET-1", 124, 0, 1, 0, 0, 0, 1704067200 - 3600},
      {"EST5EDT,M3.2.0,M11.1.0", 124, 6, 1, 12, 0, 0, 1719853200},  // daylight saving taken as not in force
      {"UTC0", 70, 0, 1, 0, 0, 0, 0},
      {"UTC0", 138, 0, 19, 3, 14, 7, 0x7FFFFFFF},
      {"UTC0", 138, 0, 19, 3, 14, 8, INT32_MIN},  // the low 32 bits
      {"UTC0", 124, 1, 30, 0, 0, 0, 1709251200},  // 30 February is 1 March
  };
  for (const auto& c : cases) {
    Zone(c.tz);
    CTime t(c.year, c.month, c.day, c.hour, c.minute, c.second, 1);
    EXPECT_EQ(t.GetTime(), c.expected) << c.tz << " " << c.year << "-" << c.month << "-" << c.day;
    // The weekday is given as 0 whatever the date, and 999 milliseconds must not round the second
    // up.
    SYSTEMTIME st{static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month), 0, static_cast<uint16_t>(c.day),
                  static_cast<uint16_t>(c.hour), static_cast<uint16_t>(c.minute),
                  static_cast<uint16_t>(c.second), 999};
    EXPECT_EQ(CTime(st, 0).GetTime(), c.expected) << c.tz;
  }
}

TEST_F(PinnedZone, LocalFieldsAndSystemTime) {
  Zone("JST-9");
  CTime t(1704067200LL + 3723);  // 2024-01-01 01:02:03 UTC
  EXPECT_EQ(t.GetHour(), 10);
  EXPECT_EQ(t.GetMinute(), 2);
  EXPECT_EQ(t.GetSecond(), 3);
  SYSTEMTIME st;
  t.GetAsSystemTime(st);
  EXPECT_EQ(st.wYear, 124);
  EXPECT_EQ(st.wMonth, 0);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 1);  // Monday
  EXPECT_EQ(st.wHour, 10);
  EXPECT_EQ(st.wMilliseconds, 0);

  CTime a(100), b(40);
  EXPECT_EQ((a - b).GetTotalSeconds(), 60);
  EXPECT_EQ((b - a).GetTotalSeconds(), -60);
  EXPECT_EQ(CTime(0x1234567800000005LL).GetTime(), 5) << "low 32 bits kept";
  EXPECT_EQ(CTimeSpan(0x100000007LL).GetTotalSeconds(), 7);
  CTime c;
  EXPECT_EQ(c.GetTime(), 0);
  c = 42L;
  EXPECT_EQ(c.GetTime(), 42);
  c = a;
  EXPECT_EQ(c.GetTime(), 100);

  Zone("UTC0");
  // Days, hours, minutes, seconds of January 1900, as mktime gives them.
  struct tm tm1900 = {};
  tm1900.tm_mday = 2;
  tm1900.tm_hour = 3;
  // With a 64-bit time_t, mktime gives -2208891600 for 2 January 1900, 03:00 UTC, and the low 32
  // bits of that are 2086075696.
  const int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(mktime(&tm1900)));
  EXPECT_EQ(CTimeSpan(2, 3, 0, 0).GetTotalSeconds(), expected);
}

TEST(GetTickCount, FollowsTheWallClock) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t before = static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
  const uint32_t tick = GetTickCount();
  gettimeofday(&tv, nullptr);
  const uint32_t after = static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
  // Unsigned differences stay right when the millisecond count wraps at 2^32, about every 49.7
  // days, where comparing the three values directly could fail.
  EXPECT_LE(tick - before, after - before) << "wall clock ms modulo 2^32";
  const CTime now = CTime::GetCurrentTime();
  EXPECT_LE(std::abs(static_cast<long long>(now.GetTime()) - static_cast<int32_t>(time(nullptr))), 1);
}

}  // namespace
