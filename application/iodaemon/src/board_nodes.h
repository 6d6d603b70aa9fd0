#pragma once
// IO-tree nodes of the board: clock, LEDs, temperature, load-default button.

#include <memory>
#include <thread>

#include "io_interface.h"
#include "iodaemon/board_seams.h"
#include "iodaemon/gpio_ctrl.h"
#include "iodaemon/i2c_ctrl.h"

class Vantrel_Trevik_RTC_Ctrl {
 public:
  // A clock tool that hangs must not hold the command server for good.
  static constexpr int kToolTimeoutMs = 30000;

  explicit Vantrel_Trevik_RTC_Ctrl(oxa::ProgramRunner& runner) : m_runner(runner) {}
  // Nothing to read: the clock is read by the system at boot.
  int read_rtc();
  // "/sbin/hwclock --systohc": its exit status.
  int write_rtc();

 private:
  oxa::ProgramRunner& m_runner;
};

class Vantrel_Trevik_RTC_Interface : public Abstract_IO_Interface {
 public:
  explicit Vantrel_Trevik_RTC_Interface(iodaemon::Board& board);
  ~Vantrel_Trevik_RTC_Interface() override;
  void io_cmd(unsigned int code, void* data) override;

 private:
  Vantrel_Trevik_RTC_Ctrl* m_rtc;
};

class Vantrel_Trevik_LED_Interface : public Abstract_IO_Interface {
 public:
  explicit Vantrel_Trevik_LED_Interface(iodaemon::Board& board);  // the red LED goes on
  ~Vantrel_Trevik_LED_Interface() override;
  void io_cmd(unsigned int code, void* data) override;

 private:
  Doza98323_IO_Expander* m_expander;
};

class Doza98323_Temperature_Interface : public Abstract_IO_Interface {
 public:
  explicit Doza98323_Temperature_Interface(iodaemon::Board& board) : m_board(board) {}
  // Millidegrees from the thermal zone; 0 when it cannot be read.
  int get_curr_temp();

 private:
  iodaemon::Board& m_board;
};

class Doza98323_Load_Default_Interface : public Abstract_IO_Interface {
 public:
  explicit Doza98323_Load_Default_Interface(iodaemon::Board& board);
  ~Doza98323_Load_Default_Interface() override;
  // Starts the watch thread; none without the GPIO driver, where the pin
  // never reads (its failure is reported once here instead).
  void start_detect() override;
  virtual void load_default_detect();
  // The button pin: 0 pressed, 1 released, GPIO_STATUS_FAILED.
  int get_status();
  // True while the watch thread runs.
  bool watching() const { return m_thread.joinable(); }

 protected:
  // Ends the watch thread; a class that overrides the watch calls it from
  // its own destructor.
  void stop_thread();

  oxa::Clock& m_clock;
  Doza98323_Load_Defualt_GPIO* m_gpio;
  std::thread m_thread;
  oxa::Wakeup m_stop;
};

class Vantrel_Trevik_Load_Default : public Doza98323_Load_Default_Interface {
 public:
  using Doza98323_Load_Default_Interface::Doza98323_Load_Default_Interface;
  ~Vantrel_Trevik_Load_Default() override;
  // Five pressed polls in a row, one second apart, broadcast 0x1710; a poll
  // that cannot read the pin counts as released.
  void load_default_detect() override;
};
