#pragma once
// A connect client serves one camera in a grid window: it owns one stream
// client (single) or two (main and sub stream), steps the connection along
// each time the grid asks, and answers the grid's status queries.

#include <cstdint>
#include <string>

#include "Cam_Conn_Status.h"
#include "Cam_Stream_Selector.h"
#include "CameraConnectData.h"
#include "OXA_Client_CB_Ctrl.h"
#include "ipcamx/PTZ_CONTROL_TYPE.h"

class oxa_AbstractClient;

// A frame writer and its context.
struct Stream_CB_Pair {
  Stream_Write_CB fn = nullptr;
  void* context = nullptr;
};

// The frame writers of a window: one function per kind of frame, with the
// window's main-stream and sub-stream contexts.
struct Window_Writers {
  Stream_Write_CB video = nullptr;
  Stream_Write_CB audio = nullptr;
  Stream_Write_CB event = nullptr;
  void* main = nullptr;
  void* sub = nullptr;
};

class OXA_Cam_Connect_Client : public Cam_Stream_Source {
 public:
  explicit OXA_Cam_Connect_Client(const CameraConnectDataST& data);
  ~OXA_Cam_Connect_Client() override;
  OXA_Cam_Connect_Client(const OXA_Cam_Connect_Client&) = delete;
  OXA_Cam_Connect_Client& operator=(const OXA_Cam_Connect_Client&) = delete;

  virtual void reset_stream_index() = 0;
  // Points the client's streams at a window's writers, as its kind has them:
  // a single client's stream at the main context, a dual client's first
  // stream at the main and its second at the sub context.
  virtual void set_window_writers(const Window_Writers& writers) = 0;
  bool set_stream_index(int which, int index) override = 0;
  // One step of the connect sequence; always true.
  virtual bool Connect(int channel) = 0;
  virtual void Disconnect() = 0;
  virtual CameraConnectDataST GetConnectData();
  virtual void UpdateConnectData(const CameraConnectDataST& data,
                                 const CameraExtraConnectDataST& extra) = 0;
  virtual uint32_t GetStreamMode();
  int GetTotalStream() override;
  bool GetStreamReso(int index, int& width, int& height, std::string& codec) override;
  virtual void ReGetKeyFrame();
  virtual bool Enable_Streaming_Callback(bool enable) = 0;
  virtual std::string GetCameraName();
  virtual std::string GetDeviceName();
  virtual std::string GetIpAddr();
  virtual std::string GetDeviceHwAddress();
  virtual uint32_t GetDeviceType();
  virtual uint32_t GetDeviceHashValue();
  virtual long GetLoopTime();
  virtual int64_t GetConnectTimeGapFromNow();
  virtual int64_t GetVideoStreamCBTimeGapFromNow();
  // The clock's times the two gaps above count from; false without a
  // camera client (or its video control).
  virtual bool GetConnectTimeNs(int64_t& ns);
  virtual bool GetVideoStreamCBTimeNs(int64_t& ns);
  // The camera's no-video rule (the box's own without a camera client).
  virtual Time_Rule NoVideoRule();
  virtual bool IsFisheyeResolution();
  virtual bool SupportPTZ();
  virtual void ActionPTZ(PTZ_CONTROL_TYPE action, int speed);
  virtual void SetStatus(Cam_Conn_Status status) = 0;
  virtual Cam_Conn_Status GetStatus();
  virtual bool is_connecting();
  virtual bool is_connected();
  virtual bool is_disconnecting();
  virtual bool is_disconnected();
  virtual bool IsVideoStreamCBShouldRunning();
  virtual bool IsVideoStreamCBEnable();
  virtual bool IsVideoStreamCBRunning();
  virtual bool IsAudioStreamCBRunning();
  virtual int get_current_connect_cmd() = 0;
  virtual int Write_Manual_Video_Stream(void* record, int length) = 0;
  virtual int Write_Manual_Event_Stream(void* record, int length) = 0;

  oxa_AbstractClient* inner_client() const { return m_inner; }

  static constexpr long kNoClientLoopTime = 30;

 protected:
  // Hands the pairs to a camera client.
  static void assign_pairs(oxa_AbstractClient* client, const Stream_CB_Pair& video,
                           const Stream_CB_Pair& audio, const Stream_CB_Pair& event);
  // The window status of a failed stream choice.
  static Cam_Conn_Status fail_status(SELECT_STREAM_FAIL_REASON reason);

  oxa_AbstractClient* m_inner = nullptr;  // not owned
  CameraConnectDataST m_data;
};
