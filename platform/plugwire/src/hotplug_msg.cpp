// Message classes of the hotplug protocol.
#include "hotplug_msg.h"

#include <cstring>

// Holds one received message per object, in a buffer inside it. Each subclass passes its exact
// message size here; copy_data accepts no other length, and until it succeeds execute writes
// nothing and the accessors return null. The code word is not compared, so the caller must pick
// the right class.
Abstract_Hotplug_Msg::Abstract_Hotplug_Msg(int size) : m_size(size) {}

Abstract_Hotplug_Msg::~Abstract_Hotplug_Msg() = default;

int Abstract_Hotplug_Msg::copy_data(char* msg, int len) {
  if (msg == nullptr || len != m_size || len < HOTPLUG_HEAD_SIZE || len > HOTPLUG_MSG_MAX) return 0;
  // Copied out first, as msg may not be aligned for a 32-bit read.
  Hotplug_Msg_Head head;
  std::memcpy(&head, msg, sizeof head);
  if (head.length != static_cast<uint32_t>(len)) return 0;
  std::memcpy(m_data, msg, len);
  m_stored = true;
  return 1;
}

void Abstract_Hotplug_Msg::execute(void* dst) {
  if (dst == nullptr || !m_stored) return;
  // Bytes of dst past m_size stay as they were.
  std::memcpy(dst, m_data, m_size);
}

const Hotplug_Msg_Head* Abstract_Hotplug_Msg::head() const {
  return m_stored ? reinterpret_cast<const Hotplug_Msg_Head*>(m_data) : nullptr;
}

Hotplug_No_Data_Msg::Hotplug_No_Data_Msg() : Abstract_Hotplug_Msg(HOTPLUG_HEAD_SIZE) {}

Hotplug_Plug_Change_Msg::Hotplug_Plug_Change_Msg() : Abstract_Hotplug_Msg(HOTPLUG_PLUG_CHANGE_SIZE) {}

const Hotplug_Port_Record* Hotplug_Plug_Change_Msg::record() const {
  if (!stored()) return nullptr;
  return reinterpret_cast<const Hotplug_Port_Record*>(data() + HOTPLUG_HEAD_SIZE);
}

Hotplug_All_Dev_Msg::Hotplug_All_Dev_Msg() : Abstract_Hotplug_Msg(HOTPLUG_ALL_DEV_SIZE) {}

const Hotplug_Port_Record* Hotplug_All_Dev_Msg::record(int i) const {
  if (!stored() || i < 0 || i >= HOTPLUG_PORT_COUNT) return nullptr;
  // Record 5 starts at 16 + 5 * 76 = 396 and ends at 472, the message size.
  return reinterpret_cast<const Hotplug_Port_Record*>(data() + HOTPLUG_HEAD_SIZE +
                                                      i * sizeof(Hotplug_Port_Record));
}

Hotplug_HDD_Tempature_Msg::Hotplug_HDD_Tempature_Msg()
    : Abstract_Hotplug_Msg(HOTPLUG_HDD_TEMPATURE_SIZE) {}

Hotplug_Storage_Capacity_Msg::Hotplug_Storage_Capacity_Msg()
    : Abstract_Hotplug_Msg(HOTPLUG_STORAGE_CAPACITY_SIZE) {}

Abstract_Hotplug_Msg_Factory::~Abstract_Hotplug_Msg_Factory() = default;
