/*
 * Checks the clocks and program runners, both the real ones and the test doubles. Tests on the
 * system clock use wide real-time bounds so a loaded machine does not fail them. Those on the
 * manual and stepping clocks check exact times, since there the test or the sleeps themselves move
 * time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "oxa/clock.h"
#include "testproc/FakeClock.h"
#include "testproc/RecordingRunner.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

int64_t RealMsSince(steady_clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - t).count();
}

TEST(Clock, SystemSleepEndsOnTimePokeOrSet) {
  oxa::Clock& clock = oxa::SystemClock();
  oxa::Wakeup wake;
  auto t = steady_clock::now();
  EXPECT_TRUE(clock.sleep_ms(30, &wake));
  // One millisecond of slack, as the deadline is counted in whole milliseconds.
  EXPECT_GE(RealMsSince(t), 29);

  // A poke ends the sleep early without stopping; a set stops it.
  for (bool set : {false, true}) {
    t = steady_clock::now();
    std::thread waker([&] {
      std::this_thread::sleep_for(milliseconds(20));
      set ? wake.set() : wake.poke();
    });
    // sleep_ms returns true after a poke and false after a set. The poke round must come first,
    // because the set stays in force for the rest of the test.
    EXPECT_EQ(clock.sleep_ms(10000, &wake), !set);
    waker.join();
    // Far above the 20 ms before the signal, yet well below the 10000 ms of a sleep that missed
    // it.
    EXPECT_LT(RealMsSince(t), 5000);
  }
  // Once set, every sleep ends at once.
  EXPECT_FALSE(clock.sleep_ms(10000, &wake));
}

TEST(Clock, PokeBeforeTheSleepEndsTheNextOne) {
  oxa::Wakeup wake;
  // No one is waiting yet; the flag stays up until the next wait uses it.
  wake.poke();
  const auto t = steady_clock::now();
  EXPECT_TRUE(oxa::SystemClock().sleep_ms(10000, &wake));
  EXPECT_LT(RealMsSince(t), 5000);
}

TEST(Clock, WaitSlices) {
  oxa::Clock& real = oxa::SystemClock();
  EXPECT_EQ(real.wait_slice_ms(oxa::Clock::kNoDeadline), -1);
  EXPECT_EQ(real.wait_slice_ms(real.now_ms() - 1), 0);
  EXPECT_GT(real.wait_slice_ms(real.now_ms() + 60000), 50000);

  testproc::ManualClock manual(1000);
  // Slices on the manual clock are capped at 5 ms, even with no deadline, so a waiter keeps
  // looking at the time again. At time 1000 a deadline of 1002 leaves 2, and one of 60000 is cut
  // to 5.
  EXPECT_EQ(manual.wait_slice_ms(oxa::Clock::kNoDeadline), 5);
  EXPECT_EQ(manual.wait_slice_ms(999), 0);
  EXPECT_EQ(manual.wait_slice_ms(1002), 2);
  EXPECT_EQ(manual.wait_slice_ms(60000), 5);
}

TEST(Clock, ManualClockSleepEndsWhenTheTestMovesTime) {
  testproc::ManualClock clock;
  std::atomic<bool> done{false};
  std::thread sleeper([&] {
    EXPECT_TRUE(clock.sleep_ms(60000));
    done = true;
  });
  // The sleeper must have taken its deadline before time moves; otherwise it would count 60000
  // from a later start and the join below would hang.
  EXPECT_TRUE(clock.WaitForWaiters(1));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(clock.AdvanceAndSettle(59000));
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_FALSE(done.load());
  // 59000 + 1000 reaches the 60000 deadline exactly.
  clock.advance_ms(1000);
  sleeper.join();
  EXPECT_TRUE(done.load());
}

TEST(Clock, WaitUntilReturnsWhatTheWaitSaw) {
  testproc::ManualClock clock;
  int tries = 0;
  // Time stands still here, so only the third try's true can end the wait.
  EXPECT_TRUE(clock.wait_until(clock.now_ms() + 1000, [&](int slice) {
    EXPECT_EQ(slice, 5);
    return ++tries == 3;
  }));
  EXPECT_EQ(tries, 3);
  tries = 0;
  const int64_t deadline = clock.now_ms() + 1000;
  EXPECT_FALSE(clock.wait_until(deadline, [&](int) {
    // The second try moves time onto the deadline and still fails, so wait_until gives up without
    // a third.
    if (++tries == 2) clock.advance_ms(1000);
    return false;
  }));
  EXPECT_EQ(tries, 2);
}

TEST(Clock, SteppingClockMovesBySleepsAndParksAtItsLimit) {
  testproc::SteppingClock clock(1000);
  EXPECT_TRUE(clock.sleep_ms(400, nullptr));
  EXPECT_TRUE(clock.sleep_ms(600, nullptr));
  EXPECT_EQ(clock.now_ms(), 1000);
  oxa::Wakeup stop;
  // 400 + 600 has used up the limit of 1000, so even 1 ms more parks the sleeper. Only the set
  // ends it, hence false, and the time stays at 1000.
  std::thread sleeper([&] { EXPECT_FALSE(clock.sleep_ms(1, &stop)); });
  EXPECT_TRUE(clock.WaitParked());
  stop.set();
  sleeper.join();
  EXPECT_EQ(clock.now_ms(), 1000);
}

TEST(RecordingRunner, RecordsAndAnswersByName) {
  testproc::RecordingRunner runner;
  runner.Answer("df", 0, "40%\n");
  runner.Answer("/sbin/reboot", 3);
  oxa::ProgramRunner& r = runner;
  // The answer stored for df also serves /bin/df. Without capture the output stays empty, and
  // sync, which has no answer, ends with 0.
  EXPECT_EQ(r.run({"/bin/df", "-h"}, true).output, "40%\n");
  EXPECT_EQ(r.run({"/bin/df"}, false).output, "");
  EXPECT_EQ(r.run({"/sbin/reboot"}).status, 3);
  EXPECT_EQ(r.run({"sync"}).status, 0);
  const int pid = r.start({"/sbin/reboot", "-f"});
  EXPECT_EQ(r.wait(pid), 3);
  EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"/bin/df -h", "/bin/df", "/sbin/reboot", "sync",
                                                       "/sbin/reboot -f"}));
}

TEST(SystemRunner, RunsAndStartsForReal) {
  oxa::ProgramRunner& r = oxa::SystemRunner();
  EXPECT_EQ(r.run({"sh", "-c", "echo hi; exit 4"}, true).output, "hi\n");
  EXPECT_EQ(r.run({"sh", "-c", "exit 4"}).status, 4);
  const int pid = r.start({"sh", "-c", "exit 7"});
  // Stops the test here, as there would be no child to wait for.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(r.wait(pid), 7);
}

}  // namespace
