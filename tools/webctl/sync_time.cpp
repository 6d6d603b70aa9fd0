// "-time_sync": sets the system clock from a time value, then the hardware
// clock through clockset.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "oxa/run_program.h"
#include "webctl.h"

namespace {

// A whole decimal number of seconds since the epoch.
bool ParseSeconds(const char* text, time_t* out) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would be
  // taken for its own.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // The whole text must be used up: "12x" stops at the x and is rejected. A leading sign is
  // accepted.
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = static_cast<time_t>(v);
  return true;
}

// A failure is only reported, so the hardware clock step runs even after "date" failed.
void Run(oxa::ProgramRunner& runner, const std::vector<std::string>& argv) {
  oxa::RunResult r = runner.run(argv);
  if (r.status != 0) WebctlError("time_sync: %s ended with status %d", argv[0].c_str(), r.status);
}

}  // namespace

int sync_time(int argc, char** argv, WEB_CONTROL_CMD id, oxa::ProgramRunner& runner) {
  time_t seconds = 0;
  if (argc < 3 || !ParseSeconds(argv[2], &seconds)) {
    WebctlError("time_sync: a time value in seconds is needed");
    return print_help(argc, argv, id, runner);
  }
  struct tm local;
  // Fails when the year does not fit the int in struct tm, which a large count of seconds can
  // cause.
  if (localtime_r(&seconds, &local) == nullptr) {
    WebctlError("time_sync: time value %s out of range", argv[2]);
    return print_help(argc, argv, id, runner);
  }
  char date[32];
  // "date" takes month, day, hour, minute and year in local time. tm_mon counts from 0 and tm_year
  // from 1900, so 5 March 2024, 07:09 becomes "030507092024".
  snprintf(date, sizeof(date), "%02d%02d%02d%02d%04d", local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_year + 1900);
  Run(runner, {"date", date});
  Run(runner, {kClocksetPath});
  return 1;
}
