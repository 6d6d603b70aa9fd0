/*
 * Pairs a camera client with the queue thread that runs its slow operations. The connection calls
 * only queue a command and return, while the index calls go straight to the client on the caller's
 * thread, so they may take effect before commands queued earlier. Without a client there is no
 * queue, and calls do nothing or return false or -1.
 */
#include "OXA_Cam_Stream_Client.h"

#include "oxa_AbstractClient.h"

OXA_Cam_Stream_Client::OXA_Cam_Stream_Client(const CameraConnectDataST* data, Camera_Env& env,
                                             Camera_Client_Factory factory) {
  if (data != nullptr && factory != nullptr) m_client.reset(factory(*data, env));
  // The queue's thread starts in its constructor with the raw client pointer, so the client must
  // exist first.
  if (m_client != nullptr) m_cmd = std::make_unique<OXA_Cam_Connect_Cmd>(m_client.get());
}

OXA_Cam_Stream_Client::~OXA_Cam_Stream_Client() {
  // Joins the thread while the client it may still be calling is alive.
  m_cmd.reset();
  m_client.reset();
}

void OXA_Cam_Stream_Client::PreConnect() {
  if (m_cmd) m_cmd->PreConnect();
}

void OXA_Cam_Stream_Client::Connect() {
  if (m_cmd) m_cmd->Connect();
}

void OXA_Cam_Stream_Client::Disconnect() {
  if (m_cmd) m_cmd->Disconnect();
}

void OXA_Cam_Stream_Client::EnableStream() {
  if (m_cmd) m_cmd->EnableStream();
}

void OXA_Cam_Stream_Client::DisableStream() {
  if (m_cmd) m_cmd->DisableStream();
}

bool OXA_Cam_Stream_Client::set_stream_index(int index) {
  m_stream_index = index;
  return m_client != nullptr && m_client->SetStreamIndex(index);
}

void OXA_Cam_Stream_Client::reset_stream_index() {
  if (m_client) m_client->ResetStreamIndex();
}

int OXA_Cam_Stream_Client::get_client_stream_index() {
  return m_client != nullptr ? m_client->GetStreamIndex() : -1;
}

int OXA_Cam_Stream_Client::get_current_connect_cmd() {
  return m_cmd != nullptr ? m_cmd->Get_Connect_Cmd() : kNoConnectCmd;
}
