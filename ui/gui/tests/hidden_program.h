// A program made unstartable for a test's scope (sandbox only).
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include "oxa/atomic_file.h"

namespace gui_test {

// A program that cannot start: a file without execute rights is bound over
// it for the scope (the sandbox's own mount namespace).
class HiddenProgram {
 public:
  explicit HiddenProgram(const char* path) : path_(path) {
    oxa::WriteFileAtomic("/tmp/not-a-program", "#!/bin/sh\nexit 0\n");
    ::chmod("/tmp/not-a-program", 0644);
    ok_ = ::mount("/tmp/not-a-program", path, nullptr, MS_BIND, nullptr) == 0;
  }
  ~HiddenProgram() {
    if (ok_) ::umount2(path_, 0);
  }
  bool ok() const { return ok_; }

 private:
  const char* path_;
  bool ok_ = false;
};

}  // namespace gui_test
