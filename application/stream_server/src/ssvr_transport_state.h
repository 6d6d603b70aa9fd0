// What the transport's two files (ssvr_transport.cpp, ssvr_accept.cpp)
// share: the records of its lists, the transport itself, and the helpers
// both use. Inside the library only.
#pragma once

#include "VsServerClient.h"
#include "ssvr_door.h"
#include "stream_server/libssvr.h"

#include <KorOS/KorSyncLock.h>
#include <KorOS/KorThread.h>
#include <oxa/clock.h>

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The records of the transport's lists.

struct PENDING_SOCKET {
  int sock;
  sockaddr_in peer;
  int64_t lastActive;  // seconds; 0: kicked, given way or out of time (closed by the next pass)
  uint64_t serial;     // the connection: tells a reused socket number from the old one
};

// A connection the door keeps ungreeted in its address's room.
struct WAITING_SOCKET {
  int sock;
  sockaddr_in peer;
};

struct VSCLIENT_LIST_ENTRY {
  bool viewer[SSVR_CHANNELS][SSVR_STREAMS];
  bool audience[SSVR_CHANNELS][SSVR_STREAMS];
  VsServerClient* client;
  uintptr_t data;
  uint64_t serial;
  std::string clientKey;

  int CamViewerCount(const Ssvr_Transport& t, int channel) const;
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

// Reply bytes that a connection's socket did not take at once; the command
// thread's wait sends them when the socket can take more.
struct OutQueue {
  uint64_t serial = 0;
  std::string bytes;
  size_t sent = 0;
  size_t Left() const { return bytes.size() - sent; }
};

// Everything of one server's transport: its state, lists, locks, listening
// socket and threads. Its owner makes it and frees it once stopped.
struct Ssvr_Transport {
  Ssvr_Transport() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Ssvr_Transport() {
    if (wakeFd >= 0) close(wakeFd);
  }
  Ssvr_Transport(const Ssvr_Transport&) = delete;
  Ssvr_Transport& operator=(const Ssvr_Transport&) = delete;

  KorOS::KorSyncLock svrStateLock;
  KorOS::KorSyncLock svrLock;
  int svrState = SSVR_STATE_NONE;
  std::atomic<bool> svrExit{false};
  int svrSocket = -1;
  KorOS::KorThread* listenThread = nullptr;
  std::list<PENDING_SOCKET*> pending_sk_list;
  // Who gets in, and when; the connections it keeps in the rooms, by
  // serial; what it decided for the login, not taken yet.
  Ssvr_Door door;
  std::map<uint64_t, WAITING_SOCKET> parked;
  std::vector<Ssvr_DoorOrder> doorOrders;
  // The door's refusals logged last (seconds), and those left out since.
  int64_t lastRefusalLog = 0;
  unsigned quietRefusals = 0;
  std::list<VSCLIENT_LIST_ENTRY*> client_list;
  std::vector<VSCLIENT_LIST_ENTRY*> viewingList[SSVR_CHANNELS][SSVR_STREAMS];
  std::vector<VSCLIENT_LIST_ENTRY*> audienceList[SSVR_CHANNELS][SSVR_STREAMS];
  bool nextSTASet = false;
  int64_t nextSTA = 0;
  uint64_t nextSerial = 1;
  uint64_t lastServed = 0;  // the connection whose command the wait delivered last (command thread)
  // The clock of the connections' timers, handed in by libssvr_init and kept
  // with the state (under svrStateLock): a run hands it to its accept thread
  // and its clients, and reads it only through RunningClock.
  oxa::Clock* svrClock = nullptr;
  std::mutex readLock;
  std::map<int, ReadState> readStates;
  // The host's watch call-back (libssvr_watch) and what it was told last;
  // the entries of every viewing and audience list. Under svrLock.
  void (*watchCb)(void*, int) = nullptr;
  void* watchArg = nullptr;
  size_t watchers = 0;
  bool watched = false;
  // Taken after svrLock when both are needed, never before it.
  std::mutex outLock;
  std::map<int, OutQueue> out;
  // Readable when the command thread's wait must end early.
  const int wakeFd;
};

namespace ssvr_core {

int State(Ssvr_Transport& t);
bool Running(Ssvr_Transport& t);
// The running server's clock; nullptr when the server is not running.
oxa::Clock* RunningClock(Ssvr_Transport& t);
// Under t.svrLock.
std::list<PENDING_SOCKET*>::iterator FindPending(Ssvr_Transport& t, int sock);
VSCLIENT_LIST_ENTRY* FindByCmdSocket(Ssvr_Transport& t, int sock);

// The door's side (ssvr_accept.cpp).

// Descriptors the process may still open: its limit less those open now.
size_t FreeDescriptors();
// The accept thread of a run, with the clock of the run that started it.
void* AcceptThreadProc(void* arg);
// Under t.svrLock: carries out the door's decisions. Those of the login go
// to `orders`, or wait in t.doorOrders for the command thread.
void Carry(Ssvr_Transport& t, const Ssvr_Door::Decisions& decisions, int64_t now_ms,
           std::vector<Ssvr_DoorOrder>* orders = nullptr);
// Under t.svrLock: the connections kept in the rooms whose peers went leave
// the door.
void SweepParked(Ssvr_Transport& t, int64_t now_ms);

}  // namespace ssvr_core
