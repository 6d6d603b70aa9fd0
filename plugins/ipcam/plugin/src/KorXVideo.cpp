/*
 * Forwards video and audio stream control to the connection and turns ERR_OK into 1, other results
 * into 0. The chosen video type is guarded by a lock, changes only once the connection has
 * accepted the switch, and is passed along when streaming starts.
 */
#include "KorXVideo.h"

#include "KorXConnection.h"

KorXVideo::KorXVideo(KorXConnection* connection) : m_connection(connection), m_type(KORX_STREAM_TYPE_BASE) {}

int KorXVideo::GetVideoType(unsigned int& type, int, void*) {
    m_lock.Lock();
    type = m_type;
    m_lock.Unlock();
    return 1;
}

int KorXVideo::SetVideoType(unsigned int type, int, void*) {
    if (type < KORX_STREAM_TYPE_BASE) {
        return 0;
    }
    m_lock.Lock();
    int ok = 1;
    if (type != m_type) {
        ok = 0;
        // The connection takes an index counted from the base type: with base 37, type 38 goes out
        // as 1.
        if (m_connection->ChangeVideoStream((unsigned short)(type - KORX_STREAM_TYPE_BASE)) == ERR_OK) {
            m_type = type;
            ok = 1;
        }
    }
    m_lock.Unlock();
    return ok;
}

int KorXVideo::GetStream(bool on, int camera, void*) {
    if (!on) {
        return m_connection->StopStreaming() == ERR_OK ? 1 : 0;
    }
    // The result is ignored, so a failed stop does not block the new start.
    m_connection->StopStreaming();
    unsigned int type;
    GetVideoType(type, 0, nullptr);
    return m_connection->StartStreaming(type, (unsigned int)camera) == ERR_OK ? 1 : 0;
}

void KorXVideo::Set_Buffer_Msec(int msec) { m_connection->set_buffer_msec(msec); }

int KorXAudio::GetStream(bool on, int channel, void*) {
    if (!on) {
        return m_connection->DisableAudioStreaming() == ERR_OK ? 1 : 0;
    }
    m_connection->DisableAudioStreaming();
    return m_connection->EnableAudioStreaming((unsigned int)channel) == ERR_OK ? 1 : 0;
}
