#pragma once
// The panel model's own I2C devices: the back-light button on the IO
// expander at bus 1, 0x27, that expander's port-1 outputs, the panel control
// expander at bus 0, 0x20, and the clock at bus 1, 0x51. Each is built on
// the board it is handed.

#include <ctime>
#include <string>

#include "iodaemon/i2c_ctrl.h"

namespace iotest {
class Host;
}

namespace iotest {

class Panel58_BackLight_BTN : public Doza98323_I2C_Ctrl {
 public:
  explicit Panel58_BackLight_BTN(iodaemon::Board& board);
  // Register 0 reads 0xDF: input bit 5 low, every other input high. A failed
  // read is not a press.
  bool is_pressed();
};

class Panel58_IO_Expander : public Doza98323_I2C_Ctrl {
 public:
  explicit Panel58_IO_Expander(iodaemon::Board& board);
  // Read-modify-write of register 3; the write's result. When the read fails
  // nothing is written (-1), so the other outputs keep their state.
  int port1_bit1_on();
  int port1_bit1_off();
  int port1_bit2_on();
  int port1_bit2_off();
  int port1_bit3_on();
  int port1_bit3_off();

 private:
  int change(unsigned char set, unsigned char clear);
};

class Panel58_Panel_Ctrl : public Doza98323_I2C_Ctrl {
 public:
  Panel58_Panel_Ctrl(iodaemon::Board& board, Host& host);
  // 0xFD to register 3, 200 ms, 0xFF; the second write's result.
  int pulse_bit1();

 private:
  Host& m_host;
};

class Panel58_RTC_Ctrl : public Doza98323_I2C_Ctrl {
 public:
  // Sets the system clock from the panel clock at once.
  Panel58_RTC_Ctrl(iodaemon::Board& board, Host& host);
  // The system clock from the panel clock: the date tool's exit status.
  int read_time();
  // The panel clock from the host's wall clock (UTC).
  void write_time();

 private:
  Host& m_host;
};

namespace panel58 {
// "date MMDDhhmm20YY.ss" from the clock's BCD registers 4 to 10 (seconds,
// minutes, hours, day, weekday, month, year), as read.
std::string DateCommand(const unsigned char regs[7]);
// v as BCD: tens in the high four bits.
unsigned char ToBcd(int v);
}  // namespace panel58

}  // namespace iotest
