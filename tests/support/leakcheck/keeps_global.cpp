// A library that holds memory in a global from its first call, as a system
// library (a GL driver, an input method) does: freed by no one, reachable
// while the library is mapped.
#include <pthread.h>

#include <cstdlib>

namespace {
void* g_held = nullptr;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
void Hold() { g_held = std::realloc(nullptr, 128); }
}  // namespace

extern "C" __attribute__((visibility("default"))) void* oxa_keeps_global() {
  pthread_once(&g_once, Hold);
  return g_held;
}
