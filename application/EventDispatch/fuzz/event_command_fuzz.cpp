// Datagrams of the event channel /tmp/event_command as Ambrel's reader takes
// them: text events ("event=list", "event=log&...", "event=autosnap&...")
// and JSON events. The peers Ambrel sends to listen inside a private box.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "EventCommand.h"
#include "EventPool.h"
#include "private_box.h"

namespace {

struct Peer {
  int fd = -1;
  bool stream = true;
};
std::vector<Peer> g_peers;
int g_timer = -1;

void Listen(const char* path, bool stream) {
  Peer p;
  p.stream = stream;
  p.fd = ::socket(AF_UNIX, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  ::unlink(path);  // a socket file left in the host's /tmp shows through the box
  if (p.fd < 0 || ::bind(p.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (stream && ::listen(p.fd, 64) != 0))
    __builtin_trap();
  g_peers.push_back(p);
}

// Drops what the peers got: connections closed, datagrams read.
void DrainPeers() {
  char buf[4096];
  for (const Peer& p : g_peers) {
    if (p.stream) {
      for (int c; (c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(c);
    } else {
      while (::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxa_fuzz::EnterPrivateBox();
  oxa_fuzz::QuietStdout();
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  Listen(kCameraLoopPath, true);
  Listen(kUiPath, true);
  Listen(kStreamServerPath, true);
  Listen(kMediaPlayerPath, false);
  g_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int room = 1 << 16;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::send(pair[0], data, size, MSG_DONTWAIT);

  CameraSocket camera_loop(kCameraLoopPath);
  CameraSocket camera_record(kCameraRecordPath);
  IpcMessageSocket ui(kUiPath);
  IpcMessageSocket stream_server(kStreamServerPath);
  VideoCommandSocket media_player(kMediaPlayerPath);
  EventList events;
  _event_pool_ pool;
  pool.camera_target = size > 0 && (data[0] & 1) ? &camera_record : &camera_loop;
  pool.camera_loop = &camera_loop;
  pool.camera_record = &camera_record;
  pool.ui = &ui;
  pool.stream_server = &stream_server;
  pool.media_player = &media_player;
  pool.timer_fd = g_timer;
  pool.events = &events;

  _event_handler_t entry;
  entry.fd = pair[1];
  entry.callback = cb_event_command;
  cb_event_command(&entry, &pool);

  ::close(pair[0]);
  ::close(pair[1]);
  events.Clear();
  DrainPeers();
  // A log command may turn logging up.
  FLAGS_v = 0;
  FLAGS_alsologtostderr = false;
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}
