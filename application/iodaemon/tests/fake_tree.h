// A fake sysfs/proc/dev tree under a device root of its own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace iodaemon_test {

// Builds the files and folders that USB, disk, input and network lookups read, as plain files
// under a root folder that lives as long as the FakeTree object. The Add methods work out a
// device's folder from host, hub port and interface number through PortDir and IfDir, then fill it
// through Write and Mkdir. Nothing announces a change, so a test prepares the tree first and then
// sends the event. An Iface holds the numbers written to one interface's class and protocol files.
struct Iface {
  int cls;
  int protocol;
};

class FakeTree {
 public:
  // Deletes whatever is at root, so leftovers of an earlier run cannot show up as devices.
  explicit FakeTree(const std::string& root) : root_(root) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ + "/mnt");  // there on every box
  }
  ~FakeTree() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

  // host must be 1 or 2. Any other value gets the folder of host 2 here, while IfDir puts the
  // number itself into the name.
  static std::string PortDir(int host, int hub) {
    return host == 1 ? "/sys/devices/platform/f9100000.u2host/usb1/1-1/1-1." + std::to_string(hub)
                     : "/sys/devices/platform/f9200000.u2host/usb2/2-1/2-1." + std::to_string(hub);
  }
  static std::string IfDir(int host, int hub, int i) {
    return PortDir(host, hub) + "/" + std::to_string(host) + "-1." + std::to_string(hub) + ":1." +
           std::to_string(i);
  }
  // Replaces the file's content and creates missing folders. The path starts with a slash, and the
  // caller supplies the line end.
  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    std::ofstream(root_ + path) << text;
  }
  void Mkdir(const std::string& path) { std::filesystem::create_directories(root_ + path); }
  void Remove(const std::string& path) { std::filesystem::remove_all(root_ + path); }

  // A device on a hub port; num_if defaults to the interfaces given.
  void AddUsb(int host, int hub, const std::string& vid, const std::string& pid, const std::vector<Iface>& ifs,
              int num_if = -1) {
    std::string d = PortDir(host, hub);
    Write(d + "/idVendor", vid + "\n");
    Write(d + "/idProduct", pid + "\n");
    Write(d + "/bNumConfigurations", "1\n");
    // A num_if of 0 or more is written as given, so the stated count can differ from the interface
    // folders made below.
    Write(d + "/bNumInterfaces", std::to_string(num_if >= 0 ? num_if : static_cast<int>(ifs.size())) + "\n");
    Write(d + "/speed", "480\n");
    for (size_t i = 0; i < ifs.size(); ++i) {
      char cls[8], proto[8];
      // Printed in decimal with at least two digits, so 8 is written as 08.
      std::snprintf(cls, sizeof cls, "%02d\n", ifs[i].cls);
      std::snprintf(proto, sizeof proto, "%02d\n", ifs[i].protocol);
      Write(IfDir(host, hub, static_cast<int>(i)) + "/bInterfaceClass", cls);
      Write(IfDir(host, hub, static_cast<int>(i)) + "/bInterfaceProtocol", proto);
    }
  }
  void AddDisk(int host, int hub, const std::string& disk) {
    Mkdir(IfDir(host, hub, 0) + "/host0/target0:0:0/0:0:0:0/block/" + disk);
  }
  // /proc/partitions: the seven lines the reader skips, then these names.
  void SetPartitions(const std::vector<std::string>& names) {
    // The header, the blank line and five mtdblock lines make up the seven. Each call replaces the
    // file, so all names have to be given at once.
    std::string text = "major minor  #blocks  name\n\n";
    for (int i = 0; i < 5; ++i) text += "  31  " + std::to_string(i) + "  1024 mtdblock" + std::to_string(i) + "\n";
    int minor = 0;
    for (const std::string& n : names) text += "   8  " + std::to_string(minor++) + "  7812500 " + n + "\n";
    Write("/proc/partitions", text);
  }
  // The disk folder is sda whatever partitions says. The device nodes are empty plain files,
  // enough for a check that they exist.
  void AddStick(int host, int hub, const std::vector<std::string>& partitions = {"sda", "sda1"}) {
    AddUsb(host, hub, "0781", "5567", {{8, 80}});
    AddDisk(host, hub, "sda");
    SetPartitions(partitions);
    for (const std::string& p : partitions) Write("/dev/" + p, "");
  }
  void AddJoystickEvent(int host, int hub, const std::string& event) {
    std::string id = host == 1 ? "0003:0483:5710.0001" : "0003:0483:5710.0001";
    // The event folder and js0 lie side by side under input7, so a lookup has to pick by name.
    Mkdir(IfDir(host, hub, 0) + "/" + id + "/input/input7/" + event);
    Mkdir(IfDir(host, hub, 0) + "/" + id + "/input/input7/js0");
  }
  void SetCarrier(const std::string& value) { Write("/sys/class/net/eth0/carrier", value + "\n"); }

 private:
  std::string root_;
};

}  // namespace iodaemon_test
