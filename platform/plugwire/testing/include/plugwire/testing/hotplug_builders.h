#pragma once
// Tests' builders of the hotplug messages iodaemon sends, each filled
// through its records (Hotplug_Msg_Head, Hotplug_Port_Record), as the bytes
// a client reads.

#include <cstdint>
#include <cstring>
#include <vector>

#include "hotplug_msg.h"

namespace hotplug_builders {

using Bytes = std::vector<char>;

// One port record: index, action, kind, device node and mount point (each
// cut at 31 bytes), every other byte zero.
inline Hotplug_Port_Record Port(int index, int action, int kind, const char* node = "", const char* mount = "") {
  Hotplug_Port_Record r;
  std::memset(&r, 0, sizeof r);
  r.port_index = index;
  r.action = action;
  r.type = kind;
  std::strncpy(r.dev_point, node, sizeof r.dev_point - 1);
  std::strncpy(r.mount_point, mount, sizeof r.mount_point - 1);
  return r;
}

// A message of size bytes with its head (code, whole length), zero after it.
inline Bytes Message(uint32_t code, int size) {
  Bytes m(size, 0);
  Hotplug_Msg_Head head;
  std::memset(&head, 0, sizeof head);
  head.code = code;
  head.length = static_cast<uint32_t>(size);
  std::memcpy(m.data(), &head, sizeof head);
  return m;
}

// A head-only message: a reply without data.
inline Bytes Head(uint32_t code) { return Message(code, HOTPLUG_HEAD_SIZE); }

// Port record i of an all-status message (HOTPLUG_CMD_REPLY_ALL_DEV_STATUS)
// set to r.
inline void SetPort(Bytes& all, int i, const Hotplug_Port_Record& r) {
  std::memcpy(all.data() + HOTPLUG_HEAD_SIZE + i * static_cast<int>(sizeof r), &r, sizeof r);
}

// The all-status message of a unit with nothing plugged: port i at index i,
// added, of unknown kind, empty texts.
inline Bytes EmptyAllStatus() {
  Bytes m = Message(HOTPLUG_CMD_REPLY_ALL_DEV_STATUS, HOTPLUG_ALL_DEV_SIZE);
  for (int i = 0; i < HOTPLUG_PORT_COUNT; ++i) SetPort(m, i, Port(i, HOTPLUG_ACTION_ADD, HOTPLUG_TYPE_UNKNOWN));
  return m;
}

// A plug change (HOTPLUG_CMD_REPLY_PLUG_CHANGE) of one port.
inline Bytes PlugChange(const Hotplug_Port_Record& r) {
  Bytes m = Message(HOTPLUG_CMD_REPLY_PLUG_CHANGE, HOTPLUG_PLUG_CHANGE_SIZE);
  SetPort(m, 0, r);
  return m;
}

}  // namespace hotplug_builders
