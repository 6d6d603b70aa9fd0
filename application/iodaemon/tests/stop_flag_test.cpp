// The wakeup the daemon's threads wait on: set ends every wait, a poke ends
// the current wait (or the next one) so the sleeper looks again.
#include <gtest/gtest.h>

#include <future>

#include "oxa/clock.h"

namespace {

constexpr int kLong = 600000;  // never reached when the flag works

TEST(StopFlag, APokeOrSetEndsAWaitAndAPokeIsKeptForTheNextWait) {
  struct Case {
    const char* name;
    bool poke_first;  // before the wait starts
    bool stop;        // set instead of poke
    bool want;        // wait_ms's result
  } cases[] = {
      {"poke during the wait", false, false, true},
      {"poke before the wait", true, false, true},
      {"set during the wait", false, true, false},
      {"set before the wait", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oxa::Wakeup flag;
    auto act = [&] { c.stop ? flag.set() : flag.poke(); };
    if (c.poke_first) act();
    auto waiter = std::async(std::launch::async, [&] { return flag.wait_ms(kLong); });
    if (!c.poke_first) act();
    EXPECT_EQ(waiter.get(), c.want);
    EXPECT_EQ(flag.is_set(), c.stop);
  }
}

TEST(StopFlag, APokeIsTakenByOneWaitOnly) {
  oxa::Wakeup flag;
  flag.poke();
  EXPECT_TRUE(flag.wait_ms(kLong));
  // Nothing left: this one runs its time (short here).
  EXPECT_TRUE(flag.wait_ms(1));
}

}  // namespace
