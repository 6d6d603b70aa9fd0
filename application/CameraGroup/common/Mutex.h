#pragma once
// The viewer's lock: a POSIX mutex of a given type with one condition.

#include <pthread.h>

#include <atomic>

class Mutex {
 public:
  // type: PTHREAD_MUTEX_NORMAL (0), _RECURSIVE or _ERRORCHECK.
  explicit Mutex(int type = PTHREAD_MUTEX_NORMAL);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // False (with a warning) when the lock cannot be taken.
  bool Lock();
  bool Unlock();
  // Waits on the condition; the caller holds the lock.
  bool CondWait();
  // Wakes one waiter.
  bool CondSignal();

 private:
  pthread_mutex_t m_mutex;
  pthread_mutexattr_t m_attr;
  pthread_cond_t m_cond = PTHREAD_COND_INITIALIZER;
  std::atomic<int> m_held{0};
};
