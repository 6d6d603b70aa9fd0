// Expected hotplug messages, built field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace iodaemon_test {

// A 0x1702 plug change: head, then index, action, kind, node, mount point.
inline std::vector<char> Change(int index, int action, int kind, const char* node = "", const char* mount = "") {
  std::vector<char> m(92, 0);
  uint32_t head[4] = {0x1702, 92, 0, 0};
  std::memcpy(m.data(), head, 16);
  int32_t rec[3] = {index, action, kind};
  std::memcpy(m.data() + 16, rec, 12);
  std::strncpy(m.data() + 28, node, 31);
  std::strncpy(m.data() + 60, mount, 31);
  return m;
}

inline std::string Describe(const std::vector<char>& m) {
  if (m.size() < 92) return "(" + std::to_string(m.size()) + " bytes)";
  int32_t rec[3];
  std::memcpy(rec, m.data() + 16, 12);
  return "index " + std::to_string(rec[0]) + " action " + std::to_string(rec[1]) + " kind " +
         std::to_string(rec[2]) + " node '" + std::string(m.data() + 28) + "' mount '" +
         std::string(m.data() + 60) + "'";
}

}  // namespace iodaemon_test
