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

// Called by each stream thread of the library (queue writers and readers,
// relays) as it starts. They sleep on semaphores and move one frame per
// wake-up; under CPU load a late turn costs frames (a writer empties its
// queue when no reader announces itself in time). So they ask for the
// lowest round-robin real-time priority, which still yields to every
// real-time task of the box and is throttled by the kernel; where that is
// not allowed (no CAP_SYS_NICE, RLIMIT_RTPRIO 0, a container's limits) they
// ask for nice -10, and otherwise keep what they have, quietly.
void stream_thread_raise_priority();
