#include <glog/logging.h>

#include "webctl.h"

int main(int argc, char** argv) {
  // Library messages go to standard error; no log files for a one-shot tool.
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("webctl");
  int status = WebctlMain(argc, argv);
  google::ShutdownGoogleLogging();
  return status;
}
