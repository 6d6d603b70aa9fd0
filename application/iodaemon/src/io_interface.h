#pragma once
// The tree of IO nodes and the reply sink through which nodes answer.

#include <atomic>

#include "hotplug_msg.h"

class Abstract_CallBack_Update {
 public:
  virtual ~Abstract_CallBack_Update();
  // To the client whose request is being served.
  virtual void update(const void* msg, int len) = 0;
  // To every client.
  virtual void global_update(const void* msg, int len) = 0;
};

class Abstract_IO_Interface {
 public:
  virtual ~Abstract_IO_Interface();
  virtual void reg_cb_update(Abstract_CallBack_Update* cb);
  virtual void io_cmd(unsigned int code, void* data);
  virtual void start_detect();
  virtual void stop_detect();
  virtual void add_io(Abstract_IO_Interface* io);
  virtual void remove_io(Abstract_IO_Interface* io);
  virtual Abstract_IO_Interface* get_io(int index);

  // One sink per process, shared by every node.
  static std::atomic<Abstract_CallBack_Update*> cb;

 protected:
  // Through the sink when one is registered; nothing otherwise. True when sent.
  static bool reply(const void* msg, int len);
  static bool broadcast(const void* msg, int len);
  // A head-only message {code, 16, 0, 0}.
  static bool reply_code(uint32_t code);
};

class Abstract_Hotplug_Port_Index {
 public:
  virtual ~Abstract_Hotplug_Port_Index();
  virtual int get_port_index();
};

class Abstract_Plug_Dev {
 public:
  virtual ~Abstract_Plug_Dev();
  virtual int plug() = 0;
  virtual int unplug() = 0;
};

class Abstract_Hotplug_Dev_Type {
 public:
  virtual ~Abstract_Hotplug_Dev_Type();
  virtual int get_hotplug_type() = 0;
  virtual const char* get_dev_point();
  virtual const char* get_mount_point();
};
