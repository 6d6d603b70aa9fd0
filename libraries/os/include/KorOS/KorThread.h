// One detached thread per object: Run once, Join any number of times.
#pragma once

#include "KorOS/KorEvent.h"
#include "KorOS/KorSyncLock.h"

#include <pthread.h>
#include <sched.h>

#if KOR_OS_HAS_THREAD
namespace KorOS {

class KorThread {
public:
    typedef void* (*Proc)(void*);

    // Throws std::runtime_error when the thread attribute cannot be set up.
    KorThread();
    // Neither stops nor waits for the thread: Join() first.
    ~KorThread();
    KorThread(const KorThread&) = delete;
    KorThread& operator=(const KorThread&) = delete;

    // Starts fn(arg) on a new detached thread; throws std::runtime_error when a
    // thread was created before or none can be created.
    void Run(Proc fn, void* arg);
    // Waits until the thread's function has returned.
    bool Join();
    bool IsCurrentThread();

    static void* _internal_proc(void* self);

private:
    KorSyncLock m_lock;
    pthread_t m_handle;
    pthread_attr_t m_attr;
    sched_param m_param;
    KorEvent m_done;
    Proc m_proc;
    void* m_arg;
};

}  // namespace KorOS
#endif
