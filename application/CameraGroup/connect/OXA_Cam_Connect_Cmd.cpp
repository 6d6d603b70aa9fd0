#include "OXA_Cam_Connect_Cmd.h"

#include <glog/logging.h>

#include "oxa_AbstractClient.h"

OXA_Cam_Connect_Cmd::OXA_Cam_Connect_Cmd(oxa_AbstractClient* client) : m_client(client) {
  m_thread = std::thread(&OXA_Cam_Connect_Cmd::Run, this);
}

OXA_Cam_Connect_Cmd::~OXA_Cam_Connect_Cmd() {
  Set_Connect_Cmd(CONNECT_CMD_EXIT);
  if (m_thread.joinable()) m_thread.join();
}

// A probe queued (or running) with no disconnect behind it is still to end:
// the client looks idle until it starts, and a second probe behind a stream
// start would close the stream just opened.
bool OXA_Cam_Connect_Cmd::PreConnectPending() const {
  for (auto it = m_cmds.rbegin(); it != m_cmds.rend(); ++it) {
    if (*it == CONNECT_CMD_PRECONNECT) return true;
    if (*it == CONNECT_CMD_DISCONNECT || *it == CONNECT_CMD_EXIT) return false;
  }
  return false;
}

void OXA_Cam_Connect_Cmd::Set_Connect_Cmd(CONNECT_CMD cmd) {
  const bool locked = m_lock.Lock();
  if (cmd == CONNECT_CMD_PRECONNECT && PreConnectPending()) {
    // dropped: the probe on its way does the same
  } else if (m_cmds.empty() || m_cmds.back() != cmd) {
    m_cmds.push_back(cmd);
    ++m_count;
  }
  if (locked) m_lock.Unlock();
  m_lock.CondSignal();
}

int OXA_Cam_Connect_Cmd::Get_Connect_Cmd() {
  const bool locked = m_lock.Lock();
  const int cmd = m_cmds.empty() ? kNoConnectCmd : int(m_cmds.front());
  if (locked) m_lock.Unlock();
  return cmd;
}

int OXA_Cam_Connect_Cmd::Get_Connect_Cmd_Count() {
  const bool locked = m_lock.Lock();
  const int count = m_count;
  if (locked) m_lock.Unlock();
  return count;
}

void OXA_Cam_Connect_Cmd::Run() {
  for (;;) {
    int cmd = kNoConnectCmd;
    if (m_lock.Lock()) {
      if (m_cmds.empty()) m_lock.CondWait();
      if (!m_cmds.empty()) cmd = m_cmds.front();
      m_lock.Unlock();
    }
    if (cmd == kNoConnectCmd) continue;

    if (m_client != nullptr) {
      switch (cmd) {
        case CONNECT_CMD_PRECONNECT:
          m_client->PreConnect();
          break;
        case CONNECT_CMD_CONNECT:
          m_client->Connect();
          break;
        case CONNECT_CMD_DISCONNECT:
        case CONNECT_CMD_EXIT:
          m_client->Disconnect();
          break;
        case CONNECT_CMD_ENABLE_STREAM:
          m_client->Streaming(true);
          break;
        case CONNECT_CMD_DISABLE_STREAM:
          m_client->Streaming(false);
          break;
        default:
          LOG(WARNING) << "unknown connect command " << cmd;
          break;
      }
    }
    // EXIT stays queued: nothing runs after it.
    if (cmd == CONNECT_CMD_EXIT) return;

    if (m_lock.Lock()) {
      m_cmds.pop_front();
      --m_count;
      m_lock.Unlock();
    }
    // The grid's next step may wait for this command to end.
    m_client->env().wake.Notify();
  }
}
