#include "relay_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

int relay_thread_start(pthread_t& thread, bool& started, std::atomic<bool>& running, void* (*fn)(void*), void* arg)
{
    if (!fn || started)
        return -1;
    running = true;
    if (pthread_create(&thread, nullptr, fn, arg) != 0) {
        running = false;
        return -1;
    }
    started = true;
    return 0;
}

void relay_thread_stop(pthread_t thread, const std::atomic<bool>& running)
{
    for (int i = 0; i < 2000 && running; ++i)
        usleep(1000);
    if (running) {
        std::fprintf(stderr, "relay thread still running after 2 s: cancel\n");
        pthread_cancel(thread);
    }
}

void stream_thread_raise_priority()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return;
    // setpriority on a thread id sets that thread's nice value alone.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    if (getpriority(PRIO_PROCESS, tid) > -10)
        setpriority(PRIO_PROCESS, tid, -10);
}
