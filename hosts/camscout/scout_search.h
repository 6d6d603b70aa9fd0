#pragma once
// camscout's search: one WS-Discovery probe on an interface, the answers of
// a window of time, one camera record per device on the GUI's queue and the
// end code. Its waits run on the clock it is handed (the system's in the
// program).

#include <functional>
#include <string>

#include "oxa/clock.h"

namespace camscout {

// How long after the window the records still waiting and the end code may
// wait for room on the queue; then they are dropped.
constexpr int kPostGraceMs = 500;

// Sends the probe on `iface`, collects the devices that answer for
// `window_ms` on `clock`, posts one record per device on the queue `qid` and
// then the end code, whatever happened before. What it has to say goes to
// `say`, a line at a time. 0 when the search ran and the end code was
// posted; 1 otherwise.
int RunSearch(const std::string& iface, int qid, int window_ms, oxa::Clock& clock,
              const std::function<void(const std::string&)>& say);

}  // namespace camscout
