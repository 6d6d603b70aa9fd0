// TCP core: the lists of pending sockets and clients, the command wait,
// replies, clients' sockets, fan-out. The accept thread and the door's
// decisions on sockets are in ssvr_accept.cpp.
#include "stream_server/libssvr.h"

#include "ssvr_transport_state.h"

#include <KorOS/KorLog.h>
#include <KorXMessageIO.h>
#include <oxa/records/korx_records.h>
#include <oxa/clock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace ssvr_core;

namespace ssvr_core {

// svrStateLock is the inner lock: Running and SetState are called with svrLock held, so code that
// holds svrStateLock must not go on to take svrLock.
int State(Ssvr_Transport& t) {
  std::lock_guard g(t.svrStateLock);
  return t.svrState;
}

bool Running(Ssvr_Transport& t) { return State(t) == SSVR_STATE_RUNNING; }

// State and clock are read under one lock, so a caller that gets a clock knows the server was
// running at that moment; nullptr stands for not running.
oxa::Clock* RunningClock(Ssvr_Transport& t) {
  std::lock_guard g(t.svrStateLock);
  return t.svrState == SSVR_STATE_RUNNING ? t.svrClock : nullptr;
}

// Needs svrLock, and the iterator is good only while it is held. A socket that is not pending
// gives end(), which callers must check before they dereference.
std::list<PENDING_SOCKET*>::iterator FindPending(Ssvr_Transport& t, int sock) {
  return std::find_if(t.pending_sk_list.begin(), t.pending_sk_list.end(),
                      [sock](PENDING_SOCKET* p) { return p->sock == sock; });
}

// A client with activity time 0 has been kicked and only waits for its removal, so it is passed
// over here. FindClient makes no such exception.
VSCLIENT_LIST_ENTRY* FindByCmdSocket(Ssvr_Transport& t, int sock) {
  for (VSCLIENT_LIST_ENTRY* e : t.client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) return e;
  return nullptr;
}

}  // namespace ssvr_core

namespace {

// After a wait that saw the wake.
void DrainWake(Ssvr_Transport& t) {
  // The loop ends at the first read that yields nothing, so wakeFd has to be non-blocking;
  // otherwise the command thread would hang here.
  uint64_t n;
  while (read(t.wakeFd, &n, sizeof(n)) > 0) {
  }
}

void SetState(Ssvr_Transport& t, int s) {
  std::lock_guard g(t.svrStateLock);
  t.svrState = s;
}

bool ValidChannel(int ch) { return ch >= 0 && ch < int(SSVR_CHANNELS); }
bool ValidStream(int st) { return st >= 0 && st < int(SSVR_STREAMS); }

// Times are in seconds, and 0 is the mark of a kick, expired whatever the clock says. A connection
// idle for exactly SSVR_IDLE_SECONDS is still alive; it expires one second later, which the timer
// in SweepClients allows for.
bool Expired(int64_t t, int64_t now) { return t == 0 || t < now - int64_t(SSVR_IDLE_SECONDS); }

}  // namespace

// Counts the viewers of the streams of this channel that this client itself views, itself
// included. If it views stream 0 along with two others, the result is 3; if it views neither
// stream, the result is 0 however many others watch.
int VSCLIENT_LIST_ENTRY::CamViewerCount(const Ssvr_Transport& t, int channel) const {
  if (!ValidChannel(channel)) return 0;
  int n = 0;
  for (int st = 0; st < int(SSVR_STREAMS); ++st)
    if (viewer[channel][st]) n += int(t.viewingList[channel][st].size());
  return n;
}

namespace {

// Needs svrLock. Also finds clients that were kicked but not removed yet, so their ids stay taken
// until DestroyEntry has run.
VSCLIENT_LIST_ENTRY* FindClient(Ssvr_Transport& t, uint32_t id) {
  for (VSCLIENT_LIST_ENTRY* e : t.client_list)
    if (e->client->ClientId() == id) return e;
  return nullptr;
}

// Tells the host when the first PC client starts receiving a channel and
// when the last one stops.
void NoteWatchers(Ssvr_Transport& t) {
  // Only a change between none and some is reported: going from 1 to 2 links calls nothing, from 1
  // to 0 calls with 0. The callback runs with svrLock held, so it must not wait for a thread that
  // needs that lock.
  const bool watched = t.watchers > 0;
  if (watched == t.watched) return;
  t.watched = watched;
  if (t.watchCb) t.watchCb(t.watchArg, watched ? 1 : 0);
}

// watchers counts links, not clients: one client with a video and an audio link counts 2. Callers
// check the viewer or audience flag first, since a second link of the same entry would send it
// each frame twice.
void Link(Ssvr_Transport& t, std::vector<VSCLIENT_LIST_ENTRY*>& list, VSCLIENT_LIST_ENTRY* e) {
  list.insert(list.begin(), e);
  ++t.watchers;
  NoteWatchers(t);
}

void Unlink(Ssvr_Transport& t, std::vector<VSCLIENT_LIST_ENTRY*>& list, VSCLIENT_LIST_ENTRY* e) {
  const size_t before = list.size();
  list.erase(std::remove(list.begin(), list.end(), e), list.end());
  // Subtracts what was really removed, so an entry that was not in the list leaves the count as it
  // was.
  t.watchers -= before - list.size();
  NoteWatchers(t);
}

void UnlinkViewer(Ssvr_Transport& t, VSCLIENT_LIST_ENTRY* e, int ch, int st) {
  // The flag mirrors membership in viewingList. Both change together under svrLock, which lets
  // UnlinkAllViewers go over all channels without searching the lists.
  if (!e->viewer[ch][st]) return;
  Unlink(t, t.viewingList[ch][st], e);
  e->viewer[ch][st] = false;
}

void UnlinkAllViewers(Ssvr_Transport& t, VSCLIENT_LIST_ENTRY* e) {
  for (int ch = 0; ch < int(SSVR_CHANNELS); ++ch)
    for (int st = 0; st < int(SSVR_STREAMS); ++st) UnlinkViewer(t, e, ch, st);
}

void UnlinkAllAudience(Ssvr_Transport& t, VSCLIENT_LIST_ENTRY* e) {
  for (int ch = 0; ch < int(SSVR_CHANNELS); ++ch)
    for (int st = 0; st < int(SSVR_STREAMS); ++st)
      if (e->audience[ch][st]) {
        Unlink(t, t.audienceList[ch][st], e);
        e->audience[ch][st] = false;
      }
}

// Needs svrLock, and the entry must already be out of client_list. The viewing and audience lists
// hold bare pointers to it, so it is unlinked from them before the delete; otherwise the next
// frame would go to freed memory.
void DestroyEntry(Ssvr_Transport& t, VSCLIENT_LIST_ENTRY* e) {
  UnlinkAllViewers(t, e);
  UnlinkAllAudience(t, e);
  VsServerClient* c = e->client;
  uint32_t id = c->ClientId();
  delete e;
  _PrintString("", "libssvr_wait_cmd", "del client_id(%d) client(%p)", int(id), static_cast<void*>(c));
  delete c;
}

// Closes the socket and frees p. The caller takes p out of pending_sk_list first and saves what it
// still needs, such as the serial.
void ClosePending(PENDING_SOCKET* p, const char* function) {
  _PrintString("", function, "close sk(%d)", p->sock);
  close(p->sock);
  _PrintString("", function, "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
  delete p;
}

// The serial of the connection whose socket this is (pending, or a client's
// command socket); false for any other socket.
bool ConnectionSerial(Ssvr_Transport& t, int sock, uint64_t* serial, bool* pending = nullptr) {
  // Descriptor numbers are reused by the system, serials tell the connections apart. Callers
  // compare the serial to learn whether a queue or a read kept under a socket number still belongs
  // to the same connection.
  std::lock_guard g(t.svrLock);
  for (PENDING_SOCKET* p : t.pending_sk_list)
    if (p->sock == sock) {
      *serial = p->serial;
      if (pending) *pending = true;
      return true;
    }
  for (VSCLIENT_LIST_ENTRY* e : t.client_list)
    if (e->client->CmdSocket() == sock) {
      *serial = e->serial;
      if (pending) *pending = false;
      return true;
    }
  return false;
}

// Under t.outLock: sends what the socket takes now; false when the peer is
// gone.
bool FlushLocked(int sock, OutQueue& q) {
  while (q.Left()) {
    // MSG_DONTWAIT keeps a slow peer from holding up the caller, who has outLock; what does not
    // fit stays in q for a later flush. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of SIGPIPE.
    ssize_t n = send(sock, q.bytes.data() + q.sent, q.Left(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      q.sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  if (!q.Left()) {
    q.bytes.clear();
    q.sent = 0;
  } else if (q.sent >= 65536) {
    // Drops the sent front only once it reaches 64 KiB, so the string is not shifted after each
    // small send. With 100000 bytes queued and 70000 sent, the 30000 left move to the front and
    // sent restarts at 0.
    q.bytes.erase(0, q.sent);
    q.sent = 0;
  }
  return true;
}

// The connection's socket has room: what waits goes on. False when the peer
// is gone.
bool FlushQueued(Ssvr_Transport& t, int sock, uint64_t serial) {
  std::lock_guard<std::mutex> l(t.outLock);
  auto it = t.out.find(sock);
  // No queue, or one of an earlier connection on the same descriptor: there is nothing to send,
  // and that is no failure of this peer.
  if (it == t.out.end() || it->second.serial != serial) return true;
  if (FlushLocked(sock, it->second)) return true;
  _PrintString("", "libssvr_wait_cmd", "socket(%d) send error code(%d)", sock, errno);
  t.out.erase(it);
  return false;
}

}  // namespace

void libssvr_wake(Ssvr_Transport* t) {
  uint64_t one = 1;
  // EAGAIN means that wakeFd can take no more, so an earlier wake is still unread and the poll
  // will return anyway.
  if (t->wakeFd >= 0 && write(t->wakeFd, &one, sizeof(one)) < 0 && errno != EAGAIN)
    _PrintString("", "libssvr_wake", "wake write fail, errno %d", errno);
}

namespace {

// Under t.svrLock; `serial` 0: whichever connection holds the socket.
bool KickLocked(Ssvr_Transport& t, int sock, uint64_t serial = 0) {
  // Closes nothing itself. The activity time is set to 0 and the command thread removes the
  // connection in its next pass, so a socket is not closed under a thread that is using it. A
  // client is found by its status or data socket too, and then the whole client goes.
  bool found = false;
  for (VSCLIENT_LIST_ENTRY* e : t.client_list) {
    VsServerClient* c = e->client;
    if (serial && e->serial != serial) continue;
    if (c->CmdSocket() == sock || c->StaSocket() == sock || c->DataSocket() == sock) {
      c->SetLastActiveTime(0);
      found = true;
    }
  }
  auto it = FindPending(t, sock);
  if (it != t.pending_sk_list.end() && (!serial || (*it)->serial == serial)) {
    (*it)->lastActive = 0;
    found = true;
  }
  // Without the wake, the command thread could sit in poll until its next timer before it saw the
  // mark.
  if (found) libssvr_wake(&t);
  return found;
}

// A copy of what identifies a connection, taken under svrLock and used after the lock is released.
// Before acting on it, the serial has to be compared again.
struct Conn {
  int sock;
  uint64_t serial;
  bool pending;
};

// Refreshes the activity time of a connection that was found readable;
// false when it is gone (kicked, moved or removed meanwhile).
bool Touch(Ssvr_Transport& t, const Conn& c, int64_t now) {
  // The poll ran without svrLock, so the connection is looked up again by socket and serial. An
  // activity time of 0 is left alone: writing `now` over it would undo a kick. A connection that
  // logged in meanwhile is no longer pending and waits for the next pass.
  std::lock_guard g(t.svrLock);
  if (c.pending) {
    auto it = FindPending(t, c.sock);
    if (it == t.pending_sk_list.end() || (*it)->serial != c.serial || (*it)->lastActive == 0) return false;
    (*it)->lastActive = now;
    return true;
  }
  for (VSCLIENT_LIST_ENTRY* e : t.client_list)
    if (e->client->CmdSocket() == c.sock && e->serial == c.serial) {
      if (e->client->GetLastActiveTime() == 0) return false;
      e->client->SetLastActiveTime(now);
      return true;
    }
  return false;
}

void Kick(Ssvr_Transport& t, int sock) {
  std::lock_guard g(t.svrLock);
  KickLocked(t, sock);
}

enum ReadOutcome { READ_MORE, READ_DONE, READ_DROPPED };

// Takes one command as far as its bytes have come, without blocking. rs keeps the progress between
// calls: first the 16-byte header, then the body of length - 16 bytes. A command of length 88 thus
// has a body of 72. buf is written only when the command is complete and must hold at least 16
// bytes.
ReadOutcome ReadSome(oxa::Clock& clock, const Conn& c, ReadState& rs, void* buf, unsigned* len, int* sock,
                     unsigned capacity) {
  uint8_t* out = static_cast<uint8_t*>(buf);
  if (rs.have < 16) {
    // Asks for no more than the rest of the header, so bytes of the body or of a following command
    // stay in the socket.
    ssize_t n = recv(c.sock, rs.head + rs.have, 16 - rs.have, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return READ_MORE;
    if (n <= 0) {
      if (n == 0)
        _PrintString("", "libssvr_wait_cmd", "socket(%d) recv return 0", c.sock);
      else
        _PrintString("", "libssvr_wait_cmd", "socket(%d) recv error code(%d)", c.sock, errno);
      return READ_DROPPED;
    }
    // The deadline counts from the first byte of the command and is not renewed by later bytes, so
    // a peer that sends one byte at a time cannot stretch it.
    if (rs.have == 0) rs.startedMs = clock.now_ms();
    rs.have += unsigned(n);
    if (rs.have < 16) return READ_MORE;
    std::memcpy(&rs.length, rs.head + offsetof(CMD_HEADER, length), sizeof(rs.length));
    // The length counts the header, so 16 or less means no body. All 16 header bytes are copied,
    // but *len gets the length as sent, which can be below 16, even 0.
    if (rs.length <= 16) {
      std::memcpy(out, rs.head, 16);
      *len = rs.length;
      *sock = c.sock;
      return READ_DONE;
    }
    // Checked before the body is allocated, so the length a peer claims cannot make the server
    // reserve more than the caller's buffer holds. The rest of such a command could not be skipped
    // reliably, so the connection goes.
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

// Each client gets a buffer of its own, since the header carries its client id. DecRef gives up
// the reference this function holds once the buffer is queued.
void PushKeepAlive(VsServerClient* c) {
  const REP_HEADER ka = {KORX_REPLY_SYNC, sizeof(REP_HEADER), STA_KEEP_ALIVE, c->ClientId()};
  VsBuffer* b = new VsBuffer(&ka, sizeof(ka));
  c->PushSta(b);
  b->DecRef();
}

}  // namespace

int libssvr_init(Ssvr_Transport* t) { return libssvr_init(t, oxa::SystemClock()); }

int libssvr_init(Ssvr_Transport* t, oxa::Clock& clock) {
  std::lock_guard g(t->svrStateLock);
  // Init may be repeated until the server is started, for instance to set another clock; while it
  // starts, runs or stops, it is refused. Only the clock's address is kept, so the clock must
  // outlive its use by the transport.
  if (t->svrState != SSVR_STATE_NONE && t->svrState != SSVR_STATE_INIT) return SSVR_ERR_NOT_RUNNING;
  t->svrClock = &clock;
  t->svrState = SSVR_STATE_INIT;
  return SSVR_OK;
}

int libssvr_state(Ssvr_Transport* t) { return State(*t); }

namespace {

int StartListening(Ssvr_Transport& t, uint16_t port);

}  // namespace

// A start that fails leaves the server ready for another start.
int libssvr_start(Ssvr_Transport* t, uint16_t port) {
  {
    std::lock_guard g(t->svrStateLock);
    // The state moves to STARTING in the same locked step that checks it. StartListening sets
    // RUNNING itself once the accept thread runs; any failure falls back to INIT below.
    if (t->svrState == SSVR_STATE_INIT)
      t->svrState = SSVR_STATE_STARTING;
    else if (t->svrState != SSVR_STATE_STARTING)
      return SSVR_ERR_NOT_RUNNING;
  }
  int r = StartListening(*t, port);
  if (r != SSVR_OK) SetState(*t, SSVR_STATE_INIT);
  return r;
}

namespace {

int StartListening(Ssvr_Transport& t, uint16_t port) {
  {
    std::lock_guard g(t.svrLock);
    // The pending list, the rooms and the clients stay within the
    // descriptors left, the listening socket and a reserve aside.
    const size_t free = FreeDescriptors();
    // With a reserve of 50, for example, 200 free descriptors leave the door 149, and 51 or fewer
    // leave it 0. The comparison comes first because the subtraction is unsigned and would wrap to
    // a huge number.
    t.door.SetDescriptors(free > SSVR_FD_RESERVE + 1 ? free - SSVR_FD_RESERVE - 1 : 0);
    if (t.svrSocket >= 0) {
      close(t.svrSocket);
      t.svrSocket = -1;
    }
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return SSVR_ERR_SOCKET;
  // The 1 makes the listening socket non-blocking, so an accept with no connection ready returns
  // at once.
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
  // Must come before the accept thread starts, because libssvr_stop left the flag set.
  t.svrExit.store(false);
  {
    std::lock_guard g(t.svrLock);
    t.svrSocket = s;
    t.listenThread = new KorOS::KorThread();
    try {
      t.listenThread->Run(AcceptThreadProc, &t);
    } catch (const std::exception&) {
      // The thread could not be started: pointer and socket are put back to none, so that neither
      // a stop nor the next start touches them again.
      delete t.listenThread;
      t.listenThread = nullptr;
      close(s);
      t.svrSocket = -1;
      return SSVR_ERR_SOCKET;
    }
    // The first pass of the wait then sets the keep-alive time from its own clock reading, rather
    // than going by a time from an earlier run.
    t.nextSTASet = false;
    SetState(t, SSVR_STATE_RUNNING);
    for (auto& row : t.viewingList)
      for (auto& l : row) l.clear();
    for (auto& row : t.audienceList)
      for (auto& l : row) l.clear();
    t.watchers = 0;
    // With the count at 0, a host that was last told 1 is told 0 now; otherwise nothing is called.
    NoteWatchers(t);
  }
  return SSVR_OK;
}

}  // namespace

// Takes the server down in a fixed order: state, exit flag, accept thread, sockets and clients,
// then the queues and half-read commands. Before a start has succeeded there is nothing to take
// down, and the answer is SSVR_OK.
int libssvr_stop(Ssvr_Transport* t) {
  {
    std::lock_guard g(t->svrStateLock);
    if (t->svrState == SSVR_STATE_NONE || t->svrState == SSVR_STATE_INIT || t->svrState == SSVR_STATE_STARTING)
      return SSVR_OK;
    t->svrState = SSVR_STATE_STOPPING;
  }
  t->svrExit.store(true);
  KorOS::KorThread* thread;
  {
    std::lock_guard g(t->svrLock);
    // shutdown disturbs a thread that waits on the listening socket, while the descriptor stays
    // open. It is closed only after the join, so its number cannot be given to another file while
    // the accept thread may still use it.
    if (t->svrSocket >= 0) shutdown(t->svrSocket, SHUT_RDWR);
    thread = t->listenThread;
    // Taken out under the lock, so that a second stop finds no thread and does not join or delete
    // it again.
    t->listenThread = nullptr;
  }
  if (thread) {
    // Joined without svrLock: if the accept thread were waiting for that lock, holding it here
    // would leave both stuck.
    thread->Join();
    delete thread;
  }
  {
    std::lock_guard g(t->svrLock);
    if (t->svrSocket >= 0) {
      close(t->svrSocket);
      t->svrSocket = -1;
    }
    for (PENDING_SOCKET* p : t->pending_sk_list) {
      close(p->sock);
      _PrintString("", "libssvr_stop", "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
      delete p;
    }
    t->pending_sk_list.clear();
    for (const auto& w : t->parked) close(w.second.sock);
    t->parked.clear();
    while (!t->client_list.empty()) {
      VSCLIENT_LIST_ENTRY* e = t->client_list.front();
      // Out of client_list first, then destroyed, so the list never holds a freed entry.
      t->client_list.pop_front();
      DestroyEntry(*t, e);
    }
    // The door starts afresh with the next start; the refusals stay on record.
    const std::map<uint32_t, Ssvr_Door::Refusals> record = t->door.RefusalRecord();
    t->door = Ssvr_Door();
    t->door.LoadRefusals(record);
    t->doorOrders.clear();
    // Set while svrLock is still held, so a caller that waited for the lock finds the lists empty
    // and the server not running.
    SetState(*t, SSVR_STATE_INIT);
  }
  {
    std::lock_guard<std::mutex> ol(t->outLock);
    // Queues and read states are kept by descriptor number. Left in place, they would wait there
    // for connections of the next start.
    t->out.clear();
  }
  std::lock_guard<std::mutex> rl(t->readLock);
  t->readStates.clear();
  return SSVR_OK;
}

namespace {

// The earliest timer of the connections a pass has seen (clock ms).
struct NextTimer {
  int64_t ms = oxa::Clock::kNoDeadline;
  void at(int64_t t) { ms = std::min(ms, t); }
};

// Under t.svrLock: the clients' pass. Clients idle too long are taken out
// of the list and returned for removal; the others' command sockets join
// conns, with a keep-alive when one is due.
std::vector<VSCLIENT_LIST_ENTRY*> SweepClients(Ssvr_Transport& t, int64_t now, bool staDue, std::vector<Conn>& conns,
                                               NextTimer& next) {
  // Entries are only collected here, because removing them would change client_list under the
  // loop. CollectConnections takes them out afterwards.
  std::vector<VSCLIENT_LIST_ENTRY*> removal;
  for (VSCLIENT_LIST_ENTRY* e : t.client_list) {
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
    conns.push_back({e->client->CmdSocket(), e->serial, false});
    if (staDue) PushKeepAlive(e->client);
    // The first whole second at which Expired becomes true. Were SSVR_IDLE_SECONDS 60 and the last
    // activity at 100, that is second 161, given as 161000 ms.
    next.at((e->client->GetLastActiveTime() + int64_t(SSVR_IDLE_SECONDS) + 1) * 1000);
  }
  return removal;
}

// Under t.svrLock: the pending sockets' pass. Those kicked, given way or out
// of time are closed (and leave the door); the others join conns.
void SweepPending(Ssvr_Transport& t, int64_t now_ms, std::vector<Conn>& conns) {
  // Goes by lastActive alone; how long a pending socket may stay is the door's business.
  for (auto it = t.pending_sk_list.begin(); it != t.pending_sk_list.end();) {
    PENDING_SOCKET* p = *it;
    if (p->lastActive == 0) {
      _PrintString("", "libssvr_wait_cmd", "remove pending socket(%p) sk(%d) from pending list",
                   static_cast<void*>(p), p->sock);
      it = t.pending_sk_list.erase(it);
      // Saved first, because ClosePending frees p and the door still has to be told which
      // connection has closed.
      const uint64_t serial = p->serial;
      ClosePending(p, "libssvr_wait_cmd");
      Carry(t, t.door.Closed(serial, now_ms), now_ms);
      continue;
    }
    conns.push_back({p->sock, p->serial, true});
    ++it;
  }
}

// The connections a wait watches, after dropping those whose time is up,
// greeting those whose turn came and queueing the keep-alives that are due;
// false when the server is not running.
bool CollectConnections(Ssvr_Transport& t, oxa::Clock& clock, std::vector<Conn>& conns, NextTimer& next) {
  // One hold of svrLock covers the whole pass, and the state is checked inside it, so a stop
  // cannot empty the lists halfway. The server's own closing of client and pending sockets in
  // normal running happens here, on the command thread.
  std::lock_guard g(t.svrLock);
  if (!Running(t)) return false;
  const int64_t now = clock.now_s();
  if (!t.nextSTASet) {
    t.nextSTA = now + SSVR_KEEP_ALIVE_SECONDS;
    t.nextSTASet = true;
  }
  // Decided once for the pass, so all clients in it get their keep-alive together and nextSTA
  // moves on once, after the sweep.
  const bool staDue = now >= t.nextSTA;
  std::vector<Conn> clientConns;
  const std::vector<VSCLIENT_LIST_ENTRY*> removal = SweepClients(t, now, staDue, clientConns, next);
  if (staDue) t.nextSTA = now + SSVR_KEEP_ALIVE_SECONDS;
  if (!clientConns.empty()) next.at(t.nextSTA * 1000);
  const int64_t now_ms = clock.now_ms();
  for (VSCLIENT_LIST_ENTRY* e : removal) {
    _PrintString("", "libssvr_wait_cmd", "Prepare remove client_id(%d)", int(e->client->ClientId()));
    t.client_list.remove(e);
    const uint64_t serial = e->serial;
    DestroyEntry(t, e);
    // The door learns the new number of clients before it is told of the closed connection, so
    // what it decides on the freed place rests on the current count.
    t.door.SetClients(t.client_list.size());
    Carry(t, t.door.Closed(serial, now_ms), now_ms);
  }
  SweepParked(t, now_ms);
  // The door's timers run before SweepPending, so a socket whose time they end is closed in this
  // same pass.
  Carry(t, t.door.Tick(now_ms), now_ms);
  SweepPending(t, now_ms, conns);
  // Asked last, when the closings above have already had their effect on the door's timers.
  next.at(t.door.NextDeadlineMs());
  conns.insert(conns.end(), clientConns.begin(), clientConns.end());
  return true;
}

// Forgets the reads of connections that are gone and drops the peers whose
// command is overdue (they leave conns); true when any was dropped.
bool DropOverdueReads(Ssvr_Transport& t, oxa::Clock& clock, std::vector<Conn>& conns, NextTimer& next) {
  // Sockets are collected first and kicked after readLock is released, so readLock and svrLock are
  // never nested.
  std::vector<int> overdue;
  {
    std::lock_guard<std::mutex> rl(t.readLock);
    const int64_t nowMs = clock.now_ms();
    for (auto it = t.readStates.begin(); it != t.readStates.end();) {
      auto c = std::find_if(conns.begin(), conns.end(), [&](const Conn& x) { return x.sock == it->first; });
      // A different serial means that the descriptor was closed and now belongs to a new
      // connection; the old half-command must not be joined to its bytes.
      if (c == conns.end() || c->serial != it->second.serial) {
        it = t.readStates.erase(it);
        continue;
      }
      if (it->second.have > 0 && nowMs - it->second.startedMs >= int64_t(SSVR_READ_DEADLINE_SECONDS) * 1000) {
        _PrintString("", "libssvr_wait_cmd", "socket(%d) command not complete within %u s, drop it", it->first,
                     unsigned(SSVR_READ_DEADLINE_SECONDS));
        overdue.push_back(it->first);
        it = t.readStates.erase(it);
        continue;
      }
      // A half-read command must wake the poll at its deadline even when the peer sends nothing
      // more.
      if (it->second.have > 0) next.at(it->second.startedMs + int64_t(SSVR_READ_DEADLINE_SECONDS) * 1000);
      ++it;
    }
  }
  for (int s : overdue) {
    Kick(t, s);
    conns.erase(std::remove_if(conns.begin(), conns.end(), [s](const Conn& x) { return x.sock == s; }), conns.end());
  }
  return !overdue.empty();
}

// Which connections have replies waiting for room (watched for it);
// forgets the queues of connections that are gone or have nothing left.
std::vector<bool> RepliesWaiting(Ssvr_Transport& t, const std::vector<Conn>& conns) {
  // The flags run parallel to conns, so conns must not change between this call and the end of the
  // pass. That is why DropOverdueReads comes before.
  std::vector<bool> waiting(conns.size(), false);
  std::lock_guard<std::mutex> ol(t.outLock);
  for (auto it = t.out.begin(); it != t.out.end();) {
    auto c = std::find_if(conns.begin(), conns.end(), [&](const Conn& x) { return x.sock == it->first; });
    if (c == conns.end() || c->serial != it->second.serial || !it->second.Left()) {
      it = t.out.erase(it);
      continue;
    }
    waiting[size_t(c - conns.begin())] = true;
    ++it;
  }
  return waiting;
}

// Waits up to timeout ms for a connection to be readable (or to take its
// waiting replies) or for a wake; the poll's result, with fds filled for
// conns and the wake last.
int PollConnections(Ssvr_Transport& t, const std::vector<Conn>& conns, const std::vector<bool>& waiting, int timeout,
                    std::vector<pollfd>& fds) {
  // One slot more than conns, for the wake. With no connections at all the poll still waits on
  // wakeFd, so the first new one can end the wait.
  fds.assign(conns.size() + 1, pollfd());
  for (size_t i = 0; i < conns.size(); ++i)
    fds[i] = {conns[i].sock, short(POLLIN | (waiting[i] ? POLLOUT : 0)), 0};
  fds[conns.size()] = {t.wakeFd, POLLIN, 0};
  const int r = poll(fds.data(), nfds_t(fds.size()), timeout);
  // A wake posted after this pass looked at the lists stays readable until
  // here, so none is lost.
  if (r > 0 && fds[conns.size()].revents) DrainWake(t);
  return r;
}

// Sends on what the connections that have room can take of their waiting
// replies; a peer that is gone is kicked.
void FlushWritable(Ssvr_Transport& t, const std::vector<Conn>& conns, std::vector<pollfd>& fds) {
  for (size_t i = 0; i < conns.size(); ++i)
    if (fds[i].revents & POLLOUT) {
      // Room to send is dealt with here. With the bit cleared, a socket that had nothing else to
      // report shows 0 and is skipped by the read loop; a hang-up or error bit stays and leads to
      // a read that finds the peer gone.
      fds[i].revents = short(fds[i].revents & ~POLLOUT);
      // FlushQueued has released outLock when Kick takes svrLock. AttachSocket takes the two the
      // other way round, svrLock first, so nesting them here could deadlock.
      if (!FlushQueued(t, conns[i].sock, conns[i].serial)) Kick(t, conns[i].sock);
    }
}

// The order the connections are served in: one turn each, logged in or
// not, going round from the connection after the one served last, so that
// no peer, however many commands it has ready, gets more than its share of
// the command thread, and a client's command waits at most one round.
std::vector<size_t> ServingOrder(Ssvr_Transport& t, const std::vector<Conn>& conns) {
  std::vector<size_t> all(conns.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Serials give a fixed order, while conns lists pending sockets before clients. With serials 3,
  // 5 and 9 and lastServed 5, the turn goes 9, 3, 5. With lastServed 9 no serial is greater, and
  // the remainder below brings the start back to 3.
  std::sort(all.begin(), all.end(), [&](size_t a, size_t b) { return conns[a].serial < conns[b].serial; });
  size_t start = 0;
  while (start < all.size() && conns[all[start]].serial <= t.lastServed) ++start;
  std::vector<size_t> order;
  order.reserve(all.size());
  for (size_t k = 0; k < all.size(); ++k) order.push_back(all[(start + k) % all.size()]);
  return order;
}

// Reads what the readable connection has of its command, going on from
// where its last read stopped.
ReadOutcome ReadFrom(Ssvr_Transport& t, oxa::Clock& clock, const Conn& c, void* buf, unsigned* len, int* sock,
                     unsigned capacity) {
  std::lock_guard<std::mutex> rl(t.readLock);
  // The state is kept by descriptor, so a serial that differs marks a read left by an earlier
  // connection, and it starts over empty.
  ReadState& rs = t.readStates[c.sock];
  if (rs.serial != c.serial) {
    rs = ReadState();
    rs.serial = c.serial;
  }
  const ReadOutcome outcome = ReadSome(clock, c, rs, buf, len, sock, capacity);
  // Complete or dropped, the state goes; the next command begins with a new header and a new
  // deadline.
  if (outcome != READ_MORE) t.readStates.erase(c.sock);
  return outcome;
}

}  // namespace

// One pass of the command thread: clean up, wait, send on what was queued, then hand out at most
// one complete command. SSVR_ERR_NO_COMMAND is an ordinary result, also given after a wake or a
// command only partly read; the caller simply calls again. buf must hold capacity bytes.
int libssvr_wait_cmd(Ssvr_Transport* t, void* buf, unsigned* len, int ms, int* sock, unsigned capacity) {
  oxa::Clock* running = RunningClock(*t);
  if (!running) return SSVR_ERR_NOT_RUNNING;
  oxa::Clock& clock = *running;
  std::vector<Conn> conns;
  NextTimer next;
  if (!CollectConnections(*t, clock, conns, next)) return SSVR_ERR_NOT_RUNNING;
  const bool dropped = DropOverdueReads(*t, clock, conns, next);
  const std::vector<bool> waiting = RepliesWaiting(*t, conns);

  // Overdue kicks are purged at once by the next pass.
  int timeout = dropped ? 0 : clock.wait_slice_ms(next.ms);
  // A negative value means no limit, on either side. With ms 500 and a timer due in 200, the wait
  // is 200; with no timer it is 500; with ms negative, only the timers count.
  if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
  std::vector<pollfd> fds;
  if (PollConnections(*t, conns, waiting, timeout, fds) <= 0 || conns.empty()) return SSVR_ERR_NO_COMMAND;
  FlushWritable(*t, conns, fds);

  // Read again after the poll, which may have waited long; an older time would make active peers
  // look idle.
  const int64_t now = clock.now_s();
  for (size_t i : ServingOrder(*t, conns)) {
    if (fds[i].revents == 0) continue;
    const Conn& c = conns[i];
    // Kicked or gone since the lists were gathered: its socket number may already be someone
    // else's, so it is not read.
    if (!Touch(*t, c, now)) continue;
    const ReadOutcome outcome = ReadFrom(*t, clock, c, buf, len, sock, capacity);
    if (outcome == READ_DONE) {
      // Moves only on a complete command, so a connection that sent part of one does not use up
      // its turn.
      t->lastServed = c.serial;
      return SSVR_OK;
    }
    if (outcome == READ_DROPPED) Kick(*t, c.sock);
  }
  return SSVR_ERR_NO_COMMAND;
}

// SSVR_OK means sent or queued; what is queued goes out from the wait, in order. `meant`, when not
// 0, is the serial the reply is for, and another connection on the same descriptor is refused with
// SSVR_ERR_NO_CLIENT.
int libssvr_reply_cmd(Ssvr_Transport* t, const void* p, unsigned size, int sock, uint64_t meant) {
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  // For a named connection the socket stays it until the bytes are out: the
  // command thread closes sockets under this lock.
  std::unique_lock<KorOS::KorSyncLock> bound;
  if (meant) bound = std::unique_lock<KorOS::KorSyncLock>(t->svrLock);
  uint64_t serial = 0;
  bool pending = true;
  // ConnectionSerial takes svrLock again when `bound` already has it, and so does Kick below. This
  // relies on the lock letting its own thread in a second time.
  const bool known = ConnectionSerial(*t, sock, &serial, &pending);
  if (meant && (!known || serial != meant)) return SSVR_ERR_NO_CLIENT;
  // A peer that has not logged in gets small replies only.
  const size_t most = pending ? SSVR_PENDING_OUTPUT_MAX : SSVR_OUTPUT_MAX;
  const char* why = nullptr;
  bool queued = false;
  {
    std::lock_guard<std::mutex> l(t->outLock);
    OutQueue scratch;
    // A socket that is neither pending nor a command socket has no place in t->out, since the wait
    // does not watch it for room. Its reply must go out whole, now, from a queue that ends with
    // this call.
    OutQueue& q = known ? t->out[sock] : scratch;
    if (q.serial != serial) {
      q = OutQueue();
      q.serial = serial;
    }
    // The limit is on what is still unread plus the new reply. With a limit of 1000 and 900
    // waiting, a reply of 200 is not cut short: the connection is dropped, as a missing or partial
    // reply would put the peer out of step.
    if (q.Left() + size > most) {
      why = "leaves its replies unread";
    } else {
      q.bytes.append(static_cast<const char*>(p), size);
      if (!FlushLocked(sock, q))
        why = "send failed";
      else if (q.Left() && !known)
        why = "does not take its reply";  // no connection of the server's to queue it on
      queued = q.Left() != 0;
    }
    if (why && known) t->out.erase(sock);
  }
  // outLock is already released here. Kick takes svrLock, which comes before outLock wherever both
  // are held.
  if (why) {
    _PrintString("", "libssvr_reply_cmd", "socket(%d) %s (errno %d), drop it", sock, why, errno);
    Kick(*t, sock);
    return SSVR_ERR_SEND;
  }
  if (queued) libssvr_wake(t);  // the wait watches the socket for room
  return SSVR_OK;
}

// Waits until the queued replies are out, for a caller that must not go on before. A socket with
// no connection or no queue counts as done. A failure here only reports; it does not kick the
// peer.
int libssvr_drain_replies(Ssvr_Transport* t, int sock, int ms) {
  uint64_t serial = 0;
  if (!ConnectionSerial(*t, sock, &serial)) return SSVR_OK;
  const int slice = 50;
  // Each round counts as 50 ms even if poll returns sooner. With ms 120 there are tries at 0, 50,
  // 100 and 150, so the wait can reach 150 ms; with ms 0 there is a single try. outLock is free
  // during the poll.
  for (int waited = 0;; waited += slice) {
    {
      std::lock_guard<std::mutex> l(t->outLock);
      auto it = t->out.find(sock);
      if (it == t->out.end() || it->second.serial != serial) return SSVR_OK;
      if (!FlushLocked(sock, it->second)) return SSVR_ERR_SEND;
      if (!it->second.Left()) return SSVR_OK;
    }
    if (waited >= ms) return SSVR_ERR_SEND;
    pollfd pfd = {sock, POLLOUT, 0};
    poll(&pfd, 1, slice);
  }
}

// Turns a pending socket into a client with that socket as its command socket. The socket stays
// open and keeps its serial, so replies already queued for it remain valid.
int libssvr_new_client(Ssvr_Transport* t, uint32_t id, int sock, uintptr_t data, uint64_t serial) {
  std::lock_guard g(t->svrLock);
  oxa::Clock* clock = RunningClock(*t);
  if (!clock) return SSVR_ERR_NOT_RUNNING;
  if (sock == -1) return SSVR_ERR_NOT_PENDING;
  auto it = FindPending(*t, sock);
  if (it == t->pending_sk_list.end() || (serial && (*it)->serial != serial)) return SSVR_ERR_NOT_PENDING;
  if (FindClient(*t, id)) return SSVR_OK;  // ids do not repeat; the socket stays pending
  PENDING_SOCKET* p = *it;
  t->pending_sk_list.erase(it);
  const uint64_t conn = p->serial;
  _PrintString("", "libssvr_new_client", "Del pending socket(%p) sk(%d)", static_cast<void*>(p), p->sock);
  // Frees only the pending record; the descriptor passes to the VsServerClient made below.
  delete p;
  VSCLIENT_LIST_ENTRY* e = new VSCLIENT_LIST_ENTRY();
  e->client = new VsServerClient(sock, id, false, *clock, t);
  e->data = data;
  e->serial = conn;
  t->client_list.push_back(e);
  // Count first, login second, so the door judges the place the connection leaves against the new
  // number of clients.
  t->door.SetClients(t->client_list.size());
  const int64_t now_ms = clock->now_ms();
  Carry(*t, t->door.LoggedIn(conn, now_ms), now_ms);
  return SSVR_OK;
}

int libssvr_get_client(Ssvr_Transport* t, uint32_t id, uintptr_t* data) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  // data may be null when the caller only asks whether the id exists.
  if (data) *data = e->data;
  return SSVR_OK;
}

namespace {

// Gives a pending socket to an existing client as its status or data socket. From then on the wait
// no longer polls it, and ConnectionSerial does not know it, because only command sockets are
// looked up there.
int AttachSocket(Ssvr_Transport& t, uint32_t id, int sock, bool sta, uint64_t serial) {
  std::lock_guard g(t.svrLock);
  oxa::Clock* clock = RunningClock(t);
  if (!clock) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  auto it = sock == -1 ? t.pending_sk_list.end() : FindPending(t, sock);
  if (it == t.pending_sk_list.end() || (serial && (*it)->serial != serial)) return SSVR_ERR_NOT_PENDING;
  PENDING_SOCKET* p = *it;
  {
    // Its sender thread writes on it from now on: the login's answer must be
    // out before.
    std::lock_guard<std::mutex> l(t.outLock);
    auto q = t.out.find(sock);
    if (q != t.out.end() && q->second.serial == p->serial) {
      // One try, without waiting, as svrLock is held. If anything is left, the socket is marked
      // for removal and stays pending until the next pass; the client itself is not touched.
      if (!FlushLocked(sock, q->second) || q->second.Left()) {
        _PrintString("", "libssvr_set_client", "socket(%d) does not take its login answer, drop it", sock);
        t.out.erase(q);
        p->lastActive = 0;
        libssvr_wake(&t);
        return SSVR_ERR_SEND;
      }
      // The empty queue goes too, so that nothing but the client's sender writes on this socket
      // later.
      t.out.erase(q);
    }
  }
  t.pending_sk_list.erase(it);
  const uint64_t conn = p->serial;
  delete p;
  const int64_t now_ms = clock->now_ms();
  Carry(t, t.door.LoggedIn(conn, now_ms), now_ms);
  if (sta) {
    e->client->SetStaSendSocket(sock);
  } else {
    // The frames of an authenticated client get room of their own.
    int sndbuf = int(SSVR_DATA_SEND_BUFFER);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    e->client->SetDataSendSocket(sock);
  }
  return SSVR_OK;
}

}  // namespace

int libssvr_set_client_sta(Ssvr_Transport* t, uint32_t id, int sock, uint64_t serial) {
  return AttachSocket(*t, id, sock, true, serial);
}
int libssvr_set_client_data(Ssvr_Transport* t, uint32_t id, int sock, uint64_t serial) {
  return AttachSocket(*t, id, sock, false, serial);
}

int libssvr_kick_socket(Ssvr_Transport* t, int sock, uint64_t serial) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  // The result is not passed on: a socket that is already gone, or whose serial differs, still
  // gives SSVR_OK.
  KickLocked(*t, sock, serial);
  return SSVR_OK;
}

// Keeps a connection alive while its command takes long. One that has been kicked is not brought
// back; it answers SSVR_ERR_NO_CLIENT.
int libssvr_touch_socket(Ssvr_Transport* t, int sock) {
  std::lock_guard g(t->svrLock);
  oxa::Clock* clock = RunningClock(*t);
  if (!clock) return SSVR_ERR_NOT_RUNNING;
  int64_t now = clock->now_s();
  for (VSCLIENT_LIST_ENTRY* e : t->client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) {
      e->client->SetLastActiveTime(now);
      return SSVR_OK;
    }
  auto it = FindPending(*t, sock);
  if (it == t->pending_sk_list.end() || (*it)->lastActive == 0) return SSVR_ERR_NO_CLIENT;
  (*it)->lastActive = now;
  return SSVR_OK;
}

// Tells pending sockets from clients by the result: a pending one answers SSVR_ERR_NOT_PENDING
// with its serial filled in and client_id untouched, a live client SSVR_OK with both. Either
// pointer may be null.
int libssvr_socket_owner(Ssvr_Transport* t, int sock, uint64_t* serial, uint32_t* client_id) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  auto it = FindPending(*t, sock);
  if (it != t->pending_sk_list.end()) {
    if (serial) *serial = (*it)->serial;
    return SSVR_ERR_NOT_PENDING;
  }
  for (VSCLIENT_LIST_ENTRY* e : t->client_list)
    if (e->client->CmdSocket() == sock && e->client->GetLastActiveTime() != 0) {
      if (serial) *serial = e->serial;
      if (client_id) *client_id = e->client->ClientId();
      return SSVR_OK;
    }
  return SSVR_ERR_NO_CLIENT;
}

// The key is kept on the client's entry and goes with it, so a later connection on the same
// descriptor does not inherit it. A pending socket has no entry and gets SSVR_ERR_NO_CLIENT.
int libssvr_set_client_key(Ssvr_Transport* t, int sock, const std::string& key) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindByCmdSocket(*t, sock);
  if (!e) return SSVR_ERR_NO_CLIENT;
  e->clientKey = key;
  return SSVR_OK;
}

int libssvr_get_client_key(Ssvr_Transport* t, int sock, std::string* key) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindByCmdSocket(*t, sock);
  if (!e) return SSVR_ERR_NO_CLIENT;
  *key = e->clientKey;
  return SSVR_OK;
}

int libssvr_kick_client(Ssvr_Transport* t, uint32_t id) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  // Only the mark is set; the command thread's next pass removes the client and closes it.
  e->client->SetLastActiveTime(0);
  return SSVR_OK;
}

int libssvr_send_sta(Ssvr_Transport* t, const void* p, unsigned len, uint32_t id) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  VsBuffer* b = new VsBuffer(p, len);
  e->client->PushSta(b);
  b->DecRef();
  return SSVR_OK;
}

int libssvr_send_sta_global(Ssvr_Transport* t, const void* p, unsigned len) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  for (VSCLIENT_LIST_ENTRY* e : t->client_list) {
    // A buffer per client, because each copy gets that client's id written into its header. Data
    // shorter than a header is sent as it is.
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

// Takes over the caller's reference to buf: it is given up on failure as well, so the caller must
// not release it again. That is why the errors set result instead of returning.
int libssvr_send_vs_buffer_sta(Ssvr_Transport* t, int ch, int st, IVS_BUFFER* buf) {
  if (!buf) return SSVR_ERR_NOT_RUNNING;
  std::lock_guard g(t->svrLock);
  int result = SSVR_OK;
  if (!Running(*t)) {
    result = SSVR_ERR_NOT_RUNNING;
  } else if (!ValidChannel(ch) || !ValidStream(st)) {
    result = SSVR_ERR_RANGE;
  } else {
    for (VSCLIENT_LIST_ENTRY* e : t->viewingList[ch][st]) e->client->PushSta(buf);
  }
  buf->DecRef();
  return result;
}

// camera counts from 1, and 0 means all, so camera 0 or enable 0 drops each video link of the
// client. The client's selection decides the stream; the stream argument counts only while nothing
// has been selected.
int libssvr_video_stream_enable(Ssvr_Transport* t, int camera, int stream, uint32_t id, int enable) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (enable == 0 || camera == 0) {
    UnlinkAllViewers(*t, e);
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
    if (ValidChannel(c->SelectedChannel())) UnlinkViewer(*t, e, c->SelectedChannel(), c->SelectedStream());
    // The channel changes, the stream stays. With channel 1, stream 0 selected, a request for
    // camera 3, stream 1 ends the link to [1][0] and selects channel 2, still stream 0.
    c->SetSelection(ch, c->SelectedStream());
  }
  int st = c->SelectedStream();
  // Works for two streams, 0 and 1. libssvr_specify_stream changes the selection but no links, so
  // the client may still be linked to the other stream here. Viewing [0][0] with (0, 1) specified,
  // enabling camera 1 moves it to [0][1].
  int other = 1 - st;
  if (e->viewer[ch][other]) {
    UnlinkViewer(*t, e, ch, other);
    _PrintString("", "libssvr_video_stream_enable", "Remove client(%p) from visitor[%d][%d]", static_cast<void*>(c), ch,
                 other);
  }
  if (!e->viewer[ch][st]) {
    Link(*t, t->viewingList[ch][st], e);
    e->viewer[ch][st] = true;
    _PrintString("", "libssvr_video_stream_enable", "Add client(%p) to visitor[%d][%d]", static_cast<void*>(c), ch, st);
  }
  return SSVR_OK;
}

// Only enable 1 adds a link; any other value ends all audio links of the client. Unlike video, a
// client may listen to several channels and streams at once, and no selection is involved.
int libssvr_audio_stream_enable(Ssvr_Transport* t, int camera, int stream, uint32_t id, int enable) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (enable != 1) {
    UnlinkAllAudience(*t, e);
    return SSVR_OK;
  }
  if (camera < 1 || camera > int(SSVR_CHANNELS) || !ValidStream(stream)) return SSVR_ERR_RANGE;
  int ch = camera - 1;
  if (!e->audience[ch][stream]) {
    Link(*t, t->audienceList[ch][stream], e);
    e->audience[ch][stream] = true;
  }
  return SSVR_OK;
}

// Takes a channel counted from 0, unlike the enable calls. Only the selection changes; frames
// follow it at the next libssvr_video_stream_enable.
int libssvr_specify_stream(Ssvr_Transport* t, uint32_t id, int ch, int st) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  if (!ValidChannel(ch) || !ValidStream(st)) return SSVR_ERR_RANGE;
  _PrintString("", "libssvr_specify_stream", "In libssvr_specify_stream, (%d, %d)\n", ch, st);
  e->client->SetSelection(ch, st);
  return SSVR_OK;
}

int libssvr_cam_viewer_count(Ssvr_Transport* t, uint32_t id, int ch) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return SSVR_ERR_NOT_RUNNING;
  VSCLIENT_LIST_ENTRY* e = FindClient(*t, id);
  if (!e) return SSVR_ERR_NO_CLIENT;
  return e->CamViewerCount(*t, ch);
}

namespace {

// svrLock is held over the whole fan-out, so no client can be removed while its frame is being
// pushed. ch and st are ignored for SSVR_ALL_CLIENTS. A type other than the three sends nothing
// and still answers SSVR_OK.
int InputFrame(Ssvr_Transport& t, int ch, int st, VsFrame& frame, int type, int key) {
  std::lock_guard g(t.svrLock);
  if (!Running(t)) return SSVR_ERR_NOT_RUNNING;
  if (type == SSVR_ALL_CLIENTS) {
    for (VSCLIENT_LIST_ENTRY* e : t.client_list) e->client->PushFrame(frame, false, key != 0);
  } else if (type == SSVR_VIDEO || type == SSVR_AUDIO) {
    if (!ValidChannel(ch) || !ValidStream(st)) return SSVR_ERR_RANGE;
    if (type == SSVR_VIDEO) {
      for (VSCLIENT_LIST_ENTRY* e : t.viewingList[ch][st]) e->client->PushFrame(frame, true, key != 0);
    } else {
      for (VSCLIENT_LIST_ENTRY* e : t.audienceList[ch][st]) e->client->PushFrame(frame, false, key != 0);
    }
  }
  return SSVR_OK;
}

}  // namespace

int libssvr_input_vs_buffer_stream(Ssvr_Transport* t, int ch, int st, IVS_BUFFER* buf, int type, int key) {
  if (!buf) {
    _PrintString("", "libssvr_input_vs_buffer_stream", "VsBuffer is NULL...");
    return SSVR_ERR_NOT_RUNNING;
  }
  // The inner block ends the VsFrame built on buf before the caller's reference is given up. As in
  // libssvr_send_vs_buffer_sta, that reference is used up whatever the result.
  int result;
  {
    VsFrame frame(buf);
    result = InputFrame(*t, ch, st, frame, type, key);
  }
  buf->DecRef();
  return result;
}

int libssvr_input_frame(Ssvr_Transport* t, int ch, int st, const iovec* pieces, int count, int type, int key) {
  VsFrame frame(pieces, count);
  return InputFrame(*t, ch, st, frame, type, key);
}

// Lets a producer skip the work for a frame nobody takes. The answer holds only for the moment, as
// clients come and go once the lock is released. A type other than SSVR_ALL_CLIENTS and SSVR_VIDEO
// is looked up as audio.
bool libssvr_has_receivers(Ssvr_Transport* t, int ch, int st, int type) {
  std::lock_guard g(t->svrLock);
  if (!Running(*t)) return false;
  if (type == SSVR_ALL_CLIENTS) return !t->client_list.empty();
  if (!ValidChannel(ch) || !ValidStream(st)) return false;
  return !(type == SSVR_VIDEO ? t->viewingList : t->audienceList)[ch][st].empty();
}

void libssvr_watch(Ssvr_Transport* t, void (*cb)(void* arg, int watched), void* arg) {
  std::lock_guard g(t->svrLock);
  t->watchCb = cb;
  t->watchArg = arg;
  // The new callback hears the present state at once, still under svrLock, so no change can slip
  // in between registering and the first report.
  if (cb) cb(arg, t->watched ? 1 : 0);
}

Ssvr_Transport* libssvr_create() { return new Ssvr_Transport(); }

void libssvr_destroy(Ssvr_Transport* t) {
  if (!t) return;
  // Stops first, as the accept thread works on t and must be joined before t is deleted.
  libssvr_stop(t);
  delete t;
}

int libssvr_input_stream(Ssvr_Transport* t, int ch, int st, const void* p, unsigned len, int type, int key) {
  // The new buffer belongs to the callee, which releases it on failure too.
  return libssvr_input_vs_buffer_stream(t, ch, st, new VsBuffer(p, len), type, key);
}
