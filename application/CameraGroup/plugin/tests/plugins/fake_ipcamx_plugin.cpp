// Test double of a camera plug-in: the exported IPCamX functions, with
// login results, stream tables and answers scripted by the test and every
// call recorded. The login result comes from a thread of its own, as a
// plug-in's connect thread does.

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fake_ipcamx_control.h"

namespace {

// Shared by the plug-in's entry points, its login threads and the test. The plug-in's methods hold
// its lock for each access, and the test must do the same once a connection can be live.
Fake_IPCamX_Control g_control;

class Fake_Connection : public IIPCamXConnection {
 public:
  // Answers 1 for done and 0 for refused, except that an account update returns whatever the test
  // scripted. A null data pointer is refused before anything is recorded.
  int Extend(int cmd, void* data, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    if (data == nullptr) return 0;
    switch (cmd) {
      case IPCAMX_EXTEND_GET_STREAM_CODEC_INFO:
        if (!g_control.codec_info_supported) return 0;
        std::memcpy(data, &g_control.codec_info, sizeof(IPCAMX_STREAM_CODEC_INFO));
        return 1;
      case IPCAMX_EXTEND_GET_RESO2: {
        auto* record = static_cast<IPCAMX_GET_RESO2_PARAM*>(data);
        const int index = record->stream_index;
        g_control.reso_requests.push_back(index);
        // The index is already recorded here, so refused requests show up in reso_requests too.
        // With two scripted resolutions, index 1 is answered unless it is listed as failing, and
        // index 2 gives 0, which ends a caller's enumeration by index.
        if (index >= int(g_control.resolutions.size()) || g_control.failing_resolutions.count(index))
          return 0;
        record->result = 0xF0000000u;
        record->reso = g_control.resolutions[size_t(index)];
        return 1;
      }
      case IPCAMX_EXTEND_UPDATE_USERNAME_PWD:
        g_control.account_updates.push_back(*static_cast<_update_use_pwd_stru*>(data));
        return g_control.account_update_result;
      default:
        return 0;
    }
  }
  int GetIPCamInfo(device_capabilities2_stru& caps, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    caps = g_control.caps;
    return 1;
  }
};

class Fake_Video : public IIPCamXVideo {
 public:
  int SetVideoType(unsigned int type, int, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    g_control.video_types.push_back(type);
    return 1;
  }
  int GetStream(bool on, int camera, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    g_control.video_streams.emplace_back(on, camera);
    // The condition covers the whole "on && ..." part: with camera 2 in closed_streams,
    // GetStream(true, 2) gives 0, while GetStream(false, 2) still gives 1. Both calls are
    // recorded.
    return on && g_control.closed_streams.count(camera) != 0 ? 0 : 1;
  }
  int ReGetKeyFrame(int stream, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    g_control.key_frame_requests.push_back(stream);
    return 1;
  }
  void Set_Buffer_Msec(int msec) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    g_control.buffer_msec.push_back(msec);
  }
};

class Fake_Audio : public IIPCamXAudio {
 public:
  int GetStream(bool on, int channel, void*) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    g_control.audio_streams.emplace_back(on, channel);
    return 1;
  }
};

class Fake_PTZ : public IIPCamXPTZ {
 public:
  // Records the action, then blocks for as long as hold_ptz is set, so a test can act while a PTZ
  // call is still inside the plug-in.
  int SetPTZAction(int, int action, int param, void*) override {
    std::unique_lock<std::mutex> hold(g_control.lock);
    g_control.ptz_actions.emplace_back(action, param);
    ++g_control.ptz_inside;
    // Wakes a test that waits for ptz_inside to rise.
    g_control.changed.notify_all();
    // The wait gives up the lock, so the test and other plug-in calls can go on meanwhile. To
    // release the action, clear hold_ptz under the lock and notify changed; clearing the flag
    // alone wakes nobody.
    g_control.changed.wait(hold, [] { return !g_control.hold_ptz; });
    --g_control.ptz_inside;
    return 1;
  }
};

// The interface pointers lead to the object's own members, so it must stay at one address;
// Fake_Handle keeps it on the heap for that.
class Fake_Object : public IIPCamXObject {
 public:
  Fake_Object() {
    connection = &m_connection;
    video = &m_video;
    audio = &m_audio;
    ptz = &m_ptz;
  }
  int RegCallback(CIPCamXObjectCallback* cb) override {
    std::lock_guard<std::mutex> hold(g_control.lock);
    // Only the newest connection may set the shared callback. An older object still gets 1, but
    // leaves the record alone.
    if (g_control.object == this) g_control.callback = cb;
    g_control.changed.notify_all();
    return 1;
  }

 private:
  Fake_Connection m_connection;
  Fake_Video m_video;
  Fake_Audio m_audio;
  Fake_PTZ m_ptz;
};

// Owns one connection. The login thread uses the object, so it has to be joined before the handle
// is destroyed; destroying a joinable std::thread ends the process.
struct Fake_Handle {
  std::unique_ptr<Fake_Object> object;
  std::thread login;
};

// Live connections, keyed by the address of their Fake_Handle and guarded by g_control.lock.
std::map<IPCAMX_HANDLE, std::unique_ptr<Fake_Handle>> g_handles;

}  // namespace

extern "C" {

IPCAMX_EXPORT Fake_IPCamX_Control* FakeIPCamX_Control() { return &g_control; }

IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnect(const CONNECT_INFO* info, CIPCamConnectCallback* cb,
                                          IIPCamXObject** out) {
  std::unique_lock<std::mutex> hold(g_control.lock);
  g_control.connects.push_back(*info);
  if (!g_control.connect_throws.empty()) {
    const std::string text = g_control.connect_throws.front();
    g_control.connect_throws.pop_front();
    // Unwinding releases the lock. The attempt is already in connects, but no login result is used
    // up and no handle is created.
    throw std::runtime_error(text);
  }
  int result = 0;
  if (!g_control.login_results.empty()) {
    result = g_control.login_results.front();
    g_control.login_results.pop_front();
  }
  auto handle = std::make_unique<Fake_Handle>();
  handle->object = std::make_unique<Fake_Object>();
  // A failed login never offers PTZ, whatever has_ptz says.
  if (result != 0 || !g_control.has_ptz) handle->object->ptz = nullptr;
  Fake_Object* object = handle->object.get();
  g_control.object = object;
  g_control.callback = nullptr;
  ++g_control.live_handles;
  const device_capabilities2_stru caps = g_control.caps;
  *out = object;
  // The callback can run before this function returns, so the result and capabilities are copied
  // in and the thread itself needs no lock. A callback that calls back into the plug-in waits
  // until the lock is released below. The block lives on the thread's stack and is valid only
  // during LoginResult.
  handle->login = std::thread([cb, object, result, caps] {
    ipcam_obj block;
    std::memset(&block, 0, sizeof(block));
    if (result == 0) block.capabilities = caps;
    if (cb != nullptr) cb->LoginResult(result, 0, object, &block);
  });
  const IPCAMX_HANDLE value = reinterpret_cast<IPCAMX_HANDLE>(handle.get());
  g_handles[value] = std::move(handle);
  return value;
}

// Ends a connection: takes the handle out of the map, detaches the callback, waits for the login
// thread, then updates the record. An unknown or already disconnected value is ignored and not
// counted.
IPCAMX_EXPORT void IPCamXDisconnect(IPCAMX_HANDLE value) {
  // Declared ahead of the later lock guard, so the object is destroyed after that lock is
  // released.
  std::unique_ptr<Fake_Handle> handle;
  {
    std::lock_guard<std::mutex> hold(g_control.lock);
    auto it = g_handles.find(value);
    if (it == g_handles.end()) return;
    handle = std::move(it->second);
    g_handles.erase(it);
  }
  // Needs the lock free, because RegCallback takes it and std::mutex is not recursive. The join
  // below needs it free as well: LoginResult may be inside a plug-in method waiting for that lock.
  handle->object->RegCallback(nullptr);
  if (handle->login.joinable()) handle->login.join();
  std::lock_guard<std::mutex> hold(g_control.lock);
  // With a newer connection in place, its object and callback stay recorded.
  if (g_control.object == handle->object.get()) {
    g_control.object = nullptr;
    g_control.callback = nullptr;
  }
  ++g_control.disconnects;
  --g_control.live_handles;
  // The object goes with the handle, when this returns.
  if (g_control.ptz_inside > 0) g_control.freed_while_in_use = true;
  g_control.changed.notify_all();
}

}  // extern "C"
