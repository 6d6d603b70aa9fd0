// Stand-ins for the board's drivers, programs and mounts, a fixture that
// builds a board of them, and a sink that records what the IO tree sends.
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "io_interface.h"
#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"
#include "test_seams.h"
#include "testproc/FakeClock.h"
#include "testproc/RecordingRunner.h"

namespace iodaemon_test {

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// /dev/rs_gpio and /dev/i2c-1 with the expander at 0x20.
class FakeBoard : public iodaemon::BoardIo {
 public:
  // These are no real descriptors; ioctl tells the two drivers apart by them.
  static constexpr int kGpioFd = 1000, kI2cFd = 1001;
  struct GpioCall {
    unsigned long request;
    uint32_t group, pin, value;
    bool operator==(const GpioCall& o) const {
      return std::tie(request, group, pin, value) == std::tie(o.request, o.group, o.pin, o.value);
    }
  };

  bool gpio_present = true;
  bool gpio_fails = false;
  // Gives the level for a pin read, by default 1 for each pin. It runs while mutex_ is held, so it
  // must not call methods of this board that lock, such as reg or gpio_calls.
  std::function<uint32_t(uint32_t group, uint32_t pin)> pin_value = [](uint32_t, uint32_t) { return 1u; };
  bool i2c_present = true;
  bool i2c_read_fails = false;

  int open(const char* path, int) override {
    std::string p(path);
    if (EndsWith(p, "/dev/rs_gpio") && gpio_present) return kGpioFd;
    if (EndsWith(p, "/dev/i2c-1") && i2c_present) return kI2cFd;
    errno = ENOENT;
    return -1;
  }
  int close(int) override { return 0; }
  int ioctl(int fd, unsigned long request, uintptr_t arg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd == kGpioFd) {
      auto* r = reinterpret_cast<Doza98323_GPIO_Request*>(arg);
      // Recorded before the outcome is decided, so failed calls are listed too. The value is the
      // one passed in, which for a read is not the level returned.
      gpio_calls_.push_back({request, r->group, r->pin, r->value});
      if (gpio_fails) {
        errno = EIO;
        return -1;
      }
      if (request == DOZA98323_GPIO_IOC_READ) r->value = pin_value(r->group, r->pin);
      return 0;
    }
    if (fd != kI2cFd) {
      errno = EBADF;
      return -1;
    }
    switch (request) {
      // The settings are logged in decimal, so address 0x20 appears as "slave 32".
      case I2C_SLAVE: i2c_log_.push_back("slave " + std::to_string(arg)); return 0;
      case I2C_TIMEOUT: i2c_log_.push_back("timeout " + std::to_string(arg)); return 0;
      case I2C_RETRIES: i2c_log_.push_back("retries " + std::to_string(arg)); return 0;
      case I2C_RDWR: break;
      default: errno = ENOTTY; return -1;
    }
    auto* data = reinterpret_cast<i2c_rdwr_ioctl_data*>(arg);
    // A register read is a pair of messages: one writes the register number, the next reads one
    // byte back. Success is the number of messages done, here 2, as with the kernel's I2C_RDWR.
    if (data->nmsgs == 2 && data->msgs[0].len == 1 && data->msgs[1].flags == I2C_M_RD &&
        data->msgs[1].len == 1) {
      int reg = data->msgs[0].buf[0];
      i2c_log_.push_back("read " + std::to_string(reg) + " @" + std::to_string(data->msgs[0].addr));
      if (i2c_read_fails) {
        errno = EREMOTEIO;
        return -1;
      }
      // A register that was never written or set reads as 0. The lookup also creates it, so reg
      // then returns 0 and no longer -1.
      data->msgs[1].buf[0] = regs_[reg];
      return 2;
    }
    // A register write is one message of two bytes, number then value. The log leaves the value
    // out, as in "write 2 @32"; reg gives it.
    if (data->nmsgs == 1 && data->msgs[0].len == 2 && data->msgs[0].flags == 0) {
      int reg = data->msgs[0].buf[0];
      regs_[reg] = data->msgs[0].buf[1];
      i2c_log_.push_back("write " + std::to_string(reg) + " @" + std::to_string(data->msgs[0].addr));
      return 1;
    }
    errno = EINVAL;
    return -1;
  }

  std::vector<GpioCall> gpio_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gpio_calls_;
  }
  std::vector<std::string> i2c_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return i2c_log_;
  }
  int reg(int r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count check comes first because operator[] would create the register. -1 is outside the
    // byte range, so it cannot be mistaken for a value.
    return regs_.count(r) ? regs_[r] : -1;
  }
  void set_reg(int r, uint8_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[r] = v;
  }
  // The register values stay, so a test can drop earlier calls and go on from the same chip state.
  void clear_logs() {
    std::lock_guard<std::mutex> lock(mutex_);
    gpio_calls_.clear();
    i2c_log_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<GpioCall> gpio_calls_;
  std::vector<std::string> i2c_log_;
  std::map<int, uint8_t> regs_;
};

// mount(2) calls recorded, with scripted results.
class FakeMounter : public iodaemon::Mounter {
 public:
  // An entry's value is returned as it stands, and a missing entry means 0. With an entry for vfat
  // alone, other types still return 0. The call is recorded either way.
  std::map<std::string, int> results;  // by file system type, or "umount"
  int mount(const std::string& node, const std::string& target, const std::string& fstype) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("mount " + node + " " + target + " " + fstype);
    return results.count(fstype) ? results[fstype] : 0;
  }
  int umount(const std::string& target) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("umount " + target);
    return results.count("umount") ? results["umount"] : 0;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The recording runner, with the time-out each run was given.
class TimedRunner : public testproc::RecordingRunner {
 public:
  oxa::RunResult run(const std::vector<std::string>& argv, bool capture_output = false,
                     int timeout_ms = 0) override {
    {
      // The lock ends with this block, before the run itself, so Timeouts does not have to wait
      // for a run in progress.
      std::lock_guard<std::mutex> lock(mutex_);
      timeouts_.push_back(timeout_ms);
    }
    return RecordingRunner::run(argv, capture_output, timeout_ms);
  }
  std::vector<int> Timeouts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> timeouts_;
};

// One message from the tree; broadcast is true when it came through global_update and false for
// update. at_ms is read from the sink's clock, so a test that moves the clock can check delays
// exactly. code needs at least four bytes.
struct Sent {
  bool broadcast;
  std::vector<char> bytes;
  int64_t at_ms;
  uint32_t code() const {
    uint32_t c = 0;
    std::memcpy(&c, bytes.data(), 4);
    return c;
  }
};

// Copies each message, so the sender's buffer is needed only during the call. The clock is held by
// reference and must outlive the sink.
class RecordingSink : public Abstract_CallBack_Update {
 public:
  explicit RecordingSink(oxa::Clock& clock) : clock_(clock) {}
  void update(const void* msg, int len) override { add(false, msg, len); }
  void global_update(const void* msg, int len) override { add(true, msg, len); }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }

 private:
  void add(bool b, const void* msg, int len) {
    const char* p = static_cast<const char*>(msg);
    // The time is read under the same lock, so entries are stored in the order their times were
    // taken.
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({b, std::vector<char>(p, p + len), clock_.now_ms()});
  }
  oxa::Clock& clock_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

// A board of stand-ins for one test: the drivers, programs, mounts, a
// clock the test moves (its own, or a ManualClock) and datagram sockets in
// place of netlink; the tree's replies go to the sink.
struct BoardFixture {
  // Without a clock argument the fixture uses manual_clock. With one, moving manual_clock has no
  // effect, and the clock passed in must outlive the fixture.
  explicit BoardFixture(const std::string& root = "", oxa::Clock* clock = nullptr)
      : sockets(SocketPath("uevent"), SocketPath("route")),
        seams(board, clock != nullptr ? *clock : manual_clock, runner, mounter, sockets, root),
        sink(seams.clock) {
    Abstract_IO_Interface::cb = &sink;
  }
  ~BoardFixture() {
    // The callback is static, so it must not keep pointing at a sink that is about to go. For the
    // same reason two fixtures cannot be alive at once.
    Abstract_IO_Interface::cb = nullptr;
    ::unlink(SocketPath("uevent").c_str());
    ::unlink(SocketPath("route").c_str());
  }
  // The process id keeps test programs that run at the same time off each other's sockets.
  static std::string SocketPath(const char* name) {
    return "/tmp/iodaemon-unit-" + std::to_string(::getpid()) + "-" + name + ".sock";
  }

  // The order of these members matters, as they are built from top to bottom. seams is given the
  // ones above it, and sink takes its clock from seams.
  FakeBoard board;
  TimedRunner runner;
  testproc::ManualClock manual_clock;
  FakeMounter mounter;
  iodaemon::DatagramNetlinkSockets sockets;
  iodaemon::Board seams;
  RecordingSink sink;
};

}  // namespace iodaemon_test
