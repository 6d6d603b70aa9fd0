// Helpers of the drivers that run a scenario script on a stand-in PC.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testproc/ChildProcess.h"

namespace e2etest {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The KEY=value lines of a scenario's output.
inline std::map<std::string, std::string> Values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// A new folder /tmp/<prefix>-XXXXXX; "" when it cannot be made.
inline std::string MakeWorkDir(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  return mkdtemp(&name[0]) ? name : "";
}

// Starts `interpreter script src build work` in network, mount and PID
// namespaces of its own, its output logged to `out`.
inline pid_t StartScenario(const std::string& interpreter, const std::string& script, const std::string& src,
                           const std::string& build, const std::string& work, const std::string& out) {
  return testproc::StartLogged({"/usr/bin/unshare", "--net", "--mount", "--pid", "--fork", "--kill-child",
                                "--propagation", "private", interpreter, script, src, build, work},
                               out);
}

// The folders of a scenario's run and what the scenario printed.
struct ScenarioRun {
  std::string src;     // OXA_SOURCE_DIR
  std::string build;   // OXA_BINARY_DIR
  std::string work;    // a new folder of the run's own
  std::string output;  // the KEY=value lines among the rest
};

// The end of each terminal-N.txt a scenario keeps in `work` (what its runs
// printed), for a failure that leaves no other trace of them.
inline std::string Terminals(const std::string& work) {
  std::string all;
  for (int n = 1;; ++n) {
    const std::string path = work + "/terminal-" + std::to_string(n) + ".txt";
    if (access(path.c_str(), F_OK) != 0) break;
    std::string text = testproc::ReadAll(path);
    if (text.size() > 6000) text = "...\n" + text.substr(text.size() - 6000);
    all += "terminal " + std::to_string(n) + ":\n" + text + "\n";
  }
  return all;
}

// Runs tests/e2e/<script> with `interpreter` (StartScenario) and waits up to
// `seconds` for it; a fatal failure when it cannot start or fails.
inline void RunScenario(const std::string& interpreter, const std::string& script, const std::string& prefix,
                        int seconds, ScenarioRun* run) {
  run->src = Env("OXA_SOURCE_DIR");
  run->build = Env("OXA_BINARY_DIR");
  ASSERT_FALSE(run->src.empty());
  run->work = MakeWorkDir(prefix);
  ASSERT_FALSE(run->work.empty());
  const std::string out = run->work + "/scenario.out";
  pid_t pid = StartScenario(interpreter, run->src + "/tests/e2e/" + script, run->src, run->build, run->work, out);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(testproc::Reap(pid, seconds), 0) << testproc::ReadAll(out) << Terminals(run->work);
  run->output = testproc::ReadAll(out);
}

}  // namespace e2etest
