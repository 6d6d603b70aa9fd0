// I2C slaves through /dev/i2c-N.
#include "iodaemon/i2c_ctrl.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

Abstract_I2C_Ctrl::~Abstract_I2C_Ctrl() = default;

Doza98323_I2C_Ctrl::Doza98323_I2C_Ctrl(int bus, short address, iodaemon::Board& board)
    : m_io(board.io), m_bus(bus), m_address(address) {
  // m_path keeps the on-device path for messages and path(); only the open below adds the device
  // root.
  std::snprintf(m_path, sizeof m_path, "/dev/i2c-%d", bus);
  m_fd = m_io.open(board.path(m_path).c_str(), O_RDWR);
  if (m_fd < 0) {
    std::printf("Open %s Failed, %s\n", m_path, std::strerror(errno));
    return;
  }
  // Going through unsigned short keeps a negative short from being sign-extended to a huge
  // argument. A failure here is only printed, since the I2C_RDWR transfers below carry the slave
  // address in each message.
  if (m_io.ioctl(m_fd, I2C_SLAVE, static_cast<uintptr_t>(static_cast<unsigned short>(address))) < 0)
    std::printf("Open %s I2C_SLAVE Failed, %s\n", m_path, std::strerror(errno));
  // The driver counts this timeout in units of 10 ms, so 10 means 100 ms.
  m_io.ioctl(m_fd, I2C_TIMEOUT, 10);
  m_io.ioctl(m_fd, I2C_RETRIES, 2);
}

Doza98323_I2C_Ctrl::~Doza98323_I2C_Ctrl() {
  if (m_fd >= 0) m_io.close(m_fd);
}

int Doza98323_I2C_Ctrl::i2c_read(char reg, char* value) {
  // A device that could not be opened was reported once, at construction.
  if (m_fd < 0 || value == nullptr) return 0;
  unsigned char out = static_cast<unsigned char>(reg);
  unsigned char in = 0;
  // The first message writes the register number and the second reads one byte back. Sent as one
  // transfer, they are joined by a repeated start, with no stop between them that would let
  // another master in.
  i2c_msg msgs[2] = {
      {static_cast<__u16>(m_address), 0, 1, &out},
      {static_cast<__u16>(m_address), I2C_M_RD, 1, &in},
  };
  i2c_rdwr_ioctl_data data{msgs, 2};
  if (m_io.ioctl(m_fd, I2C_RDWR, reinterpret_cast<uintptr_t>(&data)) < 0) {
    std::perror("Failed to perform I2C transfer");
    return 0;
  }
  *value = static_cast<char>(in);
  return 1;
}

// Register and value go out as two bytes of one message. I2C_RDWR returns the number of messages
// done, so success is 1 here, not 0; callers should test for a negative result.
int Doza98323_I2C_Ctrl::i2c_write(char reg, char value) {
  if (m_fd < 0) return -1;
  unsigned char buf[2] = {static_cast<unsigned char>(reg), static_cast<unsigned char>(value)};
  i2c_msg msg{static_cast<__u16>(m_address), 0, 2, buf};
  i2c_rdwr_ioctl_data data{&msg, 1};
  int r = m_io.ioctl(m_fd, I2C_RDWR, reinterpret_cast<uintptr_t>(&data));
  if (r < 0) std::perror("ioctl failed");
  return r;
}

Doza98323_IO_Expander::Doza98323_IO_Expander(iodaemon::Board& board) : Doza98323_I2C_Ctrl(1, 0x20, board) {
  // Direction 0 makes all eight pins outputs, which the LED and fan bits need before they can
  // drive anything.
  i2c_write(kDirectionReg, 0);
}

int Doza98323_IO_Expander::change_output(uint8_t set, uint8_t clear) {
  char v = 0;
  // Writing after a failed read would switch every other output off.
  if (!i2c_read(kOutputReg, &v)) return -1;
  // Sets first, then clears, so a bit in both masks ends up 0. With 0x08 read (red on), green on
  // gives 0x08 | 0x02 = 0x0A; red off then gives 0x0A & ~0x08 = 0x02, and green stays lit.
  uint8_t bits = static_cast<uint8_t>((static_cast<uint8_t>(v) | set) & ~clear);
  return i2c_write(kOutputReg, static_cast<char>(bits));
}

// A set bit means on for both LEDs and the fan; the mask passed as 0 has no effect.
int Doza98323_IO_Expander::led_green_on() { return change_output(kLedGreen, 0); }
int Doza98323_IO_Expander::led_green_off() { return change_output(0, kLedGreen); }
int Doza98323_IO_Expander::led_red_on() { return change_output(kLedRed, 0); }
int Doza98323_IO_Expander::led_red_off() { return change_output(0, kLedRed); }
int Doza98323_IO_Expander::fan_on() { return change_output(kFan, 0); }
int Doza98323_IO_Expander::fan_off() { return change_output(0, kFan); }

Doza98323_Temperature_I2C_Ctrl::Doza98323_Temperature_I2C_Ctrl(iodaemon::Board& board)
    : Doza98323_I2C_Ctrl(1, 0x4A, board) {}
