/*
 * Raises the scheduling of the calling thread and tells which level it got. The round-robin class
 * is tried only when asked for; if it is refused, nice -10 is the fallback. Each class set here
 * carries the reset-on-fork flag.
 */
#include "oxa/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace oxa {

namespace {
constexpr int kNiceGoal = -10;
}  // namespace

ThreadPriority RaiseThreadPriority(ThreadPriority goal) {
  if (goal == ThreadPriority::kUnchanged) return goal;
  // sched_setscheduler and setpriority on a thread id set that thread alone.
  // SCHED_RESET_ON_FORK: a program the thread starts begins at the normal
  // policy and nice 0.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  sched_param param{};
  // The lowest round-robin priority is still ahead of all normal threads, yet behind other
  // real-time ones.
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (goal == ThreadPriority::kRoundRobin && param.sched_priority >= 0 &&
      sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
    return ThreadPriority::kRoundRobin;
  }
  // The kernel reports the reset flag inside the policy value, so it is masked off before
  // comparing. Nice has no effect in a real-time class, so that class must be left first.
  const int had = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  if (goal == ThreadPriority::kNice && (had == SCHED_RR || had == SCHED_FIFO)) {
    sched_param normal{};
    if (sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal) != 0) return ThreadPriority::kRoundRobin;
  }
  // -1 is also a valid nice value, so only errno tells a failure. A thread already at -15, say, is
  // left there.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  const bool raised = errno == 0 && nice <= kNiceGoal;
  if (!raised && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceGoal) != 0) {
    return ThreadPriority::kUnchanged;
  }
  const int policy = sched_getscheduler(tid);
  sched_param same{};
  // Sets the policy the thread already has, just to add the reset flag; a failure here does not
  // change the result.
  if (policy >= 0 && sched_getparam(tid, &same) == 0) sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &same);
  return ThreadPriority::kNice;
}

const char* ThreadPriorityName(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::kRoundRobin:
      return "round-robin";
    case ThreadPriority::kNice:
      return "nice -10";
    case ThreadPriority::kUnchanged:
      return "unchanged";
  }
  return "?";
}

}  // namespace oxa
