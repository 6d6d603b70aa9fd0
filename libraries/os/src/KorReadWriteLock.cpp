/*
 * Counts readers under a mutex that each reader holds only while changing the count. A writer
 * waits for zero, then keeps the mutex until UnlockWrite.
 */
#include "KorOS/KorReadWriteLock.h"

#include <unistd.h>

namespace KorOS {

void KorReadWriteLock::LockRead() {
    m_lock.Lock();
    ++m_readers;
    m_lock.Unlock();
}

void KorReadWriteLock::UnlockRead() {
    m_lock.Lock();
    --m_readers;
    m_lock.Unlock();
}

void KorReadWriteLock::LockWrite() {
    m_lock.Lock();
    while (m_readers != 0) {
        // Readers need the mutex to lower the count, so it is released while sleeping.
        m_lock.Unlock();
        usleep(10000);
        m_lock.Lock();
    }
}

void KorReadWriteLock::UnlockWrite() { m_lock.Unlock(); }

}  // namespace KorOS
