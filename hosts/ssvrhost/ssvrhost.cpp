// ssvrhost [--port N] [--receiver NAME [--pair SOURCE]]: the host process of
// the utility stream server. Loads libKVStreamServer, starts it on the TCP
// port (10000 by default), listens on /tmp/sd_event2streamserver for the
// event service, hands the server's requests for the GUI to it and its
// answers and notices back to the server. With a receiver name it reads the
// box's frames from the stream center (paired with SOURCE, "LOOP" by
// default) and writes them to the server, but only while a PC client
// receives a channel: with none it is not registered with the center and
// costs nothing per frame. Runs until SIGTERM or SIGINT.
#include <stream_server/OXA_Stream_Server_Interface.h>

#include <ipc_message/IPC_Header.h>
#include <oxa/records/socket_paths.h>
#include <vessant.h>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The event service's side of the host (oxa/records/socket_paths.h).
constexpr const char* kListenPath = kStreamServerSocket;
constexpr const char* kEventCommandPath = kEventCommandSocket;
const uint32_t kStatusNotice = 0xF0810;  // value: the channel whose display status changed
const uint32_t kStartNotice = 0xF0811;   // the camera viewer started its cameras
const int kStartAttempts = 60;
// How long the feed waits for a frame before it announces itself again. A
// frame wakes it at once, so at camera rates it wakes once a frame, not once
// a frame and once a 30 ms turn; the stop, a client's leaving and a restarted
// center are seen at the next frame, or within this wait when none comes.
const long kFeedWaitMs = 1000;

bool SendAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t r = send(fd, c, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}

bool RecvAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n) {
    ssize_t r = recv(fd, c, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}

class Host : public Abstract_Stream_Server_CB {
 public:
  explicit Host(OXA_Stream_Server_Interface* server) : server_(server) {}

  // A request for the GUI goes to the event service; with none connected it
  // comes straight back, as the event service returns it when the GUI is absent.
  // The request's number rides in the value word; the GUI's answer (or the
  // request itself, returned) brings it back.
  void data_cb(void*, void* p, int len) override {
    auto* obj = static_cast<_KV_CLIENT_CB_OBJ_*>(p);
    uint32_t tag = len >= int(sizeof(_KV_CLIENT_CB_OBJ_)) ? obj->tag : 0;
    IPC_Header h = IpcHeaderMake(obj->code, tag, obj->extra_length);
    std::vector<char> frame(sizeof(h) + obj->extra_length);
    std::memcpy(frame.data(), &h, sizeof(h));
    if (obj->extra_length) std::memcpy(frame.data() + sizeof(h), obj->extra, obj->extra_length);
    bool sent = false;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (peer_ >= 0) sent = SendAll(peer_, frame.data(), frame.size());
    }
    std::printf("ssvrhost: request 0x%X (%u bytes) %s\n", obj->code, obj->extra_length,
                sent ? "to the event service" : "returned, no event service");
    std::fflush(stdout);
    if (!sent && obj->callback) server_->write_data(frame.data(), int(frame.size()));
  }

  void event_cb(void*, const std::string& text) override {
    std::printf("ssvrhost: event %s\n", text.c_str());
    std::fflush(stdout);
  }

  void SetPeer(int fd) {
    std::lock_guard<std::mutex> l(mu_);
    peer_ = fd;
  }

  // One frame from the event service.
  void Handle(const IPC_Header& h, std::vector<char>& frame) {
    if (h.code == kStatusNotice) {
      server_->write_cmd("action=update_status&ch=" + std::to_string(h.value));
    } else if (h.code == kStartNotice) {
      server_->write_cmd("action=update_list");
    } else if (h.code >= 0xF0900 && h.code <= 0xF09FF) {
      server_->write_data(frame.data(), int(frame.size()));
    }
  }

 private:
  OXA_Stream_Server_Interface* server_;
  std::mutex mu_;
  int peer_ = -1;
};

std::atomic<bool> g_stop{false};
int g_stopEvent = -1;   // readable once the host is stopping
int g_watchEvent = -1;  // readable when g_watched changed
// A PC client receives some channel's video or audio (the server's watch
// call-back); always true with a library that cannot tell.
std::atomic<bool> g_watched{false};

void RequestStop() {
  g_stop = true;
  uint64_t one = 1;
  if (write(g_stopEvent, &one, sizeof(one)) < 0) std::perror("ssvrhost: stop event");
}

// The server's threads call it with its lock held: a flag and a wake only.
void OnWatch(void*, int watched) {
  g_watched = watched != 0;
  uint64_t one = 1;
  if (write(g_watchEvent, &one, sizeof(one)) < 0) std::perror("ssvrhost: watch event");
}

// Waits for fd to be readable or the stop; false on the stop or an error.
bool WaitReadable(int fd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {g_stopEvent, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && p[1].revents == 0 && !g_stop;
  }
}

// Sleeps up to ms; false when the stop came first.
bool Pause(int ms) {
  pollfd p = {g_stopEvent, POLLIN, 0};
  return poll(&p, 1, ms) == 0 && !g_stop;
}

int Listen() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, kListenPath, sizeof(a.sun_path) - 1);
  unlink(kListenPath);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0) {
    std::perror("ssvrhost: listen");
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Asks the event service to connect to us.
void Announce() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, kEventCommandPath, sizeof(a.sun_path) - 1);
  const char text[] = "event=list&request=streamserver";
  sendto(fd, text, sizeof(text) - 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  close(fd);
}

void Serve(int listener, Host& host) {
  while (WaitReadable(listener)) {
    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    std::printf("ssvrhost: event service connected\n");
    std::fflush(stdout);
    host.SetPeer(peer);
    std::vector<char> frame;
    while (WaitReadable(peer)) {
      IPC_Header h;
      if (!RecvAll(peer, &h, sizeof(h))) break;
      if (h.sync != IPC_HEADER_SYNC || h.total_length < sizeof(h) || h.total_length > IPC_MAX_FRAME_LENGTH ||
          h.payload_length != h.total_length - sizeof(h)) {
        std::fprintf(stderr, "ssvrhost: bad frame from the event service (sync %x, length %u)\n", h.sync,
                     h.total_length);
        break;
      }
      frame.resize(h.total_length);
      std::memcpy(frame.data(), &h, sizeof(h));
      if (!RecvAll(peer, frame.data() + sizeof(h), h.payload_length)) break;
      host.Handle(h, frame);
    }
    host.SetPeer(-1);
    close(peer);
    std::printf("ssvrhost: event service gone\n");
    std::fflush(stdout);
  }
}

// Sleeps until a PC client receives a channel (true) or the stop (false).
bool WaitWatched() {
  for (;;) {
    if (g_stop) return false;
    if (g_watched) return true;
    pollfd p[2] = {{g_watchEvent, POLLIN, 0}, {g_stopEvent, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return false;
    uint64_t n;
    while (read(g_watchEvent, &n, sizeof(n)) > 0) {
    }
  }
}

// One frame, used in the page: the server sends it from there, or copies it
// for a client that must queue, before the page is handed back.
void WriteInPlace(const STREAM_FRAME_FORMAT& frame, void* server) {
  auto* f = const_cast<STREAM_FRAME_FORMAT*>(&frame);
  static_cast<OXA_Stream_Server_Interface*>(server)->write_stream(f->channel, f->stream, f);
}

// Frames of every window from the stream center to the server, read on this
// thread in the page, while a PC client receives them. With none the
// receiver is deregistered: the center queues nothing for it and nothing
// here wakes per frame. A registration the center does not answer is tried
// again every second.
void Feed(OXA_Stream_Server_Interface* server, const std::string& name, const std::string& pair) {
  pthread_setname_np(pthread_self(), "ssvr-feed");
  std::printf("ssvrhost: frames for %s from %s while a PC client receives them\n", name.c_str(), pair.c_str());
  std::fflush(stdout);
  std::unique_ptr<OXA_SHM_CLIENT_RECEIVER> client;
  while (WaitWatched()) {
    OXA_SHM_Stream_Receiver* reader = nullptr;
    try {
      if (!client) client.reset(new OXA_SHM_CLIENT_RECEIVER(name));
      client->reg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM, pair);
      reader = client->get_receiver(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
    } catch (const char* text) {
      std::fprintf(stderr, "ssvrhost: the stream center refused %s: %s\n", name.c_str(), text);
      client.reset();
    }
    bool usable = reader != nullptr;
    if (reader)
      for (const SEM_CTRL* sem : reader->get_sems()) usable = usable && sem->get_sem();
    if (!usable) {
      if (reader) {
        std::fprintf(stderr, "ssvrhost: the semaphores of %s cannot be opened\n", name.c_str());
        client->dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
      }
      Pause(1000);
      continue;
    }
    std::printf("ssvrhost: receiving %s from %s\n", name.c_str(), pair.c_str());
    std::fflush(stdout);
    while (!g_stop && g_watched) reader->receive_frame_in_place(WriteInPlace, server, kFeedWaitMs);
    client->dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
    std::printf("ssvrhost: %s idle, no PC client receives\n", name.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 10000;
  std::string receiver, pair = "LOOP";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--receiver") == 0 && i + 1 < argc) {
      receiver = argv[++i];
    } else if (std::strcmp(argv[i], "--pair") == 0 && i + 1 < argc) {
      pair = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--receiver NAME [--pair SOURCE]]\n", argv[0]);
      return 2;
    }
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  g_stopEvent = eventfd(0, EFD_CLOEXEC);
  g_watchEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_stopEvent < 0 || g_watchEvent < 0) {
    std::perror("ssvrhost: eventfd");
    return 1;
  }

  void* lib = dlopen("libKVStreamServer.so", RTLD_NOW);
  if (!lib) lib = dlopen("/opt/box/lib/libKVStreamServer.so", RTLD_NOW);
  if (!lib) {
    std::fprintf(stderr, "ssvrhost: %s\n", dlerror());
    return 1;
  }
  auto create = reinterpret_cast<OXA_Stream_Server_Interface* (*)()>(dlsym(lib, "stream_server_create"));
  auto destroy = reinterpret_cast<void (*)(OXA_Stream_Server_Interface*)>(dlsym(lib, "stream_server_destroy"));
  if (!create || !destroy) {
    std::fprintf(stderr, "ssvrhost: the library lacks its entry points\n");
    return 1;
  }
  auto watch = reinterpret_cast<void (*)(OXA_Stream_Server_Interface*, void (*)(void*, int), void*)>(
      dlsym(lib, "stream_server_watch"));
  OXA_Stream_Server_Interface* server = create();
  Host host(server);
  server->user = &host;
  server->callback = &host;
  int listener = Listen();
  // The port may be busy for a while (a host that is ending, a probe): the
  // start is tried again every second for a minute.
  bool started = false;
  for (int attempt = 0; listener >= 0 && !started && attempt < kStartAttempts; ++attempt) {
    if (attempt) {
      timespec second = {1, 0};
      siginfo_t info;
      if (sigtimedwait(&stop, &info, &second) > 0) break;
    }
    started = server->server_start(port) == 0;
    if (!started && attempt % 10 == 0) {
      std::printf("ssvrhost: port %d not served yet, trying again\n", port);
      std::fflush(stdout);
    }
  }
  if (!started) {
    std::fprintf(stderr, "ssvrhost: cannot serve port %d\n", port);
    if (listener >= 0) close(listener);
    unlink(kListenPath);
    destroy(server);
    return 1;
  }
  std::printf("ssvrhost: serving port %d\n", port);
  std::fflush(stdout);
  Announce();
  std::thread serving(Serve, listener, std::ref(host));
  std::thread feeding;
  if (!receiver.empty()) {
    if (watch)
      watch(server, OnWatch, nullptr);
    else
      g_watched = true;  // a library that cannot tell who watches: read all the time
    feeding = std::thread(Feed, server, receiver, pair);
  }
  int sig = 0;
  sigwait(&stop, &sig);
  RequestStop();
  serving.join();
  if (feeding.joinable()) feeding.join();
  if (watch) watch(server, nullptr, nullptr);
  close(listener);
  unlink(kListenPath);
  destroy(server);
  close(g_stopEvent);
  close(g_watchEvent);
  std::printf("ssvrhost: stopped\n");
  return 0;
}
