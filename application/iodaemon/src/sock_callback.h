#pragma once
// The command server: serves clients' requests through the IO tree and
// carries the tree's replies and broadcasts over the hotplug socket.

#include <atomic>
#include <memory>
#include <thread>

#include "hotplug_sock.h"
#include "io_interface.h"

class Device_IO_Ctrl_Sock_Comm {
 public:
  explicit Device_IO_Ctrl_Sock_Comm(Abstract_IO_Interface* root);
  ~Device_IO_Ctrl_Sock_Comm();

  void run();  // starts the command thread
  void stop();  // ends and joins it
  void socket_comm_run();
  void io_cmd(unsigned int code, void* data);
  int cmd_send(const void* msg, int len);
  int cmd_broastcast(const void* msg, int len);

 private:
  Abstract_IO_Interface* m_root;
  Hotplug_Sock_Subject* m_subject;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

class Device_IO_Ctrl_Sock_CallBack_Update : public Abstract_CallBack_Update {
 public:
  // Opens the command socket; start() serves it.
  explicit Device_IO_Ctrl_Sock_CallBack_Update(Abstract_IO_Interface* root);
  ~Device_IO_Ctrl_Sock_CallBack_Update() override;
  void update(const void* msg, int len) override;
  void global_update(const void* msg, int len) override;
  // Starts the command server; call it once the sink is registered with the
  // tree, or the replies to the first requests go nowhere.
  void start();
  // Ends the command server; the sink can still broadcast afterwards.
  void stop();

 private:
  Device_IO_Ctrl_Sock_Comm* m_comm;
};
