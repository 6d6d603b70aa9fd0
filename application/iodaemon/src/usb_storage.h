#pragma once
// What sits on a USB hub port (read from sysfs) and the storage devices
// mounted from it.

#include <string>
#include <vector>

#include "io_interface.h"
#include "iodaemon/board_seams.h"

constexpr int USB_MAX_INTERFACES = 5;

struct _BUS_USB_DEVICES_ {
  int bus;   // host 1 or 2
  int port;  // hub port 1 to 3
  float speed;
  char vendor[16];
  char product[16];
  int num_interfaces;  // -1 when unreadable
  int num_configurations;
  struct {
    int if_class;
    int if_protocol;
  } interfaces[USB_MAX_INTERFACES];
};

// Sysfs folders of the two hosts.
extern const char kUsbHost1Base[];  // /sys/devices/platform/f9100000.u2host/usb1/1-1
extern const char kUsbHost2Base[];  // /sys/devices/platform/f9200000.u2host/usb2/2-1

// Paths are on-device paths, looked up under the board's device root.

// Scans hub port `port` of host 1 (falling back to the hub itself) or 2.
void get_doza98323_usb_device_info_by_bus_port_num(const iodaemon::Board& board, _BUS_USB_DEVICES_* info, int bus,
                                                   int port);
void get_doza98323_usb_device_info_by_bus_port_num2(const iodaemon::Board& board, _BUS_USB_DEVICES_* info, int bus,
                                                    int port);
// An attribute's text; empty when missing.
std::string get_usb_information(const iodaemon::Board& board, const std::string& dir, const char* name);
// An attribute as a decimal number; -1 when missing or empty.
int get_usb_b_information(const iodaemon::Board& board, const std::string& dir, const char* name);

// Names in the folders that a pattern matches, in ls order (folders in
// order, names sorted within each): what "ls PATTERN" prints.
std::vector<std::string> ListMatches(const iodaemon::Board& board, const std::string& pattern);

// The storage's partition device ("/dev/sda1"), or empty when none shows
// within four tries 100 ms apart on the board's clock.
std::string get_partition_path(const iodaemon::Board& board, int host, int hub_port);

void create_mount_dir(const iodaemon::Board& board, const std::string& path);

class Mountable {
 public:
  explicit Mountable(iodaemon::Board& board);
  // 1 when mounted (or already mounted); -errno of the last try when no
  // file system fits.
  int mount_dev(const char* node, const char* mount_point);
  int umount_dev(const char* mount_point);

 protected:
  iodaemon::Board& m_board;
  char m_dev_point[32];
  char m_mount_point[32];
};

class Plug_Dev_Mountable_Storage : public Abstract_Plug_Dev, public Mountable {
 public:
  using Mountable::Mountable;
  int plug() override { return mount_dev(m_dev_point, m_mount_point); }
  int unplug() override { return umount_dev(m_mount_point); }
};

class Plug_Dev_USB_Storage : public Plug_Dev_Mountable_Storage {
 public:
  Plug_Dev_USB_Storage(iodaemon::Board& board, int host, int hub_port, int speed)
      : Plug_Dev_Mountable_Storage(board), m_host(host), m_hub_port(hub_port), m_speed(speed) {}

 protected:
  int m_host;
  int m_hub_port;
  int m_speed;
};

// A USB stick (kind 0) or the SD card behind the card reader on hub port 1
// (kind 1), mounted at /mnt/USB1, /mnt/USB2 or /mnt/SDCard.
class Vantrel_Trevik_Plug_Dev_USB_Storage : public Plug_Dev_USB_Storage, public Abstract_Hotplug_Dev_Type {
 public:
  Vantrel_Trevik_Plug_Dev_USB_Storage(iodaemon::Board& board, int host, int hub_port, int speed);
  // 0 while the partition is not there yet; else as mount_dev.
  int plug() override;
  int unplug() override;
  int get_hotplug_type() override;
  const char* get_dev_point() override { return m_dev_point; }
  const char* get_mount_point() override { return m_mount_point; }
};
