// GPIO pins through /dev/rs_gpio.
#include "iodaemon/gpio_ctrl.h"

#include <fcntl.h>

#include <cstdio>

#include "iodaemon/board_seams.h"

// A failed open leaves m_fd negative, and read, write and set_dir then return 0 without a request.
// The message names the on-device path, not the one under the device root.
Singleton_Doza98323_GPIO_Ctrl::Singleton_Doza98323_GPIO_Ctrl(iodaemon::BoardIo& io, const std::string& path)
    : m_io(io) {
  m_fd = m_io.open(path.c_str(), O_RDWR);
  m_opened = m_fd >= 0;
  if (!m_opened) std::printf("Open %s Fail\n", kGpioDevice);
}

Singleton_Doza98323_GPIO_Ctrl::~Singleton_Doza98323_GPIO_Ctrl() {
  if (m_fd >= 0) m_io.close(m_fd);
}

int Singleton_Doza98323_GPIO_Ctrl::request(unsigned long code, Doza98323_GPIO_Request* r) {
  return m_io.ioctl(m_fd, code, reinterpret_cast<uintptr_t>(r));
}

// On failure value keeps what the caller put there. The lock covers both the request and
// m_failing, as several pin objects share this handle.
int Singleton_Doza98323_GPIO_Ctrl::read(int group, int pin, int& value) {
  if (m_fd < 0) return 0;
  Doza98323_GPIO_Request r{static_cast<uint32_t>(group), static_cast<uint32_t>(pin), 0};
  std::lock_guard<std::mutex> lock(m_mutex);
  if (request(DOZA98323_GPIO_IOC_READ, &r) < 0) {
    // A pin that keeps failing is reported once.
    if (m_failing.insert({group, pin}).second) std::printf("Get GPIO (%x, %x) Failed\n", group, pin);
    return 0;
  }
  m_failing.erase({group, pin});
  value = static_cast<int>(r.value);
  return 1;
}

// Any nonzero value is sent as 1, so 5 drives the pin high just as 1 does.
int Singleton_Doza98323_GPIO_Ctrl::write(int group, int pin, int value) {
  if (m_fd < 0) return 0;
  Doza98323_GPIO_Request r{static_cast<uint32_t>(group), static_cast<uint32_t>(pin),
                           value ? 1u : 0u};
  std::lock_guard<std::mutex> lock(m_mutex);
  if (request(DOZA98323_GPIO_IOC_WRITE, &r) < 0) {
    std::printf("Set GPIO Output Fail\n");
    return 0;
  }
  return 1;
}

// Follows the same pattern as write: a nonzero dir is sent as 1, output.
int Singleton_Doza98323_GPIO_Ctrl::set_dir(int group, int pin, int dir) {
  if (m_fd < 0) return 0;
  Doza98323_GPIO_Request r{static_cast<uint32_t>(group), static_cast<uint32_t>(pin),
                           dir ? 1u : 0u};
  std::lock_guard<std::mutex> lock(m_mutex);
  if (request(DOZA98323_GPIO_IOC_SET_DIR, &r) < 0) {
    std::printf("Set GPIO Output Fail\n");
    return 0;
  }
  return 1;
}

Abstract_GPIO_Ctrl::~Abstract_GPIO_Ctrl() = default;

// Building the first pin object of a board opens the driver. The handle is borrowed from the
// board, which must outlive this object, and the pin's direction is left as it is.
Doza98323_GPIO_Ctrl::Doza98323_GPIO_Ctrl(int group, int pin, iodaemon::Board& board)
    : m_gpio(&board.gpio()), m_group(group), m_pin(pin) {}

Doza98323_GPIO_Ctrl::Doza98323_GPIO_Ctrl(int pin, iodaemon::Board& board) : Doza98323_GPIO_Ctrl(2, pin, board) {}

// m_read_failing belongs to this object, apart from the handle's own set of failing pins. It also
// covers a missing driver, where the handle's read returns 0 before it notes the pin. A driver
// value such as 4 comes back as 1, so callers can compare with 1 and 0.
int Doza98323_GPIO_Ctrl::get_status() {
  int value = 0;
  if (!m_gpio->read(m_group, m_pin, value)) {
    if (!m_read_failing) std::printf("(%x, %x) Get Status failed\n", m_group, m_pin);
    m_read_failing = true;
    return GPIO_STATUS_FAILED;
  }
  m_read_failing = false;
  return value != 0 ? 1 : 0;
}

// Returns 1 when the driver took the request and 0 otherwise; the level is not read back.
int Doza98323_GPIO_Ctrl::pull_high() {
  std::printf("Pull High at (%d, %d)\n", m_group, m_pin);
  if (m_gpio->write(m_group, m_pin, 1)) return 1;
  std::printf("(%x, %x) Pull High failed\n", m_group, m_pin);
  return 0;
}

int Doza98323_GPIO_Ctrl::pull_low() {
  if (m_gpio->write(m_group, m_pin, 0)) return 1;
  std::printf("(%x, %x) Pull Low failed\n", m_group, m_pin);
  return 0;
}

int Doza98323_GPIO_Ctrl::set_dir_in() {
  if (m_gpio->set_dir(m_group, m_pin, 0)) return 1;
  std::printf("Set (%x, %x) Dir In failed\n", m_group, m_pin);
  return 0;
}

int Doza98323_GPIO_Ctrl::set_dir_out() {
  if (m_gpio->set_dir(m_group, m_pin, 1)) return 1;
  std::printf("Set (%x, %x) Dir Out failed\n", m_group, m_pin);
  return 0;
}

Doza98323_Load_Defualt_GPIO::Doza98323_Load_Defualt_GPIO(iodaemon::Board& board) : Doza98323_GPIO_Ctrl(1, 9, board) {
  // The result is not kept: a failed request prints its message and the object is still built,
  // with get_status working as for any pin.
  set_dir_in();
}
