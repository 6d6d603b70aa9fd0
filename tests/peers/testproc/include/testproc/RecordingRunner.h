// A program runner for tests: records each command line and answers from a
// table of results by program name, without starting anything.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "oxa/run_program.h"

namespace testproc {

class RecordingRunner : public oxa::ProgramRunner {
 public:
  // The result for argv[0] (by its name, or its whole path); status 0 and no
  // output for the others.
  void Answer(const std::string& program, int status, const std::string& output = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[program] = oxa::RunResult{status, output};
  }
  oxa::RunResult run(const std::vector<std::string>& argv, bool capture_output = false,
                     int timeout_ms = 0) override {
    (void)timeout_ms;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(oxa::CommandLine(argv));
    oxa::RunResult result = Lookup(argv);
    if (!capture_output) result.output.clear();
    return result;
  }
  int start(const std::vector<std::string>& argv) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(oxa::CommandLine(argv));
    started_.push_back(Lookup(argv).status);
    return int(started_.size());
  }
  int wait(int pid) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid >= 1 && size_t(pid) <= started_.size() ? started_[size_t(pid) - 1] : -1;
  }
  // The command lines run or started, in order, as oxa::CommandLine gives them.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  oxa::RunResult Lookup(const std::vector<std::string>& argv) {
    if (argv.empty()) return oxa::RunResult{-1, ""};
    auto it = answers_.find(argv[0]);
    if (it == answers_.end()) it = answers_.find(argv[0].substr(argv[0].rfind('/') + 1));
    return it != answers_.end() ? it->second : oxa::RunResult{0, ""};
  }
  std::mutex mutex_;
  std::map<std::string, oxa::RunResult> answers_;
  std::vector<std::string> lines_;
  std::vector<int> started_;
};

}  // namespace testproc
