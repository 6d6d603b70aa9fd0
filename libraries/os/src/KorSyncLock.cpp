/*
 * Wraps a recursive pthread mutex: the holder may lock again and must unlock once per lock. Lock
 * and Unlock return pthread's error code, zero on success.
 */
#include "KorOS/KorSyncLock.h"

namespace KorOS {

KorSyncLock::KorSyncLock() {
    pthread_mutexattr_init(&m_attr);
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attr);
}

KorSyncLock::~KorSyncLock() {
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
}

int KorSyncLock::Lock() { return pthread_mutex_lock(&m_mutex); }

bool KorSyncLock::TryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

int KorSyncLock::Unlock() { return pthread_mutex_unlock(&m_mutex); }

}  // namespace KorOS
