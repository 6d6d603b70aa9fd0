#pragma once
// What wakes the viewer's monitor before its next round: a camera client
// whose status changed, a window's first frame after a silence, a command
// that changed a window. Process-wide; Notify never blocks for long.

#include <chrono>
#include <cstdint>

namespace Monitor_Wakeup {

// Counts the event and wakes the waiters.
void Notify();

// The events counted so far.
uint64_t Count();

// Waits until the count differs from `seen` or the time-out runs out; the
// count then.
uint64_t WaitFor(uint64_t seen, std::chrono::milliseconds timeout);
// The same in milliseconds; a negative time-out waits without a limit.
uint64_t WaitFor(uint64_t seen, int timeout_ms);

}  // namespace Monitor_Wakeup
