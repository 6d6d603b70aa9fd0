/*
 * Wraps a pthread mutex and its condition, with m_held counting the successful locks not yet
 * undone: a recursive mutex locked twice stands at 2.
 */
#include "Mutex.h"

#include <glog/logging.h>

Mutex::Mutex(int type) {
  pthread_mutexattr_init(&m_attr);
  pthread_mutexattr_settype(&m_attr, type);
  pthread_mutex_init(&m_mutex, &m_attr);
}

Mutex::~Mutex() {
  // Left held by its last user: release it before it goes.
  while (m_held.load() > 0 && Unlock()) {
  }
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
  pthread_mutexattr_destroy(&m_attr);
}

bool Mutex::Lock() {
  const int rc = pthread_mutex_lock(&m_mutex);
  if (rc != 0) {
    LOG(WARNING) << "pthread_mutex_lock failure " << rc;
    return false;
  }
  m_held.fetch_add(1);
  return true;
}

bool Mutex::Unlock() {
  m_held.fetch_sub(1);
  if (pthread_mutex_unlock(&m_mutex) != 0) {
    m_held.fetch_add(1);
    return false;
  }
  return true;
}

// May return true without a signal, as POSIX allows spurious wake-ups, so the caller rechecks its
// condition in a loop.
bool Mutex::CondWait() { return pthread_cond_wait(&m_cond, &m_mutex) == 0; }

bool Mutex::CondSignal() { return pthread_cond_signal(&m_cond) == 0; }
