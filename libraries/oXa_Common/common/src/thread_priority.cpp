#include "oxa/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace oxa {

namespace {
constexpr int kNiceGoal = -10;
}  // namespace

ThreadPriority RaiseThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) {
    return ThreadPriority::kRoundRobin;
  }
  // setpriority on a thread id sets that thread's nice value alone.
  const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && nice <= kNiceGoal) return ThreadPriority::kNice;
  if (setpriority(PRIO_PROCESS, tid, kNiceGoal) == 0) return ThreadPriority::kNice;
  return ThreadPriority::kUnchanged;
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
