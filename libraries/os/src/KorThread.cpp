/*
 * Runs one callback on a detached pthread. pthread_join cannot be used on a detached thread, so
 * _internal_proc sets m_done after the callback and Join waits for that event. A nonzero m_handle
 * marks the object as used and is not cleared when the callback ends, so a second Run throws even
 * then.
 */
#include "KorOS/KorThread.h"

#include "KorOS/KorLog.h"

#include <stdexcept>

namespace KorOS {

namespace {

[[noreturn]] void Fail(const char* function, const char* text) {
    _PrintString("", function, "%s", text);
    throw std::runtime_error(text);
}

int MidPriority() {
    return (sched_get_priority_min(SCHED_OTHER) + sched_get_priority_max(SCHED_OTHER)) / 2;
}

}  // namespace

// m_done is a manual-reset event, so Join can be called repeatedly.
KorThread::KorThread() : m_handle(0), m_param(), m_done(true, false), m_proc(nullptr), m_arg(nullptr) {
    if (pthread_attr_init(&m_attr) != 0) {
        Fail("KorThread", "Can't init pthread attribute");
    }
    pthread_attr_setstacksize(&m_attr, KOR_OS_THREAD_STACK_SIZE);
    pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_DETACHED);
    // Without explicit scheduling the new thread would inherit its creator's policy and priority
    // and ignore those set here.
    pthread_attr_setinheritsched(&m_attr, PTHREAD_EXPLICIT_SCHED);
    if (pthread_attr_setschedpolicy(&m_attr, SCHED_OTHER) != 0) {
        // The destructor does not run when the constructor throws, so the attribute is released
        // here.
        pthread_attr_destroy(&m_attr);
        Fail("KorThread", "Can't set pthread schedule policy");
    }
    m_param.sched_priority = MidPriority();
    pthread_attr_setschedparam(&m_attr, &m_param);
}

KorThread::~KorThread() { pthread_attr_destroy(&m_attr); }

void KorThread::Run(Proc fn, void* arg) {
    m_lock.Lock();
    if (m_handle != 0) {
        // Fail throws, so the lock has to be released before each call to it.
        m_lock.Unlock();
        Fail("Run", "Can't run thread that already running");
    }
    m_proc = fn;
    m_arg = arg;
    if (pthread_create(&m_handle, &m_attr, _internal_proc, this) == 0) {
        m_lock.Unlock();
        return;
    }
    // A failed pthread_create leaves the handle undefined; zero lets a later Run pass the check
    // above.
    m_handle = 0;
    if (pthread_attr_setschedpolicy(&m_attr, SCHED_OTHER) != 0) {
        m_lock.Unlock();
        Fail("Run", "Can't set pthread schedule policy");
    }
    m_param.sched_priority = MidPriority();
    pthread_attr_setschedparam(&m_attr, &m_param);
    if (pthread_create(&m_handle, &m_attr, _internal_proc, this) == 0) {
        m_lock.Unlock();
        return;
    }
    m_handle = 0;
    m_lock.Unlock();
    Fail("Run", "Create thread failed");
}

bool KorThread::Join() { return m_done.Wait(); }

bool KorThread::IsCurrentThread() { return pthread_self() == m_handle; }

void* KorThread::_internal_proc(void* self) {
    KorThread* thread = static_cast<KorThread*>(self);
    void* result = nullptr;
    if (thread->m_proc != nullptr) {
        result = thread->m_proc(thread->m_arg);
    }
    thread->m_done.SetEvent();
    return result;
}

}  // namespace KorOS
