// Ambrel: the event service between the GUI, the camera processes, the
// media player and the utility stream server's host.
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "EventService.h"

namespace {

void ForkOnce() {
  pid_t pid = fork();
  if (pid < 0) exit(1);
  if (pid > 0) exit(0);
}

// Detaches from the terminal: two forks around setsid. Files and sockets
// stay private to the box's user (the sockets are made owner-only anyway).
void daemon_init() {
  ForkOnce();
  setsid();
  if (chdir("/") != 0) perror("chdir");
  umask(022);
  close(STDIN_FILENO);
  ForkOnce();
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_logbuflevel = -1;
  FLAGS_log_dir = "/tmp/log";
  // Lines go out as they are written, also when standard output is a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  bool restart = false;
  int opt;
  opterr = 0;
  while ((opt = getopt(argc, argv, "qdtv:")) != -1) {
    switch (opt) {
      case 'q':
        restart = true;
        break;
      case 'd':
        daemon_init();
        break;
      case 't':
        FLAGS_alsologtostderr = true;
        break;
      case 'v':
        FLAGS_v = atoi(optarg);
        break;
      default:
        break;
    }
  }

  mkdir("/tmp/log", 0755);
  google::InitGoogleLogging(argv[0]);
  install_signal_handlers();
  LOG(INFO) << "Build Date Time:" << __DATE__ << __TIME__;

  event_loop(restart);
  google::ShutdownGoogleLogging();
  return 0;
}
