#pragma once
// Seams a test run of the whole program selects through its environment.
// Only the test builds of the programs (tests/CMakeLists.txt) have them: the
// programs of the box image read none of these variables.

#include <memory>

#include "IoTestHost.h"
#include "iodaemon/board_seams.h"

namespace iotest {

// IOTEST_GPIO_FILE=<file>: the GPIO driver reads its pins from the file
// ("group pin value" lines; a pin not listed reads 1) instead of
// /dev/rs_gpio.
// IOTEST_I2C_FILE=<file>: the I2C buses read their registers from the file
// ("bus address register value" lines, numbers in any C base; a register
// not listed fails its read as a missing device does) and take writes
// without effect, instead of /dev/i2c-N.
// IOTEST_TIME_PERCENT=<1-100>: the fixed waits and timer periods shortened
// to that share (at least 1 ms); 100 or a value out of range keeps them.
// Nothing changes without the variables.
struct TestSeams {
  // The real host, its waits scaled when IOTEST_TIME_PERCENT asks.
  std::unique_ptr<Host> host;
  // The file-backed driver calls for the program's board; null: the real ones.
  std::unique_ptr<iodaemon::BoardIo> io;
};
TestSeams TestSeamsFromEnvironment();

}  // namespace iotest
