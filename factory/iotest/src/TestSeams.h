#pragma once
// Seams a test run of the whole program selects through its environment.

namespace iotest {

// IOTEST_GPIO_FILE=<file>: the GPIO driver reads its pins from the file
// ("group pin value" lines; a pin not listed reads 1) instead of
// /dev/rs_gpio.
// IOTEST_I2C_FILE=<file>: the I2C buses read their registers from the file
// ("bus address register value" lines, numbers in any C base; a register
// not listed fails its read as a missing device does) and take writes
// without effect, instead of /dev/i2c-N.
// Nothing happens without the variables.
void InstallTestSeams();

}  // namespace iotest
