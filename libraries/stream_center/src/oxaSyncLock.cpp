#include "vessant/oxaSyncLock.h"

#include <cstdint>
#include <ctime>
#include <stdexcept>

oxaSyncLock::oxaSyncLock()
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        throw std::runtime_error("oxaSyncLock: mutex attribute");
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    // Stream threads run at a real-time priority and share these locks (frame
    // queues, frame nodes) with ordinary threads: a holder inherits the
    // priority of a waiter, so a busy machine cannot keep it off the CPU
    // while a stream thread waits. Without the protocol the lock stays plain.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    int rc = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("oxaSyncLock: mutex");
}

oxaSyncLock::~oxaSyncLock() { pthread_mutex_destroy(&m_mutex); }

void oxaSyncLock::lock() { pthread_mutex_lock(&m_mutex); }

void oxaSyncLock::unlock() { pthread_mutex_unlock(&m_mutex); }

bool oxaSyncLock::trylock() { return pthread_mutex_trylock(&m_mutex) == 0; }

oXaEvent::oXaEvent()
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        throw std::runtime_error("oXaEvent: condition attribute");
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("oXaEvent: condition");
}

oXaEvent::~oXaEvent() { pthread_cond_destroy(&m_cond); }

void oXaEvent::wait() { pthread_cond_wait(&m_cond, &m_mutex); }

bool oXaEvent::timewait(int ms)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec +
                 static_cast<int64_t>(ms) * 1000000LL;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == 0;
}

void oXaEvent::wakeup() { pthread_cond_signal(&m_cond); }

void oXaEvent::wakeup_all() { pthread_cond_broadcast(&m_cond); }
