/*
 * Lets one thread sleep until another raises a flag, built from a condition variable and a mutex.
 * The flag is read and written under the mutex, so a SetEvent that comes before Wait is not lost.
 * If either object failed to initialise, Wait and SetEvent return 0 and touch neither.
 */
#include "kv_event.h"

#include <errno.h>
#include <time.h>

#include "kv_mutex.h"

namespace korparser {

KV_Event::KV_Event(const char* /*name*/) {
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) == 0) {
    // Deadlines follow the monotonic clock, not changes of the system time.
    if (pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
        pthread_cond_init(&m_cond, &attr) == 0) {
      m_condValid = 1;
    }
    pthread_condattr_destroy(&attr);
  }
  m_mutexValid = pthread_mutex_init(&m_mutex, nullptr) == 0 ? 1 : 0;
}

KV_Event::~KV_Event() {
  if (m_condValid) {
    pthread_cond_destroy(&m_cond);
    m_condValid = 0;
  }
  if (m_mutexValid) {
    pthread_mutex_destroy(&m_mutex);
    m_mutexValid = 0;
  }
}

int KV_Event::Wait(unsigned int timeoutMs, int reset) {
  if (!m_condValid || !m_mutexValid) return 0;
  if (pthread_mutex_lock(&m_mutex) != 0) return 0;
  if (!m_signalled) {
    if (timeoutMs == KV_INFINITE) {
      while (!m_signalled) pthread_cond_wait(&m_cond, &m_mutex);
    } else {
      timespec deadline;
      if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
        pthread_mutex_unlock(&m_mutex);
        return 0;
      }
      deadline.tv_sec += timeoutMs / 1000;
      deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
      // tv_nsec must stay below 10^9: 1500 ms added at 0.7 s gives 1 s and 1200000000 ns, carried
      // to 2 s and 200000000 ns.
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      // Spurious wake-ups wait again until the deadline.
      while (!m_signalled) {
        if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT) break;
      }
    }
  }
  // Read after the wait under the same mutex, so a flag raised just as the deadline passes still
  // counts.
  const int found = m_signalled ? 1 : 0;
  if (reset) m_signalled = 0;
  pthread_mutex_unlock(&m_mutex);
  return found;
}

int KV_Event::SetEvent() {
  if (!m_condValid || !m_mutexValid) return 0;
  if (pthread_mutex_lock(&m_mutex) != 0) return 0;
  m_signalled = 1;
  pthread_cond_signal(&m_cond);
  pthread_mutex_unlock(&m_mutex);
  return 1;
}

void KV_Event::ResetEvent() {}

}  // namespace korparser
