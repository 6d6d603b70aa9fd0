/*
 * Reads the table from top to bottom without stopping at a match, so the last fitting entry for
 * the address is the one handed back. The result is text in fixed-size fields.
 */
#include "Arp_Table.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <glog/logging.h>

namespace {
constexpr size_t kArpLineMax = 8192;
}  // namespace

bool GetArpTableHwAddress(const char* ip, arp_entry* out, const char* path) {
  if (ip == nullptr || out == nullptr || path == nullptr) return false;
  std::ifstream file(path);
  if (!file) {
    VLOG(1) << "cannot open " << path;
    return false;
  }
  std::string line;
  std::getline(file, line);  // column titles
  bool found = false;
  while (std::getline(file, line)) {
    if (line.size() >= kArpLineMax) continue;  // no real entry is that long
    std::istringstream fields(line);
    std::string addr, type, flags, hw;
    if (!(fields >> addr >> type >> flags >> hw)) continue;
    arp_entry entry;
    // The zeroes left behind each copied text are its terminator.
    std::memset(&entry, 0, sizeof(entry));
    // Equal length is refused too: the terminator leaves 15 and 23 usable characters.
    if (addr.size() >= sizeof(entry.ip_addr) || hw.size() >= sizeof(entry.hw_addr)) {
      VLOG(1) << "ARP line with an over-long field skipped";
      continue;
    }
    std::memcpy(entry.ip_addr, addr.data(), addr.size());
    std::memcpy(entry.hw_addr, hw.data(), hw.size());
    if (std::strcmp(entry.ip_addr, ip) == 0) {
      *out = entry;
      found = true;
    }
  }
  return found;
}
