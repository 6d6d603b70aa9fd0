// Helpers of the drivers that run a scenario script on a stand-in PC.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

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

}  // namespace e2etest
