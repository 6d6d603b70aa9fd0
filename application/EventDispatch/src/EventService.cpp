#include "EventService.h"

#include <glog/logging.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EventPool.h"
#include "PlayerSocket.h"
#include "ipc_message/IPC_Header.h"
#include "oxa/atomic_file.h"
#include "oxa/thread_priority.h"

volatile sig_atomic_t bExitFlag = 0;

namespace {

// Noted by the handler, logged by the loop once it wakes.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_sigill = 0;

constexpr int kWaitMs = 3000;

void sigint_handler(int sig, siginfo_t*, void*) {
  if (sig == SIGILL) {
    g_sigill = 1;
    return;
  }
  g_signal = sig;
  bExitFlag = 1;
}

void LogSignals() {
  if (g_sigill) {
    g_sigill = 0;
    LOG(ERROR) << "Getting SIGILL!!!";
  }
  if (g_signal) {
    // The stop signals: a normal end, not an error.
    LOG(INFO) << "Get Singal " << static_cast<int>(g_signal);
    g_signal = 0;
  }
}

// Replaced whole: a reader, or a kill during the write, never sees it empty or half written.
void WriteConnStatus() {
  std::string text;
  for (int ch = 0; ch <= 8; ++ch) text += "CH0" + std::to_string(ch) + "=0\n";
  if (!oxa::WriteFileAtomic(kConnStatusPath, text, 0644)) printf("Open File %s Fail\n", kConnStatusPath);
}

void SendRestartNotices(_event_pool_* pool) {
  PoolSend(pool, pool->ui, static_cast<int>(kNoticeResend), static_cast<int>(IPC_ALL_WINDOWS));
  PoolSend(pool, pool->ui, static_cast<int>(VIDEO_CMD_START_FAILED),
           static_cast<int>(IPC_ALL_WINDOWS));
}

// The terminal's command word; false when standard input has ended.
bool ReadTerminal(_event_pool_* pool) {
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf) - 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  buf[n] = '\0';
  char word[64] = {};
  if (sscanf(buf, "%63s", word) != 1) return true;
  if (word[0] == 'q') {
    printf("### Quit ####\n");
    bExitFlag = 1;
  } else if (word[0] == 'r') {
    SendRestartNotices(pool);
  }
  return true;
}

struct Sockets {
  std::unique_ptr<CameraSocket> camera_loop{new CameraSocket(kCameraLoopPath)};
  std::unique_ptr<CameraSocket> camera_record{new CameraSocket(kCameraRecordPath)};
  std::unique_ptr<PlayerSocket> media_player{new PlayerSocket(kMediaPlayerPath)};
  std::unique_ptr<IpcMessageSocket> ui{new IpcMessageSocket(kUiPath)};
  std::unique_ptr<IpcMessageSocket> stream_server{new IpcMessageSocket(kStreamServerPath)};
  std::unique_ptr<UStreamSocket> listener{new UStreamSocket()};
  std::unique_ptr<UDgramSocket> channel{new UDgramSocket()};
};

void init_event_element(Sockets* s) {
  struct Client {
    UDomainSocket* socket;
    const char* path;
    bool nonblock;
    const char* name;
  } clients[] = {
      {s->camera_loop.get(), kCameraLoopPath, true, "[ Event -> CameraLoop ] "},
      {s->camera_record.get(), kCameraRecordPath, true, "[ Event -> CameraRecord ] "},
      {s->media_player.get(), kMediaPlayerPath, false, "[ Event -> MediaPlayer ] "},
      {s->ui.get(), kUiPath, true, "[ Event -> UI ] "},
      {s->stream_server.get(), kStreamServerPath, true, "[ Event -> KV Utility Server ] "},
  };
  for (const Client& c : clients) {
    if (c.socket->RemoteConnect(c.path, std::string()) && c.nonblock) c.socket->NonBlock(true);
    VLOG(3) << c.name << " connectd. fd " << c.socket->GetFd();
  }
}

// One pass over the entries that were ready.
void Dispatch(EventList* events, _event_pool_* pool, const std::vector<_event_handler_t*>& watched,
              const std::vector<pollfd>& fds) {
  for (size_t i = 0; i < watched.size() && !bExitFlag; ++i) {
    _event_handler_t* e = watched[i];
    const short rev = fds[i].revents;
    if (rev == 0 || !e->Live()) continue;
    if (rev & POLLNVAL) {
      LOG(WARNING) << "fd " << e->fd << " is not open; its entry is dropped";
      e->removed = true;
      continue;
    }
    if (e->terminal) {
      if (!ReadTerminal(pool)) {
        LOG(WARNING) << "standard input has ended; the terminal is no longer read";
        e->removed = true;
      }
      if (bExitFlag) return;
      continue;
    }
    if (e->callback == nullptr) continue;
    const CB_STATUS status = e->callback(e, pool);
    PoolFlush(pool);  // the camera commands of this pass
    if (status == CB_PEER_GONE) events->Remove(e);
  }
}

}  // namespace

void install_signal_handlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = sigint_handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGILL, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void event_loop(bool restart) {
  // One thread serves every socket: a late turn under CPU load delays every
  // message waiting behind it.
  LOG(INFO) << "event loop scheduling: " << oxa::ThreadPriorityName(oxa::RaiseThreadPriority());
  Sockets s;
  EventList events;
  _event_pool_ pool;
  printf("In init_disp_status\n");
  WriteConnStatus();

  init_event_element(&s);
  pool.camera_target = s.camera_loop.get();
  pool.camera_loop = s.camera_loop.get();
  pool.camera_record = s.camera_record.get();
  pool.ui = s.ui.get();
  pool.stream_server = s.stream_server.get();
  pool.media_player = s.media_player.get();
  pool.timer_fd = 0;
  pool.camera_only = false;
  pool.events = &events;

  // The box's commands come through these two: owner only.
  const mode_t old_mask = umask(077);
  s.channel->Create(kEventCommandPath);
  if (s.listener->Create(kUiListenPath) >= 0 && !s.listener->Listen(5)) s.listener->Close();
  umask(old_mask);

  events.Add(1, s.listener.get(), nullptr, cb_accept_ui2event);
  events.Add(1, s.channel.get(), nullptr, cb_event_command);
  events.Add(1, s.camera_loop.get(), nullptr, cb_recvice_camera);
  events.Add(1, s.ui.get(), nullptr, cb_remote_ui);
  events.Add(1, s.stream_server.get(), nullptr, cb_receive_streamserver);

  if (isatty(STDIN_FILENO)) {
    printf("stdin is connected to a terminal\n");
    events.AddTerminal();
  } else {
    printf("stdin is NOT connected to a terminal\n");
  }
  if (restart) SendRestartNotices(&pool);

  // SIGINT and SIGTERM wake the wait only, so no signal slips in between the
  // flag test and the wait.
  sigset_t block, old_set, wait_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old_set);
  wait_mask = old_set;
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);

  std::vector<_event_handler_t*> watched;
  std::vector<pollfd> fds;
  while (!bExitFlag) {
    events.Prune();
    watched.clear();
    fds.clear();
    for (const auto& e : events.Entries()) {
      watched.push_back(e.get());
      fds.push_back(pollfd{e->fd, POLLIN, 0});
    }
    // What the media player could not take waits for its socket, never the loop.
    const int player_fd = s.media_player->PendingFd();
    if (player_fd >= 0) fds.push_back(pollfd{player_fd, POLLOUT, 0});
    timespec timeout{kWaitMs / 1000, 0};
    errno = 0;
    int n = ppoll(fds.data(), fds.size(), &timeout, &wait_mask);
    LogSignals();
    if (n < 0) {
      int err = errno;
      if (err == EINTR) {
        // A signal woke the wait: the stop signals end the loop, a normal end.
        LOG(INFO) << "Error " << err << " " << strerror(err);
      } else {
        // Never fatal: the entries are checked on the next pass.
        LOG(ERROR) << "wait failed: " << err << " " << strerror(err);
        usleep(10 * 1000);
      }
      continue;
    }
    if (n == 0) continue;
    Dispatch(&events, &pool, watched, fds);
    if (player_fd >= 0 && (fds.back().revents & (POLLOUT | POLLERR | POLLHUP))) s.media_player->Flush();
  }
  sigprocmask(SIG_SETMASK, &old_set, nullptr);

  // Shutdown: what the player takes now goes, the rest is dropped.
  PoolFlush(&pool);
  s.media_player->Flush();
  pool.camera_target = nullptr;
  s.camera_loop.reset();
  s.camera_record.reset();
  s.media_player.reset();
  s.ui.reset();
  s.stream_server.reset();
  s.listener->Close();
  LOG(INFO) << "Bye Bye Ambrel";
  s.channel->Close();
  events.Clear();  // accepted connections close with their entries
}
