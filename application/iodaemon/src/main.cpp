// iodaemon: the box's hotplug and IO daemon. The test build
// (IODAEMON_TEST_SEAMS) takes the mounter and netlink sockets a whole-daemon
// test selects.
#include <signal.h>

#include <cstdio>

#include "io_composite.h"
#include "iodaemon/board_seams.h"
#include "sock_callback.h"
#ifdef IODAEMON_TEST_SEAMS
#include "test_seams.h"
#endif

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Vantrel Trevik!!\n");

#ifdef IODAEMON_TEST_SEAMS
  iodaemon::TestSeams seams(iodaemon::DeviceRootFromEnvironment());
  iodaemon::SystemBoard system({nullptr, &seams.mounter(), &seams.netlink()});
#else
  iodaemon::SystemBoard system;
#endif
  iodaemon::Board& board = system.board();

  // The stop signals are taken by the main thread's wait alone: blocked
  // here, before any thread starts, so every thread inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGILL);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  Abstract_IO_Interface* root_io = new Vantrel_Trevik_IO_Composite(board);
  auto* sink = new Device_IO_Ctrl_Sock_CallBack_Update(root_io);
  root_io->reg_cb_update(sink);
  sink->start();
  root_io->start_detect();

  int sig;
  do {
    sig = sigwaitinfo(&stops, nullptr);
  } while (sig < 0);
  std::printf("Recv Sig %d\n", sig);
  std::printf("Exit\n");

  // The command server stops first, so no request reaches a tree being
  // taken down; the sink goes last, after every thread that broadcasts.
  sink->stop();
  root_io->stop_detect();
  iodaemon_ctrl_destroy(root_io);
  Abstract_IO_Interface::cb = nullptr;
  delete sink;
  return 0;
}
