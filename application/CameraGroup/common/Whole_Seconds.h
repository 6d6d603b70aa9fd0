#pragma once
// Whole seconds on a clock, as the camera clients' time rules count them.

#include <cstdint>

#include "oxa/clock.h"

// Whole seconds from `then_ns` to the clock's now, rounded down, so a time a
// little in the future counts as -1 s rather than 0.
inline int64_t WholeSecondsSince(oxa::Clock& clock, int64_t then_ns) {
  const int64_t gap = clock.now_ns() - then_ns;
  return gap >= 0 ? gap / 1000000000 : -((-gap + 999999999) / 1000000000);
}
