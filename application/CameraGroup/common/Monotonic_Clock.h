#pragma once
// The monotonic clock every time rule of the camera clients reads. Tests
// put a clock of their own in its place.

#include <cstdint>

namespace Monotonic_Clock {

using Source = int64_t (*)();

// Nanoseconds of CLOCK_MONOTONIC (or of the source set for tests).
int64_t NowNs();

// Whole seconds from `then_ns` to now.
int64_t WholeSecondsSince(int64_t then_ns);

// Replaces the clock; null restores CLOCK_MONOTONIC.
void SetSource(Source source);

}  // namespace Monotonic_Clock
