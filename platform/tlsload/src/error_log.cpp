/*
 * Formats each message on the caller's stack, then takes the lock and appends it to the file,
 * which is opened and closed every time, so a new path applies from the next message.
 */
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "tlsload/tlsload.h"

namespace tlsload {

namespace {
std::mutex g_log_lock;
std::string g_log_file;
}  // namespace

void SetErrorLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_log_lock);
  g_log_file = path;
}

const std::string& ErrorLogFile() { return g_log_file; }

void Cry(const char* format, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, format);
  // Text beyond 1023 characters is cut off.
  vsnprintf(message, sizeof(message), format, ap);
  va_end(ap);

  std::lock_guard<std::mutex> lock(g_log_lock);
  if (g_log_file.empty()) return;
  FILE* fp = fopen(g_log_file.c_str(), "a");
  if (fp == nullptr) return;
  fprintf(fp, "[%010lu] [error] %s\n", static_cast<unsigned long>(time(nullptr)), message);
  fclose(fp);
}

}  // namespace tlsload
