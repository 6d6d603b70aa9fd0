#pragma once
// Auto-or-manual event for one waiter: SetEvent raises the flag, Wait with
// reset clears it.

#include <pthread.h>

#include <cstdint>

namespace korparser {

class KV_Event {
 public:
  explicit KV_Event(const char* name = nullptr);
  virtual ~KV_Event();
  // The signalled flag as found (after waiting up to timeoutMs, or without
  // limit for KV_INFINITE); cleared when reset is non-zero.
  virtual int Wait(unsigned int timeoutMs, int reset);
  virtual int SetEvent();
  // Does nothing: only Wait with reset clears the flag.
  virtual void ResetEvent();

  KV_Event(const KV_Event&) = delete;
  KV_Event& operator=(const KV_Event&) = delete;

 private:
  uint32_t m_condValid = 0;
  uint32_t m_mutexValid = 0;
  uint32_t m_signalled = 0;
  pthread_cond_t m_cond;
  pthread_mutex_t m_mutex;
};

}  // namespace korparser
