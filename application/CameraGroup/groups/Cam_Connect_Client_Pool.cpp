/*
 * Keeps one shared client per camera key so that a renewed camera list can reuse it. A renewal
 * calls `save_to_recycle`, then `add_conn_client` for each camera still listed, then
 * `recycle_conn_client`, which moves the unclaimed ones from the live map to the recycler.
 */
#include "Cam_Connect_Client_Pool.h"

#include <glog/logging.h>

#include <exception>

#include "OXA_Dual_Cam_Connect_Client.h"
#include "OXA_Single_Cam_Connect_Client.h"
#include "Recycle_Camera.h"

Cam_Connect_Client_Pool::Cam_Connect_Client_Pool(Camera_Env& env, Camera_Client_Factory factory)
    : m_env(env),
      m_recycler(std::make_unique<Recycle_Camera>()),
      m_factory(factory != nullptr ? factory : CreateIPCamera) {}

Cam_Connect_Client_Pool::~Cam_Connect_Client_Pool() {
  m_recycler.reset();
  m_candidates.clear();
  m_live.clear();
}

// A constructor that throws a `std::exception` is logged and gives null, with both maps left as
// they were.
Cam_Connect_Client_Pool::Client_Ptr Cam_Connect_Client_Pool::add_conn_client(const CameraFullConnectData& key) {
  auto found = m_live.find(key);
  if (found != m_live.end()) {
    // Claiming the client again takes it off the candidate list, so the next `recycle_conn_client`
    // leaves it live.
    m_candidates.erase(key);
    return found->second;
  }
  Client_Ptr client;
  try {
    if (key.data.stream_mode == kStreamModeDual) {
      auto* dual = new OXA_Dual_Cam_Connect_Client(key.data, key.extra, m_env, m_factory);
      client.reset(dual);
    } else {
      client.reset(new OXA_Single_Cam_Connect_Client(key.data, m_env, m_factory));
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "no client for camera " << ConnectDataText(key.data.ip) << ": " << e.what();
    return nullptr;
  }
  client->UpdateConnectData(key.data, key.extra);
  m_live.emplace(key, client);
  return client;
}

// A copy, not a move: the clients must stay in `m_live` for `add_conn_client` to find them.
void Cam_Connect_Client_Pool::save_to_recycle() { m_candidates = m_live; }

void Cam_Connect_Client_Pool::retire_all() {
  // The recycler turns streaming off on its own thread, one client every
  // 10 ms; a frame written meanwhile would reach a writer already deleted.
  for (auto& entry : m_live) entry.second->Enable_Streaming_Callback(false);
  save_to_recycle();
  recycle_conn_client();
}

void Cam_Connect_Client_Pool::recycle_conn_client() {
  for (auto& entry : m_candidates) {
    m_live.erase(entry.first);
    m_recycler->add(entry.first, entry.second);
  }
  m_candidates.clear();
}
