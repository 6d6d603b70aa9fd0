#pragma once
// One stream of a connect client: its camera client and the command queue
// that drives it.

#include <memory>

#include "CameraConnectData.h"
#include "CreateIPCamera.h"
#include "OXA_Cam_Connect_Cmd.h"

class oxa_AbstractClient;

class OXA_Cam_Stream_Client {
 public:
  // Makes the camera client in `env` with `factory` (which may throw),
  // then its queue.
  OXA_Cam_Stream_Client(const CameraConnectDataST* data, Camera_Env& env,
                        Camera_Client_Factory factory = CreateIPCamera);
  // Stops the queue (every queued command runs first), then drops the client.
  ~OXA_Cam_Stream_Client();
  OXA_Cam_Stream_Client(const OXA_Cam_Stream_Client&) = delete;
  OXA_Cam_Stream_Client& operator=(const OXA_Cam_Stream_Client&) = delete;

  void PreConnect();
  void Connect();
  void Disconnect();
  void EnableStream();
  void DisableStream();

  // Stores the index and hands it to the camera client.
  bool set_stream_index(int index);
  void reset_stream_index();
  // The camera client's stream index, -1 without one.
  int get_client_stream_index();
  // The command being run, -1 when none.
  int get_current_connect_cmd();

  oxa_AbstractClient* get_client() const { return m_client.get(); }
  int get_stream_index() const { return m_stream_index; }

 private:
  int m_stream_index = -1;
  std::unique_ptr<oxa_AbstractClient> m_client;
  std::unique_ptr<OXA_Cam_Connect_Cmd> m_cmd;
};
