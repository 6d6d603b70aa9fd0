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

#ifdef OXA_SANITIZED
// Every library loaded at run time (Qt's plug-ins and the system libraries
// they bring) stays mapped until the leak check at exit: it then reads their
// globals as roots and names their frames, whichever release of them the
// machine has. Unloaded, what one still held would be reported as leaks of
// no module, which no suppression can name.
extern "C" __attribute__((used, visibility("default"))) int dlclose(void*) { return 0; }
#endif
