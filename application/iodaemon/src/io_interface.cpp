/*
 * Gives the IO tree's base classes their default behaviour, which is to do nothing, and carries
 * the nodes' answers to a single sink pointer shared by the whole process. A node overrides only
 * the calls it serves. Replies and broadcasts take the same path and differ only in which sink
 * method they end in.
 */
#include "io_interface.h"

std::atomic<Abstract_CallBack_Update*> Abstract_IO_Interface::cb{nullptr};

Abstract_CallBack_Update::~Abstract_CallBack_Update() = default;

Abstract_IO_Interface::~Abstract_IO_Interface() = default;
void Abstract_IO_Interface::reg_cb_update(Abstract_CallBack_Update* sink) { cb = sink; }
void Abstract_IO_Interface::io_cmd(unsigned int, void*) {}
void Abstract_IO_Interface::start_detect() {}
void Abstract_IO_Interface::stop_detect() {}
void Abstract_IO_Interface::add_io(Abstract_IO_Interface*) {}
void Abstract_IO_Interface::remove_io(Abstract_IO_Interface*) {}
Abstract_IO_Interface* Abstract_IO_Interface::get_io(int) { return nullptr; }

bool Abstract_IO_Interface::reply(const void* msg, int len) {
  // Read once into a local, so the null test and the call below use the same pointer even if
  // another thread clears cb in between.
  Abstract_CallBack_Update* sink = cb;
  if (sink == nullptr) return false;
  sink->update(msg, len);
  return true;
}

bool Abstract_IO_Interface::broadcast(const void* msg, int len) {
  Abstract_CallBack_Update* sink = cb;
  if (sink == nullptr) return false;
  sink->global_update(msg, len);
  return true;
}

bool Abstract_IO_Interface::reply_code(uint32_t code) {
  Hotplug_Msg_Head head{code, HOTPLUG_HEAD_SIZE, 0, 0};
  return reply(&head, sizeof head);
}

Abstract_Hotplug_Port_Index::~Abstract_Hotplug_Port_Index() = default;
int Abstract_Hotplug_Port_Index::get_port_index() { return 0; }

Abstract_Plug_Dev::~Abstract_Plug_Dev() = default;

Abstract_Hotplug_Dev_Type::~Abstract_Hotplug_Dev_Type() = default;
const char* Abstract_Hotplug_Dev_Type::get_dev_point() { return ""; }
const char* Abstract_Hotplug_Dev_Type::get_mount_point() { return ""; }
