// iodaemon: the box's hotplug and IO daemon.
#include <signal.h>
#include <time.h>

#include <cstdio>

#include "io_composite.h"
#include "sock_callback.h"

namespace {

volatile sig_atomic_t bExit = 0;
volatile sig_atomic_t g_signal = 0;

// Only flags: printing is not safe in a handler.
void OnSignal(int sig, siginfo_t*, void*) {
  g_signal = sig;
  if (sig == SIGINT || sig == SIGILL || sig == SIGTERM) bExit = 1;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Vantrel Trevik!!\n");

  struct sigaction sa = {};
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGILL, &sa, nullptr);

  Abstract_IO_Interface* root = iodaemon_ctrl_create();
  auto* sink = new Device_IO_Ctrl_Sock_CallBack_Update(root);
  root->reg_cb_update(sink);
  sink->start();
  root->start_detect();

  while (!bExit) {
    timespec ts{0, 200 * 1000 * 1000};
    nanosleep(&ts, nullptr);  // a signal cuts it short
  }
  std::printf("Recv Sig %d\n", static_cast<int>(g_signal));
  std::printf("Exit\n");

  // The command server stops first, so no request reaches a tree being
  // taken down; the sink goes last, after every thread that broadcasts.
  sink->stop();
  root->stop_detect();
  iodaemon_ctrl_destroy(root);
  Abstract_IO_Interface::cb = nullptr;
  delete sink;
  return 0;
}
