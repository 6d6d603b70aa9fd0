#pragma once
// The viewer's connect clients by camera identity. A renewal of the camera
// lists keeps the client (and so the connection) of every camera listed
// again, whatever window it moves to, and retires the others.

#include <map>
#include <memory>

#include "CameraFullConnectData.h"
#include "CreateIPCamera.h"
#include "oxa/clock.h"

class OXA_Cam_Connect_Client;
class Recycle_Camera;

class Cam_Connect_Client_Pool {
 public:
  // Clients are shared: a PTZ action holds its camera's client while it
  // runs; the last holder deletes it.
  using Client_Ptr = std::shared_ptr<OXA_Cam_Connect_Client>;

  // The first pool creates the recycler. New clients run on `clock` and
  // make their camera clients with `factory`.
  explicit Cam_Connect_Client_Pool(oxa::Clock& clock,
                                   Camera_Client_Factory factory = CreateIPCamera);
  // Deletes the recycler with the last pool and drops both maps.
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

  size_t live_count() const { return m_live.size(); }
  size_t candidate_count() const { return m_candidates.size(); }

  static Recycle_Camera* recycle_camera;

 private:
  oxa::Clock& m_clock;
  const Camera_Client_Factory m_factory;
  std::map<CameraFullConnectData, Client_Ptr> m_live;
  std::map<CameraFullConnectData, Client_Ptr> m_candidates;
};
