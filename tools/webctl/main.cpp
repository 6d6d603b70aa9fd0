#include <glog/logging.h>

#include <csignal>

#include "webctl.h"

int main(int argc, char** argv) {
  // A peer that goes away gives a failed send, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Library messages go to standard error; no log files for a one-shot tool.
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("webctl");
  int status = WebctlMain(argc, argv, oxa::SystemRunner());
  google::ShutdownGoogleLogging();
  return status;
}
