/*
 * Runs programs straight from an argument list, with no shell in between, and reports how they
 * ended. RunProgram spawns the child, reads its stdout through a pipe if asked, then reaps it,
 * with one deadline for reading and waiting. StartProgram and WaitProgram split this in two: the
 * caller must pass the returned pid to WaitProgram, or the ended child stays a zombie.
 * ProgramRunner offers the same functions as an object, and SystemRunner hands out one shared
 * instance.
 */
#include "oxa/run_program.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace oxa {

namespace {

void DefaultLogger(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Atomic because SetRunLogger may swap it while other threads are starting programs.
std::atomic<RunLogger> g_logger{DefaultLogger};

bool NeedsQuotes(const std::string& w) {
  // An empty word needs quotes or it would vanish from the logged line.
  if (w.empty()) return true;
  for (char c : w) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.' ||
          c == ':' || c == '=' || c == ',' || c == '+' || c == '@'))
      return true;
  }
  return false;
}

int Spawn(const std::vector<std::string>& argv, int out_fd) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy made by dup2 has no close-on-exec flag, so stdout survives the exec while the
  // O_CLOEXEC pipe ends close.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the signal mask of the spawning thread; an empty mask keeps signals blocked
  // here from being blocked there.
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t deflt;
  sigemptyset(&deflt);
  sigaddset(&deflt, SIGPIPE);
  sigaddset(&deflt, SIGCHLD);
  // Ignored signals stay ignored across exec, so these two are put back to their default action.
  posix_spawnattr_setsigdefault(&attr, &deflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Folds a wait status into one number as shells do: exit 3 gives 3, SIGKILL gives 128 + 9 = 137.
// An exit code of 137 looks the same, which is why RunProgram also fills in signal.
int StatusOf(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

void SetRunLogger(RunLogger logger) { g_logger = logger ? logger : DefaultLogger; }

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& w : argv) {
    if (!line.empty()) line += ' ';
    if (!NeedsQuotes(w)) {
      line += w;
      continue;
    }
    line += '\'';
    for (char c : w) {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      if (c == '\'')
        line += "'\\''";
      else
        line += c;
    }
    line += '\'';
  }
  return line;
}

int StartProgram(const std::vector<std::string>& argv) {
  g_logger.load()("run: " + CommandLine(argv));
  return Spawn(argv, -1);
}

int WaitProgram(int pid) {
  if (pid <= 0) return -1;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(st);
}

RunResult RunProgram(const std::vector<std::string>& argv, bool capture_output, int timeout_ms) {
  RunResult r;
  g_logger.load()("run: " + CommandLine(argv));
  int pipefd[2] = {-1, -1};
  if (capture_output && pipe2(pipefd, O_CLOEXEC) != 0) return r;
  int pid = Spawn(argv, capture_output ? pipefd[1] : -1);
  // While this process holds the write end, read would never report end of file after the child
  // exits.
  if (capture_output) close(pipefd[1]);
  if (pid < 0) {
    if (capture_output) close(pipefd[0]);
    return r;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  // The result fits poll's timeout: -1 waits without limit, 0 means the time is up.
  auto remaining = [&]() -> int {
    if (timeout_ms <= 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  if (capture_output) {
    char buf[4096];
    for (;;) {
      pollfd p{pipefd[0], POLLIN, 0};
      int left = remaining();
      int n = poll(&p, 1, left);
      // Out of time: the child is killed, but the output read so far stays in the result.
      if (n == 0) {
        kill(pid, SIGKILL);
        killed = true;
        break;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      ssize_t got = read(pipefd[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      r.output.append(buf, static_cast<size_t>(got));
    }
    close(pipefd[0]);
  }
  int st = 0;
  for (;;) {
    // With a limit still running this only looks, and the loop sleeps 2 ms between looks. With no
    // limit, or after the kill, it blocks until the child is reaped.
    int w = waitpid(pid, &st, timeout_ms > 0 && !killed ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      return r;
    }
    if (remaining() == 0) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    usleep(2000);
  }
  r.status = StatusOf(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  return r;
}

ProgramRunner::~ProgramRunner() = default;

RunResult ProgramRunner::run(const std::vector<std::string>& argv, bool capture_output, int timeout_ms) {
  return RunProgram(argv, capture_output, timeout_ms);
}

int ProgramRunner::start(const std::vector<std::string>& argv) { return StartProgram(argv); }

int ProgramRunner::wait(int pid) { return WaitProgram(pid); }

ProgramRunner& SystemRunner() {
  static ProgramRunner runner;
  return runner;
}

}  // namespace oxa
