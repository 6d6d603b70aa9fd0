/*
 * Implements the event as a flag guarded by a mutex, with a condition variable that merely wakes
 * the waiters. Both waits decide by the flag, so a SetEvent made before the wait is not lost. A
 * successful wait on an auto-reset event clears the flag before releasing the mutex, which lets
 * one waiter through per signal.
 */
#include "KorOS/KorEvent.h"

#include "KorClock.h"
#include "KorOS/KorLog.h"

#include <stdexcept>

namespace KorOS {

namespace {

[[noreturn]] void Fail(const char* text) {
    _PrintString("", "KorEvent", "%s", text);
    throw std::runtime_error(text);
}

}  // namespace

// The condition runs on CLOCK_MONOTONIC in every build, so a step of the wall
// clock never moves a timed wait's deadline.
KorEvent::KorEvent(bool manual_reset, bool initial_state)
    : m_manual(manual_reset), m_signalled(initial_state) {
    if (pthread_condattr_init(&m_condattr) != 0) {
        Fail("Init Pthread Condition failed");
    }
    if (pthread_condattr_setclock(&m_condattr, CLOCK_MONOTONIC) != 0 ||
        pthread_cond_init(&m_cond, &m_condattr) != 0) {
        pthread_condattr_destroy(&m_condattr);
        Fail("Init Pthread Condition failed");
    }
    // The destructor does not run when a constructor throws, so each failure path destroys what
    // was already set up.
    if (pthread_mutex_init(&m_mutex, nullptr) != 0) {
        pthread_cond_destroy(&m_cond);
        pthread_condattr_destroy(&m_condattr);
        Fail("Init Pthread Mutex failed");
    }
}

KorEvent::~KorEvent() {
    pthread_mutex_destroy(&m_mutex);
    pthread_cond_destroy(&m_cond);
    pthread_condattr_destroy(&m_condattr);
}

bool KorEvent::Wait() {
    pthread_mutex_lock(&m_mutex);
    // A wake-up may be spurious, or another waiter may have taken the signal first, so the flag is
    // checked again.
    while (!m_signalled) {
        if (pthread_cond_wait(&m_cond, &m_mutex) != 0) {
            pthread_mutex_unlock(&m_mutex);
            return false;
        }
    }
    if (!m_manual) {
        m_signalled = false;
    }
    pthread_mutex_unlock(&m_mutex);
    return true;
}

#if KOR_OS_HAS_TIMED_WAIT
bool KorEvent::Wait(unsigned long ms) {
    pthread_mutex_lock(&m_mutex);
    // An event already set succeeds even with ms 0.
    if (!m_signalled) {
        timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
            pthread_mutex_unlock(&m_mutex);
            return false;
        }
        // Absolute and computed once, so repeated wake-ups do not extend the wait. From 5.9 s, 250
        // ms gives 6.15 s.
        const timespec deadline = detail::AddMs(now, ms);
        while (!m_signalled) {
            if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) != 0) {
                pthread_mutex_unlock(&m_mutex);
                return false;
            }
        }
    }
    if (!m_manual) {
        m_signalled = false;
    }
    pthread_mutex_unlock(&m_mutex);
    return true;
}
#endif

void KorEvent::SetEvent() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    // Wakes all waiters; with auto-reset the first to get the mutex clears the flag and the others
    // wait on.
    pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void KorEvent::ResetEvent() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

}  // namespace KorOS
