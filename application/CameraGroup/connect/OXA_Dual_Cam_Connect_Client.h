/*
 * Joins two stream clients, a selector and six frame writers into one connection for a window. The
 * writer setters only store their pairs; a camera client receives them when Connect starts it or
 * when callbacks are enabled, so they should be set before either. Nearly all the status queries
 * are overridden because the answer depends on both clients.
 */
#pragma once
// Connect client of a main and a sub stream of one camera. The main stream
// connects first; the sub stream only once the main one is connected and a
// stream has been chosen for both.

#include <map>
#include <memory>

#include "Cam_Stream_Selector.h"
#include "CreateIPCamera.h"
#include "OXA_Cam_Connect_Client.h"
#include "OXA_Cam_Stream_Client.h"

class OXA_Dual_Cam_Connect_Client : public OXA_Cam_Connect_Client {
 public:
  // These numbers are the map keys and also the `which` of set_stream_index.
  static constexpr int kMainStream = 0;
  static constexpr int kSubStream = 1;

  OXA_Dual_Cam_Connect_Client(const CameraConnectDataST& data,
                              const CameraExtraConnectDataST& extra, Camera_Env& env,
                              Camera_Client_Factory factory = CreateIPCamera);
  ~OXA_Dual_Cam_Connect_Client() override;

  // Both streams share the same functions, so the context is what tells a writer which stream a
  // frame belongs to. Changing writers on a running stream has no effect until they are next
  // handed over.
  void set_window_writers(const Window_Writers& w) override {
    set_first_video_stream_cb(w.video, w.main);
    set_first_audio_stream_cb(w.audio, w.main);
    set_first_event_stream_cb(w.event, w.main);
    set_second_video_stream_cb(w.video, w.sub);
    set_second_audio_stream_cb(w.audio, w.sub);
    set_second_event_stream_cb(w.event, w.sub);
  }
  void set_first_video_stream_cb(Stream_Write_CB fn, void* context) { m_main_video = {fn, context}; }
  void set_first_audio_stream_cb(Stream_Write_CB fn, void* context) { m_main_audio = {fn, context}; }
  void set_first_event_stream_cb(Stream_Write_CB fn, void* context) { m_main_event = {fn, context}; }
  void set_second_video_stream_cb(Stream_Write_CB fn, void* context) { m_sub_video = {fn, context}; }
  void set_second_audio_stream_cb(Stream_Write_CB fn, void* context) { m_sub_audio = {fn, context}; }
  void set_second_event_stream_cb(Stream_Write_CB fn, void* context) { m_sub_event = {fn, context}; }

  void reset_stream_index() override;
  bool set_stream_index(int which, int index) override;
  bool Connect(int channel) override;
  void Disconnect() override;
  void UpdateConnectData(const CameraConnectDataST& data,
                         const CameraExtraConnectDataST& extra) override;
  // A dual client ignores this request; the base version is not run.
  void ReGetKeyFrame() override {}
  bool Enable_Streaming_Callback(bool enable) override;
  int64_t GetVideoStreamCBTimeGapFromNow() override;
  // The older of the two streams' times.
  bool GetVideoStreamCBTimeNs(int64_t& ns) override;
  void SetStatus(Cam_Conn_Status status) override;
  Cam_Conn_Status GetStatus() override;
  bool is_connecting() override;
  bool is_connected() override;
  bool is_disconnecting() override;
  bool is_disconnected() override;
  bool IsVideoStreamCBShouldRunning() override;
  bool IsVideoStreamCBEnable() override;
  bool IsVideoStreamCBRunning() override;
  bool IsAudioStreamCBRunning() override;
  int get_current_connect_cmd() override;
  int Write_Manual_Video_Stream(void* record, int length) override;
  int Write_Manual_Event_Stream(void* record, int length) override;

  // Null for any number but the two above. The pointer is borrowed and ends with this object.
  OXA_Cam_Stream_Client* stream_client(int which) const;
  // Null when the factory gave no client for the stream.
  oxa_AbstractClient* main_client() const;
  oxa_AbstractClient* sub_client() const;
  // A successful choice does not clear this; Connect does, when it finds the main client neither
  // connected nor connecting.
  SELECT_STREAM_FAIL_REASON last_fail_reason() const { return m_reason; }

 private:
  CameraExtraConnectDataST m_extra;
  std::map<int, std::unique_ptr<OXA_Cam_Stream_Client>> m_streams;
  std::unique_ptr<Dual_Best_Stream> m_selector;
  // The last failure passed on to the main client's status; Connect compares against it to avoid
  // repeating itself.
  SELECT_STREAM_FAIL_REASON m_reason = SELECT_STREAM_NONE_YET;
  // The contexts are raw pointers that are not owned, so they must outlive the streams that write
  // to them.
  Stream_CB_Pair m_main_video, m_main_audio, m_main_event;
  Stream_CB_Pair m_sub_video, m_sub_audio, m_sub_event;
};
