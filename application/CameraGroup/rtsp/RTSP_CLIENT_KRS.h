#pragma once
// Camera client for RTSP cameras, through the RTSP library librtspgate. The
// library is loaded once for the viewer (its Camera_Env) and shared by all
// its RTSP clients; its client object delivers frames through the viewer's
// streaming call-back.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "rtspgate/rtsp_gate_client.h"

#include "CIPCamStreamingCallback.h"
#include "oxa_AbstractClient.h"

constexpr const char* kRtspGateLibPath = "/opt/box/lib/librtspgate.so";

class RTSP_CLIENT_KRS : public oxa_AbstractClient {
 public:
  // Loads the library (or throws std::runtime_error "Load fail",
  // "dlsym CreateKSR", "dlsym ReleaseKSR") and makes the client object.
  explicit RTSP_CLIENT_KRS(Camera_Env& env);
  ~RTSP_CLIENT_KRS() override;

  // Both probe the camera: open and close an RTSP connection; status
  // CAM_STATUS_CONNECTED or CAM_STATUS_DISCONNECTED. True.
  int PreConnect() override;
  int Connect() override;
  int Disconnect() override;
  // Opens the stream with the streaming call-back, or stops and closes it.
  bool Streaming(bool enable) override;
  // URL, credentials and transport from the record, then the base.
  void SetConnectData(const CameraConnectDataST& data) override;
  void ResetStreamIndex() override { m_stream_index.store(-1); }
  int GetStreamIndex() override { return m_stream_index.load(); }
  bool SetStreamIndex(int index) override {
    m_stream_index.store(index);
    return true;
  }
  void SkipResolutionCheck(bool) override {}

  // The viewer's loader with its use count (env.rtsp; the library at
  // env.paths.rtspgate, the box's when empty).
  static void LoadRTSP_Lib(Camera_Env& env);
  static void UnLoadRTSP_Lib(Camera_Env& env);
  static int GetRTSPLibCount(Camera_Env& env);
  static bool IsRTSPLibLoaded(Camera_Env& env);

  // Hardware address and hash from the ARP table (the env's table when
  // `arp_path` is null), once.
  void SetCameraHash(const char* arp_path = nullptr);

  // The URL the library gets from the record's URL text: "rtsp://", then the
  // text without its scheme and without user information (up to the last
  // "@" before the path), cut at white space; at most kUrlMax characters.
  static std::string MakeRtspUrl(const std::string& text);

  // Transport mode of the library and device type for the record's RTSP
  // transport (1 UDP, 2 TCP, 3 HTTP); false for any other value, which
  // leaves TCP and the record's device type.
  static bool TransportMode(uint32_t transport, int* mode, uint32_t* device_type);

  int GetTransportMode() const { return m_mode.load(); }
  std::string GetUrl() const;
  CIPCamStreamingCallback* GetStreamingCallback() const { return m_streaming_cb.get(); }

  static constexpr size_t kUrlMax = 255;
  static constexpr int kOpenTimeoutS = 30;
  static constexpr uint32_t kDeviceTypeRtspTcp = 187;
  static constexpr uint32_t kDeviceTypeRtspUdp = 132;
  static constexpr uint32_t kDeviceTypeRtspHttp = 188;

 private:
  int Open(CIPCamXObjectCallback* callback);

  std::unique_ptr<CIPCamStreamingCallback> m_streaming_cb;
  std::atomic<int> m_mode{RTSPGATE_TRANSPORT_TCP};
  RtspGateClient* m_gate = nullptr;
  std::atomic<int> m_stream_index{-1};
  mutable std::mutex m_connect_lock;  // URL and credentials
  char m_url[kUrlMax + 1] = {};
  char m_user[64] = {};
  char m_password[64] = {};
};
