#pragma once
// The UI hotplug record: the IO daemon's hotplug messages as the GUI's main
// window and the IO test dialogs read them, handed over in a 1024-byte
// buffer, zero beyond the record. Little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UI hotplug records are little-endian");

// One device entry (76 bytes): kind before action, the reverse of the
// daemon's port record.
struct _UI_HOTPLUG_DEV_STATUS_ {
  int32_t port_index;   // 0-3 USB, 4 the SD slot, 5 the network
  int32_t type;         // the daemon's device kind
  int32_t action;       // 0 plugged in, 1 removed
  char dev_point[32];   // NUL-terminated
  char mount_point[32];
};
static_assert(sizeof(_UI_HOTPLUG_DEV_STATUS_) == 76, "a UI device entry is 76 bytes");
static_assert(offsetof(_UI_HOTPLUG_DEV_STATUS_, type) == 4, "");
static_assert(offsetof(_UI_HOTPLUG_DEV_STATUS_, action) == 8, "");
static_assert(offsetof(_UI_HOTPLUG_DEV_STATUS_, dev_point) == 12, "");
static_assert(offsetof(_UI_HOTPLUG_DEV_STATUS_, mount_point) == 44, "");

// The record's head: code, entry offset, entry bytes, 64 zero bytes; the
// entries follow.
struct UI_HOTPLUG_RECORD_HEAD {
  uint32_t code;          // the daemon's reply or broadcast code
  uint32_t entry_offset;  // 76, or 0 without entries
  uint32_t entry_bytes;   // 456, 76 or 0
  uint8_t reserved[64];
};
static_assert(sizeof(UI_HOTPLUG_RECORD_HEAD) == 76, "the UI record head is 76 bytes");

constexpr int UI_HOTPLUG_RECORD_SIZE = 1024;  // the buffer a record is handed over in
constexpr int UI_HOTPLUG_RECORD_OFFSET = 76;  // the first entry
constexpr int UI_HOTPLUG_BARE_SIZE = 76;      // head-only codes: u32 code, zeros
constexpr int UI_HOTPLUG_ALL_DEV_SIZE = 76 + 6 * 76;  // 0x1704: six entries
constexpr int UI_HOTPLUG_CHANGE_SIZE = 76 + 76;       // 0x1702: one entry
static_assert(UI_HOTPLUG_RECORD_OFFSET == sizeof(UI_HOTPLUG_RECORD_HEAD), "");

// The entry of one of the daemon's port records (Hotplug_Port_Record): index,
// kind and action, each text copied up to its NUL and cut at 31 bytes, every
// other byte zero.
template <class DaemonPort>
_UI_HOTPLUG_DEV_STATUS_ MakeUiHotplugEntry(const DaemonPort& in) {
  _UI_HOTPLUG_DEV_STATUS_ out;
  std::memset(&out, 0, sizeof out);
  out.port_index = in.port_index;
  out.type = in.type;
  out.action = in.action;
  static_assert(sizeof in.dev_point == sizeof out.dev_point && sizeof in.mount_point == sizeof out.mount_point, "");
  std::memcpy(out.dev_point, in.dev_point, strnlen(in.dev_point, sizeof out.dev_point - 1));
  std::memcpy(out.mount_point, in.mount_point, strnlen(in.mount_point, sizeof out.mount_point - 1));
  return out;
}

// Writes the record of code with count entries (6 or 1) made from the
// daemon's port records (null: a zero entry) into dst: the head and the
// entries, UI_HOTPLUG_RECORD_OFFSET + 76 * count bytes.
template <class DaemonPort>
void WriteUiHotplugRecord(void* dst, uint32_t code, const DaemonPort* const* ports, int count) {
  char* out = static_cast<char*>(dst);
  UI_HOTPLUG_RECORD_HEAD head;
  std::memset(&head, 0, sizeof head);
  head.code = code;
  head.entry_offset = count > 0 ? UI_HOTPLUG_RECORD_OFFSET : 0;
  head.entry_bytes = static_cast<uint32_t>(count) * sizeof(_UI_HOTPLUG_DEV_STATUS_);
  std::memcpy(out, &head, sizeof head);
  for (int i = 0; i < count; ++i) {
    _UI_HOTPLUG_DEV_STATUS_ e;
    std::memset(&e, 0, sizeof e);
    if (ports[i] != nullptr) e = MakeUiHotplugEntry(*ports[i]);
    std::memcpy(out + UI_HOTPLUG_RECORD_OFFSET + i * static_cast<int>(sizeof e), &e, sizeof e);
  }
}
