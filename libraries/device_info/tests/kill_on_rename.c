/* Preloaded into a test's child: the process is killed the moment it renames
 * a file over $CALVORN_KILL_ON_RENAME_TO, after the new text was written to
 * its temporary file and before it replaces the old one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int rename(const char* from, const char* to) {
  const char* target = getenv("CALVORN_KILL_ON_RENAME_TO");
  if (target && to && strcmp(to, target) == 0) raise(SIGKILL);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
