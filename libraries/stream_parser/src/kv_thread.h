#pragma once
// Thread base class: a derived class overrides Thread_Function, watches the
// exit flag or the event, and clears the running flag when it ends.

#include <pthread.h>

#include <cstdint>

#include "kv_event.h"
#include "kv_mutex.h"

namespace korparser {

class KV_Thread {
 public:
  explicit KV_Thread(const char* name = nullptr);
  virtual ~KV_Thread();

  // Starts a detached thread running Thread_Process() of this object.
  virtual int Initial_Thread(void* arg);
  // Starts a detached thread running start(arg); cancels a running one
  // instead. 1 when a thread was started.
  virtual int Initial_Thread(void* (*start)(void*), void* arg);
  // Cancels a running thread and clears the running flag.
  virtual void Release_Thread();
  virtual int Thread_Process();
  virtual int Thread_Function();
  // Raises the exit flag and the event; wait polls until the running flag is
  // clear, release calls Release_Thread(). Returns 1.
  virtual int SetExit(int wait, int release);

  static void* InitialThread(void* p);

  KV_Thread(const KV_Thread&) = delete;
  KV_Thread& operator=(const KV_Thread&) = delete;

 protected:
  uint32_t m_bRunning = 0;
  uint32_t m_bExit = 0;
  KV_Mutex* m_pLock = nullptr;  // guards the flags; owned
  KV_Event m_event;
  pthread_t m_thread{};
};

}  // namespace korparser
