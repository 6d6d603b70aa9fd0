// The test clock's account of who waits on it, driven the ways the box's code
// waits: a sleep, a wait_until on its own condition, a poll loop of its own
// over wait_slice_ms. No case waits for a time: each waits for the thread
// under test to wait, or to have run on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "oxa/clock.h"
#include "testproc/FakeClock.h"

namespace {

constexpr int64_t kStart = 1000;

// A timer thread as the box's code writes it: takes its start time, waits
// period ms on the clock the way `how` names, counts a tick, again, until
// stopped.
class Ticker {
 public:
  enum How { kSleep, kWaitUntil, kOwnPoll };

  Ticker(testproc::ManualClock& clock, How how, int64_t period_ms)
      : clock_(clock), how_(how), period_(period_ms), thread_([this] { Run(); }) {}
  ~Ticker() {
    stop_.set();
    thread_.join();
  }
  int ticks() const { return ticks_; }
  // Clock times the ticks saw.
  std::vector<int64_t> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Run() {
    while (!stop_.is_set()) {
      const int64_t deadline = clock_.now_ms() + period_;
      bool due = false;
      switch (how_) {
        case kSleep:
          due = clock_.sleep_ms(int(period_), &stop_);
          break;
        case kWaitUntil:
          due = !clock_.wait_until(deadline, [this](int slice) { return !stop_.wait_ms(slice); });
          break;
        case kOwnPoll:
          for (;;) {
            const int slice = clock_.wait_slice_ms(deadline);
            if (slice == 0) {
              due = true;
              break;
            }
            if (!stop_.wait_ms(slice)) break;
          }
          break;
      }
      if (!due || stop_.is_set()) return;
      const int64_t now = clock_.now_ms();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(now);
      }
      ++ticks_;
    }
  }

  testproc::ManualClock& clock_;
  const How how_;
  const int64_t period_;
  oxa::Wakeup stop_;
  std::atomic<int> ticks_{0};
  std::mutex mutex_;
  std::vector<int64_t> seen_;
  std::thread thread_;
};

struct HowCase {
  const char* name;
  Ticker::How how;
};

void PrintTo(const HowCase& c, std::ostream* os) { *os << c.name; }

class EachWait : public ::testing::TestWithParam<HowCase> {};

// Each step moves time by a whole period once the timer waits, and the step
// returns only once the timer has ticked and waits again: every period ticks
// exactly once, at its own time, whatever the load.
TEST_P(EachWait, EveryPeriodTicksOnceWhenAdvancedOnlyOnceTheTimerWaits) {
  testproc::ManualClock clock(kStart);
  EXPECT_EQ(clock.Waiters(), 0u);
  Ticker ticker(clock, GetParam().how, 100);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  std::vector<int64_t> want;
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(clock.AdvanceAndSettle(100)) << "step " << i;
    want.push_back(kStart + 100 * i);
    ASSERT_EQ(ticker.ticks(), i);
    ASSERT_EQ(clock.Waiters(), 1u);
  }
  EXPECT_EQ(ticker.seen(), want);
}

// A move short of the deadline wakes nobody: the step returns at once and
// the timer still waits, untouched.
TEST_P(EachWait, AMoveShortOfTheDeadlineLeavesTheTimerWaiting) {
  testproc::ManualClock clock(kStart);
  Ticker ticker(clock, GetParam().how, 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  ASSERT_TRUE(clock.AdvanceAndSettle(999));
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_EQ(ticker.ticks(), 0);
  ASSERT_TRUE(clock.AdvanceAndSettle(1));
  EXPECT_EQ(ticker.ticks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Clock, EachWait,
                         ::testing::Values(HowCase{"sleep", Ticker::kSleep}, HowCase{"wait_until", Ticker::kWaitUntil},
                                           HowCase{"own_poll", Ticker::kOwnPoll}),
                         [](const ::testing::TestParamInfo<HowCase>& i) { return std::string(i.param.name); });

// Several timers: the count is of those that wait, and one step settles all
// whose deadline it reached.
TEST(ManualClock, CountsEveryWaiterAndSettlesAllItWakes) {
  testproc::ManualClock clock(kStart);
  Ticker fast(clock, Ticker::kSleep, 100);
  Ticker poll(clock, Ticker::kOwnPoll, 100);
  Ticker slow(clock, Ticker::kWaitUntil, 250);
  ASSERT_TRUE(clock.WaitForWaiters(3));
  ASSERT_TRUE(clock.AdvanceAndSettle(100));
  EXPECT_EQ(clock.Waiters(), 3u);
  EXPECT_EQ(fast.ticks(), 1);
  EXPECT_EQ(poll.ticks(), 1);
  EXPECT_EQ(slow.ticks(), 0);
  ASSERT_TRUE(clock.AdvanceAndSettle(150));
  EXPECT_EQ(clock.Waiters(), 3u);
  EXPECT_EQ(fast.ticks(), 2);
  EXPECT_EQ(poll.ticks(), 2);
  EXPECT_EQ(slow.ticks(), 1);
}

// A waiter that leaves for good (its condition came true) is no waiter any
// more; one whose deadline a step passed counts again only once it waits anew.
TEST(ManualClock, AWaitThatEndsIsNoLongerCounted) {
  testproc::ManualClock clock(kStart);
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  std::thread waiter([&] {
    EXPECT_TRUE(clock.wait_until(clock.now_ms() + 60000, [&](int slice) {
      std::unique_lock<std::mutex> lock(mutex);
      return cv.wait_for(lock, std::chrono::milliseconds(slice), [&] { return go; });
    }));
  });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_EQ(clock.Waiters(), 0u);
  // Nobody waits: a step has nobody to settle.
  EXPECT_TRUE(clock.AdvanceAndSettle(60000));
}

// A thread that, once woken, waits elsewhere never settles: the step says
// so after its time, and the thread has still run on.
TEST(ManualClock, AThreadThatWaitsElsewhereNextDoesNotSettle) {
  testproc::ManualClock clock(kStart);
  std::atomic<bool> woke{false};
  oxa::Wakeup elsewhere;
  std::thread once([&] {
    EXPECT_TRUE(clock.sleep_ms(100));
    woke = true;
    elsewhere.wait(-1);
  });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  EXPECT_FALSE(clock.AdvanceAndSettle(100, 200));
  EXPECT_TRUE(woke.load());
  elsewhere.set();
  once.join();
}

// A wait without a deadline (only a wakeup ends it) counts as waiting and is
// not woken by any move.
TEST(ManualClock, AWaitWithoutDeadlineCountsAndOutlastsMoves) {
  testproc::ManualClock clock(kStart);
  oxa::Wakeup wake;
  std::thread waiter([&] {
    EXPECT_TRUE(clock.wait_until(oxa::Clock::kNoDeadline,
                                 [&](int slice) { return wake.wait(slice) != oxa::Wakeup::Reason::kTimeout; }));
  });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  EXPECT_TRUE(clock.AdvanceAndSettle(int64_t(1) << 40));
  EXPECT_EQ(clock.Waiters(), 1u);
  wake.set();
  waiter.join();
  EXPECT_EQ(clock.Waiters(), 0u);
}

// A poll loop of the code's own waits from its wait_slice_ms until it next
// reads the clock; a deadline already reached is no wait.
TEST(ManualClock, AnOwnPollWaitsUntilItReadsTheClock) {
  testproc::ManualClock clock(kStart);
  EXPECT_EQ(clock.wait_slice_ms(kStart + 50), 5);
  EXPECT_EQ(clock.Waiters(), 1u);
  clock.now_ms();
  EXPECT_EQ(clock.Waiters(), 0u);
  EXPECT_EQ(clock.wait_slice_ms(oxa::Clock::kNoDeadline), 5);
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_EQ(clock.wait_slice_ms(kStart), 0);
  EXPECT_EQ(clock.Waiters(), 0u);
}

// A wait inside another wait's condition: the outer one counts again once
// the inner one ends.
TEST(ManualClock, ANestedWaitGivesBackTheOuterOne) {
  testproc::ManualClock clock(kStart);
  int calls = 0;
  EXPECT_TRUE(clock.wait_until(kStart + 500, [&](int) {
    EXPECT_EQ(clock.Waiters(), 1u);
    EXPECT_FALSE(clock.wait_until(kStart, [](int) { return false; }));
    EXPECT_EQ(clock.Waiters(), 1u);
    return ++calls == 2;
  }));
  EXPECT_EQ(clock.Waiters(), 0u);
}

// Nobody waits: the wait for a waiter gives up after its time and says so.
TEST(ManualClock, WaitForWaitersFailsWhenNobodyWaits) {
  testproc::ManualClock clock(kStart);
  EXPECT_FALSE(clock.WaitForWaiters(1, 20));
}

}  // namespace
