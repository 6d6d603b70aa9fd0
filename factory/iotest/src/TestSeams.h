#pragma once
// Seams a test run of the whole program selects through its environment.

namespace iotest {

// IOTEST_GPIO_FILE=<file>: the GPIO driver reads its pins from the file
// ("group pin value" lines; a pin not listed reads 1) instead of
// /dev/rs_gpio. Nothing happens without the variable.
void InstallTestSeams();

}  // namespace iotest
