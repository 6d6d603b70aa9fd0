#pragma once
// The clock of the viewer's test build (never in the box image).

#include "oxa/clock.h"

// The clock OXA_VIEWER_CLOCK names: CLOCK_MONOTONIC plus an offset in
// nanoseconds that a test moves on, kept in an 8-byte file mapped shared, so
// no test waits the viewer's real seconds. The system's clock when the
// variable is unset or its file cannot be mapped.
oxa::Clock& ViewerTestClock();
