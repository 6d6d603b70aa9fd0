// The real seams: driver calls, mount(2), the kernel's netlink sockets.
#include "iodaemon/board_seams.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iodaemon/gpio_ctrl.h"

namespace iodaemon {
namespace {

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

BoardIo g_real_io;
std::atomic<BoardIo*> g_io{&g_real_io};

// Board::System()'s driver calls: whatever Io() is at the time of the call.
class CurrentIo : public BoardIo {
 public:
  int open(const char* path, int flags) override { return Io().open(path, flags); }
  int ioctl(int fd, unsigned long request, uintptr_t arg) override { return Io().ioctl(fd, request, arg); }
  int close(int fd) override { return Io().close(fd); }
};

}  // namespace

BoardIo::~BoardIo() = default;
int BoardIo::open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int BoardIo::ioctl(int fd, unsigned long request, uintptr_t arg) { return ::ioctl(fd, request, arg); }
int BoardIo::close(int fd) { return ::close(fd); }

BoardIo& Io() { return *g_io; }
void SetIo(BoardIo* io) { g_io = io != nullptr ? io : &g_real_io; }

Mounter::~Mounter() = default;

int Mounter::mount(const std::string& node, const std::string& target, const std::string& fstype) {
  if (::mount((m_root + node).c_str(), (m_root + target).c_str(), fstype.c_str(), 0, nullptr) == 0) return 0;
  return errno;
}

int Mounter::umount(const std::string& target) { return ::umount((m_root + target).c_str()) == 0 ? 0 : errno; }

NetlinkSockets::~NetlinkSockets() = default;

int NetlinkSockets::uevent() {
  return NetlinkSocket(NETLINK_KOBJECT_UEVENT, 0xFFFFFFFF, static_cast<uint32_t>(::getpid()));
}

int NetlinkSockets::route() {
  // Port id 0: the kernel picks one, so it never clashes with the uevent socket.
  return NetlinkSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_IFADDR, 0);
}

std::string DeviceRootFromEnvironment() {
  const char* env = std::getenv("IODAEMON_ROOT");
  return env != nullptr ? env : "";
}

Board::Board(BoardIo& io_, oxa::Clock& clock_, oxa::ProgramRunner& runner_, Mounter& mounter_,
             NetlinkSockets& netlink_, std::string root_)
    : io(io_), clock(clock_), runner(runner_), mounter(mounter_), netlink(netlink_), root(std::move(root_)) {}

Board::~Board() = default;

Singleton_Doza98323_GPIO_Ctrl& Board::gpio() {
  std::lock_guard<std::mutex> lock(m_gpio_mutex);
  if (m_gpio == nullptr) m_gpio.reset(new Singleton_Doza98323_GPIO_Ctrl(io, path(kGpioDevice)));
  return *m_gpio;
}

void Board::close_gpio() {
  std::lock_guard<std::mutex> lock(m_gpio_mutex);
  m_gpio.reset();
}

Board& Board::System() {
  // Never destroyed: a thread may still use the GPIO handle while the
  // process exits.
  static CurrentIo* io = new CurrentIo;
  static Mounter* mounter = new Mounter(DeviceRootFromEnvironment());
  static NetlinkSockets* netlink = new NetlinkSockets;
  static Board* board =
      new Board(*io, oxa::SystemClock(), oxa::SystemRunner(), *mounter, *netlink, DeviceRootFromEnvironment());
  return *board;
}

}  // namespace iodaemon
