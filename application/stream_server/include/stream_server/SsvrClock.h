// The clock of the server's timers: idle drops (60 s), keep-alives (15 s) and
// the command read deadline. The default is the monotonic clock; tests hand in
// their own.
#pragma once

#include <KorOS/KorEvent.h>

#include <cstdint>

namespace ssvr {

class Clock {
 public:
  virtual ~Clock() {}
  virtual int64_t NowSeconds() = 0;
  virtual int64_t NowMs() = 0;
  // Waits up to ms for the event; true when it was set.
  virtual bool WaitEvent(KorOS::KorEvent& event, unsigned long ms) = 0;
};

Clock& GetClock();

// No deadline.
const int64_t kNoDeadline = INT64_MAX;
// Milliseconds from now to deadlineMs (clock ms) for poll(): -1 without a
// deadline, 0 when it has passed. Under a clock handed in by a test, whose
// time moves without waking anyone, waits are cut to 20 ms slices.
int WaitMsUntil(int64_t deadlineMs);
// Null puts the monotonic clock back. The clock must outlive its use.
void SetClock(Clock* clock);

}  // namespace ssvr
