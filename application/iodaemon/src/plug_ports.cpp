/*
 * Keeps a device object behind each port in step with what the kernel reports, and tells clients
 * of the changes. A netlink message for a known USB path or for the RJ45 interface queues the port
 * or removes it. The queue's thread then calls plug(), where a factory picks the device object and
 * an add is broadcast; unplug() drops the object and broadcasts a removal. A status query instead
 * copies the reported ports into one fixed-size message. The queue's ports mutex covers plugging,
 * unplugging and that copy, so a reply never sees a device half changed.
 */
#include "plug_ports.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

// 0 until a port with a device claims it, then that port's host number, 1 or 2. The value 1 makes
// the port set report host 1's USB ports in place of host 2's.
std::atomic<int> g_usb_use_path{0};

// ------------------------------------------------------------------ ports

Abstract_Plug_Port::~Abstract_Plug_Port() { delete m_dev; }

bool Abstract_Plug_Port::is_plug() { return m_dev != nullptr; }

// The device gets its own unplug() before it is deleted. With no device there is nothing to do and
// the answer is still true, so a repeated call does no harm.
bool Abstract_Plug_Port::unplug() {
  if (m_dev != nullptr) {
    m_dev->unplug();
    delete m_dev;
    m_dev = nullptr;
  }
  return true;
}

void Abstract_Plug_Port::get_usb_info() {}

Abstract_Plug_USB_Factory::~Abstract_Plug_USB_Factory() = default;
Abstract_Plug_Dev* Abstract_Plug_USB_Factory::create_usb_dev(Doza98323_USB_Bus*) { return nullptr; }
Abstract_Plug_Dev* Abstract_Plug_USB_Factory::create_usb_dev(Doza98323_USB_Port*) { return nullptr; }

Doza98323_USB_Bus::Doza98323_USB_Bus(iodaemon::Board& board, int host, Abstract_Plug_USB_Factory* factory)
    : m_board(board), m_host(host), m_factory(factory) {
  std::memset(&m_info, 0, sizeof m_info);
}

Abstract_Plug_Dev* Doza98323_USB_Bus::create_usb_dev() { return m_factory->create_usb_dev(this); }

void Doza98323_USB_Bus::get_usb_info() {
  // The hub itself.
  std::memset(&m_info, 0, sizeof m_info);
  std::string dir = kUsbHost1Base;
  m_info.bus = m_host;
  m_info.num_interfaces = get_usb_b_information(m_board, dir, "bNumInterfaces");
  // The count is read from the device, so it is capped at what the interfaces array can hold.
  int n = std::min(m_info.num_interfaces, USB_MAX_INTERFACES);
  for (int i = 0; i < n; ++i) {
    std::string sub = dir + "/1-1:1." + std::to_string(i);
    m_info.interfaces[i].if_class = get_usb_b_information(m_board, sub, "bInterfaceClass");
    m_info.interfaces[i].if_protocol = get_usb_b_information(m_board, sub, "bInterfaceProtocol");
  }
}

// True once the device is up. An existing device object is plugged again rather than rebuilt, so
// one that answered 0 (not ready) is kept for the queue's next try. A negative answer means
// failure, and the object is swapped for an unknown device.
bool Doza98323_USB_Bus::plug() {
  int r;
  if (m_dev != nullptr) {
    r = m_dev->plug();
  } else {
    get_usb_info();
    m_dev = create_usb_dev();
    // The factory found nothing to build from yet; false keeps the port in the queue, and the next
    // try reads the information again.
    if (m_dev == nullptr) return false;
    r = m_dev->plug();
  }
  if (r < 0) {
    // Storage that no file system fits: report what is there as unknown,
    // never a mount point that is not mounted.
    std::printf("Mount failed (%d, %s): reported as an unknown device\n", -r, std::strerror(-r));
    // The unknown device stays in m_dev, so later calls plug that one, and the failed device is
    // not tried again until unplug() has cleared the port.
    delete m_dev;
    m_dev = m_factory->create_usb_unknown_dev();
    return m_dev->plug() > 0;
  }
  return m_dev != nullptr && r > 0;
}

Doza98323_USB_Port::Doza98323_USB_Port(iodaemon::Board& board, int host, int hub_port,
                                       Abstract_Plug_USB_Factory* factory)
    : Doza98323_USB_Bus(board, host, factory), m_hub_port(hub_port) {}

void Doza98323_USB_Port::get_usb_info() {
  std::memset(&m_info, 0, sizeof m_info);
  // Stands unless a lookup below overwrites it. The factory makes no device for a count of 0 or
  // less, so a device that was not found reads as not ready.
  m_info.num_interfaces = -1;
  if (m_host == 1)
    get_doza98323_usb_device_info_by_bus_port_num(m_board, &m_info, 1, m_hub_port);
  else if (m_host == 2)
    get_doza98323_usb_device_info_by_bus_port_num2(m_board, &m_info, 2, m_hub_port);
}

Abstract_Plug_Dev* Doza98323_USB_Port::create_usb_dev() { return m_factory->create_usb_dev(this); }

// Fills msg, which must have room for HOTPLUG_PLUG_CHANGE_SIZE bytes, with a head and one port
// record. A removal ignores dev. For an add, a null dev or one without a hotplug type leaves the
// zeroed type and empty paths. Paths too long for the record are cut, and still terminated.
void build_plug_change(char* msg, int index, int action, Abstract_Plug_Dev* dev) {
  std::memset(msg, 0, HOTPLUG_PLUG_CHANGE_SIZE);
  Hotplug_Msg_Head head{HOTPLUG_CMD_REPLY_PLUG_CHANGE, HOTPLUG_PLUG_CHANGE_SIZE, 0, 0};
  std::memcpy(msg, &head, sizeof head);
  Hotplug_Port_Record r{};
  r.port_index = index;
  r.action = action;
  if (action == HOTPLUG_ACTION_REMOVE) {
    r.type = HOTPLUG_TYPE_UNKNOWN;
  } else if (auto* t = dynamic_cast<Abstract_Hotplug_Dev_Type*>(dev)) {
    r.type = t->get_hotplug_type();
    std::snprintf(r.dev_point, sizeof r.dev_point, "%s", t->get_dev_point());
    std::snprintf(r.mount_point, sizeof r.mount_point, "%s", t->get_mount_point());
  }
  std::memcpy(msg + HOTPLUG_HEAD_SIZE, &r, sizeof r);
}

Doza98323_USB_Port_With_Hotplug_Port_Index::Doza98323_USB_Port_With_Hotplug_Port_Index(
    iodaemon::Board& board, int host, int hub_port, int index, Abstract_Plug_USB_Factory* factory)
    : Doza98323_USB_Port(board, host, hub_port, factory), m_index(index) {}

// The answer is that of the broadcast, so it is also false when no sink is registered, although
// the device is then already up.
bool Doza98323_USB_Port_With_Hotplug_Port_Index::plug() {
  if (!Doza98323_USB_Port::plug()) return false;
  char msg[HOTPLUG_PLUG_CHANGE_SIZE];
  build_plug_change(msg, m_index, HOTPLUG_ACTION_ADD, m_dev);
  std::printf("HOTPLUG ADD\n");
  return broadcast(msg, sizeof msg);
}

// The device is let go before clients hear of the removal. The message goes out even if the port
// held no device, and a missing sink does not change the answer.
bool Doza98323_USB_Port_With_Hotplug_Port_Index::unplug() {
  Abstract_Plug_Port::unplug();
  char msg[HOTPLUG_PLUG_CHANGE_SIZE];
  build_plug_change(msg, m_index, HOTPLUG_ACTION_REMOVE, nullptr);
  std::printf("HOTPLUG REMOVE\n");
  broadcast(msg, sizeof msg);
  return true;
}

// Calls the base version to skip the add broadcast: what is present at start-up is learnt from a
// status query instead.
void Doza98323_USB_Port_With_Hotplug_Port_Index::start_detect() { Doza98323_USB_Bus::plug(); }

Abstract_Plug_Ethernet_Factory::~Abstract_Plug_Ethernet_Factory() = default;

namespace {

std::string CarrierPath(const iodaemon::Board& board, const char* name) {
  return board.path(std::string("/sys/class/net/") + name + "/carrier");
}

// The carrier file's first bytes (n of them, 0 or fewer when unread) as
// detect_RJ45 answers: 3 for "1", 2 for "0", 5 for anything else.
int CarrierState(const char* buf, ssize_t n) {
  if (n <= 0) return 5;
  // The first line.
  const std::string text(buf, static_cast<size_t>(n));
  // The whole first line is compared, so "1\n" gives 3 while "10\n" gives 5. Without a newline,
  // find returns npos and substr keeps all the text.
  const std::string line = text.substr(0, text.find('\n'));
  if (line == "1") return 3;
  if (line == "0") return 2;
  return 5;
}

// Reads the start of an open file; 0 or fewer on failure.
ssize_t ReadStart(int fd, char* buf, size_t size) {
  ssize_t n;
  do {
    // Reads at offset 0 without moving the file position, so the same descriptor can be read again
    // and again. A read cut short by a signal is simply repeated.
    n = ::pread(fd, buf, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

// detect_RJ45 on the carrier file's path.
int ReadCarrier(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 5;
  char buf[8];
  const ssize_t n = ReadStart(fd, buf, sizeof buf);
  ::close(fd);
  return CarrierState(buf, n);
}

}  // namespace

int detect_RJ45(const iodaemon::Board& board, const char* name) { return ReadCarrier(CarrierPath(board, name)); }

Doza98323_RJ45_Port::Doza98323_RJ45_Port(iodaemon::Board& board, const char* name,
                                         Abstract_Plug_Ethernet_Factory* factory)
    : m_board(board), m_factory(factory) {
  std::snprintf(m_name, sizeof m_name, "%s", name);
  // Built once here, so that reading the carrier later needs no path building.
  m_carrier = CarrierPath(board, m_name);
}

Doza98323_RJ45_Port::~Doza98323_RJ45_Port() {
  if (m_carrier_fd >= 0) ::close(m_carrier_fd);
}

// Every all-status reply reads the carrier: the file stays open and is read
// again from its start (sysfs answers each read from 0 afresh), one call
// instead of three. A file that fails is opened once more, as an interface
// that went and came back needs.
int Doza98323_RJ45_Port::read_carrier() {
  // Covers the descriptor as well as the read, so one caller cannot close it while another is
  // reading from it.
  std::lock_guard<std::mutex> hold(m_carrier_mutex);
  char buf[8];
  if (m_carrier_fd >= 0) {
    const ssize_t n = ReadStart(m_carrier_fd, buf, sizeof buf);
    if (n > 0) return CarrierState(buf, n);
    ::close(m_carrier_fd);
    m_carrier_fd = -1;
  }
  m_carrier_fd = ::open(m_carrier.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_carrier_fd < 0) return 5;
  const ssize_t n = ReadStart(m_carrier_fd, buf, sizeof buf);
  // An interface that is down refuses the read. The descriptor is not kept then, and CarrierState
  // turns the failed count into 5, which is_plug() takes as not plugged.
  if (n <= 0) {
    ::close(m_carrier_fd);
    m_carrier_fd = -1;
  }
  return CarrierState(buf, n);
}

// Unlike the base version this asks the cable, not m_dev. The two can differ for a while: the
// carrier may already be up while the port still waits in the queue without a device.
bool Doza98323_RJ45_Port::is_plug() { return read_carrier() == 3; }

bool Doza98323_RJ45_Port::plug() {
  // The carrier is read only while there is no device; once one exists it is plugged again without
  // another look at the cable.
  if (m_dev == nullptr && is_plug()) m_dev = m_factory->create_ethernet(m_name);
  return m_dev != nullptr && m_dev->plug() > 0;
}

Vantrel_Trevik_RJ45_Port::Vantrel_Trevik_RJ45_Port(iodaemon::Board& board, const char* name,
                                                   Abstract_Plug_Ethernet_Factory* factory)
    : Doza98323_RJ45_Port(board, name, factory) {}

bool Vantrel_Trevik_RJ45_Port::plug() {
  if (!Doza98323_RJ45_Port::plug()) return false;
  char msg[HOTPLUG_PLUG_CHANGE_SIZE];
  // 5 is this port's index in change messages, the next after the USB ports' 2 to 4.
  build_plug_change(msg, 5, HOTPLUG_ACTION_ADD, m_dev);
  std::printf("HOTPLUG ADD\n");
  return broadcast(msg, sizeof msg);
}

bool Vantrel_Trevik_RJ45_Port::unplug() {
  Abstract_Plug_Port::unplug();
  char msg[HOTPLUG_PLUG_CHANGE_SIZE];
  build_plug_change(msg, 5, HOTPLUG_ACTION_REMOVE, nullptr);
  std::printf("HOTPLUG REMOVE\n");
  broadcast(msg, sizeof msg);
  return true;
}

// As with the USB ports, the base version is called so that start-up sends no add message.
void Vantrel_Trevik_RJ45_Port::start_detect() { Doza98323_RJ45_Port::plug(); }

// ---------------------------------------------------------------- devices

Vantrel_Trevik_Plug_Dev_USB_Joystick_V2::Vantrel_Trevik_Plug_Dev_USB_Joystick_V2(const iodaemon::Board& board,
                                                                                 int host, int hub_port)
    : m_board(board), m_host(host), m_hub_port(hub_port) {
  std::memset(m_event, 0, sizeof m_event);
}

int Vantrel_Trevik_Plug_Dev_USB_Joystick_V2::plug() {
  std::printf("Vantrel_Trevik_Plug_Dev_USB_Joystick_V2::%s:%d\n", "get_usb_hid_joystick_device_point", 239);
  // Returns the first listed name that begins with "event", or an empty string when there is none,
  // which below means that the input device has not appeared yet.
  auto first_event = [this](const std::string& pattern) {
    for (const std::string& n : ListMatches(m_board, pattern))
      if (n.rfind("event", 0) == 0) return n;
    return std::string();
  };
  char pattern[256];
  std::snprintf(pattern, sizeof pattern, "%s/1-1.%d/1-1.%d:1.0/*:0483:5710.*/input/input*", kUsbHost1Base,
                m_hub_port, m_hub_port);
  std::string name = first_event(pattern);
  if (name.empty()) {
    // The second attempt looks under host 2 and takes any vendor and product.
    std::snprintf(pattern, sizeof pattern, "%s/2-1.%d/2-1.%d:1.0/*:*:*.*/input/input*", kUsbHost2Base,
                  m_hub_port, m_hub_port);
    name = first_event(pattern);
    if (name.empty()) std::printf("Can't Get Path\n");
  }
  // No event device yet: not ready, the queue tries again.
  if (name.empty() || name.size() > sizeof m_event - 12) {
    // The 12 in the test above is the 11 characters of "/dev/input/" plus the terminator, so a
    // name that passes fits m_event whole. Clearing m_event leaves no path from an earlier try,
    // and the 0 makes the port's plug() answer false.
    m_event[0] = 0;
    return 0;
  }
  std::snprintf(m_event, sizeof m_event, "/dev/input/%s", name.c_str());
  std::printf("%s dev_point %s\n", "Vantrel_Trevik_Plug_Dev_USB_Joystick_V2", m_event);
  return 1;
}

int Plug_Dev_USB_Mouse::unplug() {
  std::printf("In Plug_Dev_USB_Mouse::unplug\n");
  return 1;
}

Plug_Dev_Ethernet::Plug_Dev_Ethernet(const char* name) {
  std::memset(m_name, 0, sizeof m_name);
  std::snprintf(m_name, sizeof m_name, "%s", name);
}

// Goes through the interfaces in order and lets the first one that settles the matter choose the
// device. With interface 0 of class 3, protocol 1 and interface 1 of class 3, protocol 2, the
// first is passed over (unless the joystick's ids match) and the second makes a mouse. The caller
// owns the result; null means nothing could be chosen yet.
Abstract_Plug_Dev* Vantrel_Trevik_Plug_USB_Factory::create_usb_dev(Doza98323_USB_Port* port) {
  const _BUS_USB_DEVICES_& info = port->info();
  if (info.num_interfaces <= 0) return nullptr;
  int n = std::min(info.num_interfaces, USB_MAX_INTERFACES);
  for (int i = 0; i < n; ++i) {
    // Set afresh for each interface, because a failed exchange writes the current value into it
    // and the next exchange would compare against that instead of 0.
    int expected = 0;
    if (g_usb_use_path.compare_exchange_strong(expected, port->host()))
      std::printf("Get USB Path %d, if %d\n", port->host(), info.num_interfaces);
    int cls = info.interfaces[i].if_class;
    if (cls == 3 && info.interfaces[i].if_protocol == 2) {
      std::printf("Create USB_Mouse\n");
      return new General_Plug_Dev_USB_Mouse;
    }
    // Tested after the mouse, so an interface with the mouse protocol wins over these ids. Only
    // the first four characters count.
    if (cls == 3 && std::strncmp(info.vendor, "0483", 4) == 0 && std::strncmp(info.product, "5710", 4) == 0) {
      std::printf("Create USB_Joystick_V2\n");
      return new Vantrel_Trevik_Plug_Dev_USB_Joystick_V2(m_board, port->host(), port->hub_port());
    }
    if (cls == 3) {
      // A class 3 interface that matched nothing decides only when it is the last one, since a
      // later interface may still be a mouse or storage.
      if (i == n - 1) {
        std::printf("Create USB_Unknown\n");
        return new General_Plug_Dev_Unknown;
      }
      continue;
    }
    if (cls == 8) {
      std::printf("Create USB_Storage\n");
      return new Vantrel_Trevik_Plug_Dev_USB_Storage(m_board, port->host(), port->hub_port(),
                                                     static_cast<int>(info.speed));
    }
    // Any other class ends the search at once as unknown, even if more interfaces follow.
    return new General_Plug_Dev_Unknown;
  }
  return nullptr;
}

Abstract_Plug_Dev* Vantrel_Trevik_Plug_USB_Factory::create_usb_unknown_dev() { return new General_Plug_Dev_Unknown; }

Abstract_Plug_Dev* Vantrel_Trevik_Plug_Ethernet_Factory::create_ethernet(const char* name) {
  std::printf("Create Ethernet\n");
  return new General_Plug_Dev_Ethernet(name);
}

// --------------------------------------------------------------- port set

Vantrel_Trevik_Plug_Port_Composite::Vantrel_Trevik_Plug_Port_Composite(iodaemon::Board& board) : m_board(board) {
  // Global state, so a new port set has to clear the choice an earlier one left behind.
  g_usb_use_path = 0;
  m_queue = new Plug_Port_Delay_Detect_Queue(board.clock);
  // The thread can start before the ports exist: with an empty list it only waits, and nothing is
  // queued until the netlink thread runs.
  m_queue_thread = std::thread([this] { m_queue->run(); });
  m_usb_factory = new Vantrel_Trevik_Plug_USB_Factory(board);
  m_fake[0] = new General_Fake_USB_Port(0);
  m_fake[1] = new General_Fake_USB_Port(1);
  // hub port 3 is the front lower port (index 2), 2 the upper (3), 1 the SD slot (4).
  for (int host = 1; host <= 2; ++host)
    for (int hub = 1; hub <= 3; ++hub)
      m_usb[host - 1][hub - 1] = new Doza98323_USB_Port_With_Hotplug_Port_Index(board, host, hub, 5 - hub, m_usb_factory);
  m_eth_factory = new Vantrel_Trevik_Plug_Ethernet_Factory;
  m_rj45 = new Vantrel_Trevik_RJ45_Port(board, "eth0", m_eth_factory);
  // Host 2's ports are reported at first, in hub order 3, 2, 1, which gives the indexes 2, 3, 4
  // between the two fake ports and the RJ45 port.
  for (Abstract_Plug_Port* p : {static_cast<Abstract_Plug_Port*>(m_fake[0]), static_cast<Abstract_Plug_Port*>(m_fake[1]),
                                static_cast<Abstract_Plug_Port*>(m_usb[1][2]), static_cast<Abstract_Plug_Port*>(m_usb[1][1]),
                                static_cast<Abstract_Plug_Port*>(m_usb[1][0]), static_cast<Abstract_Plug_Port*>(m_rj45)})
    add_io(p);
  // These lists hold the same port objects as m_usb and do not own them.
  for (int hub : {3, 2, 1}) {
    add_io_to(m_usb[0][hub - 1], m_host1);
    add_io_to(m_usb[1][hub - 1], m_host2);
  }
  for (int host = 1; host <= 2; ++host) {
    for (int hub = 1; hub <= 3; ++hub) {
      char path[160];
      // Host 1, hub port 2 gives "@/devices/platform/f9100000.u2host/usb1/1-1/1-1.2/1-1.2:1.0". It
      // names interface 0 only, so a device with several interfaces is queued once and not once
      // for each.
      std::snprintf(path, sizeof path, "@/devices/platform/f9%d00000.u2host/usb%d/%d-1/%d-1.%d/%d-1.%d:1.0", host,
                    host, host, host, hub, host, hub);
      m_add_map[std::string("add") + path] = m_usb[host - 1][hub - 1];
      m_remove_map[std::string("remove") + path] = m_usb[host - 1][hub - 1];
    }
  }
}

Vantrel_Trevik_Plug_Port_Composite::~Vantrel_Trevik_Plug_Port_Composite() {
  // The order matters. The netlink thread calls into this object and feeds the queue, so it is
  // joined first; the queue's thread plugs the ports, so it is joined before any port is deleted.
  // The factories go last because the ports hold pointers to them.
  if (m_netlink != nullptr) m_netlink->stop();
  if (m_netlink_thread.joinable()) m_netlink_thread.join();
  delete m_netlink;
  m_queue->stop();
  if (m_queue_thread.joinable()) m_queue_thread.join();
  delete m_queue;
  delete m_fake[0];
  delete m_fake[1];
  for (auto& host : m_usb)
    for (auto* p : host) delete p;
  delete m_rj45;
  delete m_usb_factory;
  delete m_eth_factory;
}

void Vantrel_Trevik_Plug_Port_Composite::add_io_to(Abstract_Plug_Port* port, std::vector<Abstract_Plug_Port*>& list) {
  if (port != nullptr) list.push_back(port);
}

// Appends to m_reported and m_reported_index together, which must stay the same length because a
// status reply reads both at one position. Anything that is not a port is ignored, and a port
// without an index is stored as -1 and left out of replies.
void Vantrel_Trevik_Plug_Port_Composite::add_io(Abstract_IO_Interface* io) {
  auto* port = dynamic_cast<Abstract_Plug_Port*>(io);
  if (port == nullptr) return;
  add_io_to(port, m_reported);
  auto* indexed = dynamic_cast<Abstract_Hotplug_Port_Index*>(port);
  m_reported_index.push_back(indexed != nullptr ? indexed->get_port_index() : -1);
  // The list no longer counts as host 1's, so the next use_host1_list() rebuilds it.
  m_host1_listed = false;
}

// Here index is the position in the reported list, whose USB entries change from host 2's ports to
// host 1's when that list is swapped in. Outside the list the answer is null.
Abstract_IO_Interface* Vantrel_Trevik_Plug_Port_Composite::get_io(int index) {
  if (index < 0 || index >= static_cast<int>(m_reported.size())) return nullptr;
  return m_reported[static_cast<size_t>(index)];
}

Doza98323_USB_Port_With_Hotplug_Port_Index* Vantrel_Trevik_Plug_Port_Composite::usb_port(int host, int hub) {
  // Hosts and hub ports count from 1, the array from 0: host 1, hub port 3 is m_usb[0][2], the
  // port with index 2.
  if (host < 1 || host > 2 || hub < 1 || hub > 3) return nullptr;
  return m_usb[host - 1][hub - 1];
}

// Swaps host 2's USB ports for host 1's in the reported list, keeping positions and indexes the
// same. Both callers hold the ports mutex, which keeps the list still while it is rebuilt.
void Vantrel_Trevik_Plug_Port_Composite::use_host1_list() {
  if (m_host1_listed) return;
  // Rebuilt from empty, so repeated queries do not grow it.
  m_reported.clear();
  m_reported_index.clear();
  for (Abstract_Plug_Port* p : {static_cast<Abstract_Plug_Port*>(m_fake[0]), static_cast<Abstract_Plug_Port*>(m_fake[1]),
                                static_cast<Abstract_Plug_Port*>(m_usb[0][2]), static_cast<Abstract_Plug_Port*>(m_usb[0][1]),
                                static_cast<Abstract_Plug_Port*>(m_usb[0][0]), static_cast<Abstract_Plug_Port*>(m_rj45)})
    add_io(p);
  // Must come after the loop, because each add_io() clears it.
  m_host1_listed = true;
}

void Vantrel_Trevik_Plug_Port_Composite::start_detect() {
  {
    // Keeps the queue's thread from plugging a port while the ports are being started here.
    std::lock_guard<std::mutex> lock(m_queue->ports_mutex());
    // At first m_reported holds host 2's USB ports, so this loop and the next together reach both
    // hosts.
    for (Abstract_Plug_Port* p : m_reported) p->start_detect();
    for (Abstract_Plug_Port* p : m_host1) p->start_detect();
    int expected = 0;
    bool host1 = false, host2 = false;
    for (Abstract_Plug_Port* p : m_host1) host1 = host1 || p->get_dev() != nullptr;
    for (Abstract_Plug_Port* p : m_host2) host2 = host2 || p->get_dev() != nullptr;
    if (host1 && g_usb_use_path.compare_exchange_strong(expected, 1)) {
      std::printf("Start detect, get usb port path 1\n");
    } else if (host2 && g_usb_use_path.compare_exchange_strong(expected, 2)) {
      std::printf("Start detect, get usb port path 2\n");
    }
    // Done only after the loops, since the swap clears the vector that the first one walks.
    if (g_usb_use_path == 1) use_host1_list();
  }
  // Made once, so a repeated start does not add a second reader. It starts outside the block
  // above, after the ports mutex has been released.
  if (m_netlink == nullptr) {
    m_netlink = new Doza98323_NetLink_Detect(m_board.netlink, this);
    m_netlink_thread = std::thread([this] { m_netlink->run(); });
  }
}

void Vantrel_Trevik_Plug_Port_Composite::build_all_status(char* msg) {
  std::vector<StatusNote> notes;
  build_all_status(msg, &notes);
  std::string log;
  append_status_lines(notes, &log);
  std::fputs(log.c_str(), stdout);
}

// Only the message is made under the lock; the lines are written from the
// notes afterwards.
void Vantrel_Trevik_Plug_Port_Composite::build_all_status(char* msg, std::vector<StatusNote>* notes) {
  // msg must have room for HOTPLUG_ALL_DEV_SIZE bytes. Zeroing it first means that a slot no port
  // fills goes out as zeros.
  std::memset(msg, 0, HOTPLUG_ALL_DEV_SIZE);
  Hotplug_Msg_Head head{HOTPLUG_CMD_REPLY_ALL_DEV_STATUS, HOTPLUG_ALL_DEV_SIZE, 0, 0};
  std::memcpy(msg, &head, sizeof head);
  std::lock_guard<std::mutex> lock(m_queue->ports_mutex());
  // The factory may set the path later, on the queue's thread, so it is looked at on every query.
  if (g_usb_use_path == 1) use_host1_list();
  notes->reserve(m_reported.size());
  for (size_t i = 0; i < m_reported.size(); ++i) {
    Abstract_Plug_Port* port = m_reported[i];
    const int index = m_reported_index[i];  // -1: not a reported index
    if (index < 0 || index >= HOTPLUG_PORT_COUNT) continue;
    Hotplug_Port_Record r{};
    r.port_index = index;
    // An empty port also carries the add action; its unknown type is what marks it.
    r.action = HOTPLUG_ACTION_ADD;
    if (!port->is_plug()) {
      r.type = HOTPLUG_TYPE_UNKNOWN;
      notes->push_back({false, r});
    } else if (auto* dev = dynamic_cast<Abstract_Hotplug_Dev_Type*>(port->get_dev())) {
      r.type = dev->get_hotplug_type();
      std::snprintf(r.dev_point, sizeof r.dev_point, "%s", dev->get_dev_point());
      std::snprintf(r.mount_point, sizeof r.mount_point, "%s", dev->get_mount_point());
      // The note holds a copy of the record, so its line can be written after the lock is
      // released, when the device may already be gone. A plugged port whose device has no hotplug
      // type, or is not made yet, gets a record with type 0 and no note.
      notes->push_back({true, r});
    }
    // Placed by port index and not by list position: index 3 lands at HOTPLUG_HEAD_SIZE + 3 *
    // sizeof r whatever the order of the list.
    std::memcpy(msg + HOTPLUG_HEAD_SIZE + index * sizeof r, &r, sizeof r);
  }
}

void Vantrel_Trevik_Plug_Port_Composite::append_status_lines(const std::vector<StatusNote>& notes,
                                                             std::string* log) {
  char line[256];
  for (const StatusNote& n : notes) {
    const Hotplug_Port_Record& r = n.record;
    if (n.plugged)
      std::snprintf(line, sizeof line, "index %d is plug, type %d, dev_point %s, mount_point %s\n", r.port_index,
                    r.type, r.dev_point, r.mount_point);
    else
      std::snprintf(line, sizeof line, "index %d is not plug\n", r.port_index);
    *log += line;
  }
}

void Vantrel_Trevik_Plug_Port_Composite::io_cmd(unsigned int code, void*) {
  // The root passes its commands on to every child, so codes meant for others arrive here too and
  // are dropped.
  if (code != HOTPLUG_CMD_QUERY_ALL_DEV_STATUS) return;
  char msg[HOTPLUG_ALL_DEV_SIZE];
  std::vector<StatusNote> notes;
  build_all_status(msg, &notes);
  // The client waits for the reply, not for the log: it is written after.
  reply(msg, sizeof msg);
  std::string log = "========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS =======\n";
  append_status_lines(notes, &log);
  std::fputs(log.c_str(), stdout);
}

int Vantrel_Trevik_Plug_Port_Composite::handle_uevent(const char* msg, int len) {
  if (msg == nullptr || len <= 0) return 0;
  // A kernel uevent is a run of null-terminated strings. Only the first, "action@path", is kept,
  // and it must equal a map key exactly.
  std::string text(msg, strnlen(msg, static_cast<size_t>(len)));
  auto add = m_add_map.find(text);
  if (add != m_add_map.end()) {
    std::printf("Get link %s\n", text.c_str());
    // Only queued, so this thread goes back to reading while the queue waits for the device to be
    // ready.
    m_queue->add(add->second);
    return 0;
  }
  auto remove = m_remove_map.find(text);
  // Runs unplug() on this thread, after waiting for any plug() in progress to finish.
  if (remove != m_remove_map.end()) m_queue->remove(remove->second);
  return 0;
}

// Answers 0 on every path, so run() never drops the routing socket because of a message's content.
int Vantrel_Trevik_Plug_Port_Composite::handle_route(const char* msg, int len) {
  if (msg == nullptr || len < static_cast<int>(sizeof(nlmsghdr))) return 0;
  nlmsghdr nh;
  // Copied out, because a char buffer need not be aligned for the struct.
  std::memcpy(&nh, msg, sizeof nh);
  nh.nlmsg_len = static_cast<uint32_t>(len);
  if (nh.nlmsg_type == NLMSG_DONE) {
    std::printf("NLMSG_DONE\n");
    return 0;
  }
  if (nh.nlmsg_type != RTM_NEWLINK) return 0;
  std::printf("Interface changed...\n");
  // The two headers are 16 bytes each, so the attributes start at byte 32.
  const int base = NLMSG_LENGTH(sizeof(ifinfomsg));
  if (len < base) return 0;
  ifinfomsg ifi;
  std::memcpy(&ifi, msg + NLMSG_HDRLEN, sizeof ifi);
  char name[IFNAMSIZ + 1] = {};
  for (int at = base; at + static_cast<int>(sizeof(rtattr)) <= len;) {
    rtattr a;
    std::memcpy(&a, msg + at, sizeof a);
    // A length below the attribute's own header could leave the loop standing still, and one past
    // len would read beyond the message.
    if (a.rta_len < sizeof(rtattr) || at + a.rta_len > len) break;
    if (a.rta_type == IFLA_IFNAME) {
      // For "eth0" rta_len is 9: 4 bytes of header, 4 letters and the terminator, so n is 5. name
      // is zeroed and one byte longer than the cap, so it stays terminated even when n is
      // IFNAMSIZ.
      size_t n = std::min<size_t>(a.rta_len - RTA_LENGTH(0), IFNAMSIZ);
      std::memcpy(name, msg + at + RTA_LENGTH(0), n);
      break;
    }
    // Attributes start on 4-byte boundaries, so a length of 9 moves on by 12.
    at += RTA_ALIGN(a.rta_len);
  }
  // Only the port's own interface counts, by its up and running bits.
  if (std::strcmp(name, m_rj45->name()) != 0) return 0;
  // An interface that is up but has no cable is not running, so pulling the cable leads to
  // remove(). Each matching message acts again, even if the state has not changed.
  bool up = (ifi.ifi_flags & IFF_UP) != 0, running = (ifi.ifi_flags & IFF_RUNNING) != 0;
  if (up && running)
    m_queue->add(m_rj45);
  else
    m_queue->remove(m_rj45);
  return 0;
}
