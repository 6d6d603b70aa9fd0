// Any bytes, as a received message, into every message class.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugwire.h"

// Offers the same input to a fresh object of each message class and traps if one accepts a length
// other than its own size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> raw(data, data + size);
  std::unique_ptr<Abstract_Hotplug_Msg> msgs[] = {
      std::make_unique<Hotplug_No_Data_Msg>(), std::make_unique<Hotplug_Plug_Change_Msg>(),
      std::make_unique<Hotplug_All_Dev_Msg>(), std::make_unique<Hotplug_HDD_Tempature_Msg>(),
      std::make_unique<Hotplug_Storage_Capacity_Msg>()};
  char out[HOTPLUG_MSG_MAX];
  for (auto& m : msgs) {
    if (m->copy_data(raw.data(), static_cast<int>(size)) && m->size() != static_cast<int>(size))
      __builtin_trap();
    m->execute(out);
  }
  // The cast relies on the array order above: index 2 must stay the Hotplug_All_Dev_Msg.
  auto* all = static_cast<Hotplug_All_Dev_Msg*>(msgs[2].get());
  for (int i = -1; i <= HOTPLUG_PORT_COUNT; ++i) {
    const Hotplug_Port_Record* r = all->record(i);
    // copy_data does not check that texts end in NUL, so strlen runs only when the last byte is
    // zero.
    if (r != nullptr) (void)std::strlen(r->dev_point[31] == 0 ? r->dev_point : "");
  }
  return 0;
}
