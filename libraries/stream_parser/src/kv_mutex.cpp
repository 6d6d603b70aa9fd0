/*
 * Adds an owner and a count to a plain mutex so that one thread can lock it repeatedly. Each
 * successful Lock needs its own Unlock, and the POSIX mutex is released at the last one. An Unlock
 * from a thread that is not the owner changes nothing.
 */
#include "kv_mutex.h"

#include <time.h>

namespace korparser {

namespace {
void SleepMs(unsigned int ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back to ts, so an interrupted sleep resumes with the remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
}  // namespace

KV_Mutex::KV_Mutex(const char* /*name*/) {
  m_valid = pthread_mutex_init(&m_mutex, nullptr) == 0 ? 1 : 0;
}

KV_Mutex::~KV_Mutex() {
  if (m_valid) pthread_mutex_destroy(&m_mutex);
}

int KV_Mutex::Lock(unsigned int timeoutMs) {
  if (!m_valid) return 0;
  const pthread_t self = pthread_self();
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_count;
    return 1;
  }
  if (timeoutMs == KV_INFINITE) {
    if (pthread_mutex_lock(&m_mutex) != 0) return 0;
  } else if (pthread_mutex_trylock(&m_mutex) != 0) {
    SleepMs(timeoutMs);
    if (pthread_mutex_trylock(&m_mutex) != 0) return 0;
  }
  m_owner.store(self, std::memory_order_relaxed);
  m_count = 1;
  return 1;
}

void KV_Mutex::Unlock() {
  if (!m_valid || m_owner.load(std::memory_order_relaxed) != pthread_self()) return;
  if (m_count > 1) {
    --m_count;
    return;
  }
  m_count = 0;
  // Cleared before the unlock; afterwards it could wipe out the next owner's entry.
  m_owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&m_mutex);
}

}  // namespace korparser
