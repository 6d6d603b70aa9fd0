#pragma once
// Scheduling for the box's latency-bound threads: an event loop or a stream
// thread that sleeps until it is woken and then works briefly. Under CPU load
// a late turn costs every message that waits behind it.

namespace oxa {

enum class ThreadPriority {
  kRoundRobin,  // the lowest SCHED_RR priority
  kNice,        // SCHED_OTHER at nice -10 or better
  kUnchanged,   // neither was allowed: the thread keeps what it had
};

// Asks for the calling thread alone the lowest round-robin real-time
// priority, which still yields to every real-time task of the box and is
// throttled by the kernel; where that is not allowed (no CAP_SYS_NICE,
// RLIMIT_RTPRIO 0, a container's limits) nice -10; otherwise nothing
// changes. With goal kNice it asks for the normal class at nice -10 alone
// (leaving a real-time class it had): a thread woken for each piece of work
// a thread of the normal class hands it, where every real-time wake-up
// would take the CPU from that thread in the middle of its turn. Programs
// the thread starts begin at the normal policy and nice 0 (reset on fork).
// Returns what the thread has afterwards.
ThreadPriority RaiseThreadPriority(ThreadPriority goal = ThreadPriority::kRoundRobin);

const char* ThreadPriorityName(ThreadPriority priority);

}  // namespace oxa
