// A step run when its scope ends, also when an assertion returns early: a
// connection a test opened is closed before the objects its threads call
// into go.
#pragma once

#include <functional>
#include <utility>

namespace testproc {

class AtExit {
 public:
  explicit AtExit(std::function<void()> step) : step_(std::move(step)) {}
  ~AtExit() {
    if (step_) step_();
  }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> step_;
};

}  // namespace testproc
