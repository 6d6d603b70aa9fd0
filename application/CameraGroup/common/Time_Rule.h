#pragma once
// A time rule of the viewer stated once, for the check and for the time the
// monitor wakes to make it: due once the whole seconds since its start are
// more than its limit (or, for an "at least" rule, reach it).

#include <cstdint>

struct Time_Rule {
  int64_t limit_s;
  bool at_least = false;

  // A gap in whole seconds (-1: unknown, never due).
  constexpr bool due(int64_t gap_s) const {
    return gap_s >= 0 && (at_least ? gap_s >= limit_s : gap_s > limit_s);
  }
  // The clock's time in ns at which the gap counted from since_ns first is
  // due: whole seconds round down, so "more than n" comes at n + 1.
  constexpr int64_t due_at_ns(int64_t since_ns) const {
    return since_ns + (at_least ? limit_s : limit_s + 1) * 1000000000;
  }
};
