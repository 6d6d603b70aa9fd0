/*
 * Drives the panel's own I2C devices through the register reads and writes inherited from
 * Doza98323_I2C_Ctrl. The button class compares one register with a fixed value, while the two
 * expander classes write output bits, one by read-modify-write and one by whole bytes. The clock
 * class moves time both ways: registers 4 to 10 go through DateCommand() to the date tool, and the
 * host's wall clock goes through ToBcd() back into the same registers. Constructors already write
 * to their devices, except the button's, and the clock's also runs read_time().
 */
#include "Panel58Peripherals.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "IoTestHost.h"

namespace iotest {

namespace panel58 {

// A BCD byte printed with %02x shows its decimal digits, so nothing is converted: month 0x05, day
// 0x20, hour 0x13, minute 0x45, year 0x19 and second 0x30 give "date 052013452019.30". The weekday
// in regs[4] is not used.
std::string DateCommand(const unsigned char regs[7]) {
  // regs: 0 sec, 1 min, 2 hour, 3 day, 4 weekday, 5 month, 6 year.
  char buf[64];
  std::snprintf(buf, sizeof buf, "date %02x%02x%02x%02x20%02x.%02x", regs[5], regs[3], regs[2], regs[1],
                regs[6], regs[0]);
  return buf;
}

// 23 gives 3 + 16 * 2 = 35, which is 0x23. Only 0 to 99 fits one byte in this form.
unsigned char ToBcd(int v) { return static_cast<unsigned char>((v % 10) + 16 * (v / 10)); }

}  // namespace panel58

Panel58_BackLight_BTN::Panel58_BackLight_BTN(iodaemon::Board& board) : Doza98323_I2C_Ctrl(1, 0x27, board) {}

bool Panel58_BackLight_BTN::is_pressed() {
  char v = 0;
  if (!i2c_read(0, &v)) return false;
  // Without the cast a signed char would hold 0xDF as -33 and never compare equal.
  return static_cast<unsigned char>(v) == 0xDF;
}

Panel58_IO_Expander::Panel58_IO_Expander(iodaemon::Board& board) : Doza98323_I2C_Ctrl(1, 0x27, board) {
  i2c_write(7, 0);
}

int Panel58_IO_Expander::change(unsigned char set, unsigned char clear) {
  char v = 0;
  if (!i2c_read(3, &v)) return -1;
  // Bits are set before they are cleared, so clear wins for a bit named in both. With 0x05 read,
  // set 0x02 gives 0x07.
  unsigned char out = static_cast<unsigned char>((static_cast<unsigned char>(v) | set) & ~clear);
  return i2c_write(3, static_cast<char>(out));
}

int Panel58_IO_Expander::port1_bit1_on() { return change(0x02, 0); }
int Panel58_IO_Expander::port1_bit1_off() { return change(0, 0x02); }
int Panel58_IO_Expander::port1_bit2_on() { return change(0x04, 0); }
int Panel58_IO_Expander::port1_bit2_off() { return change(0, 0x04); }
int Panel58_IO_Expander::port1_bit3_on() { return change(0x08, 0); }
int Panel58_IO_Expander::port1_bit3_off() { return change(0, 0x08); }

Panel58_Panel_Ctrl::Panel58_Panel_Ctrl(iodaemon::Board& board, Host& host)
    : Doza98323_I2C_Ctrl(0, 0x20, board), m_host(host) {
  i2c_write(7, 0);
  i2c_write(3, static_cast<char>(0xFF));
}

int Panel58_Panel_Ctrl::pulse_bit1() {
  // 0xFD has only bit 1 low. The outputs are not read first, so the other seven are driven high
  // whatever they held.
  i2c_write(3, static_cast<char>(0xFD));
  m_host.wait(200, false);
  return i2c_write(3, static_cast<char>(0xFF));
}

Panel58_RTC_Ctrl::Panel58_RTC_Ctrl(iodaemon::Board& board, Host& host)
    : Doza98323_I2C_Ctrl(1, 0x51, board), m_host(host) {
  i2c_write(0, 0);
  read_time();
}

int Panel58_RTC_Ctrl::read_time() {
  i2c_write(1, static_cast<char>(0xA3));
  unsigned char r[7] = {0};
  for (int i = 0; i < 7; ++i) {
    char v = 0;
    if (i2c_read(static_cast<char>(4 + i), &v)) r[i] = static_cast<unsigned char>(v);
  }
  const char* names[] = {"Year", "Month", "Day", "Hour", "Min", "Sec", "WDay"};
  const int order[] = {6, 5, 3, 2, 1, 0, 4};
  for (int i = 0; i < 7; ++i) std::printf("%s : %d, %x\n", names[i], r[order[i]], r[order[i]]);
  std::printf("%d.%d.%d %d:%d:%d\n", r[6], r[5], r[3], r[2], r[1], r[0]);
  std::string cmd = panel58::DateCommand(r);
  std::printf("buf %s\n", cmd.c_str());
  // Flushed before the tool runs, so these lines are not held in the buffer behind its output.
  std::fflush(stdout);
  // The date tool takes its one argument without a shell.
  return m_host.runner().run({"date", cmd.substr(5)}).status;
}

void Panel58_RTC_Ctrl::write_time() {
  i2c_write(1, static_cast<char>(0xA2));
  const time_t now = m_host.wallTime();
  struct tm t;
  gmtime_r(&now, &t);
  i2c_write(4, static_cast<char>(panel58::ToBcd(t.tm_sec)));
  i2c_write(5, static_cast<char>(panel58::ToBcd(t.tm_min)));
  i2c_write(6, static_cast<char>(panel58::ToBcd(t.tm_hour)));
  // tm_wday counts from Sunday as 0, so the register holds 1 to 7.
  i2c_write(8, static_cast<char>(panel58::ToBcd(t.tm_wday + 1)));
  i2c_write(7, static_cast<char>(panel58::ToBcd(t.tm_mday)));
  i2c_write(9, static_cast<char>(panel58::ToBcd(t.tm_mon + 1)));
  // tm_year counts from 1900: 2019 is 119 and is stored as 19, which fits the fixed "20" in
  // DateCommand().
  i2c_write(10, static_cast<char>(panel58::ToBcd(t.tm_year - 100)));
  std::printf("Write %d %d %d %d %d %d %d\n", t.tm_year - 100, t.tm_mon + 1, t.tm_mday, t.tm_wday + 1,
              t.tm_hour, t.tm_min, t.tm_sec);
  std::fflush(stdout);
}

}  // namespace iotest
