// camscout [-i INTERFACE] [-w MILLISECONDS]
// Sends one WS-Discovery probe for network video transmitters on the
// interface (eth0), collects the ProbeMatch answers for the window (3000 ms),
// posts one camera record per device on the queue ftok("/tmp", 2345) and
// ends with the end code 0xA002. The queue is never waited on for more than
// half a second past the window: what has no room by then is dropped.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oxa/clock.h"
#include "oxa/records/camera_search_records.h"
#include "scout_search.h"

int main(int argc, char** argv) {
  std::string iface = "eth0";
  int window_ms = 3000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
      iface = argv[++i];
    } else if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc) {
      window_ms = std::atoi(argv[++i]);
      if (window_ms < 0 || window_ms > 60000) window_ms = 3000;
    } else {
      std::fprintf(stderr, "usage: camscout [-i INTERFACE] [-w MILLISECONDS]\n");
      return 2;
    }
  }
  int qid = msgget(ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), IPC_CREAT | 0660);
  if (qid < 0) {
    perror("camscout: msgget");
    return 1;
  }
  const int rc = camscout::RunSearch(iface, qid, window_ms, oxa::SystemClock(),
                                     [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  std::fflush(stdout);
  return rc;
}
