// Readers overlap; a writer holds the inner lock alone once no reader is left.
#pragma once

#include "KorOS/KorSyncLock.h"

#include <cstdint>

#if KOR_OS_HAS_LOCKS
namespace KorOS {

class KorReadWriteLock {
public:
    KorReadWriteLock() = default;
    KorReadWriteLock(const KorReadWriteLock&) = delete;
    KorReadWriteLock& operator=(const KorReadWriteLock&) = delete;

    void LockRead();
    void UnlockRead();
    void LockWrite();
    void UnlockWrite();

private:
    KorSyncLock m_lock;
    int32_t m_readers = 0;
};

}  // namespace KorOS
#endif
