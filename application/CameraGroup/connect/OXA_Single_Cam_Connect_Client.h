/*
 * Binds one stream client to one selector and one set of frame writers. Only the calls that need
 * the stream, its queue or the writers are overridden; the other status queries stay with the base
 * class, whose m_inner points at the client inside m_stream. Writers are stored first and reach
 * that client with the next probe or enable.
 */
#pragma once
// Connect client of one stream.

#include <memory>

#include "Cam_Stream_Selector.h"
#include "CreateIPCamera.h"
#include "OXA_Cam_Connect_Client.h"
#include "OXA_Cam_Stream_Client.h"

class OXA_Single_Cam_Connect_Client : public OXA_Cam_Connect_Client {
 public:
  // Stream mode 1 ranks streams by low quality, any other by best quality.
  OXA_Single_Cam_Connect_Client(const CameraConnectDataST& data, Camera_Env& env,
                                Camera_Client_Factory factory = CreateIPCamera);
  ~OXA_Single_Cam_Connect_Client() override;

  // The sub context is ignored, as there is no second stream.
  void set_window_writers(const Window_Writers& w) override {
    set_video_stream_cb(w.video, w.main);
    set_audio_stream_cb(w.audio, w.main);
    set_event_stream_cb(w.event, w.main);
  }
  void set_video_stream_cb(Stream_Write_CB fn, void* context) { m_video = {fn, context}; }
  void set_audio_stream_cb(Stream_Write_CB fn, void* context) { m_audio = {fn, context}; }
  void set_event_stream_cb(Stream_Write_CB fn, void* context) { m_event = {fn, context}; }

  void reset_stream_index() override;
  // `which` must be 0; any other number returns false.
  bool set_stream_index(int which, int index) override;
  bool Connect(int channel) override;
  void Disconnect() override;
  void UpdateConnectData(const CameraConnectDataST& data,
                         const CameraExtraConnectDataST& extra) override;
  bool Enable_Streaming_Callback(bool enable) override;
  void SetStatus(Cam_Conn_Status status) override;
  int get_current_connect_cmd() override;
  int Write_Manual_Video_Stream(void* record, int length) override;
  int Write_Manual_Event_Stream(void* record, int length) override;

  // Borrowed, like the selector below; both end with this object.
  OXA_Cam_Stream_Client* stream_client() const { return m_stream.get(); }
  Abstract_Cam_Stream_Selector* selector() const { return m_selector.get(); }
  SELECT_STREAM_FAIL_REASON last_fail_reason() const { return m_reason; }

 private:
  std::unique_ptr<OXA_Cam_Stream_Client> m_stream;
  Stream_CB_Pair m_video, m_audio, m_event;
  // Also holds the low-quality selector, which derives from this type.
  std::unique_ptr<Single_Best_Stream> m_selector;
  // Set back to SELECT_STREAM_NONE_YET when Connect finds the client neither connected nor
  // connecting, so an old failure can be reported anew.
  SELECT_STREAM_FAIL_REASON m_reason = SELECT_STREAM_NONE_YET;
};
