#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "oxa/thread_priority.h"

namespace {

struct Seen {
  int policy = -1;
  int rt_priority = -1;
  int nice = 0;
  int child_policy = -1;  // of a process forked by the thread afterwards
  int child_nice = 0;
};

Seen Now() {
  // The kernel's view of this thread (glibc's pthread calls may answer from
  // a cache).
  Seen s;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  sched_param param{};
  s.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  sched_getparam(tid, &param);
  s.rt_priority = param.sched_priority;
  s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return s;
}

// What a process forked by the calling thread starts with.
void SeeChild(Seen* s) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    int got[2] = {sched_getscheduler(0), getpriority(PRIO_PROCESS, 0)};
    ssize_t w = ::write(pipe_fds[1], got, sizeof got);
    _exit(w == static_cast<ssize_t>(sizeof got) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  int got[2] = {-1, 0};
  if (pid > 0 && ::read(pipe_fds[0], got, sizeof got) == static_cast<ssize_t>(sizeof got)) {
    s->child_policy = got[0];
    s->child_nice = got[1];
  }
  ::close(pipe_fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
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
oxa::ThreadPriority AllowedWithoutCapability(oxa::ThreadPriority goal) {
  rlimit rt{}, nice{};
  getrlimit(RLIMIT_RTPRIO, &rt);
  getrlimit(RLIMIT_NICE, &nice);
  if (goal == oxa::ThreadPriority::kRoundRobin && rt.rlim_cur != 0 &&
      rt.rlim_cur >= static_cast<rlim_t>(sched_get_priority_min(SCHED_RR)) &&
      sched_get_priority_min(SCHED_RR) > 0) {
    return oxa::ThreadPriority::kRoundRobin;
  }
  if (nice.rlim_cur != RLIM_INFINITY && 20 - static_cast<long>(nice.rlim_cur) > -10) {
    return oxa::ThreadPriority::kUnchanged;
  }
  return oxa::ThreadPriority::kNice;
}

TEST(ThreadPriority, ReportsWhatTheThreadHasAndTouchesNoOtherThread) {
  using P = oxa::ThreadPriority;
  struct Case {
    const char* name;
    bool drop_sys_nice;
    P goal;
    bool real_time_first;  // the thread asked for the real-time class before
  } cases[] = {{"with the process's rights", false, P::kRoundRobin, false},
               {"without CAP_SYS_NICE", true, P::kRoundRobin, false},
               {"nice asked, with the process's rights", false, P::kNice, false},
               {"nice asked, without CAP_SYS_NICE", true, P::kNice, false},
               {"nice asked after the real-time class", false, P::kNice, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen caller_before = Now();
    Seen before, after;
    oxa::ThreadPriority got = oxa::ThreadPriority::kUnchanged;
    bool dropped = false;
    std::thread([&] {
      if (c.drop_sys_nice) dropped = DropSysNice();
      if (c.real_time_first) oxa::RaiseThreadPriority();
      before = Now();
      got = oxa::RaiseThreadPriority(c.goal);
      after = Now();
      SeeChild(&after);
    }).join();
    // A program started by a raised thread begins as an ordinary one.
    EXPECT_EQ(after.child_policy, SCHED_OTHER);
    EXPECT_EQ(after.child_nice, std::max(before.nice, 0));
    switch (got) {
      case oxa::ThreadPriority::kRoundRobin:
        EXPECT_EQ(after.policy, SCHED_RR);
        EXPECT_EQ(after.rt_priority, sched_get_priority_min(SCHED_RR));
        break;
      case oxa::ThreadPriority::kNice:
        // A real-time class the thread had is left for the normal one.
        EXPECT_EQ(after.policy, before.policy == SCHED_RR ? SCHED_OTHER : before.policy);
        EXPECT_LE(after.nice, -10);
        break;
      case oxa::ThreadPriority::kUnchanged:
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_EQ(after.rt_priority, before.rt_priority);
        EXPECT_EQ(after.nice, before.nice);
        break;
    }
    if (dropped && before.nice > -10 && before.policy == SCHED_OTHER) {
      EXPECT_EQ(got, AllowedWithoutCapability(c.goal)) << oxa::ThreadPriorityName(got);
    }
    // Nice asked: never the real-time class.
    if (c.goal == P::kNice) {
      EXPECT_NE(got, P::kRoundRobin);
      EXPECT_NE(after.policy, SCHED_RR);
    }
    // The calling thread keeps its own scheduling.
    const Seen caller_after = Now();
    EXPECT_EQ(caller_after.policy, caller_before.policy);
    EXPECT_EQ(caller_after.nice, caller_before.nice);
  }
}

}  // namespace
