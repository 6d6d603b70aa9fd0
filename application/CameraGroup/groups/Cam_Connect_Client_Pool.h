#pragma once
// The viewer's connect clients by camera identity. A renewal of the camera
// lists keeps the client (and so the connection) of every camera listed
// again, whatever window it moves to, and retires the others.

#include <map>
#include <memory>

#include "CameraFullConnectData.h"
#include "CreateIPCamera.h"
#include "Camera_Env.h"

class OXA_Cam_Connect_Client;
class Recycle_Camera;

class Cam_Connect_Client_Pool {
 public:
  // Clients are shared: a PTZ action holds its camera's client while it
  // runs; the last holder deletes it.
  using Client_Ptr = std::shared_ptr<OXA_Cam_Connect_Client>;

  // Makes the pool's recycler. New clients run in `env` and make their
  // camera clients with `factory`.
  explicit Cam_Connect_Client_Pool(Camera_Env& env, Camera_Client_Factory factory = CreateIPCamera);
  // Deletes the recycler (which drains its list first) and drops both maps.
  ~Cam_Connect_Client_Pool();
  Cam_Connect_Client_Pool(const Cam_Connect_Client_Pool&) = delete;
  Cam_Connect_Client_Pool& operator=(const Cam_Connect_Client_Pool&) = delete;

  // The live client of the camera, or a new one; null when the camera's
  // library cannot be loaded.
  Client_Ptr add_conn_client(const CameraFullConnectData& key);
  // Every live client becomes a recycle candidate until it is asked for again.
  void save_to_recycle();
  // Hands every candidate left to the recycler.
  void recycle_conn_client();
  // The viewer's end: every live client stops writing before this returns
  // (the windows' writers may go at once), then goes to the recycler.
  void retire_all();

  size_t live_count() const { return m_live.size(); }
  size_t candidate_count() const { return m_candidates.size(); }

  Recycle_Camera* recycler() const { return m_recycler.get(); }

 private:
  Camera_Env& m_env;
  std::unique_ptr<Recycle_Camera> m_recycler;
  const Camera_Client_Factory m_factory;
  std::map<CameraFullConnectData, Client_Ptr> m_live;
  std::map<CameraFullConnectData, Client_Ptr> m_candidates;
};
