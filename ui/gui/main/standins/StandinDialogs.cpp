/*
 * Prints a notice, flushes it and returns 1 without waiting.
 */
#include "StandinDialogs.h"

#include <cstdio>

int LoginDialog::exec() {
  std::printf("%s: not available yet, closed without saving\n", metaObject()->className());
  std::fflush(stdout);
  return 1;
}
