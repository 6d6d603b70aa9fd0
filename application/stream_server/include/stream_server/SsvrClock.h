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
// Null puts the monotonic clock back. The clock must outlive its use.
void SetClock(Clock* clock);

}  // namespace ssvr
