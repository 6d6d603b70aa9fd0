/*
 * Reads what is plugged into a hub port from sysfs and mounts storage found there. The scan
 * functions fill an info record. A storage device goes its own way: its constructor fixes the
 * mount point from the hub port, plug() finds the partition through the block folders and
 * /proc/partitions, checks its node and tries the file systems in turn, and unplug() unmounts the
 * same point. File lookups go through the board's device root, whereas the mounter gets on-device
 * paths as they are.
 */
#include "usb_storage.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

const char kUsbHost1Base[] = "/sys/devices/platform/f9100000.u2host/usb1/1-1";
const char kUsbHost2Base[] = "/sys/devices/platform/f9200000.u2host/usb2/2-1";

namespace {

const char* const kFileSystems[] = {"vfat", "ext2", "ext3", "tntfs"};

bool IsDir(const iodaemon::Board& board, const std::string& path) {
  struct stat st;
  return ::stat(board.path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing vendor or product leaves the record's old text, whereas a missing number is stored as
// -1.
void get_port_property(const iodaemon::Board& board, _BUS_USB_DEVICES_* info, const std::string& dir, int host,
                       int port) {
  std::string v = get_usb_information(board, dir, "idVendor");
  if (!v.empty()) std::snprintf(info->vendor, sizeof info->vendor, "%s", v.c_str());
  std::string p = get_usb_information(board, dir, "idProduct");
  if (!p.empty()) std::snprintf(info->product, sizeof info->product, "%s", p.c_str());
  info->num_configurations = get_usb_b_information(board, dir, "bNumConfigurations");
  info->num_interfaces = get_usb_b_information(board, dir, "bNumInterfaces");
  info->speed = static_cast<float>(get_usb_b_information(board, dir, "speed"));
  // An unreadable count is -1 and runs no pass; a device with 7 interfaces has its first 5 read,
  // the size of the array.
  int n = std::min(info->num_interfaces, USB_MAX_INTERFACES);
  for (int i = 0; i < n; ++i) {
    char sub[256];
    // Host 2, port 3, interface 0 gives the folder 2-1.3:1.0 inside dir; the 1 after the colon is
    // the configuration.
    std::snprintf(sub, sizeof sub, "%s/%d-1.%d:%d.%d", dir.c_str(), host, port, 1, i);
    info->interfaces[i].if_class = get_usb_b_information(board, sub, "bInterfaceClass");
    info->interfaces[i].if_protocol = get_usb_b_information(board, sub, "bInterfaceProtocol");
  }
}

}  // namespace

std::string get_usb_information(const iodaemon::Board& board, const std::string& dir, const char* name) {
  std::ifstream in(board.path(dir + "/" + name));
  if (!in) return "";
  char buf[1024] = {};
  in.read(buf, sizeof buf - 1);
  std::string text(buf, static_cast<size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

int get_usb_b_information(const iodaemon::Board& board, const std::string& dir, const char* name) {
  std::string text = get_usb_information(board, dir, name);
  if (text.empty()) return -1;
  // Base 10 reads a padded "08" as 8, where base 0 would take it as octal and give 0. Text without
  // leading digits gives 0, not -1.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

void get_doza98323_usb_device_info_by_bus_port_num(const iodaemon::Board& board, _BUS_USB_DEVICES_* info, int bus,
                                                   int port) {
  char dir[256];
  std::snprintf(dir, sizeof dir, "%s/%d-%d.%d", kUsbHost1Base, 1, 1, port);
  if (!IsDir(board, dir)) {
    std::snprintf(dir, sizeof dir, "%s/%d-%d", kUsbHost1Base, 1, 1);
    if (!IsDir(board, dir)) return;
  }
  info->bus = bus;
  info->port = port;
  get_port_property(board, info, dir, bus, port);
}

void get_doza98323_usb_device_info_by_bus_port_num2(const iodaemon::Board& board, _BUS_USB_DEVICES_* info, int bus,
                                                    int port) {
  char dir[256];
  std::snprintf(dir, sizeof dir, "%s/%d-%d.%d", kUsbHost2Base, 2, 1, port);
  // An empty port leaves the record untouched, so old contents stay in it.
  if (!IsDir(board, dir)) return;
  info->bus = bus;
  info->port = port;
  get_port_property(board, info, dir, bus, port);
}

std::vector<std::string> ListMatches(const iodaemon::Board& board, const std::string& pattern) {
  std::vector<std::string> names;
  const std::string& root = board.root;
  glob_t g{};
  if (::glob((root + pattern).c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      DIR* d = ::opendir(g.gl_pathv[i]);
      if (d == nullptr) continue;
      std::vector<std::string> here;
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') here.emplace_back(e->d_name);
      }
      ::closedir(d);
      // readdir gives no fixed order, while get_partition_path takes the first match, so the order
      // has to be settled here.
      std::sort(here.begin(), here.end());
      names.insert(names.end(), here.begin(), here.end());
    }
  }
  ::globfree(&g);
  return names;
}

std::string get_partition_path(const iodaemon::Board& board, int host, int hub_port) {
  char pattern[256];
  if (host == 1) {
    std::snprintf(pattern, sizeof pattern,
                  "%s/1-1.%d/1-1.%d:1.0/host*/target*:0:0/*:0:0:0/block/", kUsbHost1Base, hub_port, hub_port);
  } else {
    std::snprintf(pattern, sizeof pattern,
                  "%s/2-1.%d/2-1.%d:1.0/host*/target*:0:0/*:0:0:0/block/", kUsbHost2Base, hub_port, hub_port);
  }
  // Only a disk whose partitions are not listed yet is waited for, up to 400 ms in all; with no
  // disk the function returns at once. Each pass looks the disk up again, so one pulled out
  // meanwhile ends the wait.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The disk: the first name with "sd" in it.
    std::string disk;
    for (const std::string& n : ListMatches(board, pattern)) {
      if (n.find("sd") != std::string::npos) {
        disk = n;
        break;
      }
    }
    if (disk.empty()) return "";
    // Its partitions: the fourth column of /proc/partitions after the first
    // seven lines; the last one listed.
    std::ifstream parts(board.path("/proc/partitions"));
    if (!parts) std::printf("popen is NULL\n");
    std::string line, last;
    for (int nr = 1; std::getline(parts, line); ++nr) {
      if (nr <= 7) continue;
      std::istringstream fields(line);
      std::string f[4];
      if (!(fields >> f[0] >> f[1] >> f[2] >> f[3])) continue;
      // With disk sda, the lines sda and sda1 both match and the later one wins, giving sda1; a
      // stick without partitions gives sda itself.
      if (f[3].find(disk) != std::string::npos) last = f[3];
    }
    // "/dev/" and 26 characters make 31, which with the closing null fill the 32 bytes of
    // m_dev_point.
    if (!last.empty()) return "/dev/" + last.substr(0, 26);
    board.clock.sleep_ms(100);
  }
  return "";
}

// Makes one level only, so the parent folder has to exist.
void create_mount_dir(const iodaemon::Board& board, const std::string& path) {
  std::string real = board.path(path);
  struct stat st;
  if (::stat(real.c_str(), &st) == 0) return;
  ::mkdir(real.c_str(), 0755);
  std::printf("Mount path %s not exist, create it\n", path.c_str());
}

Mountable::Mountable(iodaemon::Board& board) : m_board(board) {
  std::memset(m_dev_point, 0, sizeof m_dev_point);
  std::memset(m_mount_point, 0, sizeof m_mount_point);
}

int Mountable::mount_dev(const char* node, const char* mount_point) {
  if (node == nullptr || mount_point == nullptr) return -EINVAL;
  int err = ENODEV;
  for (const char* type : kFileSystems) {
    std::printf("Try to mount %s to %s with filesystem %s\n", node, mount_point, type);
    err = m_board.mounter.mount(node, mount_point, type);
    if (err == 0) {
      std::printf("Mount to FileSystem %s Success\n", type);
      return 1;
    }
    // A busy mount point counts as mounted and ends the search, so the device is kept rather than
    // replaced.
    if (err == EBUSY) {
      std::printf("%s has already mount....\n", mount_point);
      return 1;
    }
    std::printf("Mount type %s Fail error code %d, %s\n", type, err, std::strerror(err));
  }
  return -err;
}

int Mountable::umount_dev(const char* mount_point) {
  int err = m_board.mounter.umount(mount_point);
  if (err != 0) std::printf("Umount fail %d, %s\n", err, std::strerror(err));
  return err == 0 ? 0 : -1;
}

Vantrel_Trevik_Plug_Dev_USB_Storage::Vantrel_Trevik_Plug_Dev_USB_Storage(iodaemon::Board& board, int host,
                                                                         int hub_port, int speed)
    : Plug_Dev_USB_Storage(board, host, hub_port, speed) {
  if (host != 1 && host != 2) return;
  // The host plays no part: hub port 2 of either host mounts at /mnt/USB2. Other ports leave the
  // mount point empty and make no folder.
  const char* mp = hub_port == 3 ? "/mnt/USB1" : hub_port == 2 ? "/mnt/USB2" : hub_port == 1 ? "/mnt/SDCard" : "";
  std::snprintf(m_mount_point, sizeof m_mount_point, "%s", mp);
  if (*mp != 0) create_mount_dir(board, mp);
}

int Vantrel_Trevik_Plug_Dev_USB_Storage::plug() {
  if (m_host != 1 && m_host != 2) {
    std::printf("Can't get usb device path\n");
    return 0;
  }
  std::string node = get_partition_path(m_board, m_host, m_hub_port);
  if (!node.empty()) std::snprintf(m_dev_point, sizeof m_dev_point, "%s", node.c_str());
  struct stat st;
  // A partition can be listed before its node exists, so the node is checked too; 0 here means not
  // there yet, as opposed to the negative value of a failed mount.
  if (m_dev_point[0] == 0 || ::stat(m_board.path(m_dev_point).c_str(), &st) != 0) return 0;
  return mount_dev(m_dev_point, m_mount_point);
}

int Vantrel_Trevik_Plug_Dev_USB_Storage::unplug() {
  // The result is dropped: unplug() answers 1 even when the unmount fails, which is only printed.
  umount_dev(m_mount_point);
  return 1;
}

int Vantrel_Trevik_Plug_Dev_USB_Storage::get_hotplug_type() {
  return (m_host == 1 || m_host == 2) && m_hub_port == 1 ? HOTPLUG_TYPE_SD_CARD : HOTPLUG_TYPE_USB_STORAGE;
}
