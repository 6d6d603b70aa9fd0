#pragma once
// I2C slaves through /dev/i2c-N, and the board's IO expander.

#include <cstdint>

#include "iodaemon/board_seams.h"

class Abstract_I2C_Ctrl {
 public:
  virtual ~Abstract_I2C_Ctrl();
  // 1 with *value set; 0 on failure, *value untouched.
  virtual int i2c_read(char reg, char* value) = 0;
  // The transfer's result: negative on failure.
  virtual int i2c_write(char reg, char value) = 0;
};

class Doza98323_I2C_Ctrl : public Abstract_I2C_Ctrl {
 public:
  Doza98323_I2C_Ctrl(int bus, short address, iodaemon::Board& board);
  ~Doza98323_I2C_Ctrl() override;
  int i2c_read(char reg, char* value) override;
  int i2c_write(char reg, char value) override;

  int bus() const { return m_bus; }
  short address() const { return m_address; }
  const char* path() const { return m_path; }

 protected:
  iodaemon::BoardIo& m_io;
  int m_bus;
  short m_address;
  char m_path[32];
  int m_fd = -1;
};

// The IO expander at bus 1, 0x20: register 6 sets directions (0 = all
// outputs), register 2 drives the outputs.
class Doza98323_IO_Expander : public Doza98323_I2C_Ctrl {
 public:
  static constexpr char kDirectionReg = 6;
  static constexpr char kOutputReg = 2;
  static constexpr uint8_t kFan = 0x01;
  static constexpr uint8_t kLedGreen = 0x02;
  static constexpr uint8_t kLedRed = 0x08;

  explicit Doza98323_IO_Expander(iodaemon::Board& board);
  // Each reads register 2, changes its bit and writes it back; the write's
  // result. When the read fails nothing is written (-1), so the other
  // outputs keep their state.
  int led_green_on();
  int led_green_off();
  int led_red_on();
  int led_red_off();
  int fan_on();
  int fan_off();

 private:
  int change_output(uint8_t set, uint8_t clear);
};

// The temperature sensor at bus 1, 0x4A.
class Doza98323_Temperature_I2C_Ctrl : public Doza98323_I2C_Ctrl {
 public:
  explicit Doza98323_Temperature_I2C_Ctrl(iodaemon::Board& board);
};
