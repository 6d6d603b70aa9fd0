// Loads the box image's camera plug-in the way the viewer does, and the
// call-back recorders the tests hand to it.
#pragma once

#include "ipcamx/PTZ_CONTROL_TYPE.h"
#include "ipcamx/ipcamx.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The four pointers lead into the library behind lib, so they stay usable after this object is
// destroyed: the destructor does not call dlclose.
struct IPCamPlugin {
    void* lib = nullptr;
    PFN_IPCamXConnect Connect = nullptr;
    PFN_IPCamXConnectCMS ConnectCMS = nullptr;
    PFN_IPCamXSetInfo SetInfo = nullptr;
    PFN_IPCamXDisconnect Disconnect = nullptr;

    explicit IPCamPlugin(const char* path = "/opt/box/lib/IPCam_Korvane.so") {
        // RTLD_NOW resolves the library's undefined symbols here, so an unresolvable one throws
        // with the dlerror text instead of failing at a later call.
        lib = dlopen(path, RTLD_NOW);
        if (lib == nullptr) throw std::runtime_error(dlerror());
        Connect = reinterpret_cast<PFN_IPCamXConnect>(dlsym(lib, "IPCamXConnect"));
        ConnectCMS = reinterpret_cast<PFN_IPCamXConnectCMS>(dlsym(lib, "IPCamXConnectCMS"));
        SetInfo = reinterpret_cast<PFN_IPCamXSetInfo>(dlsym(lib, "IPCamXSetInfo"));
        Disconnect = reinterpret_cast<PFN_IPCamXDisconnect>(dlsym(lib, "IPCamXDisconnect"));
    }
    // Stays loaded, as in the viewer: its threads are gone by then.
    ~IPCamPlugin() {}
};

// Stores each login result as one entry in four parallel vectors: index i in all of them belongs
// to the same call. The lock keeps them in step while the plug-in calls from its own thread and a
// test waits in another.
class LoginRecorder : public CIPCamConnectCallback {
public:
    int LoginResult(int result, int reserved, IIPCamXObject* object, ipcam_obj* info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.push_back(result);
        reserveds.push_back(reserved);
        objects.push_back(object);
        // The block is copied by value, so a test sees it as it was during the call, whatever
        // happens to info afterwards.
        ipcam_obj copy;
        std::memcpy(&copy, info, sizeof(copy));
        blocks.push_back(copy);
        m_changed.notify_all();
        return 1;
    }
    // Counts results since the last Reset, not since this call: with one result already stored,
    // Wait(1) returns at once and Wait(2) waits for the next. False means the time ran out.
    bool Wait(size_t count = 1, int timeout_ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return results.size() >= count; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return results.size();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.clear();
        reserveds.clear();
        objects.clear();
        blocks.clear();
    }

    std::vector<int> results;
    std::vector<int> reserveds;
    std::vector<IIPCamXObject*> objects;
    std::vector<ipcam_obj> blocks;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

struct VideoFrame {
    IIPCamXObject* object;
    int32_t channel;
    uint32_t serial;
    uint32_t length;
    // Filled from biSizeImage, the picture size the bitmap header states, while length is the
    // call-back's own count and sets how much data is copied.
    uint32_t header_length;
    // Filled from biSize, the size of the bitmap header itself.
    uint32_t header_size;
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    uint32_t key;
    std::vector<uint8_t> data;
    // The thread the call-back ran on, so a test can compare it with others.
    std::thread::id thread;
};

struct AudioFrame {
    int32_t channel;
    uint32_t length;
    uint32_t channels;
    uint32_t rate;
    uint32_t bits;
    uint32_t one;
    // This and format_index are 0xFFFFFFFF when the call-back carried no codec record.
    uint32_t codec;
    uint32_t format_index;
    std::vector<uint8_t> data;
};

struct StatusEvent {
    uint32_t status;
    bool null_message;
    uint32_t length;
};

class FrameRecorder : public CIPCamXObjectCallback {
public:
    int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* f, void* reserved) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only video call-backs are counted here; the audio and event call-backs ignore their
        // reserved argument.
        if (reserved != nullptr) ++bad_reserved;
        // The values are matched to VideoFrame by position, so a field added or moved there must
        // be moved here too. The payload is copied, so the entry does not depend on the plug-in's
        // buffer.
        video.push_back({f->object, f->channel, f->serial, f->length, f->header.biSizeImage, f->header.biSize,
                         f->header.biWidth, f->header.biHeight, f->header.biCompression, f->key_frame,
                         std::vector<uint8_t>(f->data, f->data + f->length), std::this_thread::get_id()});
        m_changed.notify_all();
        return 1;
    }
    int AudioRawCallback(tagVR_AUD_CALLBACK_INFO* a, void*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio.push_back({a->channel, a->length, a->channels, a->sample_rate, a->bits_per_sample, a->one,
                         a->codec ? a->codec->codec : 0xFFFFFFFFu, a->codec ? a->codec->format_index : 0xFFFFFFFFu,
                         std::vector<uint8_t>(a->data, a->data + a->length)});
        m_changed.notify_all();
        return 1;
    }
    int EventCallback(tagVR_STA_CALLBACK_INFO* e, void*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only whether a message was present is kept, together with its length; the message bytes
        // are not copied.
        events.push_back({e->status, e->message == nullptr, e->length});
        m_changed.notify_all();
        return 1;
    }
    // The predicate runs with the lock held and must read video, audio and events directly.
    // Calling Video(), Count-like getters or Clear() from it would lock the same non-recursive
    // mutex twice.
    template <typename Pred>
    bool WaitFor(Pred pred, int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(*this); });
    }
    // Returns a copy taken under the lock, so the caller can walk it while further frames arrive.
    std::vector<VideoFrame> Video() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return video;
    }
    std::vector<AudioFrame> Audio() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return audio;
    }
    std::vector<StatusEvent> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return events;
    }
    // Empties the three lists but leaves bad_reserved, which therefore counts over the recorder's
    // whole life.
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        video.clear();
        audio.clear();
        events.clear();
    }

    std::vector<VideoFrame> video;
    std::vector<AudioFrame> audio;
    std::vector<StatusEvent> events;
    int bad_reserved = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
