/*
 * Turns a pan/tilt/zoom action into protocol frames and sends them over the owner's connection as
 * RS-485 pass-through data. Every action reads the dome record first, then builds its frames with
 * a generator that is made once and kept until destruction. One lock covers the whole sequence,
 * pauses included, so frames of concurrent actions cannot mix.
 */
#include "KorXPTZ.h"

#include "KorXConnection.h"
#include "KorXObject.h"

#include <cstring>
#include <stdexcept>
#include <unistd.h>

#define KORX_PTZ_LOG(...) _PrintString("KorXPTZ", __func__, __VA_ARGS__)

namespace {

void SleepMs(uint32_t ms) { usleep(useconds_t(ms) * 1000); }

}  // namespace

KorXPTZ::KorXPTZ(KorXObject* owner) : m_owner(owner), m_gen(nullptr), m_pause(&SleepMs) {}

KorXPTZ::~KorXPTZ() { delete m_gen; }

KorXConnection* KorXPTZ::Connection() const {
    return m_owner ? static_cast<KorXConnection*>(m_owner->connection) : nullptr;
}

int KorXPTZ::GetPTZInfo(dome_info_stru& dome, int, void*) {
    KorXConnection* c = Connection();
    return c != nullptr && c->GetDomeInfo(dome) == ERR_OK ? 1 : 0;
}

int KorXPTZ::SetPTZAction(int channel, int action, int param, void*) {
    m_lock.Lock();
    dome_info_stru dome;
    if (!GetPTZInfo(dome, channel, nullptr)) {
        m_lock.Unlock();
        return 0;
    }
    if (m_gen == nullptr) {
        // One byte longer than the field, so the name is terminated even when the field is full.
        char name[sizeof(dome.protocol) + 1];
        std::memcpy(name, dome.protocol, sizeof(dome.protocol));
        name[sizeof(dome.protocol)] = '\0';
        try {
            m_gen = CreatePTZCmdGen(name, dome.address);
        } catch (const std::invalid_argument& e) {
            // A dome address the protocol cannot carry: refuse the action
            // rather than let the exception end the caller's thread.
            KORX_PTZ_LOG("%s", e.what());
            m_gen = nullptr;
        }
        if (m_gen == nullptr) {
            m_lock.Unlock();
            return 0;
        }
    }
    IPTZCmdGen::CMD_DATA data;
    if (!PTZBuildAction(*m_gen, action, param, data) || data.count == 0) {
        m_lock.Unlock();
        return 0;
    }
    int ok = 1;
    // A failed send leaves the loop before its pause; after a good send the pause follows, even
    // behind the last frame.
    for (uint32_t i = 0; i < data.count && i < 4; ++i) {
        if (Connection()->SendRS485Cmd(data.frame[i], data.length[i]) != ERR_OK) {
            ok = 0;
            break;
        }
        m_pause(data.delay_ms);
    }
    m_lock.Unlock();
    return ok;
}
