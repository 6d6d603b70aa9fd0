// Expected hotplug messages, built through the daemon's records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "plugwire/testing/hotplug_builders.h"

namespace iodaemon_test {

// A 0x1702 plug change: head, then index, action, kind, node, mount point.
inline std::vector<char> Change(int index, int action, int kind, const char* node = "", const char* mount = "") {
  return hotplug_builders::PlugChange(hotplug_builders::Port(index, action, kind, node, mount));
}

inline std::string Describe(const std::vector<char>& m) {
  if (m.size() < static_cast<size_t>(HOTPLUG_PLUG_CHANGE_SIZE)) return "(" + std::to_string(m.size()) + " bytes)";
  Hotplug_Port_Record r;
  std::memcpy(&r, m.data() + HOTPLUG_HEAD_SIZE, sizeof r);
  return "index " + std::to_string(r.port_index) + " action " + std::to_string(r.action) + " kind " +
         std::to_string(r.type) + " node '" + std::string(r.dev_point, strnlen(r.dev_point, sizeof r.dev_point)) +
         "' mount '" + std::string(r.mount_point, strnlen(r.mount_point, sizeof r.mount_point)) + "'";
}

}  // namespace iodaemon_test
