#pragma once
// The connect-command queue of one stream client: its own thread runs the
// slow operations of the camera client (probe, connect, disconnect, start
// and stop of streaming) in the order they were asked for.

#include <cstdint>
#include <list>
#include <thread>

#include "Mutex.h"

class oxa_AbstractClient;

enum CONNECT_CMD : int32_t {
  CONNECT_CMD_PRECONNECT = 0,
  CONNECT_CMD_CONNECT = 1,
  CONNECT_CMD_DISCONNECT = 2,
  CONNECT_CMD_EXIT = 3,
  CONNECT_CMD_ENABLE_STREAM = 4,
  CONNECT_CMD_DISABLE_STREAM = 5,
};
constexpr int kNoConnectCmd = -1;

class OXA_Cam_Connect_Cmd {
 public:
  // Starts the thread at once. The client is not owned.
  explicit OXA_Cam_Connect_Cmd(oxa_AbstractClient* client);
  // Queues CONNECT_CMD_EXIT and waits until every queued command has run.
  virtual ~OXA_Cam_Connect_Cmd();
  OXA_Cam_Connect_Cmd(const OXA_Cam_Connect_Cmd&) = delete;
  OXA_Cam_Connect_Cmd& operator=(const OXA_Cam_Connect_Cmd&) = delete;

  void PreConnect() { Set_Connect_Cmd(CONNECT_CMD_PRECONNECT); }
  void Connect() { Set_Connect_Cmd(CONNECT_CMD_CONNECT); }
  void Disconnect() { Set_Connect_Cmd(CONNECT_CMD_DISCONNECT); }
  void EnableStream() { Set_Connect_Cmd(CONNECT_CMD_ENABLE_STREAM); }
  void DisableStream() { Set_Connect_Cmd(CONNECT_CMD_DISABLE_STREAM); }

  // Appends `cmd` unless it equals the command at the tail.
  void Set_Connect_Cmd(CONNECT_CMD cmd);
  // The command being run (the front of the queue), or -1.
  int Get_Connect_Cmd();
  // Commands waiting or running.
  int Get_Connect_Cmd_Count();

 private:
  // Under the lock: a probe is queued with no disconnect after it.
  bool PreConnectPending() const;
  void Run();

  oxa_AbstractClient* m_client;
  Mutex m_lock{PTHREAD_MUTEX_NORMAL};
  std::list<CONNECT_CMD> m_cmds;
  int m_count = 0;
  std::thread m_thread;
};
