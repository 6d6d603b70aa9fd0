#pragma once
// The IPCamX objects of one ONVIF camera: the camera object and its
// connection, video, audio and PTZ interfaces. Video comes from the camera's
// RTSP stream through librtspgate; frames and events pass to the caller's
// call-back with this camera's object and channel.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipcamx/ipcamx.h"
#include "onvif_session.h"
#include "rtspgate/rtsp_gate_client.h"

namespace netcamx {

class NetXObject;

class NetXConnection : public IIPCamXConnection {
 public:
  explicit NetXConnection(NetXObject* owner) : m_owner(owner) {}
  int Extend(int cmd, void* data, void* out) override;
  int Disconnect(void*) override;
  int GetIPCamInfo(void*) override { return 0; }
  int GetIPCamInfo(device_capabilities2_stru& caps, void*) override;
  int GetAccessPermission(void*) override { return 0; }
  int GetAccessPermission(access_permission2_stru& permission, void*) override;
  int GetSupportFunction(support_func& flags, void*) override;
  int GetIPCamAttrAdj(unsigned int& value, int, void*) override {
    value = 0;
    return 1;
  }

 private:
  NetXObject* m_owner;
};

class NetXVideo : public IPCamXFixedVideo {
 public:
  explicit NetXVideo(NetXObject* owner) : m_owner(owner) {}
  ~NetXVideo() override;
  int GetVideoType(unsigned int& type, int, void*) override;
  int SetVideoType(unsigned int type, int, void*) override;
  // Starts (stopping the running one first) or stops the stream of a
  // profile; a stream of the profile that runs and is not lost is kept.
  int GetStream(bool on, int stream, void*) override;
  // The camera's encoder sends key frames on its own interval.
  int ReGetKeyFrame(int, void*) override { return 1; }
  // The profile now streaming, -1 for none.
  int current() const { return m_current.load(); }
  // Ends the stream; no call-back runs once it has returned.
  void Stop();
  // The running stream reported a receive error.
  void MarkLost() { m_lost.store(true); }

 private:
  NetXObject* m_owner;
  std::mutex m_lock;
  RtspGateClient* m_client = nullptr;
  std::atomic<int> m_current{-1};
  std::atomic<bool> m_lost{false};
  unsigned int m_type = 37;
};

class NetXAudio : public IIPCamXAudio {
 public:
  // Audio, when the stream has it, arrives with the video stream.
  int GetStream(bool, int, void*) override { return 1; }
};

class NetXPTZ : public IIPCamXPTZ {
 public:
  explicit NetXPTZ(NetXObject* owner) : m_owner(owner) {}
  int GetPTZInfo(dome_info_stru& info, int, void*) override;
  int SetPTZInfo(dome_info_stru, int, void*) override { return 0; }
  int SetPTZAction(int, int action, int param, void*) override;
  int SetPTZAction(int, int, int, int, int, int, void*) override { return 0; }
  int GetPTZTrigger(bool, int, void*) override { return 0; }
  int GetPTZPresetName(int, char*, int, void*) override { return 0; }
  int SetPTZAction(int, char*, int, void*) override { return 0; }
  int SetPTZPresetName(int, char*, int, void*) override { return 0; }

 private:
  NetXObject* m_owner;
};

// Velocity of a speed step: 1 to 5 give 0.2 to 1.0, anything else 0.6.
double PtzVelocity(int speed);

class NetXObject : public IIPCamXObject {
 public:
  explicit NetXObject(const CONNECT_INFO& info);
  ~NetXObject() override;
  int RegCallback(CIPCamXObjectCallback* cb) override;

  // The login, on the connect thread; one of LoginCode.
  int Login();
  // Cancels requests in progress and stops the stream.
  void Shutdown();

  bool logged_in() const { return m_logged_in.load(); }
  OnvifSession& session() { return *m_session; }
  const CONNECT_INFO& info() const { return m_info; }
  NetXVideo& netx_video() { return m_video; }

  // Frames and events of the RTSP stream, passed on to the registered
  // call-back under its lock.
  class Relay : public CIPCamXObjectCallback {
   public:
    explicit Relay(NetXObject* owner) : m_owner(owner) {}
    int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void*) override;
    int AudioRawCallback(tagVR_AUD_CALLBACK_INFO* info, void*) override;
    int EventCallback(tagVR_STA_CALLBACK_INFO* info, void*) override;

   private:
    NetXObject* m_owner;
  };
  Relay* relay() { return &m_relay; }

 private:
  CONNECT_INFO m_info;
  std::unique_ptr<OnvifSession> m_session;
  std::atomic<bool> m_logged_in{false};
  NetXConnection m_connection;
  NetXVideo m_video;
  NetXAudio m_audio;
  NetXPTZ m_ptz;
  Relay m_relay;
  std::mutex m_cb_lock;
  CIPCamXObjectCallback* m_cb = nullptr;
};

// Where librtspgate is loaded from (tests may point elsewhere).
void SetRtspGatePath(const std::string& path);

}  // namespace netcamx
