#pragma once
// Recursive lock over a plain POSIX mutex: the owner thread may lock again,
// counting, and a timed lock tries, sleeps once and tries again.

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace korparser {

constexpr unsigned int KV_INFINITE = 0xFFFFFFFFu;

class KV_Mutex {
 public:
  explicit KV_Mutex(const char* name = nullptr);
  virtual ~KV_Mutex();
  // 1 when held, 0 when not. KV_INFINITE waits without limit.
  virtual int Lock(unsigned int timeoutMs);
  virtual void Unlock();

  KV_Mutex(const KV_Mutex&) = delete;
  KV_Mutex& operator=(const KV_Mutex&) = delete;

 private:
  uint32_t m_valid = 0;
  int32_t m_count = 0;
  // Read by other threads to tell they are not the owner; 0 when free.
  std::atomic<pthread_t> m_owner{0};
  pthread_mutex_t m_mutex;
};

}  // namespace korparser
