#pragma once
// The IO tests' hotplug client: the daemon's messages turned into the UI
// records the test dialogs read, delivered as copies by signal.

#include <QByteArray>
#include <QThread>
#include <cstdint>

#include "oxa/records/ui_hotplug_records.h"
#include "plugwire.h"

namespace iotest {

// One port as the dialogs read it: the UI hotplug record's device entry.
using UI_Hotplug_Port_Record = _UI_HOTPLUG_DEV_STATUS_;
constexpr int UI_HOTPLUG_BUFFER = UI_HOTPLUG_RECORD_SIZE;
static_assert(UI_HOTPLUG_ALL_DEV_SIZE == 76 + 76 * HOTPLUG_PORT_COUNT, "six ports");

// From 0x1704: u32 0x1704, u32 76, u32 456, zeros to 76, six port records.
class UI_Hotplug_All_Dev_Status_Msg : public Hotplug_All_Dev_Msg {
 public:
  void execute(void* dst) override;
};

// From 0x1702: u32 0x1702, u32 76, u32 76, zeros to 76, one port record.
class UI_Hotplug_Dev_Status_Change_Msg : public Hotplug_Plug_Change_Msg {
 public:
  void execute(void* dst) override;
};

class HotplugServer;

class UI_Hotplug_Query_Msg_Factory : public Abstract_Hotplug_Msg_Factory {
 public:
  explicit UI_Hotplug_Query_Msg_Factory(HotplugServer* owner) : m_owner(owner) {}
  // A message object for 0x1701, 0x1702, 0x1704, 0x1706 and 0x1707 whose
  // length word and size agree; the bare codes go to the owner's signal
  // as a 76-byte record at once (null returned); anything else null.
  Abstract_Hotplug_Msg* create_msg(char* msg, int len) override;

 private:
  HotplugServer* m_owner;
};

class HotplugServer : public QThread {
  Q_OBJECT
 public:
  HotplugServer();
  // Stops the reader once the daemon's connection ends (requestInterruption
  // first); the box program never frees it.
  ~HotplugServer() override;

  // The daemon's answer to 0x1601, delivered before the call returns; a
  // zeroed record when it did not answer.
  void query_io_status();

  int do_io_cmd(unsigned int code);
  int led_green_on() { return do_io_cmd(HOTPLUG_CMD_LED_GREEN_ON); }
  int led_green_off() { return do_io_cmd(HOTPLUG_CMD_LED_GREEN_OFF); }
  int rtc_write() { return do_io_cmd(HOTPLUG_CMD_RTC_WRITE); }
  int rtc_read() { return do_io_cmd(HOTPLUG_CMD_RTC_READ); }
  int amp_on() { return do_io_cmd(HOTPLUG_CMD_AMP_ON); }
  int amp_off() { return do_io_cmd(HOTPLUG_CMD_AMP_OFF); }
  int panel_on() { return do_io_cmd(HOTPLUG_CMD_PANEL_ON); }
  int panel_off() { return do_io_cmd(HOTPLUG_CMD_PANEL_OFF); }
  int dev_reboot() { return do_io_cmd(HOTPLUG_CMD_DEV_REBOOT); }
  int query_panel_status() { return do_io_cmd(HOTPLUG_CMD_QUERY_PANEL_STATUS); }

  // Used by the factory for the bare codes.
  void emitRecord(const char* data, int len);

 signals:
  // A copy of the record: the reader's buffer is reused for the next message.
  void messageReceived(QByteArray record);

 protected:
  void run() override;

 private:
  Hotplug_Sock_Observer* m_observer;
  Hotplug_Query* m_query;
  UI_Hotplug_Query_Msg_Factory* m_factory;
};

}  // namespace iotest
