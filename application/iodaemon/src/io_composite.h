#pragma once
// The root of the IO tree and the daemon's entry functions.

#include <vector>

#include "board_nodes.h"
#include "io_interface.h"
#include "plug_ports.h"

class Vantrel_Trevik_IO_Composite : public Abstract_IO_Interface {
 public:
  // Builds the children in their fixed order: port set, clock, LEDs,
  // temperature, load-default button, each on the board.
  explicit Vantrel_Trevik_IO_Composite(iodaemon::Board& board);
  ~Vantrel_Trevik_IO_Composite() override;

  // 0x16F0 is answered here (green LED off, then 0x17F0) and reaches no
  // child; every other code goes to every child in order.
  void io_cmd(unsigned int code, void* data) override;
  void start_detect() override;
  void stop_detect() override;  // green LED off
  void add_io(Abstract_IO_Interface* io) override;
  Abstract_IO_Interface* get_io(int index) override;

 private:
  std::vector<Abstract_IO_Interface*> m_children;
  Vantrel_Trevik_Plug_Port_Composite* m_ports;
  Vantrel_Trevik_RTC_Interface* m_rtc;
  Vantrel_Trevik_LED_Interface* m_led;
  Doza98323_Temperature_Interface* m_temperature;
  Vantrel_Trevik_Load_Default* m_load_default;
};

// The tree on the real board under $IODAEMON_ROOT (the one the first call
// builds).
extern "C" {
Abstract_IO_Interface* iodaemon_ctrl_create();
void iodaemon_ctrl_destroy(Abstract_IO_Interface* root);
}
