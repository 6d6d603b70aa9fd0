// Recursive lock of the camera side.
#pragma once

#include "KorOS/KorOSConfig.h"

#include <pthread.h>

#if KOR_OS_HAS_LOCKS
namespace KorOS {

class KorSyncLock {
public:
    KorSyncLock();
    ~KorSyncLock();
    KorSyncLock(const KorSyncLock&) = delete;
    KorSyncLock& operator=(const KorSyncLock&) = delete;

    // Results of pthread_mutex_lock / pthread_mutex_unlock, unchanged.
    int Lock();
    bool TryLock();
    int Unlock();

    // BasicLockable / Lockable, for std::lock_guard and std::unique_lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
};

}  // namespace KorOS
#endif
