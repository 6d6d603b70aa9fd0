// The real seams: driver calls, mount(2), the kernel's netlink sockets.
#include "iodaemon/board_seams.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iodaemon/gpio_ctrl.h"

namespace iodaemon {
namespace {

// Opens and binds a netlink socket; groups is the bit mask of multicast groups joined at the bind.
// A failed SO_REUSEADDR is only printed, while a failed bind closes the socket and gives -1, so
// the caller never holds a half-made one.
int NetlinkSocket(int protocol, uint32_t groups, uint32_t pid) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd < 0) return -1;
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    std::printf("set sock opt fail %s\n", std::strerror(errno));
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_pid = pid;
  addr.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::printf("Bind Fail, %s\n", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

BoardIo::~BoardIo() = default;
// O_CLOEXEC is added to whatever the caller asks for, so programs started by the process do not
// inherit the driver handles.
int BoardIo::open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int BoardIo::ioctl(int fd, unsigned long request, uintptr_t arg) { return ::ioctl(fd, request, arg); }
int BoardIo::close(int fd) { return ::close(fd); }

Mounter::~Mounter() = default;

// The root goes before both paths: with root "/tmp/r", "/dev/sda1" becomes "/tmp/r/dev/sda1".
// errno is read straight after the failed call, before anything can overwrite it.
int Mounter::mount(const std::string& node, const std::string& target, const std::string& fstype) {
  if (::mount((m_root + node).c_str(), (m_root + target).c_str(), fstype.c_str(), 0, nullptr) == 0) return 0;
  return errno;
}

int Mounter::umount(const std::string& target) { return ::umount((m_root + target).c_str()) == 0 ? 0 : errno; }

NetlinkSockets::~NetlinkSockets() = default;

// Joins all 32 groups. The process id serves as port id, and a port id is unique per netlink
// protocol, so a second such socket cannot bind while the first is open.
int NetlinkSockets::uevent() {
  return NetlinkSocket(NETLINK_KOBJECT_UEVENT, 0xFFFFFFFF, static_cast<uint32_t>(::getpid()));
}

int NetlinkSockets::route() {
  // Port id 0: the kernel picks one, so it never clashes with the uevent socket.
  return NetlinkSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR, 0);
}

std::string DeviceRootFromEnvironment() {
  // getenv gives null for an unset variable, which must not reach std::string's constructor.
  const char* env = std::getenv("IODAEMON_ROOT");
  return env != nullptr ? env : "";
}

Board::Board(BoardIo& io_, oxa::Clock& clock_, oxa::ProgramRunner& runner_, Mounter& mounter_,
             NetlinkSockets& netlink_, std::string root_)
    : io(io_), clock(clock_), runner(runner_), mounter(mounter_), netlink(netlink_), root(std::move(root_)) {}

// Defined here, where the GPIO handle's type is complete, as the unique_ptr needs it to delete the
// handle. That closes the driver through io, so io must outlive the board.
Board::~Board() = default;

Singleton_Doza98323_GPIO_Ctrl& Board::gpio() {
  // Two threads asking first at the same time would otherwise each open the driver. A handle whose
  // open failed is kept too, so the open is not tried again.
  std::lock_guard<std::mutex> lock(m_gpio_mutex);
  if (m_gpio == nullptr) m_gpio.reset(new Singleton_Doza98323_GPIO_Ctrl(io, path(kGpioDevice)));
  return *m_gpio;
}

SystemBoard::SystemBoard() : SystemBoard(StandIns{}) {}

// Members are built in declaration order: m_root first, as the mounter and board take it, and
// m_board last, as it refers to the others. Destruction runs in reverse, so m_io still exists when
// the board closes its GPIO handle.
SystemBoard::SystemBoard(StandIns stand_ins)
    : m_root(DeviceRootFromEnvironment()),
      m_mounter(m_root),
      m_board(stand_ins.io != nullptr ? *stand_ins.io : m_io, oxa::SystemClock(), oxa::SystemRunner(),
              stand_ins.mounter != nullptr ? *stand_ins.mounter : m_mounter,
              stand_ins.netlink != nullptr ? *stand_ins.netlink : m_netlink, m_root) {}

}  // namespace iodaemon
