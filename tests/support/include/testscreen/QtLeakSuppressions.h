#pragma once
// Under the sanitizers: Qt keeps its platform integration (screens, cursor,
// font database) until the process ends. Include once per test program,
// in the file with its main.

extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libqoffscreen.so\n"
         "leak:libqxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
