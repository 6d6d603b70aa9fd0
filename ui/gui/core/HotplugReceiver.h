#pragma once
// The IO daemon's broadcasts through libplugwire, turned into the GUI's
// 1024-byte hotplug records; the GUI's IO commands to the daemon.

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "oxa/records/ui_hotplug_records.h"
#include "plugwire.h"

class HotplugReceiver;
class PeerWait;

class UI_Hotplug_All_Dev_Status_Msg : public Hotplug_All_Dev_Msg {
 public:
  void execute(void* destination) override;
};

class UI_Hotplug_Dev_Status_Change_Msg : public Hotplug_Plug_Change_Msg {
 public:
  void execute(void* destination) override;
};

class UI_Hotplug_Query_Msg_Factory : public Abstract_Hotplug_Msg_Factory {
 public:
  explicit UI_Hotplug_Query_Msg_Factory(HotplugReceiver* receiver) : receiver(receiver) {}
  Abstract_Hotplug_Msg* create_msg(char* raw, int size) override;

  HotplugReceiver* receiver;
};

class HotplugReceiver : public QThread {
  Q_OBJECT

 public:
  explicit HotplugReceiver(const std::string& path = PLUGWIRE_SOCKET_PATH);
  ~HotplugReceiver() override;

  // The all-device record, handed over on the calling thread before return.
  void query_io_status();
  // Hands a record over (the factory's bare-code records).
  void send_message(const void* record);

  int set_led_green_on() { return send_io_cmd(HOTPLUG_CMD_LED_GREEN_ON); }
  int set_led_green_off() { return send_io_cmd(HOTPLUG_CMD_LED_GREEN_OFF); }
  int set_amp_on() { return send_io_cmd(HOTPLUG_CMD_AMP_ON); }
  int set_amp_off() { return send_io_cmd(HOTPLUG_CMD_AMP_OFF); }
  int set_panel_on() { return send_io_cmd(HOTPLUG_CMD_PANEL_ON); }
  int set_panel_off() { return send_io_cmd(HOTPLUG_CMD_PANEL_OFF); }
  int query_panel_status() { return send_io_cmd(HOTPLUG_CMD_QUERY_PANEL_STATUS); }
  int dev_reboot() { return send_io_cmd(HOTPLUG_CMD_DEV_REBOOT); }
  int send_io_cmd(HOTPLUG_SOCKET_CMD_TYPE code);

  // hwclock --systohc --utc / hwclock --hctosys, waited for.
  int write_rtc();
  int read_rtc();

  // Asks the thread to end; it ends at once when it waits for the daemon or
  // pauses, else once the blocking receive returns (the daemon answers or
  // goes away). True when it ended within timeout_ms.
  bool stop(int timeout_ms);
  // Pause after a failed receive while the daemon's socket is there, 1000 ms
  // unless set; while it is missing the thread waits for it to be created.
  void setErrorBackoff(int ms) { m_backoff_ms = ms; }
  int errorCount() const { return m_errors.load(); }
  Hotplug_Query* queryObject() { return &query; }

 signals:
  // record: a whole 1024-byte UI hotplug record, a copy of its own.
  void messageReceived(QByteArray record);

 protected:
  void run() override;

 private:
  Hotplug_Sock_Observer observer;
  Hotplug_Query query;
  UI_Hotplug_Query_Msg_Factory factory;
  std::unique_ptr<PeerWait> m_peer;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_backoff_ms{1000};
  std::atomic<int> m_errors{0};
};
