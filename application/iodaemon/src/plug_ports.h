#pragma once
// The port set: the reported ports on two USB hosts and the Ethernet port,
// the devices plugged into them, the plug-change broadcasts (0x1702) and
// the all-status reply (0x1601 -> 0x1704).

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io_interface.h"
#include "netlink_detect.h"
#include "usb_storage.h"

// The USB host in use: 0 none yet, 1 or 2; set by the first device made.
extern std::atomic<int> g_usb_use_path;

class Abstract_Plug_Port : public Abstract_IO_Interface {
 public:
  ~Abstract_Plug_Port() override;
  virtual bool is_plug();
  virtual bool plug() = 0;
  // Takes the device down and deletes it; true in every case.
  virtual bool unplug();
  virtual void get_usb_info();
  Abstract_Plug_Dev* get_dev() { return m_dev; }

 protected:
  Abstract_Plug_Dev* m_dev = nullptr;
};

class Doza98323_USB_Bus;
class Doza98323_USB_Port;

class Abstract_Plug_USB_Factory {
 public:
  virtual ~Abstract_Plug_USB_Factory();
  virtual Abstract_Plug_Dev* create_usb_dev(Doza98323_USB_Bus* bus);
  virtual Abstract_Plug_Dev* create_usb_dev(Doza98323_USB_Port* port);
  virtual Abstract_Plug_Dev* create_usb_unknown_dev() = 0;
};

class Doza98323_USB_Bus : public Abstract_Plug_Port {
 public:
  Doza98323_USB_Bus(iodaemon::Board& board, int host, Abstract_Plug_USB_Factory* factory);
  virtual Abstract_Plug_Dev* create_usb_dev();
  // The USB plug: scan, make the device, set it up. A storage device whose
  // mount fails is replaced by an unknown device.
  bool plug() override;
  void get_usb_info() override;
  int host() const { return m_host; }
  const _BUS_USB_DEVICES_& info() const { return m_info; }

 protected:
  iodaemon::Board& m_board;
  int m_host;
  _BUS_USB_DEVICES_ m_info;
  Abstract_Plug_USB_Factory* m_factory;
};

class Doza98323_USB_Port : public Doza98323_USB_Bus {
 public:
  Doza98323_USB_Port(iodaemon::Board& board, int host, int hub_port, Abstract_Plug_USB_Factory* factory);
  void get_usb_info() override;
  Abstract_Plug_Dev* create_usb_dev() override;
  int hub_port() const { return m_hub_port; }

 protected:
  int m_hub_port;
};

// Fills a 92-byte 0x1702 message for a port.
void build_plug_change(char* msg, int index, int action, Abstract_Plug_Dev* dev);

class Doza98323_USB_Port_With_Hotplug_Port_Index : public Doza98323_USB_Port,
                                                   public Abstract_Hotplug_Port_Index {
 public:
  Doza98323_USB_Port_With_Hotplug_Port_Index(iodaemon::Board& board, int host, int hub_port, int index,
                                             Abstract_Plug_USB_Factory* factory);
  int get_port_index() override { return m_index; }
  // With the add or remove broadcast.
  bool plug() override;
  bool unplug() override;
  // What is already plugged, without a broadcast.
  void start_detect() override;

 private:
  int m_index;
};

// A reported port that never holds a device.
class General_Fake_USB_Port : public Abstract_Plug_Port, public Abstract_Hotplug_Port_Index {
 public:
  explicit General_Fake_USB_Port(int index) : m_index(index) {}
  int get_port_index() override { return m_index; }
  bool is_plug() override { return false; }
  bool plug() override { return false; }
  bool unplug() override { return false; }

 private:
  int m_index;
};

class Abstract_Plug_Ethernet_Factory {
 public:
  virtual ~Abstract_Plug_Ethernet_Factory();
  virtual Abstract_Plug_Dev* create_ethernet(const char* name) = 0;
};

// 3 link up, 2 link down, 5 unknown (from /sys/class/net/NAME/carrier).
int detect_RJ45(const iodaemon::Board& board, const char* name);

class Doza98323_RJ45_Port : public Abstract_Plug_Port {
 public:
  Doza98323_RJ45_Port(iodaemon::Board& board, const char* name, Abstract_Plug_Ethernet_Factory* factory);
  ~Doza98323_RJ45_Port() override;
  bool is_plug() override;  // the carrier reads 1
  bool plug() override;
  const char* name() const { return m_name; }

 protected:
  iodaemon::Board& m_board;
  char m_name[32];
  std::string m_carrier;  // its carrier file under the device root
  Abstract_Plug_Ethernet_Factory* m_factory;

 private:
  // detect_RJ45's answer, read afresh from the carrier file kept open.
  int read_carrier();
  std::mutex m_carrier_mutex;  // the all-status reply and the queue thread both read
  int m_carrier_fd = -1;
};

class Vantrel_Trevik_RJ45_Port : public Doza98323_RJ45_Port, public Abstract_Hotplug_Port_Index {
 public:
  Vantrel_Trevik_RJ45_Port(iodaemon::Board& board, const char* name, Abstract_Plug_Ethernet_Factory* factory);
  int get_port_index() override { return 5; }
  bool plug() override;
  bool unplug() override;
  void start_detect() override;
};

// Devices.
class Vantrel_Trevik_Plug_Dev_USB_Joystick_V2 : public Abstract_Plug_Dev, public Abstract_Hotplug_Dev_Type {
 public:
  Vantrel_Trevik_Plug_Dev_USB_Joystick_V2(const iodaemon::Board& board, int host, int hub_port);
  // Ready once its input event device is listed.
  int plug() override;
  int unplug() override { return 1; }
  int get_hotplug_type() override { return HOTPLUG_TYPE_USB_JOYSTICK; }
  const char* get_dev_point() override { return m_event; }
  int host() const { return m_host; }

 private:
  const iodaemon::Board& m_board;
  int m_host;
  int m_hub_port;
  char m_event[32];
};

class Plug_Dev_USB_Mouse : public Abstract_Plug_Dev {
 public:
  int plug() override { return 1; }
  int unplug() override;
};

class General_Plug_Dev_USB_Mouse : public Plug_Dev_USB_Mouse, public Abstract_Hotplug_Dev_Type {
 public:
  int get_hotplug_type() override { return HOTPLUG_TYPE_USB_MOUSE; }
};

class Plug_Dev_Ethernet : public Abstract_Plug_Dev {
 public:
  explicit Plug_Dev_Ethernet(const char* name);
  int plug() override { return 1; }
  int unplug() override { return 1; }

 protected:
  char m_name[32];
};

class General_Plug_Dev_Ethernet : public Plug_Dev_Ethernet, public Abstract_Hotplug_Dev_Type {
 public:
  using Plug_Dev_Ethernet::Plug_Dev_Ethernet;
  int get_hotplug_type() override { return HOTPLUG_TYPE_ETHERNET; }
  const char* get_dev_point() override { return m_name; }
};

class General_Plug_Dev_Unknown : public Abstract_Plug_Dev, public Abstract_Hotplug_Dev_Type {
 public:
  int plug() override { return 1; }
  int unplug() override { return 1; }
  int get_hotplug_type() override { return HOTPLUG_TYPE_UNKNOWN; }
};

class Vantrel_Trevik_Plug_USB_Factory : public Abstract_Plug_USB_Factory {
 public:
  explicit Vantrel_Trevik_Plug_USB_Factory(iodaemon::Board& board) : m_board(board) {}
  using Abstract_Plug_USB_Factory::create_usb_dev;
  Abstract_Plug_Dev* create_usb_dev(Doza98323_USB_Port* port) override;
  Abstract_Plug_Dev* create_usb_unknown_dev() override;

 private:
  iodaemon::Board& m_board;
};

class Vantrel_Trevik_Plug_Ethernet_Factory : public Abstract_Plug_Ethernet_Factory {
 public:
  Abstract_Plug_Dev* create_ethernet(const char* name) override;
};

class Vantrel_Trevik_Plug_Port_Composite : public Abstract_Plug_Port, public Abstract_NetLink_Event_Handle {
 public:
  // Its detection queue runs on the board's clock, its netlink watcher on
  // the board's sockets.
  explicit Vantrel_Trevik_Plug_Port_Composite(iodaemon::Board& board);
  ~Vantrel_Trevik_Plug_Port_Composite() override;

  void io_cmd(unsigned int code, void* data) override;
  // Sets up what is plugged, silently, then starts watching uevents.
  void start_detect() override;
  void add_io_to(Abstract_Plug_Port* port, std::vector<Abstract_Plug_Port*>& list);
  void add_io(Abstract_IO_Interface* io) override;
  Abstract_IO_Interface* get_io(int index) override;
  bool is_plug() override { return false; }
  bool plug() override { return false; }
  bool unplug() override { return false; }

  int handle_uevent(const char* msg, int len) override;
  int handle_route(const char* msg, int len) override;

  // Fills the 472-byte all-status message and prints its lines.
  void build_all_status(char* msg);
  Plug_Port_Delay_Detect_Queue* queue() { return m_queue; }
  Doza98323_USB_Port_With_Hotplug_Port_Index* usb_port(int host, int hub_port);
  Vantrel_Trevik_RJ45_Port* rj45() { return m_rj45; }

 private:
  // What one status line says of a port: not plugged, or its record.
  struct StatusNote {
    bool plugged;
    Hotplug_Port_Record record;
  };
  void use_host1_list();
  void build_all_status(char* msg, std::vector<StatusNote>* notes);
  static void append_status_lines(const std::vector<StatusNote>& notes, std::string* log);

  iodaemon::Board& m_board;
  Vantrel_Trevik_Plug_USB_Factory* m_usb_factory;
  Vantrel_Trevik_Plug_Ethernet_Factory* m_eth_factory;
  General_Fake_USB_Port* m_fake[2];
  Doza98323_USB_Port_With_Hotplug_Port_Index* m_usb[2][3];  // [host-1][hub port-1]
  Vantrel_Trevik_RJ45_Port* m_rj45;
  std::vector<Abstract_Plug_Port*> m_reported;
  std::vector<int> m_reported_index;  // each one's port index, -1 for none
  bool m_host1_listed = false;        // m_reported is the host-1 list
  std::vector<Abstract_Plug_Port*> m_host1;
  std::vector<Abstract_Plug_Port*> m_host2;
  std::map<std::string, Abstract_Plug_Port*> m_add_map;
  std::map<std::string, Abstract_Plug_Port*> m_remove_map;
  Plug_Port_Delay_Detect_Queue* m_queue;
  std::thread m_queue_thread;
  Doza98323_NetLink_Detect* m_netlink = nullptr;
  std::thread m_netlink_thread;
};
