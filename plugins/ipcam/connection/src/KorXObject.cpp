/*
 * Keeps the registered callback pointer, replaced under a lock; RegCallback returns 1.
 */
#include "KorXObject.h"

KorXObject::KorXObject() : m_callback(nullptr) {}

KorXObject::~KorXObject() {}

int KorXObject::RegCallback(CIPCamXObjectCallback* cb) {
    m_lock.Lock();
    m_callback = cb;
    m_lock.Unlock();
    return 1;
}
