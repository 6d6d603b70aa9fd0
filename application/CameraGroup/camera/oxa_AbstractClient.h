#pragma once
// The camera client: one connection to one camera of one protocol, its
// status with the four state flags, its connect data and the three frame
// call-backs (video, audio, event) through which frames leave it. Its time
// rules read the clock handed to it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Brief_Camera_Stream_Info.h"
#include "Cam_Conn_Status.h"
#include "CameraConnectData.h"
#include "Camera_Env.h"
#include "OXA_Client_CB_Ctrl.h"
#include "ipcamx/PTZ_CONTROL_TYPE.h"
#include "oxa/clock.h"

class oxa_AbstractClient {
 public:
  // The client runs in `env` (its viewer's), which outlives it.
  explicit oxa_AbstractClient(Camera_Env& env);
  virtual ~oxa_AbstractClient();
  oxa_AbstractClient(const oxa_AbstractClient&) = delete;
  oxa_AbstractClient& operator=(const oxa_AbstractClient&) = delete;

  virtual int PreConnect() = 0;
  virtual int Connect() = 0;
  virtual int Disconnect() = 0;
  virtual bool Streaming(bool enable) = 0;

  // Copies the record and takes name, address, device type, hardware
  // address and loop time from it. The hash is not computed here.
  virtual void SetConnectData(const CameraConnectDataST& data);

  virtual int GetTotalStream() { return 0; }
  virtual bool GetStreamReso(int /*index*/, int& /*width*/, int& /*height*/,
                             std::string& /*codec*/) {
    return false;
  }
  virtual void ResetStreamIndex() {}
  virtual int GetStreamIndex() { return -1; }
  virtual bool SetStreamIndex(int /*index*/) { return false; }
  virtual void ReGetKeyFrame() {}

  // 10 to 600 seconds are kept, anything else gives 25.
  virtual void SetLoopTime(long seconds);

  virtual bool IsFisheyeResolution() { return false; }

  virtual bool SupportPTZ() { return false; }
  virtual void ActionPTZ(PTZ_CONTROL_TYPE /*action*/, int /*speed*/) {}

  virtual bool IsVideoStreamCBEnable();
  virtual void EnableVideoStreamCB(bool enable);
  virtual int WriteVideoStreaming(void* record, uint32_t length);
  virtual int WriteManualVideoStreaming(void* record, uint32_t length, Stream_Write_CB fn,
                                        void* context);
  virtual void AssignVideoStreamCB(Stream_Write_CB fn, void* context);
  virtual bool IsVideoStreamCBRunning();

  virtual bool IsAudioStreamCBEnable();
  virtual void EnableAudioStreamCB(bool enable);
  virtual int WriteAudioStreaming(void* record, uint32_t length);
  virtual void AssignAudioStreamCB(Stream_Write_CB fn, void* context);
  virtual bool IsAudioStreamCBRunning();

  virtual void AssignEventStreamCB(Stream_Write_CB fn, void* context);
  virtual int WriteEventStreaming(void* record, uint32_t length);
  virtual int WriteManualEventStreaming(void* record, uint32_t length, Stream_Write_CB fn,
                                        void* context);

  virtual void SkipResolutionCheck(bool skip);

  // Computes the camera hash from device type and hardware address.
  virtual void GenerateDeviceHash();

  // --- fields ---
  CameraConnectDataST GetConnectData() const;
  std::string GetDeviceName() const;
  std::string GetIpAddr() const;
  std::string GetDeviceHwAddress() const;
  uint32_t GetDeviceType() const { return m_device_type.load(std::memory_order_relaxed); }
  uint32_t GetDeviceHashValue() const { return m_device_hash.load(std::memory_order_relaxed); }
  long GetLoopTime() const { return m_loop_time.load(std::memory_order_relaxed); }
  Cam_Conn_Status GetStatus() const { return m_status.load(std::memory_order_relaxed); }

  bool is_connecting() const { return m_connecting.load(std::memory_order_relaxed); }
  bool is_connected() const { return m_connected.load(std::memory_order_relaxed); }
  bool is_disconnecting() const { return m_disconnecting.load(std::memory_order_relaxed); }
  bool is_disconnected() const { return m_disconnected.load(std::memory_order_relaxed); }
  bool is_streaming() const { return m_streaming.load(std::memory_order_relaxed); }
  void set_streaming(bool streaming) { m_streaming.store(streaming, std::memory_order_relaxed); }

  // Stores the code and sets the four flags by it.
  void SetStatus(Cam_Conn_Status status);

  void SetDeviceName(const std::string& name);
  void SetDeviceType(uint32_t type) { m_device_type.store(type, std::memory_order_relaxed); }
  // "%02X:%02X:%02X:%02X:%02X:%02X"
  void SetDeviceHwAddress(const uint8_t mac[6]);
  void SetDeviceHwAddress(const std::string& text);

  void UpdateConnectTime();
  // Whole seconds since the last connect attempt.
  int64_t GetConnectTimeGapFromNow() const;
  // The clock's time of the last connect attempt.
  int64_t GetConnectTimeNs() const { return m_connect_time_ns.load(std::memory_order_relaxed); }
  // The clock's time of the last video call-back; false without a video control.
  bool GetVideoStreamCBTimeNs(int64_t& ns) const;
  void UpdateVideoStreamCBTime();
  // Whole seconds since the last video call-back, -1 without a video control.
  int64_t GetVideoStreamCBTimeGapFromNow() const;
  // The window drops this camera when its video call-backs stop for longer
  // (30 s for every camera of the box).
  virtual Time_Rule NoVideoRule() const { return kNoVideo; }
  static constexpr Time_Rule kNoVideo{30};

  void Set_Max_Stream_Reso_Quality(int pixels) {
    m_max_pixels.store(pixels, std::memory_order_relaxed);
  }
  int Get_Max_Stream_Reso_Quality() const { return m_max_pixels.load(std::memory_order_relaxed); }
  void Set_Select_Stream_Info(int width, int height, const std::string& codec);
  Brief_Camera_Stream_Info Get_Select_Stream_Info() const;
  // True when width x height exceeds the pixel limit. Otherwise the first
  // stream seen becomes the selected one while none is recorded.
  bool Is_Over_Max_Stream(int width, int height, const std::string& codec);

  uint32_t GetMaxSupportWidth() const { return kMaxSupportWidth; }
  uint32_t GetMaxSupportHeight() const { return kMaxSupportHeight; }
  bool skip_resolution_check() const { return m_skip_resolution.load(std::memory_order_relaxed); }

  // Frame delay of every camera client in milliseconds (stream-delay command).
  int GetFrameDelayTime() const { return m_env.frame_delay_ms.load(); }
  Camera_Env& env() const { return m_env; }

  static constexpr long kDefaultLoopTime = 25;
  static constexpr int kDefaultMaxPixels = 0x100000;

 protected:
  // Each concrete client makes its three controls in its constructor and
  // drops them in its destructor.
  void CreateStreamCBCtrls();
  void DeleteStreamCBCtrls();

  OXA_Client_CB_Ctrl* video_ctrl() const { return m_video_cb.get(); }
  OXA_Client_CB_Ctrl* audio_ctrl() const { return m_audio_cb.get(); }
  OXA_Client_CB_Ctrl* event_ctrl() const { return m_event_cb.get(); }
  oxa::Clock& clock() const { return m_env.clock; }

 private:
  int WriteManual(void* record, uint32_t length, Stream_Write_CB fn, void* context);

  Camera_Env& m_env;
  oxa::Clock& m_clock;
  std::atomic<int64_t> m_connect_time_ns;
  std::unique_ptr<OXA_Client_CB_Ctrl> m_video_cb;
  std::unique_ptr<OXA_Client_CB_Ctrl> m_audio_cb;
  std::unique_ptr<OXA_Client_CB_Ctrl> m_event_cb;
  std::atomic<bool> m_skip_resolution{false};

  mutable std::mutex m_text_lock;  // connect data, texts and the selected stream
  CameraConnectDataST m_connect_data;
  std::string m_device_name = "none";
  std::string m_ip_addr = "0.0.0.0";
  std::string m_hw_addr = "FF:FF:FF:FF:FF:FF";
  Brief_Camera_Stream_Info m_select_stream;

  std::atomic<uint32_t> m_device_type{0};
  std::atomic<long> m_loop_time{kDefaultLoopTime};
  std::atomic<uint32_t> m_device_hash{0};
  std::atomic<int> m_max_pixels{kDefaultMaxPixels};
  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_disconnecting{false};
  std::atomic<bool> m_disconnected{false};
  std::atomic<bool> m_streaming{false};
  std::atomic<Cam_Conn_Status> m_status{CAM_STATUS_IDLE};

};
