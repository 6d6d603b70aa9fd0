// Stand-ins for the board's drivers, clock and programs, and a sink that
// records what the IO tree sends.
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io_interface.h"
#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"

namespace iodaemon_test {

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// /dev/rs_gpio and /dev/i2c-1 with the expander at 0x20.
class FakeBoard : public iodaemon::BoardIo {
 public:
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
      case I2C_SLAVE: i2c_log_.push_back("slave " + std::to_string(arg)); return 0;
      case I2C_TIMEOUT: i2c_log_.push_back("timeout " + std::to_string(arg)); return 0;
      case I2C_RETRIES: i2c_log_.push_back("retries " + std::to_string(arg)); return 0;
      case I2C_RDWR: break;
      default: errno = ENOTTY; return -1;
    }
    auto* data = reinterpret_cast<i2c_rdwr_ioctl_data*>(arg);
    if (data->nmsgs == 2 && data->msgs[0].len == 1 && data->msgs[1].flags == I2C_M_RD &&
        data->msgs[1].len == 1) {
      int reg = data->msgs[0].buf[0];
      i2c_log_.push_back("read " + std::to_string(reg) + " @" + std::to_string(data->msgs[0].addr));
      if (i2c_read_fails) {
        errno = EREMOTEIO;
        return -1;
      }
      data->msgs[1].buf[0] = regs_[reg];
      return 2;
    }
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
    return regs_.count(r) ? regs_[r] : -1;
  }
  void set_reg(int r, uint8_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[r] = v;
  }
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

// Time moves only when the code sleeps; at the limit the sleeper parks
// until it is told to stop.
class FakeClock : public iodaemon::Clock {
 public:
  explicit FakeClock(int64_t limit_ms) : limit_(limit_ms) {}
  int64_t now_ms() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  bool sleep_ms(int ms, iodaemon::StopFlag* stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (now_ + ms > limit_) {
      parked_ = true;
      cv_.notify_all();
      lock.unlock();
      while (stop == nullptr || !stop->is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    now_ += ms;
    return true;
  }
  bool WaitParked() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return parked_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int64_t now_ = 0;
  int64_t limit_;
  bool parked_ = false;
};

class RecordingRunner : public iodaemon::ProgramRunner {
 public:
  int status = 0;
  std::vector<std::vector<std::string>> calls;
  int run(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    return status;
  }
};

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

class RecordingSink : public Abstract_CallBack_Update {
 public:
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
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({b, std::vector<char>(p, p + len), iodaemon::GetClock().now_ms()});
  }
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

// Installs the stand-ins for one test and puts the real ones back.
struct BoardFixture {
  FakeBoard board;
  RecordingRunner runner;
  RecordingSink sink;
  BoardFixture() {
    iodaemon::SetIo(&board);
    iodaemon::SetRunner(&runner);
    iodaemon::SetDeviceRoot("");
    Singleton_Doza98323_GPIO_Ctrl::resetInstance();
    Abstract_IO_Interface::cb = &sink;
  }
  ~BoardFixture() {
    Abstract_IO_Interface::cb = nullptr;
    Singleton_Doza98323_GPIO_Ctrl::resetInstance();
    iodaemon::SetClock(nullptr);
    iodaemon::SetRunner(nullptr);
    iodaemon::SetIo(nullptr);
  }
};

}  // namespace iodaemon_test
