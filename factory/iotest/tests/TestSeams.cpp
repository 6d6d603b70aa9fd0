#include "TestSeams.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "IoTestHost.h"
#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"

namespace iotest {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Base 0 accepts 0x27, 39 and 047 alike. A word that is no number counts as 0.
long Num(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

class FileBoardIo : public iodaemon::BoardIo {
 public:
  FileBoardIo(std::string pins, std::string registers) : m_pins(std::move(pins)), m_registers(std::move(registers)) {}

  int open(const char* path, int flags) override {
    const std::string p(path);
    if (!m_pins.empty() && EndsWith(p, "/dev/rs_gpio")) {
      // A real descriptor from /dev/null, so its number can't clash with another open file and it
      // can be closed as usual.
      m_gpio = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      return m_gpio;
    }
    // Only buses 0 and 1 are replaced, and only when a register file is given.
    for (int bus = 0; !m_registers.empty() && bus < 2; ++bus) {
      if (!EndsWith(p, "/dev/i2c-" + std::to_string(bus))) continue;
      const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fd >= 0) m_buses[fd] = {bus, 0};
      return fd;
    }
    return BoardIo::open(path, flags);
  }
  int close(int fd) override {
    // The system reuses descriptor numbers, so an entry left behind would catch the calls of an
    // unrelated file opened later.
    m_buses.erase(fd);
    if (fd == m_gpio) m_gpio = -1;
    return BoardIo::close(fd);
  }
  int ioctl(int fd, unsigned long request, uintptr_t arg) override {
    if (fd >= 0 && fd == m_gpio) {
      auto* r = reinterpret_cast<Doza98323_GPIO_Request*>(arg);
      if (request == DOZA98323_GPIO_IOC_READ) r->value = ReadPin(r->group, r->pin);
      return 0;
    }
    auto bus = m_buses.find(fd);
    if (bus == m_buses.end()) return BoardIo::ioctl(fd, request, arg);
    if (request == I2C_SLAVE) {
      bus->second.second = static_cast<int>(arg);
      return 0;
    }
    if (request != I2C_RDWR) return 0;
    auto* d = reinterpret_cast<i2c_rdwr_ioctl_data*>(arg);
    // A read consists of two messages, the register number and the reply. Anything else is taken
    // as a write, and the message count is returned as the driver does on success.
    if (d->nmsgs != 2) return static_cast<int>(d->nmsgs);  // a write: taken
    int value = -1;
    if (!ReadRegister(bus->second.first, d->msgs[0].addr, d->msgs[0].buf[0], &value)) {
      errno = EREMOTEIO;
      return -1;
    }
    d->msgs[1].buf[0] = static_cast<uint8_t>(value);
    return 2;
  }

 private:
  // The file is opened anew for each read, so a test can change a pin while the program runs. The
  // first matching line counts.
  uint32_t ReadPin(uint32_t group, uint32_t pin) {
    std::ifstream in(m_pins);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      uint32_t g, p, v;
      if (words >> g >> p >> v && g == group && p == pin) return v;
    }
    return 1;
  }
  bool ReadRegister(int bus, int address, int reg, int* value) {
    std::ifstream in(m_registers);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string b, a, r, v;
      // Lines with fewer than four words, such as blank ones, are skipped.
      if (!(words >> b >> a >> r >> v)) continue;
      if (Num(b) == bus && Num(a) == address && Num(r) == reg) {
        *value = static_cast<int>(Num(v));
        return true;
      }
    }
    return false;
  }

  std::string m_pins, m_registers;
  int m_gpio = -1;
  std::map<int, std::pair<int, int>> m_buses;  // fd -> bus, slave
};

// The real host with its waits and periods shortened to percent of themselves.
class ScaledHost : public Host {
 public:
  explicit ScaledHost(int percent) : m_percent(percent) {}
  void wait(int ms, bool nested) override { Host::wait(Scaled(ms), nested); }
  int period(int ms) override { return Scaled(ms); }

 private:
  // At 10 percent, 500 ms become 50. 5 ms would round down to 0 and are kept at 1, so that a timer
  // does not fire without pause. Zero and negative values give 0.
  int Scaled(int ms) const { return ms <= 0 ? 0 : std::max(1, ms * m_percent / 100); }
  int m_percent;
};

}  // namespace

TestSeams TestSeamsFromEnvironment() {
  TestSeams seams;
  const char* pins = std::getenv("IOTEST_GPIO_FILE");
  const char* registers = std::getenv("IOTEST_I2C_FILE");
  if ((pins && *pins) || (registers && *registers)) {
    // One variable is enough. The other file name is then empty, and open() leaves that kind of
    // device to BoardIo.
    seams.io = std::make_unique<FileBoardIo>(pins ? pins : "", registers ? registers : "");
  }
  const char* percent = std::getenv("IOTEST_TIME_PERCENT");
  const int p = percent ? std::atoi(percent) : 100;
  // atoi() gives 0 for text that is no number, which falls outside the range and so selects the
  // unscaled host, as 100 does.
  if (p >= 1 && p < 100) {
    seams.host = std::make_unique<ScaledHost>(p);
  } else {
    seams.host = std::make_unique<Host>();
  }
  return seams;
}

}  // namespace iotest
