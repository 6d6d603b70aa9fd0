#pragma once
// What the board code reaches outside the process, each behind one small
// interface whose default is the real thing: the device root (where /dev and
// /sys are looked up), the driver calls (open, ioctl, close), the clock and
// its sleeps, and outside programs.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace iodaemon {

// The on-device path under the device root: $IODAEMON_ROOT (read once),
// empty on the box. Messages keep the on-device path.
std::string DevicePath(const std::string& path);
void SetDeviceRoot(const std::string& root);

class BoardIo {
 public:
  virtual ~BoardIo();
  virtual int open(const char* path, int flags);
  // arg is the request's argument: a pointer or a plain number.
  virtual int ioctl(int fd, unsigned long request, uintptr_t arg);
  virtual int close(int fd);
};
BoardIo& Io();
void SetIo(BoardIo* io);  // null restores the real calls

// A flag that wakes a sleeping thread when set.
class StopFlag {
 public:
  void set();
  bool is_set();
  // Waits ms or until set: false when set. A poke ends the wait early
  // (true), or the next one when nobody waits, so a sleeper looks again at
  // what changed.
  bool wait_ms(int ms);
  void poke();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
  bool m_poked = false;
};

class Clock {
 public:
  virtual ~Clock();
  virtual int64_t now_ms();
  // Sleeps ms, or less when stop is set: false when stopped.
  virtual bool sleep_ms(int ms, StopFlag* stop = nullptr);
};
Clock& GetClock();
void SetClock(Clock* clock);  // null restores the real clock

class ProgramRunner {
 public:
  virtual ~ProgramRunner();
  // Runs argv without a shell and waits: its exit status, -1 when it did
  // not start.
  virtual int run(const std::vector<std::string>& argv);
};
ProgramRunner& Runner();
void SetRunner(ProgramRunner* runner);  // null restores the real runner

// mount(2) and umount(2) of storage, with on-device paths.
class Mounter {
 public:
  virtual ~Mounter();
  // 0, or the error number.
  virtual int mount(const std::string& node, const std::string& target, const std::string& fstype);
  virtual int umount(const std::string& target);
};
// The real calls, under the device root, unless another mounter is handed in.
Mounter& GetMounter();
void SetMounter(Mounter* mounter);  // null restores the default

}  // namespace iodaemon
