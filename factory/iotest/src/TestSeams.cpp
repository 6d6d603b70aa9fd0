/*
 * Lets a test run replace the GPIO driver by a text file. InstallTestSeams() hands the board layer
 * a PinFileIo when the variable is set; its open() recognises the GPIO device by the end of the
 * path, and its ioctl() answers pin reads for that descriptor. Other devices go through to
 * BoardIo.
 */
#include "TestSeams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"

namespace iotest {

namespace {

class PinFileIo : public iodaemon::BoardIo {
 public:
  explicit PinFileIo(std::string file) : m_file(std::move(file)) {}

  int open(const char* path, int flags) override {
    const std::string p(path);
    const std::string tail = "/dev/rs_gpio";
    if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) {
      m_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      return m_fd;
    }
    return BoardIo::open(path, flags);
  }
  int ioctl(int fd, unsigned long request, uintptr_t arg) override {
    // m_fd is -1 until the GPIO device is opened, so a negative descriptor must not match it.
    if (fd != m_fd || fd < 0) return BoardIo::ioctl(fd, request, arg);
    auto* r = reinterpret_cast<Doza98323_GPIO_Request*>(arg);
    if (request == DOZA98323_GPIO_IOC_READ) r->value = Read(r->group, r->pin);
    return 0;
  }

 private:
  uint32_t Read(uint32_t group, uint32_t pin) {
    std::ifstream in(m_file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      uint32_t g, p, v;
      if (words >> g >> p >> v && g == group && p == pin) return v;
    }
    // An unlisted pin reads 1, which the reset button tile takes as not pressed.
    return 1;
  }
  std::string m_file;
  int m_fd = -1;
};

}  // namespace

void InstallTestSeams() {
  const char* file = std::getenv("IOTEST_GPIO_FILE");
  if (file && *file) iodaemon::SetIo(new PinFileIo(file));
}

}  // namespace iotest
