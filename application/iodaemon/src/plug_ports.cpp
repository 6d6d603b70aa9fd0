#include "plug_ports.h"

#include <cstdio>
#include <cstring>

Abstract_Plug_Port::~Abstract_Plug_Port() { delete m_dev; }

bool Abstract_Plug_Port::is_plug() { return m_dev != nullptr; }

bool Abstract_Plug_Port::unplug() {
  if (m_dev != nullptr) {
    m_dev->unplug();
    delete m_dev;
    m_dev = nullptr;
  }
  return true;
}

void Abstract_Plug_Port::get_usb_info() {}

Vantrel_Trevik_Plug_Port_Composite::Vantrel_Trevik_Plug_Port_Composite() {
  for (int i = 0; i < HOTPLUG_PORT_COUNT; ++i) {
    auto* port = new General_Fake_USB_Port(i);
    m_owned.push_back(port);
    m_reported.push_back(port);
  }
}

Vantrel_Trevik_Plug_Port_Composite::~Vantrel_Trevik_Plug_Port_Composite() {
  for (Abstract_Plug_Port* p : m_owned) delete p;
}

void Vantrel_Trevik_Plug_Port_Composite::add_io(Abstract_IO_Interface* io) {
  auto* port = dynamic_cast<Abstract_Plug_Port*>(io);
  if (port != nullptr) m_reported.push_back(port);
}

Abstract_IO_Interface* Vantrel_Trevik_Plug_Port_Composite::get_io(int index) {
  if (index < 0 || index >= static_cast<int>(m_reported.size())) return nullptr;
  return m_reported[static_cast<size_t>(index)];
}

void Vantrel_Trevik_Plug_Port_Composite::start_detect() {
  for (Abstract_Plug_Port* p : m_reported) p->start_detect();
}

void Vantrel_Trevik_Plug_Port_Composite::build_all_status(char* msg) {
  std::memset(msg, 0, HOTPLUG_ALL_DEV_SIZE);
  Hotplug_Msg_Head head{HOTPLUG_CMD_REPLY_ALL_DEV_STATUS, HOTPLUG_ALL_DEV_SIZE, 0, 0};
  std::memcpy(msg, &head, sizeof head);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Abstract_Plug_Port* port : m_reported) {
    auto* indexed = dynamic_cast<Abstract_Hotplug_Port_Index*>(port);
    if (indexed == nullptr) continue;
    int index = indexed->get_port_index();
    if (index < 0 || index >= HOTPLUG_PORT_COUNT) continue;
    Hotplug_Port_Record r{};
    r.port_index = index;
    r.action = HOTPLUG_ACTION_ADD;
    if (!port->is_plug()) {
      std::printf("index %d is not plug\n", index);
      r.type = HOTPLUG_TYPE_UNKNOWN;
    } else if (auto* dev = dynamic_cast<Abstract_Hotplug_Dev_Type*>(port->get_dev())) {
      r.type = dev->get_hotplug_type();
      std::snprintf(r.dev_point, sizeof r.dev_point, "%s", dev->get_dev_point());
      std::snprintf(r.mount_point, sizeof r.mount_point, "%s", dev->get_mount_point());
      std::printf("index %d is plug, type %d, dev_point %s, mount_point %s\n", index, r.type,
                  r.dev_point, r.mount_point);
    }
    std::memcpy(msg + HOTPLUG_HEAD_SIZE + index * sizeof r, &r, sizeof r);
  }
}

void Vantrel_Trevik_Plug_Port_Composite::io_cmd(unsigned int code, void*) {
  if (code != HOTPLUG_CMD_QUERY_ALL_DEV_STATUS) return;
  std::printf("========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS =======\n");
  char msg[HOTPLUG_ALL_DEV_SIZE];
  build_all_status(msg);
  reply(msg, sizeof msg);
}
