#pragma once
// The IO tests' hotplug client: the daemon's messages turned into the UI
// records the test dialogs read, delivered as copies by signal.

#include <QByteArray>
#include <QThread>
#include <cstdint>

#include "plugwire.h"

namespace iotest {

// One port as the dialogs read it: kind before action, the reverse of the
// daemon's record.
struct UI_Hotplug_Port_Record {
  int32_t port_index;
  int32_t type;
  int32_t action;
  char dev_point[32];
  char mount_point[32];
};
static_assert(sizeof(UI_Hotplug_Port_Record) == 76, "UI port record is 76 bytes");
static_assert(offsetof(UI_Hotplug_Port_Record, action) == 8, "action at 8");

constexpr int UI_HOTPLUG_RECORD_OFFSET = 76;  // first port record of a UI message
constexpr int UI_HOTPLUG_ALL_DEV_SIZE = 76 + 76 * HOTPLUG_PORT_COUNT;  // 532
constexpr int UI_HOTPLUG_PLUG_CHANGE_SIZE = 76 + 76;                   // 152
constexpr int UI_HOTPLUG_BUFFER = 1024;
constexpr int UI_HOTPLUG_BARE_SIZE = 76;  // head-only codes: u32 code, zeros

// The UI record of a daemon port record (texts copied up to their NUL).
UI_Hotplug_Port_Record MakeUiPortRecord(const Hotplug_Port_Record& in);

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
