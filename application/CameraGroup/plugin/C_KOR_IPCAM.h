#pragma once
// Camera client of the maker's protocol (0) and ONVIF (3), through the
// camera plug-in of the protocol.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "KorIPCamera.h"
#include "oxa/clock.h"
#include "oxa_AbstractClient.h"

namespace oxa {
struct CameraAddress;
}

// One stream of the camera with how it rates.
struct CameraResolutionStru {
  camera_resolution_stru reso;
  bool usable = false;      // codec and size both valid
  bool size_valid = false;
  bool codec_valid = false;
  uint32_t stream_no = 0;
};

class C_KOR_IPCAM : public oxa_AbstractClient {
 public:
  // Loads the protocol's plug-in (throws when it cannot); times count on
  // `clock`.
  C_KOR_IPCAM(OXA_IPCamProtocols protocol, Camera_Env& env);
  ~C_KOR_IPCAM() override;

  // Login and stream table; 0.
  int PreConnect() override;
  // As PreConnect, then the chosen stream and, with video enabled, streaming; 1.
  int Connect() override;
  int Disconnect() override;
  bool Streaming(bool enable) override;
  void SetConnectData(const CameraConnectDataST& data) override;
  int GetTotalStream() override;
  bool GetStreamReso(int index, int& width, int& height, std::string& codec) override;
  void ResetStreamIndex() override { m_stream_index.store(-1); }
  int GetStreamIndex() override { return m_stream_index.load(); }
  bool SetStreamIndex(int index) override;
  void ReGetKeyFrame() override;
  bool IsFisheyeResolution() override;
  bool SupportPTZ() override;
  void ActionPTZ(PTZ_CONTROL_TYPE action, int speed) override;
  void SkipResolutionCheck(bool skip) override;
  virtual bool StreamVideo(bool enable);
  virtual bool StreamAudio(bool enable);

  // Within 3840 x 2160, or admitted by the resolution lists.
  bool IsValidResolution(uint32_t width, uint32_t height);

  const CONNECT_INFO& GetConnectInfo() const { return m_info; }
  OXA_IPCamProtocols GetProtocol() const { return m_protocol; }
  KorIPCamera* GetCamera() const { return m_camera.get(); }

  // Login results of the camera plug-in.
  static constexpr int kLoginOk = 0;
  static constexpr int kLoginFactoryAccount = 10;
  // The client status of a login result; CAM_STATUS_CONNECTING for a result
  // without one.
  static Cam_Conn_Status LoginStatus(int result);

 private:
  // The common part of PreConnect and Connect.
  void Login(bool select_stream);
  // After result 10: the account update, then a login with the configured
  // account. Its result, or 2 (login failed) when either fails.
  int UpdateAccountAndLogin();
  // An ONVIF stream that did not open, told as a lost one: a receive
  // error, on which the window reconnects the camera.
  void StreamNotOpened();
  // The camera as its failures are logged (host and command port).
  oxa::CameraAddress FailureSubject();
  void GetCameraDeviceCapabilities();
  void GetCameraResolutionAndCodec();

  OXA_IPCamProtocols m_protocol;
  CONNECT_INFO m_info;
  std::unique_ptr<KorIPCamera> m_camera;
  device_capabilities2_stru m_caps;
  mutable std::mutex m_table_lock;
  std::map<uint32_t, CameraResolutionStru> m_table;
  std::atomic<int> m_stream_index{-1};
  std::atomic<bool> m_fisheye{false};
  std::atomic<int> m_ptz_action{PAN_STOP};
  std::atomic<int> m_ptz_speed{0};
};
