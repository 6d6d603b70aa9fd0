// The PTZ interface of a camera object: dome information, and PTZ actions
// turned into dome frames sent through the camera's RS-485 pass-through.
#pragma once

#include "IPTZCmdGen.h"
#include "KorOS.h"
#include "ipcamx/ipcamx.h"

#include <cstdint>

class KorXConnection;
class KorXObject;

class KorXPTZ : public IIPCamXPTZ {
public:
    typedef void (*PauseFn)(uint32_t ms);

    explicit KorXPTZ(KorXObject* owner);
    ~KorXPTZ() override;
    KorXPTZ(const KorXPTZ&) = delete;
    KorXPTZ& operator=(const KorXPTZ&) = delete;

    // The camera's dome record (asked anew on every call); 1 on success.
    int GetPTZInfo(dome_info_stru& dome, int channel, void*) override;
    int SetPTZInfo(dome_info_stru, int, void*) override { return 0; }
    // One PTZ_CONTROL_TYPE action with its speed word; 1 when every frame
    // was sent, 0 when refused, unknown or failed (nothing is thrown).
    int SetPTZAction(int channel, int action, int param, void*) override;
    int SetPTZAction(int, int, int, int, int, int, void*) override { return 0; }
    int GetPTZTrigger(bool, int, void*) override { return 0; }
    int GetPTZPresetName(int, char*, int, void*) override { return 0; }
    int SetPTZAction(int, char*, int, void*) override { return 0; }
    int SetPTZPresetName(int, char*, int, void*) override { return 0; }

    // The pause after each frame (a sleep unless replaced).
    void SetPauseFunction(PauseFn pause) { m_pause = pause; }
    // The generator in use, null until a known dome name was read.
    IPTZCmdGen* Generator() const { return m_gen; }

private:
    KorXConnection* Connection() const;

    KorOS::KorSyncLock m_lock;
    KorXObject* m_owner;
    IPTZCmdGen* m_gen;
    PauseFn m_pause;
};
