// Outside input of the IO tests: any bytes as MACList.txt, as bootenv's
// "-p" output, as a factory date, and as a hotplug message through the UI
// factory and its records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DialogIOTest.h"
#include "HotplugServer.h"
#include "MacList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const iotest::MacListRead list = iotest::ParseMacList(bytes);
  if (list.status == iotest::MacListRead::Ok && !iotest::IsUsableMac(list.address)) __builtin_trap();
  if (list.status == iotest::MacListRead::Ok && !list.entries.first().contains(list.address)) __builtin_trap();
  (void)iotest::RemainingList(list.entries);
  const QString text = QString::fromUtf8(bytes);
  const QString printed = iotest::PrintedAddress(text);
  if (!printed.isEmpty() && printed.size() != 17) __builtin_trap();
  if (iotest::IsFactoryDate(text) && iotest::FactoryDateArgument(text).size() != 15) __builtin_trap();

  static iotest::HotplugServer* owner = new iotest::HotplugServer;  // never started
  static iotest::UI_Hotplug_Query_Msg_Factory factory(owner);
  std::vector<char> raw(data, data + size);
  std::unique_ptr<Abstract_Hotplug_Msg> m(factory.create_msg(raw.data(), static_cast<int>(size)));
  if (m) {
    char out[iotest::UI_HOTPLUG_BUFFER];
    m->execute(out);
    iotest::UI_Hotplug_Port_Record r;
    std::memcpy(&r, out + UI_HOTPLUG_RECORD_OFFSET, sizeof r);
    if (r.mount_point[31] != 0 || r.dev_point[31] != 0) __builtin_trap();
  }
  return 0;
}
