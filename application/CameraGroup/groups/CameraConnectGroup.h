#pragma once
// The cameras of one window: their records, one connect client each (from
// the pool), the cursor of the camera on screen and the switch between them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraConnectData.h"
#include "Cam_Conn_Status.h"
#include "PTZ_Window.h"

class OXA_Cam_Connect_Client;
class Viewer_Context;
struct UserStreamDistributor;

class CameraConnectGroup : public PTZ_Window {
 public:
  using Client_Ptr = std::shared_ptr<OXA_Cam_Connect_Client>;

  // The group's clients come from the context's pool; the context outlives
  // the group.
  CameraConnectGroup(int channel, Viewer_Context& context);
  // Empties the client list; the clients stay with the pool.
  ~CameraConnectGroup() override;
  CameraConnectGroup(const CameraConnectGroup&) = delete;
  CameraConnectGroup& operator=(const CameraConnectGroup&) = delete;

  void add_cam_info(const CameraConnectDataST& record);
  void add_cam_extra_info(const CameraExtraConnectDataST& record);
  void clear_cam_info();
  // Empties the client list; the clients stay with the pool.
  void delete_cam_conn_client();
  int get_total_cam_num() const { return static_cast<int>(m_records.size()); }
  int get_total_cam_extra_num() const { return static_cast<int>(m_extra.size()); }
  int get_cam_list_cursor() const;

  void Set_User_Main_Stream_Distributor(UserStreamDistributor* d) { m_main = d; }
  void Set_User_Sub_Stream_Distributor(UserStreamDistributor* d) { m_sub = d; }

  // One client per camera record, from the pool, with this window's writers.
  void create_cam_conn_client();
  void start_first_cam();
  bool next_cam();
  bool select_cam(int index);
  void switch_to_camera(int index);
  void start_cam_stream(int index);
  void stop_cam_stream(int index);

  void Connect(int channel);
  void Disconnect();
  void Reconnect();
  bool is_connected();
  bool is_disconnected();
  bool is_connect_in_progress();
  Cam_Conn_Status get_camera_status();
  bool get_connect_time_interval(long& seconds);
  bool get_callback_time_interval(long& seconds);
  std::string get_camera_ipaddr();
  std::string get_camera_name();
  uint32_t get_camera_protocol();
  bool get_camera_support_ptz();
  uint32_t get_camera_stream_mode();
  bool get_camera_support_fisheye();
  uint32_t get_camera_hash_key();
  long get_camera_loop_time();
  std::string get_camera_alias_name();
  int get_current_connect_cmd();
  // The PTZ thread's way in: true, or false without a client.
  bool exec_ptz_command(PTZ_CONTROL_TYPE action, int speed);
  void reget_camera_key_frame() {}

  // The client on screen (held for the caller), null without one.
  Client_Ptr current_client() const;
  Client_Ptr client_at(int index) const;
  int get_client_num() const;
  Action current_ptz_action() override;

  int get_channel() const { return m_channel; }

 protected:
  Viewer_Context& context() const { return m_context; }

  // Before the cursor leaves a camera: the window's stream files go and the
  // leaving client writes the switch event 0xEE01 into the window's streams.
  void event_switch_cam(int index);

 private:
  Viewer_Context& m_context;
  int m_channel;
  int m_cursor = -1;
  std::vector<CameraConnectDataST> m_records;
  std::vector<CameraExtraConnectDataST> m_extra;
  std::vector<Client_Ptr> m_clients;
  UserStreamDistributor* m_main = nullptr;
  UserStreamDistributor* m_sub = nullptr;
  // Guards the client list and the cursor: the viewer's threads change them
  // under the viewer's lock, the PTZ thread reads them without it.
  mutable std::mutex m_client_lock;
};
