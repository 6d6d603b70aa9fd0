// A peer program driven over its standard input and output: it prints
// "READY port=N" once it serves, answers each cue word with one line, and
// quits at the end of its input.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testproc {

class CuedPeer {
 public:
  // Starts argv (argv[0] a path) with the extra environment and waits up to
  // ready_ms for its ready line.
  CuedPeer(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
           int ready_ms, const char* name) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (pid_ < 0) return;
    const std::string line = ReadLine(ready_ms);
    if (line.rfind("READY port=", 0) == 0) port_ = std::atoi(line.c_str() + 11);
    if (!ready()) std::fprintf(stderr, "%s did not start: '%s'\n", name, line.c_str());
  }

  ~CuedPeer() {
    if (in_ >= 0) close(in_);  // end of input: the peer quits
    if (pid_ > 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        usleep(10000);
      }
    }
    if (out_ >= 0) close(out_);
  }

  CuedPeer(const CuedPeer&) = delete;
  CuedPeer& operator=(const CuedPeer&) = delete;

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Sends a cue and returns the peer's answer line ("" on time-out).
  std::string Cue(const std::string& word) {
    const std::string line = word + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size())) return "";
    return ReadLine(10000);
  }

 private:
  std::string ReadLine(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, size_t(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};

}  // namespace testproc
