// The data connection's two threads: the data thread reads stream frames,
// keeps video in serial order, and hands video and audio to the registered
// call-back at once or queues them for the pacing thread, which releases
// them on the camera's frame clock.
#include "KorXConnection.h"

#include "KorXMessageIO.h"
#include "KorXObject.h"
#include "KorXStreamFrame.h"

#include <cstring>

#define KORX_DATA_LOG(...) _PrintString("KorXConnection", "_DataThreadProc", __VA_ARGS__)

namespace {

// While pacing is off, the pacing thread looks at m_bufferMsec again after this time, so turning
// buffering on can take up to half a second to be noticed.
const unsigned long kPacingOffSleepMs = 500;

}  // namespace

// A thread is created only while its pointer is null, so calling this again does not start a
// second one. The data socket, owner and channel must be set beforehand, because the data thread
// copies them once at its start.
void KorXConnection::_StartStreamThreads() {
    if (m_dataThread == nullptr) {
        m_dataThread = new KorOS::KorThread();
        m_dataThread->Run(&KorXConnection::_DataThreadProc, this);
    }
    if (m_callbackThread == nullptr) {
        // An event left set by an earlier _StopPacing would end the first wait at once, and a flag
        // still false would end the thread's loop, so both are put right before Run.
        m_pacingWake.ResetEvent();
        m_pacingRun = true;
        m_callbackThread = new KorOS::KorThread();
        m_callbackThread->Run(&KorXConnection::_CallbackThreadProc, this);
    }
}

void KorXConnection::_StopPacing() {
    // Cleared before the event is set, so that the woken thread finds it false at its next loop
    // test. The other way round, it could go back to waiting.
    m_pacingRun = false;
    m_pacingWake.SetEvent();
}

void* KorXConnection::_DataThreadProc(void* self) {
    KorXConnection* c = static_cast<KorXConnection*>(self);
    int sock = c->m_dataSock;
    KorXObject* owner = c->m_owner;
    int32_t channel = c->m_device.channel;
    {
        // Takes the opening block off the socket so that the next read starts at a frame header.
        // Its contents are not used.
        std::vector<uint8_t> opening(KORX_OPENING_BLOCK_SIZE);
        _Rrecv(sock, opening.data(), int(opening.size()), 0);
    }
    std::vector<uint8_t> payload;
    KorxFrameInfo info;
    uint32_t lastSerial = 0;
    // A starting value meant to differ from the first frame's type, so that the FourCC is worked
    // out then. lastAudioType does the same for the audio codec.
    uint32_t lastVideoType = UINT32_MAX;
    uint32_t fourcc = 0;
    uint32_t lastAudioType = UINT32_MAX;
    int audioCodec = -1;
    for (;;) {
        KorxReadResult r = KorxRecvStreamFrame(sock, payload, &info);
        if (r != KORX_READ_OK) {
            if (r == KORX_READ_BAD_LENGTH) {
                KORX_DATA_LOG("Invalid frame length %u", info.header.length);
            }
            break;
        }
        const KORX_FRAME_HEADER& h = info.header;
        if (h.frame_id == KORX_FRAME_VIDEO_LOST) {
            KORX_DATA_LOG("Cam(%d) Video Lost", channel + 1);
        }
        const uint8_t* data = payload.data();
        uint32_t length = info.payload_length;
        if (info.extended && !KorxChecksumPasses(info.extension.checksum, data, length)) {
            KORX_DATA_LOG("Stream Data Checksum Error!");
        }
        uint32_t type = h.data_type;
        switch (KorxClassifyStream(type)) {
        case KORX_STREAM_VIDEO_LOST:
            c->_DeliverStatus(STA_VIDEO_LOST, nullptr, 0);
            break;
        case KORX_STREAM_LOST_OR_KEEP_ALIVE:
            KORX_DATA_LOG("==>Lost or Keep Alive\n");
            break;
        case KORX_STREAM_VIDEO: {
            // After serial 8, only 9 or 0 is in sequence. If 9 is missing, 10 is dropped without
            // updating lastSerial, so 11 is dropped too. A key frame is accepted whatever its
            // serial: one numbered 20 sets lastSerial to 20, and 21 then passes.
            bool inSequence = h.serial == 0 || h.serial == lastSerial + 1;
            if (info.key_frame) {
                KORX_DATA_LOG("Video KeyFrame: %d, Serial %d, Size: %d\n", 1, int(h.serial), int(length));
            } else if (!inSequence) {
                KORX_DATA_LOG("==>Wait I Frame\n");
                break;
            }
            if (owner == nullptr) {
                lastSerial = h.serial;
                break;
            }
            // Held during the direct call-back as well, so an owner that swaps its call-back under
            // this lock waits until the call has returned.
            owner->CallbackLock().Lock();
            CIPCamXObjectCallback* cb = owner->Callback();
            if (cb != nullptr) {
                if (type != lastVideoType) {
                    fourcc = KorxVideoFourCC(type);
                }
                tagVR_CODE_CALLBACK_INFO rec;
                std::memset(&rec, 0, sizeof(rec));
                rec.object = owner;
                rec.channel = channel;
                rec.data = data;
                rec.length = length;
                rec.header.biSize = sizeof(rec.header);
                rec.header.biWidth = int32_t(info.width);
                rec.header.biHeight = int32_t(info.height);
                rec.header.biCompression = fourcc;
                rec.header.biSizeImage = length;
                rec.key_frame = info.key_frame ? 1 : 0;
                rec.serial = h.serial;
                // With a short buffer the frame is delivered on this thread, and rec.data is valid
                // only during the call, because the next read reuses payload.
                if (c->m_bufferMsec < KORX_PACING_MIN_BUFFER_MS) {
                    cb->VideoRawCallback(&rec, nullptr);
                } else {
                    KorXQueuedFrame* f = KorXQueuedFrame::Make(false, info.time_ms, data, length);
                    f->video = rec;
                    // The queued frame outlives this loop pass, so its record must point at the
                    // frame's own payload and not at the receive buffer.
                    f->video.data = f->payload;
                    // Taken while the call-back lock is held. Code that takes the two in the
                    // opposite order could deadlock with this thread.
                    c->m_queueLock.Lock();
                    c->m_videoQueue.PushBack(f);
                    c->m_queueLock.Unlock();
                }
                // Updated only when a call-back was present, so a type change seen without one
                // still leads to a new FourCC later.
                lastVideoType = type;
            }
            // Moves on even without a call-back, so registering one later does not look like a gap
            // in the serials.
            lastSerial = h.serial;
            owner->CallbackLock().Unlock();
            break;
        }
        case KORX_STREAM_AUDIO: {
            if (owner == nullptr) {
                break;
            }
            owner->CallbackLock().Lock();
            CIPCamXObjectCallback* cb = owner->Callback();
            if (cb != nullptr) {
                if (type != lastAudioType) {
                    audioCodec = KorxAudioCodec(type);
                }
                // A negative codec means the type cannot be delivered. The type is still
                // remembered below, so it is not looked up again for the next frame.
                if (audioCodec >= 0) {
                    KorxAudioFormat format = KorxAudioFormatOf(h.audio_format);
                    VR_AUD_CODEC_INFO codec;
                    std::memset(&codec, 0, sizeof(codec));
                    codec.codec = uint32_t(audioCodec);
                    codec.format_index = h.audio_format;
                    tagVR_AUD_CALLBACK_INFO rec;
                    std::memset(&rec, 0, sizeof(rec));
                    rec.object = owner;
                    rec.channel = channel;
                    rec.data = data;
                    rec.length = length;
                    rec.channels = format.channels;
                    rec.sample_rate = format.sample_rate;
                    rec.bits_per_sample = format.bits_per_sample;
                    // Time and tick are those of reception; a queued frame keeps them although it
                    // is released later.
                    GetLocalTime(&rec.time);
                    rec.tick = GetTickCount();
                    rec.one = 1;
                    rec.codec = &codec;
                    if (c->m_bufferMsec < KORX_PACING_MIN_BUFFER_MS) {
                        cb->AudioRawCallback(&rec, nullptr);
                    } else {
                        KorXQueuedFrame* f = KorXQueuedFrame::Make(true, info.time_ms, data, length);
                        f->sound = rec;
                        f->codec = codec;
                        // rec.codec points to a local variable that is gone after this block, so
                        // the queued record is turned to the copy inside the frame.
                        f->sound.codec = &f->codec;
                        f->sound.data = f->payload;
                        c->m_queueLock.Lock();
                        c->m_audioQueue.PushBack(f);
                        c->m_queueLock.Unlock();
                    }
                }
                lastAudioType = type;
            }
            owner->CallbackLock().Unlock();
            break;
        }
        case KORX_STREAM_OTHER:
            break;
        }
    }
    std::vector<uint8_t>().swap(payload);
    return nullptr;
}

// The pacer calls this with the connection as self. The call-back is looked up anew for each
// frame, so queued frames go to the one registered at release time, or nowhere if there is none.
void KorXConnection::_DeliverQueued(void* self, KorXQueuedFrame* frame) {
    KorXConnection* c = static_cast<KorXConnection*>(self);
    if (c->m_owner == nullptr) {
        return;
    }
    // Read under the object's lock, called without it.
    c->m_owner->CallbackLock().Lock();
    CIPCamXObjectCallback* cb = c->m_owner->Callback();
    c->m_owner->CallbackLock().Unlock();
    if (cb == nullptr) {
        return;
    }
    if (frame->audio) {
        cb->AudioRawCallback(&frame->sound, nullptr);
    } else {
        cb->VideoRawCallback(&frame->video, nullptr);
    }
}

void* KorXConnection::_CallbackThreadProc(void* self) {
    KorXConnection* c = static_cast<KorXConnection*>(self);
    KorXPacer pacer(c->m_queueLock, c->m_videoQueue, c->m_audioQueue, &GetTickCount, &KorXConnection::_DeliverQueued,
                    c);
    while (c->m_pacingRun) {
        // Read once per pass, so the value tested is the same one the pacer is given.
        int buffer = c->m_bufferMsec;
        if (buffer < KORX_PACING_MIN_BUFFER_MS) {
            c->m_pacingWake.Wait(kPacingOffSleepMs);
            continue;
        }
        pacer.SetBuffer(buffer);
        uint32_t sleep = pacer.Pass();
        // Zero means there is more to do at once. Otherwise the wait lasts until the time is up or
        // _StopPacing sets the event.
        if (sleep > 0) {
            c->m_pacingWake.Wait(sleep);
        }
    }
    // Frames still queued at the stop are discarded, not delivered. The lock is needed because the
    // data thread may still be adding frames.
    c->m_queueLock.Lock();
    c->m_videoQueue.Clear();
    c->m_audioQueue.Clear();
    c->m_queueLock.Unlock();
    return nullptr;
}
