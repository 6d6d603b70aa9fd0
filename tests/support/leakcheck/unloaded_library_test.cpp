// The leak check at the exit of a Qt test program, with a library that was
// loaded and unloaded before it: what the library's globals held is not
// reported, whichever release of a system library did the same.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "testscreen/QtLeakSuppressions.h"

namespace {

TEST(LeakCheck, ALibraryUnloadedBeforeExitLeavesNoLeakBehind) {
  void* library = ::dlopen(OXA_KEEPS_GLOBAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto held = reinterpret_cast<void* (*)()>(::dlsym(library, "oxa_keeps_global"));
  ASSERT_NE(held, nullptr) << ::dlerror();
  EXPECT_NE(held(), nullptr);
  EXPECT_EQ(::dlclose(library), 0);
  // The verdict is the leak check's, at exit: a report fails the program.
}

}  // namespace
