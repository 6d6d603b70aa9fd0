#pragma once
// What the board code reaches outside the process, handed to every object
// that needs it as one Board: the driver calls (open, ioctl, close), mount(2),
// the netlink sockets, the clock, outside programs and the device root (where
// /dev, /sys and /proc are looked up). The mains of the daemon and of the
// factory IO test build the real one (SystemBoard); tests build theirs from
// stand-ins.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "oxa/clock.h"
#include "oxa/run_program.h"

class Singleton_Doza98323_GPIO_Ctrl;

namespace iodaemon {

// The driver calls; the real ones by default.
class BoardIo {
 public:
  virtual ~BoardIo();
  virtual int open(const char* path, int flags);
  // arg is the request's argument: a pointer or a plain number.
  virtual int ioctl(int fd, unsigned long request, uintptr_t arg);
  virtual int close(int fd);
};

// mount(2) and umount(2) of storage, with on-device paths; the real calls
// under the device root by default.
class Mounter {
 public:
  explicit Mounter(std::string root = "") : m_root(std::move(root)) {}
  virtual ~Mounter();
  // 0, or the error number.
  virtual int mount(const std::string& node, const std::string& target, const std::string& fstype);
  virtual int umount(const std::string& target);

 private:
  std::string m_root;
};

// The detector's two sockets; the kernel's netlink sockets by default.
class NetlinkSockets {
 public:
  virtual ~NetlinkSockets();
  // A socket to read from, -1 on failure.
  virtual int uevent();
  virtual int route();
};

// $IODAEMON_ROOT, empty when unset (on the box).
std::string DeviceRootFromEnvironment();

class Board {
 public:
  Board(BoardIo& io, oxa::Clock& clock, oxa::ProgramRunner& runner, Mounter& mounter,
        NetlinkSockets& netlink, std::string root);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The on-device path under the device root. Messages keep the on-device path.
  std::string path(const std::string& on_device) const { return root + on_device; }
  // This board's one handle of the GPIO driver, opened on first use and
  // closed with the board.
  Singleton_Doza98323_GPIO_Ctrl& gpio();

  BoardIo& io;
  oxa::Clock& clock;
  oxa::ProgramRunner& runner;
  Mounter& mounter;
  NetlinkSockets& netlink;
  const std::string root;

 private:
  std::mutex m_gpio_mutex;
  std::unique_ptr<Singleton_Doza98323_GPIO_Ctrl> m_gpio;
};

// A program's real board under $IODAEMON_ROOT: the real driver calls,
// mount(2) and netlink sockets, the system clock and runner. A test build of
// a program hands in stand-ins for some of them (null: the real one); they
// must outlive it.
class SystemBoard {
 public:
  struct StandIns {
    BoardIo* io = nullptr;
    Mounter* mounter = nullptr;
    NetlinkSockets* netlink = nullptr;
  };
  SystemBoard();
  explicit SystemBoard(StandIns stand_ins);
  SystemBoard(const SystemBoard&) = delete;
  SystemBoard& operator=(const SystemBoard&) = delete;

  Board& board() { return m_board; }

 private:
  const std::string m_root;
  BoardIo m_io;
  Mounter m_mounter;
  NetlinkSockets m_netlink;
  Board m_board;
};

}  // namespace iodaemon
