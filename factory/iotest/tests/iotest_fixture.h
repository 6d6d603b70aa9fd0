// Stand-ins for the IO tests' outside world: the host (programs, waits,
// exit, network, wall clock), the hotplug daemon on its real socket, a board
// on stand-ins for its I2C and GPIO drivers, and media mounted for real
// inside the sandbox.
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "IoTestHost.h"
#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"
#include "plugwire.h"
#include "plugwire/testing/hotplug_builders.h"
#include "testproc/FakeClock.h"
#include "testproc/RecordingRunner.h"

namespace iotest_test {

using Argv = std::vector<std::string>;

// I2C buses 0 and 1 (registers per bus and slave) and the GPIO driver, at
// the driver-call level.
class FakeBoardIo : public iodaemon::BoardIo {
 public:
  bool readFails = false;
  bool gpioPresent = true;
  uint32_t buttonValue = 1;  // load-default pin: 1 released, 0 pressed
  std::vector<std::string> log;

  uint8_t& reg(int bus, int addr, int r) { return regs_[{bus, addr, r}]; }
  bool has(int bus, int addr, int r) const { return regs_.count({bus, addr, r}) != 0; }

  int open(const char* path, int) override {
    std::string p(path);
    if (p.size() >= 12 && p.compare(p.size() - 12, 12, "/dev/rs_gpio") == 0) return gpioPresent ? 900 : (errno = ENOENT, -1);
    for (int bus = 0; bus < 2; ++bus) {
      std::string tail = "/dev/i2c-" + std::to_string(bus);
      if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) {
        fds_[next_] = {bus, 0};
        return next_++;
      }
    }
    errno = ENOENT;
    return -1;
  }
  int close(int fd) override {
    fds_.erase(fd);
    return 0;
  }
  int ioctl(int fd, unsigned long request, uintptr_t arg) override {
    if (fd == 900) {
      auto* r = reinterpret_cast<Doza98323_GPIO_Request*>(arg);
      if (request == DOZA98323_GPIO_IOC_READ) r->value = buttonValue;
      return 0;
    }
    auto it = fds_.find(fd);
    if (it == fds_.end()) return (errno = EBADF, -1);
    if (request == I2C_SLAVE) {
      it->second.second = int(arg);
      return 0;
    }
    if (request != I2C_RDWR) return 0;
    auto* d = reinterpret_cast<i2c_rdwr_ioctl_data*>(arg);
    const int bus = it->second.first, addr = d->msgs[0].addr;
    if (d->nmsgs == 2) {
      const int r = d->msgs[0].buf[0];
      log.push_back("read " + std::to_string(bus) + ":" + std::to_string(addr) + " " + std::to_string(r));
      if (readFails || !has(bus, addr, r)) return (errno = EREMOTEIO, -1);
      d->msgs[1].buf[0] = reg(bus, addr, r);
      return 2;
    }
    const int r = d->msgs[0].buf[0];
    reg(bus, addr, r) = d->msgs[0].buf[1];
    log.push_back("write " + std::to_string(bus) + ":" + std::to_string(addr) + " " + std::to_string(r) + "=" +
                  std::to_string(d->msgs[0].buf[1]));
    return 1;
  }

 private:
  std::map<std::tuple<int, int, int>, uint8_t> regs_;
  std::map<int, std::pair<int, int>> fds_;  // fd -> bus, slave
  int next_ = 910;
};

// The rest of a test board: the board objects of the IO tests use only its
// driver calls.
struct FakeBoardParts {
  testproc::ManualClock clock;
  testproc::RecordingRunner runner;
  iodaemon::Mounter mounter;
  iodaemon::NetlinkSockets netlink;
};

// A board on FakeBoardIo, with its own GPIO handle: a fresh one per test
// case. The driver is opened on first use, so a case sets gpioPresent first.
class FakeBoard : public FakeBoardIo, private FakeBoardParts, public iodaemon::Board {
 public:
  FakeBoard()
      : iodaemon::Board(*this, FakeBoardParts::clock, FakeBoardParts::runner, FakeBoardParts::mounter,
                        FakeBoardParts::netlink, "") {}
};

// The outside programs: each command line recorded (testproc), the starts
// also as argv. bootenv keeps its variables here: "-s" stores (status
// bootenvSetRc), "-p" prints "name=value".
class FakeRunner : public testproc::RecordingRunner {
 public:
  std::vector<Argv> starts;
  int bootenvSetRc = 0;
  bool bootenvForgets = false;  // "-s" reports success but keeps nothing
  // How "-p" prints a variable that is set; "name=value\n" when empty.
  std::function<std::string(const std::string& name, const std::string& value)> bootenvPrints;
  std::map<std::string, std::string> bootenv;

  oxa::RunResult run(const Argv& argv, bool capture, int timeout_ms) override {
    oxa::RunResult r = RecordingRunner::run(argv, capture, timeout_ms);
    if (argv.empty() || argv[0] != "bootenv" || argv.size() < 3) return r;
    if (argv[1] == "-s" && argv.size() == 4) {
      if (!bootenvForgets) bootenv[argv[2]] = argv[3];
      r.status = bootenvSetRc;
    } else if (argv[1] == "-p") {
      auto it = bootenv.find(argv[2]);
      if (it == bootenv.end()) {
        r.status = 1;
      } else {
        r.output = bootenvPrints ? bootenvPrints(argv[2], it->second) : argv[2] + "=" + it->second + "\n";
      }
    }
    return r;
  }
  int start(const Argv& argv) override {
    starts.push_back(argv);
    return RecordingRunner::start(argv);
  }

  // The command lines from index `from` on.
  std::vector<std::string> Since(size_t from) {
    const std::vector<std::string> all = Lines();
    return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
  }
  // The command lines of one program, from index `from` on.
  std::vector<std::string> LinesOf(const std::string& program, size_t from = 0) {
    std::vector<std::string> out;
    for (const std::string& line : Since(from)) {
      if (line == program || line.rfind(program + " ", 0) == 0) out.push_back(line);
    }
    return out;
  }
};

// Holds the runner ahead of the host that is handed it.
struct FakeRunnerHolder {
  FakeRunner programs;
};

// Records what the code would wait for; never ends the process. Hands its
// programs to a FakeRunner.
class FakeHost : private FakeRunnerHolder, public iotest::Host {
 public:
  using FakeRunnerHolder::programs;
  std::vector<std::pair<int, bool>> waits;
  int exitStatus = -1;
  int threadsStarted = 0;
  QString macText = QStringLiteral("02:11:22:33:44:55");
  QString ipText = QStringLiteral("10.77.0.2");
  time_t wallNow = 1740902709;   // 2025-03-02 08:05:09 UTC
  std::function<void()> onWait;  // runs inside each wait

  // The board of the contexts For() makes without one.
  FakeBoard board;

  FakeHost() : iotest::Host(programs) {}

  // The context of a program's dialogs and tiles on this host and board.
  iotest::IoTestContext For(iotest::Program program = iotest::Program::IoTest) { return For(board, program); }
  iotest::IoTestContext For(iodaemon::Board& on, iotest::Program program = iotest::Program::IoTest) {
    return iotest::IoTestContext{*this, on, iotest::Variant(program)};
  }

  void wait(int ms, bool nested) override {
    waits.push_back({ms, nested});
    if (onWait) onWait();
    if (nested) QCoreApplication::processEvents();
  }
  // Timers never fire on their own in a test: the test calls the slots.
  int period(int) override { return 24 * 3600 * 1000; }
  void startThread(QThread*) override { ++threadsStarted; }
  void exitProcess(int status) override { exitStatus = status; }
  QString mac() override { return macText; }
  QString ipAddress(const char*) override { return ipText; }
  time_t wallTime() override { return wallNow; }
};

// The hotplug daemon's side of the socket: records the clients' commands
// and answers 0x1601 with `status` (472 bytes).
class FakeDaemon {
 public:
  FakeDaemon() : status(EmptyStatus()), thread_([this] { Serve(); }) {}
  ~FakeDaemon() {
    stop_ = true;
    thread_.join();
  }
  std::vector<uint32_t> codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  // Waits (on the commands arriving) until n have come.
  bool WaitCodes(size_t n) {
    for (int i = 0; i < 10000; ++i) {
      if (codes().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  int Broadcast(const std::vector<char>& m) { return subject_.broadcast_send(const_cast<char*>(m.data()), int(m.size())); }

  static std::vector<char> EmptyStatus() { return hotplug_builders::EmptyAllStatus(); }
  // Sets port i of an all-status message (daemon order: index, action, kind).
  static void SetPort(std::vector<char>& m, int i, int action, int kind, const char* node = "",
                      const char* mount = "") {
    hotplug_builders::SetPort(m, i, hotplug_builders::Port(i, action, kind, node, mount));
  }

  std::vector<char> status;

 private:
  void Serve() {
    char buf[256];
    while (!stop_) {
      if (subject_.accept_socket() == 0) continue;
      int n = subject_.sock_recv(buf, sizeof buf);
      if (n <= 0) {
        subject_.sock_close();
        continue;
      }
      for (int i = 0; i + 4 <= n; i += 4) {
        uint32_t code;
        std::memcpy(&code, buf + i, 4);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          codes_.push_back(code);
        }
        if (code == 0x1601) subject_.sock_send(status.data(), int(status.size()));
      }
    }
  }
  Hotplug_Sock_Subject subject_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint32_t> codes_;
  std::thread thread_;
};

// A fresh tmpfs at path (the sandbox makes the test root of its own
// namespaces); unmounted at the end.
class Medium {
 public:
  explicit Medium(const std::string& path, bool readOnly = false) : path_(path) {
    QDir().mkpath(QString::fromStdString(path));
    ok_ = ::mount("tmpfs", path.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=1m") == 0;
  }
  ~Medium() {
    if (ok_) ::umount(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Polls cond until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& cond, int seconds = 30) {
  for (int i = 0; i < seconds * 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

inline void WriteText(const std::string& path, const std::string& text) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::WriteOnly);
  f.write(text.data(), qint64(text.size()));
}

inline std::string ReadText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

}  // namespace iotest_test
