// Starting programs from a test and waiting for them (no shell).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testproc {

// Polls cond until it holds or seconds have passed; cond's last answer.
inline bool WaitFor(const std::function<bool()>& cond, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// In a forked child: closes every descriptor but standard input, output and
// error, so the program starts with what a service started at boot has, not
// with what the test runner left open (a descriptor limit counts those).
inline void CloseInherited() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  rlimit lim;
  const int top = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? int(lim.rlim_cur) : 65536;
  for (int fd = 3; fd < top; ++fd) close(fd);
}

// Starts argv with standard output and error in log (no shell).
inline pid_t StartLogged(const std::vector<std::string>& argv, const std::string& log) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    CloseInherited();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Starts argv with standard input from /dev/null and standard output and
// error appended to out_path, env set in the child; the pid, -1 when the
// fork failed.
inline pid_t StartAppending(const std::vector<std::string>& argv, const std::string& out_path,
                            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  // Built before the fork: the child only calls what is safe there.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    CloseInherited();
    for (const auto& e : env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
    ::execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// One line per thread of a process: its name, state, the kernel function it
// sleeps in and its system call, for the report on a child that would not stop.
inline std::string ThreadStates(pid_t pid) {
  std::string out;
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  DIR* dir = opendir(base.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = base + e->d_name;
    const std::string stat = ReadAll(task + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    std::string name = "?", state = "?";
    if (open != std::string::npos && close != std::string::npos && close > open) {
      name = stat.substr(open + 1, close - open - 1);
      if (close + 2 < stat.size()) state = stat.substr(close + 2, 1);
    }
    std::string call = ReadAll(task + "/syscall");
    call = call.substr(0, call.find_first_of(" \n"));
    out += "  thread " + std::string(e->d_name) + " (" + name + ") " + state + " in " + ReadAll(task + "/wchan") +
           ", system call " + call + "\n";
  }
  closedir(dir);
  return out;
}

// Exit code, or -1 when it died of a signal or had to be killed; what a
// child that had to be killed was doing goes to standard error.
inline int Reap(pid_t pid, double seconds) {
  int status = 0;
  bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (!done) {
    std::fprintf(stderr, "process %d still runs after %g s; killed:\n%s", static_cast<int>(pid), seconds,
                 ThreadStates(pid).c_str());
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a child without blocking the test for good: its exit status,
// 128 + signal, or -1 when it still runs after timeout_ms.
inline int WaitExit(pid_t pid, int timeout_ms) {
  int status = 0;
  bool done = WaitFor(
      [&] {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || r < 0;
      },
      timeout_ms / 1000.0);
  if (!done) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testproc
