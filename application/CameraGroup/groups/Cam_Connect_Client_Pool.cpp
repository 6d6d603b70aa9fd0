#include "Cam_Connect_Client_Pool.h"

#include <glog/logging.h>

#include <exception>

#include "OXA_Dual_Cam_Connect_Client.h"
#include "OXA_Single_Cam_Connect_Client.h"
#include "Recycle_Camera.h"

Recycle_Camera* Cam_Connect_Client_Pool::recycle_camera = nullptr;

namespace {
int g_pools = 0;
}  // namespace

Cam_Connect_Client_Pool::Cam_Connect_Client_Pool(oxa::Clock& clock, Camera_Client_Factory factory)
    : m_clock(clock), m_factory(factory != nullptr ? factory : CreateIPCamera) {
  if (g_pools++ == 0) recycle_camera = new Recycle_Camera;
}

Cam_Connect_Client_Pool::~Cam_Connect_Client_Pool() {
  if (--g_pools == 0) {
    delete recycle_camera;
    recycle_camera = nullptr;
  }
  m_candidates.clear();
  m_live.clear();
}

Cam_Connect_Client_Pool::Client_Ptr Cam_Connect_Client_Pool::add_conn_client(const CameraFullConnectData& key) {
  auto found = m_live.find(key);
  if (found != m_live.end()) {
    m_candidates.erase(key);
    return found->second;
  }
  Client_Ptr client;
  try {
    if (key.data.stream_mode == kStreamModeDual) {
      auto* dual = new OXA_Dual_Cam_Connect_Client(key.data, key.extra, m_clock, m_factory);
      client.reset(dual);
    } else {
      client.reset(new OXA_Single_Cam_Connect_Client(key.data, m_clock, m_factory));
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "no client for camera " << ConnectDataText(key.data.ip) << ": " << e.what();
    return nullptr;
  }
  client->UpdateConnectData(key.data, key.extra);
  m_live.emplace(key, client);
  return client;
}

void Cam_Connect_Client_Pool::save_to_recycle() { m_candidates = m_live; }

void Cam_Connect_Client_Pool::recycle_conn_client() {
  if (!recycle_camera) return;
  for (auto& entry : m_candidates) {
    m_live.erase(entry.first);
    recycle_camera->add(entry.first, entry.second);
  }
  m_candidates.clear();
}
