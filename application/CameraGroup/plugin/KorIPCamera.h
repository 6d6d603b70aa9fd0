#pragma once
// One camera driven through a camera plug-in: login, capabilities, the
// stream list, stream choice, start and stop of video and audio, PTZ.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Cam_Conn_Status.h"
#include "LibIPCam.h"
#include "LoginEventCallback.h"
#include "ipcamx/ipcamx.h"

class CIPCamStreamingCallback;
class oxa_AbstractClient;

// Streams the maker's protocol knows: types 37 (index 0) to 52 (index 15).
constexpr uint32_t kKorFirstVideoType = 37;
constexpr int kKorMaxStreamIndex = 15;
// A stream codec block lists at most this many streams.
constexpr uint32_t kMaxCameraStreams = 8;

class KorIPCamera : public LoginEventCallback {
 public:
  // Loads the plug-in of the protocol (throws when it cannot).
  // Loads the plug-in at library_path (IPCamPluginPath).
  KorIPCamera(OXA_IPCamProtocols protocol, const std::string& library_path);
  ~KorIPCamera() override;

  // Logs in; true when logged in. Then reads the capabilities once and
  // builds the stream list.
  bool Connect(const CONNECT_INFO& info);
  // Ends the connection and drops the streaming call-back.
  void Disconnect();
  // Registers a streaming call-back for `client`, once per connection.
  void RegisterCallback(oxa_AbstractClient* client);
  bool VideoRecv(bool enable);
  bool AudioRecv(bool enable);
  // Selects stream `index` on the camera; `started`, when given, tells
  // whether an ONVIF camera's stream of that index opened.
  bool StreamIndex(uint32_t index, bool* started = nullptr);
  bool SetVideoType(uint32_t index);
  void ReGetKeyFrame();
  void SetBufferMsec(int ms);
  bool GetDeviceInfo(device_capabilities2_stru& caps);
  bool GetDeviceInfo();
  // Fills the stream list from the camera's stream codec block and the
  // resolution of each stream.
  bool GetDeviceResolution();
  void GetCameraResolution(std::vector<camera_resolution_stru>* list);
  bool PTZSupport();
  int PTZAction(int action, int param);
  void SkipResolutionCheck(bool skip) { m_skip_resolution = skip; }

  bool IsConnected() const { return m_connected.load(); }
  bool IsVideoOn() const { return m_video_on.load(); }
  bool IsAudioOn() const { return m_audio_on.load(); }
  OXA_IPCamProtocols GetProtocol() const { return m_protocol; }
  CIPCamStreamingCallback* GetStreamingCallback() const { return m_streaming_cb.get(); }

 private:
  // The plug-in's object, held for as long as the hold lives: Disconnect
  // frees the object only once no caller uses it.
  class Held {
   public:
    Held(std::shared_mutex& lock, IIPCamXObject* const& object) : m_hold(lock), m_object(object) {}
    IIPCamXObject* operator->() const { return m_object; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_object != nullptr; }

   private:
    std::shared_lock<std::shared_mutex> m_hold;
    IIPCamXObject* m_object;
  };
  Held object() const { return Held(m_object_lock, m_object); }
  bool SetVideoType(const Held& camera, uint32_t index);

  LibIPCam m_lib;
  mutable std::shared_mutex m_object_lock;
  IPCAMX_HANDLE m_handle = -1;      // under m_object_lock
  IIPCamXObject* m_object = nullptr;  // under m_object_lock
  OXA_IPCamProtocols m_protocol;
  CONNECT_INFO m_info;
  mutable std::mutex m_list_lock;
  std::vector<camera_resolution_stru> m_streams;
  std::unique_ptr<CIPCamStreamingCallback> m_streaming_cb;
  std::atomic<uint32_t> m_stream_no{0};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_video_on{false};
  std::atomic<bool> m_audio_on{false};
  bool m_skip_resolution = false;
};
