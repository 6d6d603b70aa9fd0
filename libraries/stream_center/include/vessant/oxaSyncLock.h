// Plain mutex and bare condition event shared by the stream center and its users.
#pragma once

#include <pthread.h>

// A non-recursive POSIX mutex: a thread that locks it twice blocks itself.
// Its holder inherits the priority of a higher-priority waiter.
class oxaSyncLock {
public:
    oxaSyncLock();
    ~oxaSyncLock();
    oxaSyncLock(const oxaSyncLock&) = delete;
    oxaSyncLock& operator=(const oxaSyncLock&) = delete;

    void lock();
    void unlock();
    bool trylock();

protected:
    pthread_mutex_t m_mutex;
};

// A condition variable on CLOCK_MONOTONIC guarded by the event's own lock.
// It keeps no signalled state: a wakeup reaches only a thread waiting now.
class oXaEvent : public oxaSyncLock {
public:
    oXaEvent();
    ~oXaEvent();

    // Both need the event's lock held by the caller.
    void wait();
    bool timewait(int ms);
    // Wakes at most one waiter; needs no lock.
    void wakeup();
    // Wakes every waiter; needs no lock.
    void wakeup_all();

private:
    pthread_cond_t m_cond;
};
