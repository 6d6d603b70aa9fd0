/*
 * Runs a function on a detached thread and tracks it with flags kept under m_pLock. Nothing here
 * clears m_bRunning when the thread function returns, so that function must do it under the lock,
 * or SetExit with wait goes on polling. SetExit asks the thread to end, while Release_Thread
 * cancels it.
 */
#include "kv_thread.h"

#include <time.h>

namespace korparser {

KV_Thread::KV_Thread(const char* /*name*/) : m_pLock(new KV_Mutex(nullptr)) {}

KV_Thread::~KV_Thread() {
  KV_Thread::Release_Thread();
  delete m_pLock;
}

void* KV_Thread::InitialThread(void* p) {
  static_cast<KV_Thread*>(p)->Thread_Process();
  return nullptr;
}

// arg must be the KV_Thread to run, since InitialThread casts it to that type.
int KV_Thread::Initial_Thread(void* arg) { return Initial_Thread(InitialThread, arg); }

int KV_Thread::Initial_Thread(void* (*start)(void*), void* arg) {
  if (!m_pLock->Lock(KV_INFINITE)) return 0;
  int started = 0;
  if (!m_bRunning) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      if (pthread_create(&m_thread, &attr, start, arg) == 0) {
        m_bRunning = 1;
        started = 1;
      }
      pthread_attr_destroy(&attr);
    }
  } else {
    // A detached thread cannot be joined: cancel it and take it as ended.
    pthread_cancel(m_thread);
    m_bRunning = 0;
  }
  m_pLock->Unlock();
  return started;
}

void KV_Thread::Release_Thread() {
  if (!m_pLock->Lock(KV_INFINITE)) return;
  if (!m_bRunning) {
    m_event.ResetEvent();
  } else {
    pthread_cancel(m_thread);
    m_bRunning = 0;
  }
  m_pLock->Unlock();
}

int KV_Thread::Thread_Process() {
  Thread_Function();
  return 0;
}

int KV_Thread::Thread_Function() { return 0; }

int KV_Thread::SetExit(int wait, int release) {
  if (m_pLock->Lock(KV_INFINITE)) {
    m_bExit = 1;
    m_pLock->Unlock();
  }
  // Comes after the exit flag, so that a thread woken by the event finds m_bExit already set.
  m_event.SetEvent();
  if (wait) {
    for (;;) {
      // The lock is given up between polls so that the thread can take it to clear its flag.
      if (m_pLock->Lock(1000)) {
        const bool running = m_bRunning != 0;
        m_pLock->Unlock();
        if (!running) break;
      }
      timespec ts{0, 5 * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
  if (release) Release_Thread();
  return 1;
}

}  // namespace korparser
