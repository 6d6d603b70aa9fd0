#pragma once
// Starts outside programs (reboot, date, udhcpc, the firmware tool, ...)
// directly, never through a shell, and logs each command line.

#include <string>
#include <vector>

namespace oxa {

struct RunResult {
  int status = -1;     // exit code; 128 + signal when killed; -1 when it did not start
  std::string output;  // standard output, when captured
  int signal = 0;      // the signal that ended it; 0 when it ended by itself
};

// Sink for the "run: ..." line; standard error by default.
using RunLogger = void (*)(const std::string& line);
void SetRunLogger(RunLogger logger);

// Runs argv[0] (searched on PATH when it has no '/') with the arguments and
// waits for it. capture_output collects its standard output. timeout_ms > 0
// kills it (SIGKILL) when it runs longer.
RunResult RunProgram(const std::vector<std::string>& argv, bool capture_output = false,
                     int timeout_ms = 0);

// Starts it without waiting; returns its pid, or -1. The child is reaped by
// nobody else: call WaitProgram or ignore SIGCHLD.
int StartProgram(const std::vector<std::string>& argv);
int WaitProgram(int pid);

// The one way the box's code reaches outside programs, handed to the
// constructors that need it; tests hand in a recorder
// (tests/peers/testproc: RecordingRunner). The defaults are the calls above.
class ProgramRunner {
 public:
  virtual ~ProgramRunner();
  virtual RunResult run(const std::vector<std::string>& argv, bool capture_output = false,
                        int timeout_ms = 0);
  // Starts argv without waiting: its pid (or any positive handle), -1 when
  // it did not start.
  virtual int start(const std::vector<std::string>& argv);
  // Waits for what start returned: its status as RunResult's.
  virtual int wait(int pid);
};

// Runs programs for real.
ProgramRunner& SystemRunner();

// The command line as logged: words joined by blanks, quoted where needed.
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace oxa
