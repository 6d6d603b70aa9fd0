#include "ssvr_login.h"

#include "ssvr_cmd.h"
#include "ssvr_context.h"
#include "ssvr_reply.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/OXA_Stream_Server_Interface.h"
#include "stream_server/libssvr.h"

#include <BlowfishUtil.h>
#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <oxa/atomic_file.h>
#include <oxa/clock.h>
#include <oxa/records/utility_server_records.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

std::atomic<uint32_t> g_next_client_id{1};

// Refused logins of an address: how many (within the memory) and when the
// last came, by the server clock. An approved login leaves the record as it
// is: one client's success says nothing of another's guesses.
struct Refusals {
  unsigned count;
  int64_t last;
};
// A login at the GUI, until its answer.
struct AtGui {
  uint32_t address;
  int sock;
  uint64_t serial;
  int64_t raised;
};
// A refusal answered later; it counts as an open guess of its address until
// it is due, whether its connection is still there or not.
struct DueReply {
  uint32_t address;
  int sock;
  uint64_t serial;
  int64_t due;
  REP_STANDARD reply;
};
// A login waiting for its address's turn.
struct HeldLogin {
  int sock;
  uint64_t serial;
  std::vector<char> request;
};

std::mutex g_guardLock;
std::map<uint32_t, Refusals> g_refusals;
std::vector<AtGui> g_atGui;
std::vector<DueReply> g_dueReplies;
std::map<uint32_t, std::deque<HeldLogin>> g_heldLogins;

const int64_t kRefusalMemorySeconds = 600;
const int64_t kLongestLoginDelay = 10;
const size_t kMostAddresses = 4096;
const char kRecordPath[] = "/tmp/ssvr_login_refusals";
const char kRecordHead[] = "ssvr-login-refusals 1";

uint32_t PeerAddress(int sock) {
  sockaddr_in a;
  socklen_t n = sizeof(a);
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
  return a.sin_addr.s_addr;
}

uint64_t SerialOf(int sock) {
  uint64_t serial = 0;
  libssvr_socket_owner(sock, &serial, nullptr);
  return serial;
}

// Whether the socket is still the same connection that has not logged in.
bool StillPending(int sock, uint64_t serial) {
  uint64_t now = 0;
  return libssvr_socket_owner(sock, &now, nullptr) == SSVR_ERR_NOT_PENDING && now == serial;
}

// The delay of an address's n-th refusal within the memory: 0, 1, 2, 4, 8,
// then 10 s.
int64_t DelayOf(unsigned n) {
  if (n <= 1) return 0;
  if (n >= 6) return kLongestLoginDelay;
  return std::min<int64_t>(kLongestLoginDelay, int64_t(1) << (n - 2));
}

// Under g_guardLock: the record, written whole so that a restart of the
// host gives a guesser nothing.
void SaveRecordLocked() {
  std::ostringstream out;
  out << kRecordHead << "\n";
  for (const auto& r : g_refusals) {
    char line[64];
    std::snprintf(line, sizeof(line), "%08" PRIx32 " %u %" PRId64 "\n", r.first, r.second.count, r.second.last);
    out << line;
  }
  if (!oxa::WriteFileAtomic(kRecordPath, out.str(), 0600))
    _PrintString("", "SaveRecord", "cannot write %s (errno %d)", kRecordPath, errno);
}

// Under g_guardLock: guesses of the address open now, whether their
// connection is still there or not: a peer gains no turn by leaving.
unsigned OpenLocked(uint32_t address, int64_t now) {
  unsigned n = 0;
  for (const AtGui& g : g_atGui)
    if (g.address == address && now - g.raised < Ssvr_Context::PENDING_REQUEST_SECONDS) ++n;
  for (const DueReply& d : g_dueReplies)
    if (d.address == address) ++n;
  return n;
}

// Under g_guardLock: forgets logins the GUI never answered.
void PruneAtGuiLocked(int64_t now) {
  g_atGui.erase(std::remove_if(g_atGui.begin(), g_atGui.end(),
                               [&](const AtGui& g) { return now - g.raised >= Ssvr_Context::PENDING_REQUEST_SECONDS; }),
                g_atGui.end());
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);

void RaiseLogin(Ssvr_Context& server, const char* req, int sock) {
  std::string key = ssvr_server_key();
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  _USERPASS_INFO_ info = {};
  blowfish_decode(login.user, key.data(), 16, reinterpret_cast<unsigned char*>(info.username), 32);
  blowfish_decode(login.password, key.data(), 16, reinterpret_cast<unsigned char*>(info.password), 32);
  info.username[31] = 0;
  info.password[31] = 0;
  server.raise(sock, req, sizeof(CMD_LOGIN_STRU), UTILITY_UPDATE_LOGIN, &info, sizeof(info), cb_func_login);
}

// Under g_guardLock: the login takes one of its address's open guesses, or
// false when none is free (or others of the address wait before it).
bool TakeTurnLocked(uint32_t address, int sock, uint64_t serial, int64_t now, bool waited) {
  auto held = g_heldLogins.find(address);
  if (!waited && held != g_heldLogins.end() && !held->second.empty()) return false;
  if (OpenLocked(address, now) >= SSVR_OPEN_GUESSES_PER_ADDRESS) return false;
  g_atGui.push_back({address, sock, serial, now});
  return true;
}

// Under g_guardLock: the login's answer has come, it no longer holds a turn
// of its address.
void EndTurnLocked(int sock, uint64_t serial) {
  auto it = std::find_if(g_atGui.begin(), g_atGui.end(),
                         [&](const AtGui& g) { return g.sock == sock && g.serial == serial; });
  if (it != g_atGui.end()) g_atGui.erase(it);
}

void EndTurn(int sock) {
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    EndTurnLocked(sock, SerialOf(sock));
  }
  libssvr_wake();  // logins of the address may go now
}

// A refused login: the first from an address is answered at once, each
// further one (within the memory) later: 1, 2, 4, 8, then 10 s. Its
// connection's socket gives way first when its address's sockets are too
// many.
void RefuseLogin(oxa::Clock& clock, int sock, uint64_t serial, uint32_t address, const char* req) {
  CMD_HEADER h = ssvr_header(req);
  REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), h.id, h.client_id}, ERR_FAILURE};
  const int64_t now = clock.now_s();
  if (StillPending(sock, serial)) libssvr_refused_socket(sock);
  int64_t delay;
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    if (g_refusals.size() >= kMostAddresses && !g_refusals.count(address)) {
      auto oldest = std::min_element(g_refusals.begin(), g_refusals.end(),
                                     [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
      g_refusals.erase(oldest);
    }
    Refusals& f = g_refusals[address];
    if (f.count && now - f.last >= kRefusalMemorySeconds) f.count = 0;
    ++f.count;
    f.last = now;
    delay = DelayOf(f.count);
    SaveRecordLocked();
    // The guess stays open while its answer waits: it leaves the GUI and
    // joins the due answers at once.
    EndTurnLocked(sock, serial);
    if (delay > 0) g_dueReplies.push_back({address, sock, serial, now + delay, r});
  }
  libssvr_wake();  // a new time for the command thread; logins may go
  if (delay == 0 && StillPending(sock, serial)) ssvr_send(sock, &r, sizeof(r));
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  uint32_t ok = 0;
  if (length == 4) std::memcpy(&ok, answer, 4);
  if (length == 4 && ok) {
    _PrintString("", "cb_func_login", "UTILITY_UPDATE_LOGIN Success");
    EndTurn(obj->socket);
    if (H_CMD_SYSTEM_LOGIN(obj->request, obj->request_length, obj->socket) == 0) libssvr_kick_socket(obj->socket);
    return;
  }
  _PrintString("", "cb_func_login", length == 4 ? "UTILITY_UPDATE_LOGIN Fail" : "GUI Not Ready, Reply login fail");
  if (length == 4) {
    RefuseLogin(server.clock(), obj->socket, SerialOf(obj->socket), PeerAddress(obj->socket), obj->request);
    return;
  }
  EndTurn(obj->socket);
  ssvr_std_reply(obj->socket, obj->request, ERR_FAILURE);
}

}  // namespace

std::string ssvr_login_record_path() { return kRecordPath; }

void ssvr_login_unheard(Ssvr_Context& server, int sock, uint64_t serial, const char* answer, int length) {
  uint32_t address = 0;
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    auto it = std::find_if(g_atGui.begin(), g_atGui.end(),
                           [&](const AtGui& g) { return g.sock == sock && g.serial == serial; });
    if (it == g_atGui.end()) return;
    address = it->address;
  }
  uint32_t ok = 1;
  if (length == 4) std::memcpy(&ok, answer, 4);
  if (length == 4 && ok == 0) {
    const CMD_HEADER none = {};
    RefuseLogin(server.clock(), sock, serial, address, reinterpret_cast<const char*>(&none));
    return;
  }
  std::lock_guard<std::mutex> l(g_guardLock);
  EndTurnLocked(sock, serial);
}

void ssvr_login_load_record(oxa::Clock& clock) {
  std::string text;
  struct stat st;
  std::map<uint32_t, Refusals> loaded;
  // Only a record of our own, that nobody else may have written.
  if (lstat(kRecordPath, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
      oxa::ReadFile(kRecordPath, &text)) {
    std::istringstream in(text);
    std::string line;
    if (std::getline(in, line) && line == kRecordHead) {
      while (std::getline(in, line) && loaded.size() < kMostAddresses) {
        unsigned address = 0, count = 0;
        long long last = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "%8x %u %lld %c", &address, &count, &last, &tail) == 3 && count > 0)
          loaded[uint32_t(address)] = {count, int64_t(last)};
      }
    } else {
      _PrintString("", "ssvr_login_load_record", "%s is not a record of refusals; ignored", kRecordPath);
    }
  }
  const int64_t now = clock.now_s();
  for (auto& r : loaded) r.second.last = std::min(r.second.last, now);  // never from the future
  std::lock_guard<std::mutex> l(g_guardLock);
  g_refusals.swap(loaded);
  g_atGui.clear();
  g_dueReplies.clear();
  g_heldLogins.clear();
}

// Registration of a socket whose login the GUI approved.
int H_CMD_SYSTEM_LOGIN(const char* req, unsigned, int sock) {
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  uint32_t type = login.connection_type;
  uint32_t cid = login.header.client_id;
  switch (type) {
    case 0:
    case 98:
    case 99: {
      uint32_t id = g_next_client_id++;
      if (libssvr_new_client(id, sock, 0) != SSVR_OK) return ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_FAILURE) ? 1 : 0;
      return ssvr_std_reply(sock, CMD_LOGIN, id, ERR_OK) ? 1 : 0;
    }
    case 3:
      // Answer while the socket is still pending: once it is the status
      // socket its sender thread writes on it too.
      if (libssvr_get_client(cid, nullptr) != SSVR_OK) return ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT) ? 1 : 0;
      if (!ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_OK)) return 0;
      return libssvr_set_client_sta(cid, sock) == SSVR_OK ? 1 : 0;
    case 1: {
      if (libssvr_get_client(cid, nullptr) != SSVR_OK) return ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT) ? 1 : 0;
      if (!ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_OK)) return 0;
      static_assert(sizeof(UTILITY_OPENING_BLOCK) == KORX_OPENING_BLOCK_SIZE, "opening block");
      UTILITY_OPENING_BLOCK block;
      ssvr_frame_start(block, KORX_FRAME_OPENING);
      block.fixed_14 = 10;
      // The current time as a timeb record.
      timeval tv;
      gettimeofday(&tv, nullptr);
      tm local;
      time_t now = tv.tv_sec;
      localtime_r(&now, &local);
      block.seconds = uint32_t(tv.tv_sec);
      block.milliseconds = uint16_t(tv.tv_usec / 1000);
      block.minutes_west = int16_t(-local.tm_gmtoff / 60);
      block.daylight = int16_t(local.tm_isdst > 0 ? 1 : 0);
      block.camera_count = uint16_t(g_svr_config.getCameraCount());
      std::string name = g_svr_config.getHostName();
      std::strncpy(block.host_name, name.c_str(), sizeof(block.host_name) - 1);
      if (!ssvr_send_record(sock, block)) return 0;
      return libssvr_set_client_data(cid, sock) == SSVR_OK ? 1 : 0;
    }
    default:
      return ssvr_std_reply(sock, CMD_LOGIN, cid, ERR_INVALID_REQUEST) ? 1 : 0;
  }
}

// A login goes to the GUI at once unless its address has all its guesses
// open; then it waits (one per connection) for the next turn. A right
// password is never held behind the delays of wrong ones: only the refusals
// are answered late.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* req, unsigned, int sock) {
  const uint32_t address = PeerAddress(sock);
  const uint64_t serial = SerialOf(sock);
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    const int64_t now = server.clock().now_s();
    PruneAtGuiLocked(now);
    if (!TakeTurnLocked(address, sock, serial, now, false)) {
      std::deque<HeldLogin>& held = g_heldLogins[address];
      held.erase(std::remove_if(held.begin(), held.end(),
                                [&](const HeldLogin& h) { return h.sock == sock && h.serial == serial; }),
                 held.end());
      if (held.size() >= SSVR_MAX_PENDING_PER_ADDRESS) held.pop_front();
      held.push_back({sock, serial, std::vector<char>(req, req + sizeof(CMD_LOGIN_STRU))});
      return 1;
    }
  }
  RaiseLogin(server, req, sock);
  return 1;
}

int64_t ssvr_next_reply_due_ms(oxa::Clock& clock) {
  std::lock_guard<std::mutex> l(g_guardLock);
  int64_t due = oxa::Clock::kNoDeadline;
  for (const DueReply& d : g_dueReplies) due = std::min(due, d.due * 1000);
  for (const auto& held : g_heldLogins) {
    if (held.second.empty()) continue;
    // A turn comes back with an answer (which wakes the wait), when a due
    // refusal is sent, or when a login at the GUI ages out.
    for (const AtGui& g : g_atGui)
      if (g.address == held.first) due = std::min(due, (g.raised + Ssvr_Context::PENDING_REQUEST_SECONDS) * 1000);
    due = std::min(due, int64_t(clock.now_ms() + 1000));  // a connection that went frees a turn
  }
  return due;
}

void ssvr_send_due_replies(Ssvr_Context& server) {
  const int64_t now = server.clock().now_s();
  std::vector<DueReply> due;
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    for (auto it = g_dueReplies.begin(); it != g_dueReplies.end();) {
      if (it->due <= now) {
        due.push_back(*it);
        it = g_dueReplies.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const DueReply& d : due)
    if (StillPending(d.sock, d.serial)) ssvr_send(d.sock, &d.reply, sizeof(d.reply));
  // Waiting logins whose address has a turn free, in the order they came;
  // those whose connection is gone are dropped.
  std::vector<HeldLogin> turn;
  {
    std::lock_guard<std::mutex> l(g_guardLock);
    PruneAtGuiLocked(now);
    for (auto it = g_heldLogins.begin(); it != g_heldLogins.end();) {
      std::deque<HeldLogin>& held = it->second;
      while (!held.empty()) {
        const HeldLogin& h = held.front();
        if (!StillPending(h.sock, h.serial)) {
          held.pop_front();
          continue;
        }
        if (!TakeTurnLocked(it->first, h.sock, h.serial, now, true)) break;
        turn.push_back(std::move(held.front()));
        held.pop_front();
      }
      it = held.empty() ? g_heldLogins.erase(it) : std::next(it);
    }
  }
  for (const HeldLogin& h : turn) RaiseLogin(server, h.request.data(), h.sock);
}
