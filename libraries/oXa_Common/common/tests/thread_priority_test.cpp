#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "oxa/thread_priority.h"

namespace {

struct Seen {
  int policy = -1;
  int rt_priority = -1;
  int nice = 0;
};

Seen Now() {
  Seen s;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &s.policy, &param);
  s.rt_priority = param.sched_priority;
  s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return s;
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (capabilities
// are per thread), as in a box user or container without it.
bool DropSysNice() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &head, data) == 0;
}

// What a thread without CAP_SYS_NICE may still get from its limits.
oxa::ThreadPriority AllowedWithoutCapability() {
  rlimit rt{}, nice{};
  getrlimit(RLIMIT_RTPRIO, &rt);
  getrlimit(RLIMIT_NICE, &nice);
  if (rt.rlim_cur != 0 && rt.rlim_cur >= static_cast<rlim_t>(sched_get_priority_min(SCHED_RR)) &&
      sched_get_priority_min(SCHED_RR) > 0) {
    return oxa::ThreadPriority::kRoundRobin;
  }
  if (nice.rlim_cur != RLIM_INFINITY && 20 - static_cast<long>(nice.rlim_cur) > -10) {
    return oxa::ThreadPriority::kUnchanged;
  }
  return oxa::ThreadPriority::kNice;
}

TEST(ThreadPriority, ReportsWhatTheThreadHasAndTouchesNoOtherThread) {
  struct Case {
    const char* name;
    bool drop_sys_nice;
  } cases[] = {{"with the process's rights", false}, {"without CAP_SYS_NICE", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen caller_before = Now();
    Seen before, after;
    oxa::ThreadPriority got = oxa::ThreadPriority::kUnchanged;
    bool dropped = false;
    std::thread([&] {
      if (c.drop_sys_nice) dropped = DropSysNice();
      before = Now();
      got = oxa::RaiseThreadPriority();
      after = Now();
    }).join();
    switch (got) {
      case oxa::ThreadPriority::kRoundRobin:
        EXPECT_EQ(after.policy, SCHED_RR);
        EXPECT_EQ(after.rt_priority, sched_get_priority_min(SCHED_RR));
        break;
      case oxa::ThreadPriority::kNice:
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_LE(after.nice, -10);
        break;
      case oxa::ThreadPriority::kUnchanged:
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_EQ(after.rt_priority, before.rt_priority);
        EXPECT_EQ(after.nice, before.nice);
        break;
    }
    if (dropped && before.nice > -10 && before.policy == SCHED_OTHER) {
      EXPECT_EQ(got, AllowedWithoutCapability()) << oxa::ThreadPriorityName(got);
    }
    // The calling thread keeps its own scheduling.
    const Seen caller_after = Now();
    EXPECT_EQ(caller_after.policy, caller_before.policy);
    EXPECT_EQ(caller_after.nice, caller_before.nice);
  }
}

}  // namespace
