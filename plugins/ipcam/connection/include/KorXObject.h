// The per-camera object of the camera protocol plug-in: the four interface
// pointers the caller reads, and the registered frame and event call-back
// with the lock that guards it.
#pragma once

#include "KorOS.h"
#include "ipcamx/ipcamx.h"

class KorXObject : public IIPCamXObject {
public:
    KorXObject();
    ~KorXObject() override;
    KorXObject(const KorXObject&) = delete;
    KorXObject& operator=(const KorXObject&) = delete;

    // Stores cb under the object's lock (null unregisters); 1.
    int RegCallback(CIPCamXObjectCallback* cb) override;

    // Threads that deliver hold this lock around reading and calling the
    // registered call-back, so RegCallback waits for a call in progress.
    KorOS::KorSyncLock& CallbackLock() { return m_lock; }
    CIPCamXObjectCallback* Callback() const { return m_callback; }

private:
    CIPCamXObjectCallback* m_callback;
    KorOS::KorSyncLock m_lock;
};
