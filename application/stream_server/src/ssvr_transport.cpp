// TCP core: accept thread, pending sockets, clients, fan-out.
#include "stream_server/libssvr.h"

#include "VsServerClient.h"

#include <KorOS/KorLog.h>
#include <KorOS/KorSyncLock.h>
#include <KorOS/KorThread.h>
#include <KorXMessageIO.h>
#include <KorXProtocol.h>
#include <oxa/clock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct PENDING_SOCKET {
  int sock;
  sockaddr_in peer;
  int64_t lastActive;  // seconds; 0: kicked
  int64_t accepted;    // seconds; not logged in by SSVR_LOGIN_SECONDS after: closed
  uint64_t serial;     // tells a reused socket number from the old connection
};

struct VSCLIENT_LIST_ENTRY {
  bool viewer[SSVR_CHANNELS][SSVR_STREAMS];
  bool audience[SSVR_CHANNELS][SSVR_STREAMS];
  VsServerClient* client;
  uintptr_t data;
  uint64_t serial;
  std::string clientKey;

  int CamViewerCount(int channel) const;
};

// A command being read, kept between calls so that no peer can hold the
// command thread.
struct ReadState {
  uint64_t serial = 0;
  uint8_t head[16];
  unsigned have = 0;
  unsigned length = 0;
  std::vector<uint8_t> body;
  unsigned bodyHave = 0;
  int64_t startedMs = 0;
};

KorOS::KorSyncLock g_svrStateLock;
KorOS::KorSyncLock g_svrLock;
int g_svrState = SSVR_STATE_NONE;
std::atomic<bool> g_svrExit{false};
int g_svrSocket = -1;
KorOS::KorThread* g_listenThread = nullptr;
std::list<PENDING_SOCKET*> g_pending_sk_list;
std::list<VSCLIENT_LIST_ENTRY*> g_client_list;
std::vector<VSCLIENT_LIST_ENTRY*> g_viewingList[SSVR_CHANNELS][SSVR_STREAMS];
std::vector<VSCLIENT_LIST_ENTRY*> g_audienceList[SSVR_CHANNELS][SSVR_STREAMS];
bool g_nextSTASet = false;
int64_t nextSTA = 0;
uint64_t g_nextSerial = 1;
// The clock of the connections' timers, handed to libssvr_init; it stays
// until the next init, which no running server takes.
std::atomic<oxa::Clock*> g_clock{&oxa::SystemClock()};
std::mutex g_readLock;
std::map<int, ReadState> g_readStates;
// The host's watch call-back (stream_server_watch) and what it was told
// last; the entries of every viewing and audience list. Under g_svrLock.
void (*g_watchCb)(void*, int) = nullptr;
void* g_watchArg = nullptr;
size_t g_watchers = 0;
bool g_watched = false;

// Readable when the command thread's wait must end early: one for the
// process, like the server's other state.
int WakeFd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// After a wait that saw the wake.
void DrainWake() {
  uint64_t n;
  while (read(WakeFd(), &n, sizeof(n)) > 0) {
  }
}

int State() {
  std::lock_guard g(g_svrStateLock);
  return g_svrState;
}

void SetState(int s) {
  std::lock_guard g(g_svrStateLock);
  g_svrState = s;
}

bool Running() { return State() == SSVR_STATE_RUNNING; }

bool ValidChannel(int ch) { return ch >= 0 && ch < int(SSVR_CHANNELS); }
bool ValidStream(int st) { return st >= 0 && st < int(SSVR_STREAMS); }

oxa::Clock& TheClock() { return *g_clock.load(std::memory_order_acquire); }

int64_t Now() { return TheClock().now_s(); }

bool Expired(int64_t t, int64_t now) { return t == 0 || t < now - int64_t(SSVR_IDLE_SECONDS); }

}  // namespace

int VSCLIENT_LIST_ENTRY::CamViewerCount(int channel) const {
  if (!ValidChannel(channel)) return 0;
  int n = 0;
  for (int st = 0; st < int(SSVR_STREAMS); ++st)
    if (viewer[channel][st]) n += int(g_viewingList[channel][st].size());
  return n;
}

namespace {

VSCLIENT_LIST_ENTRY* FindClient(uint32_t id) {
  for (VSCLIENT_LIST_ENTRY* e : g_client_list)
    if (e->client->ClientId() == id) return e;
  return nullptr;
}

std::list<PENDING_SOCKET*>::iterator FindPending(int sock) {
  return std::find_if(g_pending_sk_list.begin(), g_pending_sk_list.end(),
                      [sock](PENDING_SOCKET* p) { return p->sock == sock; });
}

// Tells the host when the first PC client starts receiving a channel and
// when the last one stops.
void NoteWatchers() {
  const bool watched = g_watchers > 0;
  if (watched == g_watched) return;
  g_watched = watched;
  if (g_watchCb) g_watchCb(g_watchArg, watched ? 1 : 0);
}

void Link(std::vector<VSCLIENT_LIST_ENTRY*>& list, VSCLIENT_LIST_ENTRY* e) {
  list.insert(list.begin(), e);
  ++g_watchers;
  NoteWatchers();
}

void Unlink(std::vector<VSCLIENT_LIST_ENTRY*>& list, VSCLIENT_LIST_ENTRY* e) {
  const size_t before = list.size();
  list.erase(std::remove(list.begin(), list.end(), e), list.end());
  g_watchers -= before - list.size();
  NoteWatchers();
}

void UnlinkViewer(VSCLIENT_LIST_ENTRY* e, int ch, int st) {
  if (!e->viewer[ch][st]) return;
  Unlink(g_viewingList[ch][st], e);
  e->viewer[ch][st] = false;
}

void UnlinkAllViewers(VSCLIENT_LIST_ENTRY* e) {
  for (int ch = 0; ch < int(SSVR_CHANNELS); ++ch)
    for (int st = 0; st < int(SSVR_STREAMS); ++st) UnlinkViewer(e, ch, st);
}

void UnlinkAllAudience(VSCLIENT_LIST_ENTRY* e) {
  for (int ch = 0; ch < int(SSVR_CHANNELS); ++ch)
    for (int st = 0; st < int(SSVR_STREAMS); ++st)
      if (e->audience[ch][st]) {
        Unlink(g_audienceList[ch][st], e);
        e->audience[ch][st] = false;
      }
}

void DestroyEntry(VSCLIENT_LIST_ENTRY* e) {
  UnlinkAllViewers(e);
  UnlinkAllAudience(e);
  VsServerClient* c = e->client;
  uint32_t id = c->ClientId();
  delete e;
  _PrintString("", "libssvr_wait_cmd", "del client_id(%d) client(%p)", int(id), static_cast<void*>(c));
  delete c;
}

void ClosePending(PENDING_SOCKET* p, const char* function) {
  _PrintString("", function, "close sk(%d)", p->sock);
  close(p->sock);
  _PrintString("", function, "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
  delete p;
}

}  // namespace

void libssvr_wake() {
  uint64_t one = 1;
  if (WakeFd() >= 0 && write(WakeFd(), &one, sizeof(one)) < 0 && errno != EAGAIN)
    _PrintString("", "libssvr_wake", "wake write fail, errno %d", errno);
}

namespace {

// Under g_svrLock.
bool KickLocked(int sock) {
  bool found = false;
  for (VSCLIENT_LIST_ENTRY* e : g_client_list) {
    VsServerClient* c = e->client;
    if (c->CmdSocket() == sock || c->StaSocket() == sock || c->DataSocket() == sock) {
      c->SetLastActiveTime(0);
      found = true;
    }
  }
  auto it = FindPending(sock);
  if (it != g_pending_sk_list.end()) {
    (*it)->lastActive = 0;
    found = true;
  }
  if (found) libssvr_wake();
  return found;
}

void* AcceptThreadProc(void*) {
  int ls;
  {
    std::lock_guard g(g_svrLock);
    ls = g_svrSocket;
  }
  _PrintString("", "AcceptThreadProc", "Start Accepting server socket(%d)", ls);
  while (!g_svrExit.load()) {
    // libssvr_stop shuts the socket down, which wakes this wait.
    pollfd pfd = {ls, POLLIN, 0};
    int r = poll(&pfd, 1, -1);
    if (r == 0) continue;
    if (r < 0) {
      if (errno == EINTR) continue;
      _PrintString("", "AcceptThreadProc", "accept socket fail");
      break;
    }
    if (g_svrExit.load()) break;
    sockaddr_in peer;
    socklen_t plen = sizeof(peer);
    int s = accept(ls, reinterpret_cast<sockaddr*>(&peer), &plen);
    if (s < 0) {
      // Out of descriptors: give the purge time to free some.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) usleep(100 * 1000);
      continue;
    }
    // The login time counts from here, before the greeting lets the peer go on.
    const int64_t acceptedAt = Now();
    {
      // A full list: the oldest socket that has not logged in gives way
      // (closed by the next wait pass).
      std::lock_guard g(g_svrLock);
      size_t live = 0;
      PENDING_SOCKET* oldest = nullptr;
      for (PENDING_SOCKET* p : g_pending_sk_list)
        if (p->lastActive != 0) {
          ++live;
          oldest = p;
        }
      if (live >= SSVR_MAX_PENDING && oldest) {
        _PrintString("", "AcceptThreadProc", "pending list full (%u), sk(%d) gives way", unsigned(live), oldest->sock);
        oldest->lastActive = 0;
      }
    }
    _SetSocketBlockingMode(s, 0);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    INIT_IDENTIFY hello = {KORX_REPLY_SYNC, 16, KORX_BOX_SERVER_KIND, KORX_PROTOCOL_VERSION};
    if (!_Rsend(s, &hello, sizeof(hello), 0)) {
      _PrintString("", "AcceptThreadProc", "send INIT_IDENTIFY to incoming socket(%ld) fail", long(s));
      shutdown(s, SHUT_RDWR);
      close(s);
      continue;
    }
    PENDING_SOCKET* p = new PENDING_SOCKET;
    p->sock = s;
    p->peer = peer;
    p->lastActive = acceptedAt;
    p->accepted = acceptedAt;
    _PrintString("", "AcceptThreadProc", "New pending socket(%p) sk(%d)", static_cast<void*>(p), s);
    std::lock_guard g(g_svrLock);
    p->serial = g_nextSerial++;
    g_pending_sk_list.push_front(p);
    _PrintString("", "AcceptThreadProc", "Add pending socket(%p) sk(%d) to pending list", static_cast<void*>(p), s);
    libssvr_wake();
  }
  return nullptr;
}

struct Conn {
  int sock;
  uint64_t serial;
  bool pending;
};

// Refreshes the activity time of a connection that was found readable;
// false when it is gone (kicked, moved or removed meanwhile).
bool Touch(const Conn& c, int64_t now) {
  std::lock_guard g(g_svrLock);
  if (c.pending) {
    auto it = FindPending(c.sock);
    if (it == g_pending_sk_list.end() || (*it)->serial != c.serial || (*it)->lastActive == 0) return false;
    (*it)->lastActive = now;
    return true;
  }
  for (VSCLIENT_LIST_ENTRY* e : g_client_list)
    if (e->client->CmdSocket() == c.sock && e->serial == c.serial) {
      if (e->client->GetLastActiveTime() == 0) return false;
      e->client->SetLastActiveTime(now);
      return true;
    }
  return false;
}

void Kick(int sock) {
  std::lock_guard g(g_svrLock);
  KickLocked(sock);
}

enum ReadOutcome { READ_MORE, READ_DONE, READ_DROPPED };

ReadOutcome ReadSome(const Conn& c, ReadState& rs, void* buf, unsigned* len, int* sock, unsigned capacity) {
  uint8_t* out = static_cast<uint8_t*>(buf);
  if (rs.have < 16) {
    ssize_t n = recv(c.sock, rs.head + rs.have, 16 - rs.have, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return READ_MORE;
    if (n <= 0) {
      if (n == 0)
        _PrintString("", "libssvr_wait_cmd", "socket(%d) recv return 0", c.sock);
      else
        _PrintString("", "libssvr_wait_cmd", "socket(%d) recv error code(%d)", c.sock, errno);
      return READ_DROPPED;
    }
    if (rs.have == 0) rs.startedMs = TheClock().now_ms();
    rs.have += unsigned(n);
    if (rs.have < 16) return READ_MORE;
    std::memcpy(&rs.length, rs.head + offsetof(CMD_HEADER, length), sizeof(rs.length));
    if (rs.length <= 16) {
      std::memcpy(out, rs.head, 16);
      *len = rs.length;
      *sock = c.sock;
      return READ_DONE;
    }
    if (rs.length > capacity) {
      _PrintString("", "libssvr_wait_cmd", "socket(%d) command length %u over the buffer (%u), drop it", c.sock,
                   rs.length, capacity);
      return READ_DROPPED;
    }
    rs.body.assign(rs.length - 16, 0);
    rs.bodyHave = 0;
  }
  while (rs.bodyHave < rs.body.size()) {
    ssize_t n = recv(c.sock, rs.body.data() + rs.bodyHave, rs.body.size() - rs.bodyHave, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return READ_MORE;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _PrintString("", "libssvr_wait_cmd", "socket(%d) command body not complete", c.sock);
      return READ_DROPPED;
    }
    rs.bodyHave += unsigned(n);
  }
  std::memcpy(out, rs.head, 16);
  std::memcpy(out + 16, rs.body.data(), rs.body.size());
  *len = rs.length;
  *sock = c.sock;
  return READ_DONE;
}

// Bytes from the peer not read yet.
bool HasUnread(int sock) {
  int n = 0;
  return ioctl(sock, FIONREAD, &n) == 0 && n > 0;
}

void PushKeepAlive(VsServerClient* c) {
  const REP_HEADER ka = {KORX_REPLY_SYNC, sizeof(REP_HEADER), STA_KEEP_ALIVE, c->ClientId()};
  VsBuffer* b = new VsBuffer(&ka, sizeof(ka));
  c->PushSta(b);
  b->DecRef();
}

}  // namespace

int libssvr_init() { return libssvr_init(oxa::SystemClock()); }

int libssvr_init(oxa::Clock& clock) {
  std::lock_guard g(g_svrStateLock);
  if (g_svrState != SSVR_STATE_NONE && g_svrState != SSVR_STATE_INIT) return SSVR_ERR_NOT_RUNNING;
  g_clock.store(&clock, std::memory_order_release);
  g_svrState = SSVR_STATE_INIT;
  return SSVR_OK;
}

int libssvr_state() { return State(); }

namespace {

int StartListening(uint16_t port);

}  // namespace

// A start that fails leaves the server ready for another start.
int libssvr_start(uint16_t port) {
  {
    std::lock_guard g(g_svrStateLock);
    if (g_svrState == SSVR_STATE_INIT)
      g_svrState = SSVR_STATE_STARTING;
    else if (g_svrState != SSVR_STATE_STARTING)
      return SSVR_ERR_NOT_RUNNING;
  }
  int r = StartListening(port);
  if (r != SSVR_OK) SetState(SSVR_STATE_INIT);
  return r;
}

namespace {

int StartListening(uint16_t port) {
  {
    std::lock_guard g(g_svrLock);
    if (g_svrSocket >= 0) {
      close(g_svrSocket);
      g_svrSocket = -1;
    }
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return SSVR_ERR_SOCKET;
  _SetSocketBlockingMode(s, 1);
  int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
    _PrintString("", "libssvr_start", "Set socket SO_REUSEADDR fail. errno: %d", errno);
    close(s);
    return SSVR_ERR_REUSEADDR;
  }
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    _PrintString("", "libssvr_start", "server socket bind to port(%d) fail", int(port));
    close(s);
    return SSVR_ERR_BIND;
  }
  if (listen(s, 100) != 0) {
    _PrintString("", "libssvr_start", "server socket listen fail");
    close(s);
    return SSVR_ERR_LISTEN;
  }
  g_svrExit.store(false);
  {
    std::lock_guard g(g_svrLock);
    g_svrSocket = s;
    g_listenThread = new KorOS::KorThread();
    try {
      g_listenThread->Run(AcceptThreadProc, nullptr);
    } catch (const std::exception&) {
      delete g_listenThread;
      g_listenThread = nullptr;
      close(s);
      g_svrSocket = -1;
      return SSVR_ERR_SOCKET;
    }
    g_nextSTASet = false;
    SetState(SSVR_STATE_RUNNING);
    for (auto& row : g_viewingList)
      for (auto& l : row) l.clear();
    for (auto& row : g_audienceList)
      for (auto& l : row) l.clear();
    g_watchers = 0;
    NoteWatchers();
  }
  return SSVR_OK;
}

}  // namespace

int libssvr_stop() {
  {
    std::lock_guard g(g_svrStateLock);
    if (g_svrState == SSVR_STATE_NONE || g_svrState == SSVR_STATE_INIT || g_svrState == SSVR_STATE_STARTING)
      return SSVR_OK;
    g_svrState = SSVR_STATE_STOPPING;
  }
  g_svrExit.store(true);
  KorOS::KorThread* t;
  {
    std::lock_guard g(g_svrLock);
    if (g_svrSocket >= 0) shutdown(g_svrSocket, SHUT_RDWR);
    t = g_listenThread;
    g_listenThread = nullptr;
  }
  if (t) {
    t->Join();
    delete t;
  }
  {
    std::lock_guard g(g_svrLock);
    if (g_svrSocket >= 0) {
      close(g_svrSocket);
      g_svrSocket = -1;
    }
    for (PENDING_SOCKET* p : g_pending_sk_list) {
      close(p->sock);
      _PrintString("", "libssvr_stop", "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
      delete p;
    }
    g_pending_sk_list.clear();
    while (!g_client_list.empty()) {
      VSCLIENT_LIST_ENTRY* e = g_client_list.front();
      g_client_list.pop_front();
      DestroyEntry(e);
    }
    SetState(SSVR_STATE_INIT);
  }
  std::lock_guard<std::mutex> rl(g_readLock);
  g_readStates.clear();
  return SSVR_OK;
}

int libssvr_wait_cmd(void* buf, unsigned* len, int ms, int* sock, unsigned capacity) {
  oxa::Clock& clock = TheClock();
  std::vector<Conn> conns;
  int64_t dueMs = oxa::Clock::kNoDeadline;  // the next timer of a connection
  auto due = [&dueMs](int64_t ms) { dueMs = std::min(dueMs, ms); };
  {
    std::lock_guard g(g_svrLock);
    if (!Running()) return SSVR_ERR_NOT_RUNNING;
    int64_t now = clock.now_s();
    if (!g_nextSTASet) {
      nextSTA = now + SSVR_KEEP_ALIVE_SECONDS;
      g_nextSTASet = true;
    }
    bool staDue = now >= nextSTA;
    std::vector<VSCLIENT_LIST_ENTRY*> removal;
    std::vector<Conn> clientConns;
    for (VSCLIENT_LIST_ENTRY* e : g_client_list) {
      // Bytes waiting on the command socket count as activity: the thread
      // may have been busy with another client's long command.
      if (e->client->GetLastActiveTime() != 0 && Expired(e->client->GetLastActiveTime(), now) &&
          HasUnread(e->client->CmdSocket()))
        e->client->SetLastActiveTime(now);
      if (Expired(e->client->GetLastActiveTime(), now)) {
        _PrintString("", "libssvr_wait_cmd", "detect client_id(%d) client(%p) timeout", int(e->client->ClientId()),
                     static_cast<void*>(e->client));
        removal.push_back(e);
        continue;
      }
      clientConns.push_back({e->client->CmdSocket(), e->serial, false});
      if (staDue) PushKeepAlive(e->client);
      due((e->client->GetLastActiveTime() + int64_t(SSVR_IDLE_SECONDS) + 1) * 1000);
    }
    if (staDue) nextSTA = now + SSVR_KEEP_ALIVE_SECONDS;
    if (!clientConns.empty()) due(nextSTA * 1000);
    for (auto it = g_pending_sk_list.begin(); it != g_pending_sk_list.end();) {
      PENDING_SOCKET* p = *it;
      if (p->lastActive != 0 && Expired(p->lastActive, now) && HasUnread(p->sock)) p->lastActive = now;
      if (p->lastActive != 0 && now - p->accepted >= int64_t(SSVR_LOGIN_SECONDS)) {
        _PrintString("", "libssvr_wait_cmd", "pending socket sk(%d) not logged in within %u s", p->sock,
                     unsigned(SSVR_LOGIN_SECONDS));
        p->lastActive = 0;
      }
      if (Expired(p->lastActive, now)) {
        _PrintString("", "libssvr_wait_cmd", "pending socket(%p) sk(%d) idle timeout", static_cast<void*>(p), p->sock);
        _PrintString("", "libssvr_wait_cmd", "remove pending socket(%p) sk(%d) from pending list",
                     static_cast<void*>(p), p->sock);
        it = g_pending_sk_list.erase(it);
        ClosePending(p, "libssvr_wait_cmd");
        continue;
      }
      conns.push_back({p->sock, p->serial, true});
      due((p->lastActive + int64_t(SSVR_IDLE_SECONDS) + 1) * 1000);
      due((p->accepted + int64_t(SSVR_LOGIN_SECONDS)) * 1000);
      ++it;
    }
    conns.insert(conns.end(), clientConns.begin(), clientConns.end());
    for (VSCLIENT_LIST_ENTRY* e : removal) {
      _PrintString("", "libssvr_wait_cmd", "Prepare remove client_id(%d)", int(e->client->ClientId()));
      g_client_list.remove(e);
      DestroyEntry(e);
    }
  }

  // Forget reads of connections that are gone; drop peers whose command is
  // overdue.
  std::vector<int> overdue;
  {
    std::lock_guard<std::mutex> rl(g_readLock);
    int64_t nowMs = clock.now_ms();
    for (auto it = g_readStates.begin(); it != g_readStates.end();) {
      auto c = std::find_if(conns.begin(), conns.end(), [&](const Conn& x) { return x.sock == it->first; });
      if (c == conns.end() || c->serial != it->second.serial) {
        it = g_readStates.erase(it);
        continue;
      }
      if (it->second.have > 0 && nowMs - it->second.startedMs >= int64_t(SSVR_READ_DEADLINE_SECONDS) * 1000) {
        _PrintString("", "libssvr_wait_cmd", "socket(%d) command not complete within %u s, drop it", it->first,
                     unsigned(SSVR_READ_DEADLINE_SECONDS));
        overdue.push_back(it->first);
        it = g_readStates.erase(it);
        continue;
      }
      if (it->second.have > 0) due(it->second.startedMs + int64_t(SSVR_READ_DEADLINE_SECONDS) * 1000);
      ++it;
    }
  }
  for (int s : overdue) {
    Kick(s);
    conns.erase(std::remove_if(conns.begin(), conns.end(), [s](const Conn& x) { return x.sock == s; }), conns.end());
  }

  // Overdue kicks are purged at once by the next pass.
  int timeout = overdue.empty() ? clock.wait_slice_ms(dueMs) : 0;
  if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
  std::vector<pollfd> fds(conns.size() + 1);
  for (size_t i = 0; i < conns.size(); ++i) fds[i] = {conns[i].sock, POLLIN, 0};
  fds[conns.size()] = {WakeFd(), POLLIN, 0};
  int r = poll(fds.data(), nfds_t(fds.size()), timeout);
  // A wake posted after this pass looked at the lists stays readable until
  // here, so none is lost.
  if (r > 0 && fds[conns.size()].revents) DrainWake();
  if (r <= 0 || conns.empty()) return SSVR_ERR_NO_COMMAND;

  // Pending sockets come first in conns.
  int64_t now = clock.now_s();
  for (size_t i = 0; i < conns.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const Conn& c = conns[i];
    if (!Touch(c, now)) continue;
    ReadOutcome outcome;
    {
      std::lock_guard<std::mutex> rl(g_readLock);
      ReadState& rs = g_readStates[c.sock];
      if (rs.serial != c.serial) {
        rs = ReadState();
        rs.serial = c.serial;
      }
      outcome = ReadSome(c, rs, buf, len, sock, capacity);
      if (outcome != READ_MORE) g_readStates.erase(c.sock);
    }
    if (outcome == READ_DONE) return SSVR_OK;
    if (outcome == READ_DROPPED) Kick(c.sock);
  }
  return SSVR_ERR_NO_COMMAND;
}

// A peer that does not take its reply within the deadline is dropped, so
// that no client can hold the command thread.
int libssvr_reply_cmd(const void* p, unsigned size, int sock) {
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  const char* c = static_cast<const char*>(p);
  unsigned sent = 0;
  int waited = 0;
  while (sent < size) {
    ssize_t n = send(sock, c + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += unsigned(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < int(SSVR_SEND_DEADLINE_MS)) {
      pollfd pfd = {sock, POLLOUT, 0};
      const int slice = 100;
      if (poll(&pfd, 1, slice) == 0) waited += slice;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      _PrintString("", "libssvr_reply_cmd", "socket(%d) does not take its reply, drop it", sock);
    else
      _PrintString("", "libssvr_reply_cmd", "socket(%d) send error code(%d)", sock, errno);
    Kick(sock);
    return SSVR_ERR_SEND;
  }
  return SSVR_OK;
}

int libssvr_new_client(uint32_t id, int sock, uintptr_t data) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  if (sock == -1) return SSVR_ERR_NOT_PENDING;
  auto it = FindPending(sock);
  if (it == g_pending_sk_list.end()) return SSVR_ERR_NOT_PENDING;
  if (FindClient(id)) return SSVR_OK;  // ids do not repeat; the socket stays pending
  PENDING_SOCKET* p = *it;
  g_pending_sk_list.erase(it);
  uint64_t serial = p->serial;
  _PrintString("", "libssvr_new_client", "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
  delete p;
  VSCLIENT_LIST_ENTRY* e = new VSCLIENT_LIST_ENTRY();
  e->client = new VsServerClient(sock, id, false, TheClock());
  e->data = data;
  e->serial = serial;
  g_client_list.push_back(e);
  return SSVR_OK;
}

int libssvr_get_client(uint32_t id, uintptr_t* data) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (data) *data = e->data;
  return SSVR_OK;
}

namespace {

int AttachSocket(uint32_t id, int sock, bool sta) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  auto it = sock == -1 ? g_pending_sk_list.end() : FindPending(sock);
  if (it == g_pending_sk_list.end()) return SSVR_ERR_NOT_PENDING;
  PENDING_SOCKET* p = *it;
  g_pending_sk_list.erase(it);
  delete p;
  if (sta)
    e->client->SetStaSendSocket(sock);
  else
    e->client->SetDataSendSocket(sock);
  return SSVR_OK;
}

}  // namespace

int libssvr_set_client_sta(uint32_t id, int sock) { return AttachSocket(id, sock, true); }
int libssvr_set_client_data(uint32_t id, int sock) { return AttachSocket(id, sock, false); }

int libssvr_kick_socket(int sock) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  KickLocked(sock);
  return SSVR_OK;
}

int libssvr_touch_socket(int sock) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  int64_t now = Now();
  for (VSCLIENT_LIST_ENTRY* e : g_client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) {
      e->client->SetLastActiveTime(now);
      return SSVR_OK;
    }
  auto it = FindPending(sock);
  if (it == g_pending_sk_list.end() || (*it)->lastActive == 0) return SSVR_ERR_NO_CLIENT;
  (*it)->lastActive = now;
  return SSVR_OK;
}

int libssvr_socket_owner(int sock, uint64_t* serial, uint32_t* client_id) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  auto it = FindPending(sock);
  if (it != g_pending_sk_list.end()) {
    if (serial) *serial = (*it)->serial;
    return SSVR_ERR_NOT_PENDING;
  }
  for (VSCLIENT_LIST_ENTRY* e : g_client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) {
      if (serial) *serial = e->serial;
      if (client_id) *client_id = e->client->ClientId();
      return SSVR_OK;
    }
  return SSVR_ERR_NO_CLIENT;
}

namespace {

VSCLIENT_LIST_ENTRY* FindByCmdSocket(int sock) {
  for (VSCLIENT_LIST_ENTRY* e : g_client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) return e;
  return nullptr;
}

}  // namespace

int libssvr_set_client_key(int sock, const std::string& key) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindByCmdSocket(sock);
  if (!e) return SSVR_ERR_NO_CLIENT;
  e->clientKey = key;
  return SSVR_OK;
}

int libssvr_get_client_key(int sock, std::string* key) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindByCmdSocket(sock);
  if (!e) return SSVR_ERR_NO_CLIENT;
  *key = e->clientKey;
  return SSVR_OK;
}

int libssvr_kick_client(uint32_t id) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  e->client->SetLastActiveTime(0);
  return SSVR_OK;
}

int libssvr_send_sta(const void* p, unsigned len, uint32_t id) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  VsBuffer* b = new VsBuffer(p, len);
  e->client->PushSta(b);
  b->DecRef();
  return SSVR_OK;
}

int libssvr_send_sta_global(const void* p, unsigned len) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  for (VSCLIENT_LIST_ENTRY* e : g_client_list) {
    VsBuffer* b = new VsBuffer(p, len);
    if (len >= sizeof(REP_HEADER)) {
      unsigned size;
      uint32_t id = e->client->ClientId();
      std::memcpy(static_cast<uint8_t*>(b->GetPointer(size)) + offsetof(REP_HEADER, client_id), &id, sizeof(id));
    }
    e->client->PushSta(b);
    b->DecRef();
  }
  return SSVR_OK;
}

int libssvr_send_vs_buffer_sta(int ch, int st, IVS_BUFFER* buf) {
  if (!buf) return SSVR_ERR_NOT_RUNNING;
  std::lock_guard g(g_svrLock);
  int result = SSVR_OK;
  if (!Running()) {
    result = SSVR_ERR_NOT_RUNNING;
  } else if (!ValidChannel(ch) || !ValidStream(st)) {
    result = SSVR_ERR_RANGE;
  } else {
    for (VSCLIENT_LIST_ENTRY* e : g_viewingList[ch][st]) e->client->PushSta(buf);
  }
  buf->DecRef();
  return result;
}

int libssvr_video_stream_enable(int camera, int stream, uint32_t id, int enable) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (enable == 0 || camera == 0) {
    UnlinkAllViewers(e);
    return SSVR_OK;
  }
  if (camera < 1 || camera > int(SSVR_CHANNELS)) return SSVR_ERR_RANGE;
  VsServerClient* c = e->client;
  int ch = camera - 1;
  if (c->SelectedStream() == -1) {
    if (!ValidStream(stream)) return SSVR_ERR_RANGE;
    _PrintString("", "libssvr_video_stream_enable", "Not Specified Stream yet, Specify it! (%d, %d)\n", ch, stream);
    c->SetSelection(ch, stream);
  } else if (c->SelectedChannel() != ch) {
    _PrintString("", "libssvr_video_stream_enable", "Video Enable Different CH (%d, %d)\n", c->SelectedChannel(), ch);
    if (ValidChannel(c->SelectedChannel())) UnlinkViewer(e, c->SelectedChannel(), c->SelectedStream());
    c->SetSelection(ch, c->SelectedStream());
  }
  int st = c->SelectedStream();
  int other = 1 - st;
  if (e->viewer[ch][other]) {
    UnlinkViewer(e, ch, other);
    _PrintString("", "libssvr_video_stream_enable", "Remove client(%p) from visitor[%d][%d]", static_cast<void*>(c), ch,
                 other);
  }
  if (!e->viewer[ch][st]) {
    Link(g_viewingList[ch][st], e);
    e->viewer[ch][st] = true;
    _PrintString("", "libssvr_video_stream_enable", "Add client(%p) to visitor[%d][%d]", static_cast<void*>(c), ch, st);
  }
  return SSVR_OK;
}

int libssvr_audio_stream_enable(int camera, int stream, uint32_t id, int enable) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (enable != 1) {
    UnlinkAllAudience(e);
    return SSVR_OK;
  }
  if (camera < 1 || camera > int(SSVR_CHANNELS) || !ValidStream(stream)) return SSVR_ERR_RANGE;
  int ch = camera - 1;
  if (!e->audience[ch][stream]) {
    Link(g_audienceList[ch][stream], e);
    e->audience[ch][stream] = true;
  }
  return SSVR_OK;
}

int libssvr_specify_stream(uint32_t id, int ch, int st) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (!ValidChannel(ch) || !ValidStream(st)) return SSVR_ERR_RANGE;
  _PrintString("", "libssvr_specify_stream", "In libssvr_specify_stream, (%d, %d)\n", ch, st);
  e->client->SetSelection(ch, st);
  return SSVR_OK;
}

int libssvr_cam_viewer_count(uint32_t id, int ch) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  return e->CamViewerCount(ch);
}

namespace {

int InputFrame(int ch, int st, VsFrame& frame, int type, int key) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return SSVR_ERR_NOT_RUNNING;
  if (type == SSVR_ALL_CLIENTS) {
    for (VSCLIENT_LIST_ENTRY* e : g_client_list) e->client->PushFrame(frame, false, key != 0);
  } else if (type == SSVR_VIDEO || type == SSVR_AUDIO) {
    if (!ValidChannel(ch) || !ValidStream(st)) return SSVR_ERR_RANGE;
    if (type == SSVR_VIDEO) {
      for (VSCLIENT_LIST_ENTRY* e : g_viewingList[ch][st]) e->client->PushFrame(frame, true, key != 0);
    } else {
      for (VSCLIENT_LIST_ENTRY* e : g_audienceList[ch][st]) e->client->PushFrame(frame, false, key != 0);
    }
  }
  return SSVR_OK;
}

}  // namespace

int libssvr_input_vs_buffer_stream(int ch, int st, IVS_BUFFER* buf, int type, int key) {
  if (!buf) {
    _PrintString("", "libssvr_input_vs_buffer_stream", "VsBuffer is NULL...");
    return SSVR_ERR_NOT_RUNNING;
  }
  int result;
  {
    VsFrame frame(buf);
    result = InputFrame(ch, st, frame, type, key);
  }
  buf->DecRef();
  return result;
}

int libssvr_input_frame(int ch, int st, const iovec* pieces, int count, int type, int key) {
  VsFrame frame(pieces, count);
  return InputFrame(ch, st, frame, type, key);
}

bool libssvr_has_receivers(int ch, int st, int type) {
  std::lock_guard g(g_svrLock);
  if (!Running()) return false;
  if (type == SSVR_ALL_CLIENTS) return !g_client_list.empty();
  if (!ValidChannel(ch) || !ValidStream(st)) return false;
  return !(type == SSVR_VIDEO ? g_viewingList : g_audienceList)[ch][st].empty();
}

extern "C" void stream_server_watch(void (*cb)(void* arg, int watched), void* arg) {
  std::lock_guard g(g_svrLock);
  g_watchCb = cb;
  g_watchArg = arg;
  if (cb) cb(arg, g_watched ? 1 : 0);
}

int libssvr_input_stream(int ch, int st, const void* p, unsigned len, int type, int key) {
  return libssvr_input_vs_buffer_stream(ch, st, new VsBuffer(p, len), type, key);
}
