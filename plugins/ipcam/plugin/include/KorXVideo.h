// The video and audio interfaces of a camera object, over its connection.
#pragma once

#include "KorOS.h"
#include "ipcamx/ipcamx.h"

#include <cstdint>

class KorXConnection;

class KorXVideo : public IPCamXFixedVideo {
public:
    explicit KorXVideo(KorXConnection* connection);
    ~KorXVideo() override {}

    // Stream type: 37 + stream index (37 the main stream).
    int GetVideoType(unsigned int& type, int, void*) override;
    int SetVideoType(unsigned int type, int, void*) override;
    int GetStream(bool on, int camera, void*) override;
    int ReGetKeyFrame(int, void*) override { return 1; }
    void Set_Buffer_Msec(int msec) override;

private:
    KorOS::KorSyncLock m_lock;
    KorXConnection* m_connection;
    uint32_t m_type;
};

class KorXAudio : public IIPCamXAudio {
public:
    explicit KorXAudio(KorXConnection* connection) : m_connection(connection) {}
    ~KorXAudio() override {}

    int GetStream(bool on, int channel, void*) override;

private:
    KorOS::KorSyncLock m_lock;
    KorXConnection* m_connection;
};
