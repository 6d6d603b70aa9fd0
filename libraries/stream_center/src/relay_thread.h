// Thread handling shared by the relays (internal).
#pragma once

#include <pthread.h>

#include <atomic>

// A relay's run(): starts fn with arg unless fn is null or a thread was
// started already. 0 when started, -1 when not.
int relay_thread_start(pthread_t& thread, bool& started, std::atomic<bool>& running, void* (*fn)(void*), void* arg);
// Waits for a relay loop that watches its relay's stop flag to report its
// end; a loop that does not (a host's own) is cancelled after two seconds.
void relay_thread_stop(pthread_t thread, const std::atomic<bool>& running);

// Each stream thread of the library (queue writers and readers, relays)
// calls oxa::RaiseThreadPriority() as it starts: they sleep on semaphores and
// move one frame per wake-up, and under CPU load a late turn costs frames (a
// writer empties its queue when no reader announces itself in time).
