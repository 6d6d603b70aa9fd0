// The door's side of the transport: the accept thread, the door's
// decisions (ssvr_door.h) carried out on sockets, and the door's entry
// points for the login.
#include "ssvr_transport_state.h"

#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ssvr_core {

// Descriptors the process may still open: its limit less those open now
// (none when they cannot be counted: the process is out of them).
size_t FreeDescriptors() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 0;
  size_t open = 0;
  while (dirent* e = readdir(d)) open += e->d_name[0] != '.';
  closedir(d);
  --open;  // the directory's own
  return limit.rlim_cur > open ? size_t(limit.rlim_cur) - open : 0;
}

}  // namespace ssvr_core

namespace {

using namespace ssvr_core;

std::string AddressText(uint32_t address) {
  in_addr a;
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return text;
}

// True when a line of the door's refusals may be logged now: at most one
// every 10 s; the others are counted, and the count goes with the next line.
bool RefusalLogDue(Ssvr_Transport& t, int64_t now) {
  if (t.lastRefusalLog != 0 && now - t.lastRefusalLog < 10) {
    ++t.quietRefusals;
    return false;
  }
  return true;
}

void LogRefusal(Ssvr_Transport& t, int64_t now, const std::string& what) {
  _PrintString("", "AcceptThreadProc", "%s (%u more since the last line)", what.c_str(), t.quietRefusals);
  t.lastRefusalLog = now;
  t.quietRefusals = 0;
}

// What the door closes, as the log tells it.
void LogClose(Ssvr_Transport& t, const Ssvr_Door::Decision& d, int sock, int64_t now) {
  const std::string cap = std::to_string(t.door.Cap());
  switch (d.why) {
    case Ssvr_Door::Why::kListFull:
      if (RefusalLogDue(t, now))
        LogRefusal(t, now, "pending list full (" + cap + ", " + std::to_string(t.door.Reserve()) +
                               " of them kept for addresses with an approved login), nothing gives way to " +
                               AddressText(d.address) + ": its newcomer is closed");
      break;
    case Ssvr_Door::Why::kRoomFull:
      if (RefusalLogDue(t, now))
        LogRefusal(t, now, AddressText(d.address) + " holds its share and its room is full: its newcomer is closed");
      break;
    case Ssvr_Door::Why::kOtherAddress:
      if (RefusalLogDue(t, now))
        LogRefusal(t, now, "pending list full (" + cap + "): " + AddressText(d.address) + " holds " +
                               std::to_string(d.held) + ", one of its connections gives way to " +
                               AddressText(d.newcomer));
      break;
    case Ssvr_Door::Why::kOutOfDescriptors:
      if (RefusalLogDue(t, now))
        LogRefusal(t, now, "out of descriptors: the pending list holds at most " + cap + "; " +
                               AddressText(d.address) + " gives way");
      break;
    case Ssvr_Door::Why::kOwnAddress:
      _PrintString("", "AcceptThreadProc", "pending list: %s holds %u, its sk(%d) gives way",
                   AddressText(d.address).c_str(), unsigned(d.held), sock);
      break;
    case Ssvr_Door::Why::kLoginTime:
      _PrintString("", "libssvr_wait_cmd", "pending socket sk(%d) not logged in within %u s", sock,
                   unsigned(SSVR_LOGIN_SECONDS));
      break;
    case Ssvr_Door::Why::kNone:
      break;
  }
}

std::list<PENDING_SOCKET*>::iterator FindSerial(Ssvr_Transport& t, uint64_t serial) {
  return std::find_if(t.pending_sk_list.begin(), t.pending_sk_list.end(),
                      [serial](PENDING_SOCKET* p) { return p->serial == serial; });
}

// Under t.svrLock: the socket of a connection on the list or a client's
// command socket; -1 when it is gone.
int SocketOf(Ssvr_Transport& t, uint64_t serial) {
  auto it = FindSerial(t, serial);
  if (it != t.pending_sk_list.end()) return (*it)->lastActive != 0 ? (*it)->sock : -1;
  for (VSCLIENT_LIST_ENTRY* e : t.client_list)
    if (e->serial == serial) return e->client->CmdSocket();
  return -1;
}

// A newcomer the door decides on, not on any list yet.
struct Newcomer {
  uint64_t serial = 0;
  int sock = -1;
  sockaddr_in peer = {};
};

PENDING_SOCKET* Greet(Ssvr_Transport& t, int s, const sockaddr_in& peer, uint64_t serial, int64_t now);

// Carry, with the newcomer the decisions may be about.
void CarryOut(Ssvr_Transport& t, const Ssvr_Door::Decisions& decisions, int64_t now_ms,
              std::vector<Ssvr_DoorOrder>* orders, Newcomer* newcomer) {
  const int64_t now = now_ms / 1000;
  for (const Ssvr_Door::Decision& d : decisions) {
    const bool mine = newcomer && d.conn == newcomer->serial;
    auto parked = t.parked.find(d.conn);
    switch (d.act) {
      case Ssvr_Door::Act::kGreet: {
        PENDING_SOCKET* p = nullptr;
        if (mine) {
          p = Greet(t, newcomer->sock, newcomer->peer, d.conn, now);
          newcomer->sock = -1;
        } else if (parked != t.parked.end()) {
          const WAITING_SOCKET w = parked->second;
          t.parked.erase(parked);
          p = Greet(t, w.sock, w.peer, d.conn, now);
        }
        if (!p) CarryOut(t, t.door.Closed(d.conn, now_ms), now_ms, orders, nullptr);
        break;
      }
      case Ssvr_Door::Act::kPark:
        if (mine) {
          t.parked[d.conn] = {newcomer->sock, newcomer->peer};
          newcomer->sock = -1;
        }
        break;
      case Ssvr_Door::Act::kClose: {
        int sock = -1;
        if (mine) {
          sock = newcomer->sock;
          close(newcomer->sock);
          newcomer->sock = -1;
        } else if (parked != t.parked.end()) {
          sock = parked->second.sock;
          close(sock);
          t.parked.erase(parked);
        } else {
          // The command thread may be reading it: closed by its next pass.
          auto p = FindSerial(t, d.conn);
          if (p != t.pending_sk_list.end()) {
            sock = (*p)->sock;
            (*p)->lastActive = 0;
          }
        }
        LogClose(t, d, sock, now);
        break;
      }
      case Ssvr_Door::Act::kAskGui:
      case Ssvr_Door::Act::kAnswer:
      case Ssvr_Door::Act::kForget:
        (orders ? *orders : t.doorOrders).push_back({d.act, d.conn, SocketOf(t, d.conn)});
        break;
    }
  }
  if (!decisions.empty()) libssvr_wake(&t);
}

// Under t.svrLock: greets a connection and adds it to the pending list;
// nullptr (the connection closed) when the greeting cannot be sent.
PENDING_SOCKET* Greet(Ssvr_Transport& t, int s, const sockaddr_in& peer, uint64_t serial, int64_t now) {
  _SetSocketBlockingMode(s, 0);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // What a peer that does not read can make the kernel hold for it.
  int sndbuf = int(SSVR_SEND_BUFFER);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
  INIT_IDENTIFY hello = {KORX_REPLY_SYNC, 16, KORX_BOX_SERVER_KIND, KORX_PROTOCOL_VERSION};
  if (send(s, &hello, sizeof(hello), MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof(hello))) {
    _PrintString("", "AcceptThreadProc", "send INIT_IDENTIFY to incoming socket(%ld) fail", long(s));
    shutdown(s, SHUT_RDWR);
    close(s);
    return nullptr;
  }
  PENDING_SOCKET* p = new PENDING_SOCKET;
  p->sock = s;
  p->peer = peer;
  p->lastActive = now;
  p->serial = serial;
  _PrintString("", "AcceptThreadProc", "New pending socket(%p) sk(%d)", static_cast<void*>(p), s);
  t.pending_sk_list.push_front(p);
  _PrintString("", "AcceptThreadProc", "Add pending socket(%p) sk(%d) to pending list", static_cast<void*>(p), s);
  return p;
}

// True when the peer of the connection has hung up (closed, or reset it).
bool HungUp(int sock) {
  pollfd p = {sock, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Under t.svrLock: the connections of `address` whose peers hung up leave
// the door before it decides on a newcomer of theirs, so that what an
// address holds is what it holds now, not what the command thread has not
// looked at yet.
void ReapHungUp(Ssvr_Transport& t, uint32_t address, int64_t now_ms) {
  std::vector<uint64_t> gone;
  for (PENDING_SOCKET* p : t.pending_sk_list)
    if (p->lastActive != 0 && p->peer.sin_addr.s_addr == address && HungUp(p->sock)) {
      p->lastActive = 0;
      gone.push_back(p->serial);
    }
  for (auto it = t.parked.begin(); it != t.parked.end();)
    if (it->second.peer.sin_addr.s_addr == address && HungUp(it->second.sock)) {
      close(it->second.sock);
      gone.push_back(it->first);
      it = t.parked.erase(it);
    } else {
      ++it;
    }
  for (uint64_t serial : gone) CarryOut(t, t.door.Closed(serial, now_ms), now_ms, nullptr, nullptr);
}

// Out of descriptors at an accept: the budget is worked out again from what
// the process holds besides the pending list, the rooms and the clients,
// and a socket gives way, so that the connections waiting in the kernel (a
// right login among them) are taken.
void OutOfDescriptors(Ssvr_Transport& t, int64_t now_ms) {
  std::lock_guard g(t.svrLock);
  // Ours, those given way and not closed yet included; the rest of the
  // process's descriptors are the host's.
  const size_t ours = t.pending_sk_list.size() + t.parked.size() + 3 * t.client_list.size();
  const size_t free = FreeDescriptors();
  const size_t share = free == SIZE_MAX ? SIZE_MAX : ours + free;
  CarryOut(t, t.door.OutOfDescriptors(share > SSVR_FD_RESERVE ? share - SSVR_FD_RESERVE : 0, now_ms), now_ms, nullptr,
           nullptr);
  const int64_t now = now_ms / 1000;
  if (RefusalLogDue(t, now))
    LogRefusal(t, now, "out of descriptors: the pending list holds at most " + std::to_string(t.door.Cap()));
  libssvr_wake(&t);
}

// Pending sockets that gave way and are not closed yet.
size_t GivenWayAndOpen(Ssvr_Transport& t) {
  std::lock_guard g(t.svrLock);
  size_t n = 0;
  for (PENDING_SOCKET* p : t.pending_sk_list) n += p->lastActive == 0;
  return n;
}

}  // namespace

namespace ssvr_core {

void Carry(Ssvr_Transport& t, const Ssvr_Door::Decisions& decisions, int64_t now_ms,
           std::vector<Ssvr_DoorOrder>* orders) {
  CarryOut(t, decisions, now_ms, orders, nullptr);
}

void* AcceptThreadProc(void* arg) {
  Ssvr_Transport& t = *static_cast<Ssvr_Transport*>(arg);
  oxa::Clock* run;
  {
    std::lock_guard g(t.svrStateLock);
    run = t.svrClock;
  }
  oxa::Clock& clock = *run;
  int ls;
  {
    std::lock_guard g(t.svrLock);
    ls = t.svrSocket;
  }
  _PrintString("", "AcceptThreadProc", "Start Accepting server socket(%d)", ls);
  while (!t.svrExit.load()) {
    // libssvr_stop shuts the socket down, which wakes this wait.
    pollfd pfd = {ls, POLLIN, 0};
    int r = poll(&pfd, 1, -1);
    if (r == 0) continue;
    if (r < 0) {
      if (errno == EINTR) continue;
      _PrintString("", "AcceptThreadProc", "accept socket fail");
      break;
    }
    // Every connection the kernel holds, one after another: peers refused
    // come back at once, and a right login waits behind them in the queue.
    while (!t.svrExit.load()) {
      if (GivenWayAndOpen(t) >= SSVR_FD_RESERVE / 2) {
        // The sockets that gave way still hold their descriptors until the
        // command thread closes them: the newcomers wait in the kernel.
        libssvr_wake(&t);
        usleep(2 * 1000);
        continue;
      }
      Newcomer n;
      socklen_t plen = sizeof(n.peer);
      n.sock = accept4(ls, reinterpret_cast<sockaddr*>(&n.peer), &plen, SOCK_CLOEXEC);
      if (n.sock < 0) {
        const int err = errno;
        if (err == EMFILE || err == ENFILE) {
          OutOfDescriptors(t, clock.now_ms());
          usleep(20 * 1000);  // the command thread closes what gave way
          continue;
        }
        if (err == ENOBUFS || err == ENOMEM) usleep(100 * 1000);
        if (err == EINTR || err == ECONNABORTED) continue;
        break;  // none left (or a failure): back to the wait
      }
      // The login time counts from here, before the greeting lets the peer go on.
      const int64_t now_ms = clock.now_ms();
      const uint32_t address = n.peer.sin_addr.s_addr;
      std::lock_guard g(t.svrLock);
      n.serial = t.nextSerial++;
      if (t.door.Greeted(address) + t.door.Parked(address) >= SSVR_MAX_PENDING_PER_ADDRESS ||
          t.door.Held() >= t.door.Cap())
        ReapHungUp(t, address, now_ms);
      CarryOut(t, t.door.Accepted(n.serial, address, now_ms), now_ms, nullptr, &n);
      if (n.sock >= 0) close(n.sock);  // (the door decides on every newcomer)
    }
  }
  return nullptr;
}

void SweepParked(Ssvr_Transport& t, int64_t now_ms) {
  std::vector<uint64_t> gone;
  for (auto it = t.parked.begin(); it != t.parked.end();)
    if (HungUp(it->second.sock)) {
      close(it->second.sock);
      gone.push_back(it->first);
      it = t.parked.erase(it);
    } else {
      ++it;
    }
  for (uint64_t serial : gone) Carry(t, t.door.Closed(serial, now_ms), now_ms);
}

}  // namespace ssvr_core

using namespace ssvr_core;

std::vector<Ssvr_DoorOrder> libssvr_door_login(Ssvr_Transport* t, int sock, uint32_t address, uint64_t credentials) {
  std::vector<Ssvr_DoorOrder> orders;
  std::lock_guard g(t->svrLock);
  oxa::Clock* clock = RunningClock(*t);
  uint64_t serial = 0;
  auto it = FindPending(*t, sock);
  if (it != t->pending_sk_list.end()) {
    serial = (*it)->serial;
  } else if (VSCLIENT_LIST_ENTRY* e = FindByCmdSocket(*t, sock)) {
    serial = e->serial;
  }
  if (!clock || !serial) return orders;
  const int64_t now_ms = clock->now_ms();
  Carry(*t, t->door.LoginRead(serial, address, credentials, now_ms), now_ms, &orders);
  return orders;
}

std::vector<Ssvr_DoorOrder> libssvr_door_answered(Ssvr_Transport* t, uint64_t conn, uint64_t credentials,
                                                  Ssvr_Door::Verdict verdict, const void* refusal,
                                                  unsigned refusal_size) {
  std::vector<Ssvr_DoorOrder> orders;
  std::lock_guard g(t->svrLock);
  oxa::Clock* clock = RunningClock(*t);
  if (!clock) return orders;
  const int64_t now_ms = clock->now_ms();
  const Ssvr_Door::Decisions decisions = t->door.Answered(conn, credentials, verdict, now_ms);
  // A refusal answered now goes out before its socket gives way (in the
  // same decisions) and the command thread closes it.
  bool sent = false;
  for (const Ssvr_Door::Decision& d : decisions)
    if (refusal && d.act == Ssvr_Door::Act::kAnswer && d.conn == conn) {
      const int sock = SocketOf(*t, conn);
      sent = sock >= 0 && libssvr_reply_cmd(t, refusal, refusal_size, sock) == SSVR_OK;
      break;
    }
  Carry(*t, decisions, now_ms, &orders);
  for (Ssvr_DoorOrder& o : orders)
    if (sent && o.act == Ssvr_Door::Act::kAnswer && o.conn == conn) o.sock = -1;  // sent
  libssvr_wake(t);  // a turn may be free, a refusal due later
  return orders;
}

void libssvr_door_account_changed(Ssvr_Transport* t) {
  std::lock_guard g(t->svrLock);
  t->door.AccountChanged();
  libssvr_wake(t);  // the logins that waited as approved wait as guesses now
}

std::vector<Ssvr_DoorOrder> libssvr_door_take(Ssvr_Transport* t) {
  std::lock_guard g(t->svrLock);
  std::vector<Ssvr_DoorOrder> orders;
  orders.swap(t->doorOrders);
  return orders;
}

void libssvr_door_load(Ssvr_Transport* t, const std::map<uint32_t, Ssvr_Door::Refusals>& record) {
  std::lock_guard g(t->svrLock);
  t->door.LoadRefusals(record);
}

std::map<uint32_t, Ssvr_Door::Refusals> libssvr_door_record(Ssvr_Transport* t) {
  std::lock_guard g(t->svrLock);
  return t->door.RefusalRecord();
}
