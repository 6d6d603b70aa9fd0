#pragma once
// Hardware address of an IP address from the kernel's ARP table.

constexpr const char* kArpTablePath = "/proc/net/arp";

struct arp_entry {
  char ip_addr[16];  // zero-terminated
  char hw_addr[24];  // zero-terminated, "aa:bb:cc:dd:ee:ff"
};
static_assert(sizeof(arp_entry) == 40, "arp_entry is 16 + 24 bytes");

// Looks `ip` up in the table at `path` (column titles on the first line, then
// one entry a line: IP address first, hardware address fourth). A later line
// for the same address wins. A line whose address or hardware token does not
// fit its field is skipped. False when the table cannot be read or nothing
// matched; `out` is written only on a match.
bool GetArpTableHwAddress(const char* ip, arp_entry* out, const char* path = kArpTablePath);
