#include "ssvr_login.h"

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
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Guard = Ssvr_LoginGuard;

// A salted digest of the deciphered credentials (FNV-1a).
uint64_t Digest(uint64_t salt, const _USERPASS_INFO_& info) {
  uint64_t h = 1469598103934665603ull ^ salt;
  const auto* p = reinterpret_cast<const uint8_t*>(&info);
  for (size_t i = 0; i < sizeof(info); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t RandomSalt() {
  std::random_device random;
  return (uint64_t(random()) << 32) ^ random();
}

const int64_t kRefusalMemorySeconds = 600;
const int64_t kLongestLoginDelay = 10;
const size_t kMostAddresses = 4096;
const char kRecordPath[] = "/tmp/ssvr_login_refusals";
const uint16_t kBoxPort = 10000;
const char kRecordHead[] = "ssvr-login-refusals 1";

uint32_t PeerAddress(int sock) {
  sockaddr_in a;
  socklen_t n = sizeof(a);
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
  return a.sin_addr.s_addr;
}

uint64_t SerialOf(Ssvr_Context& server, int sock) {
  uint64_t serial = 0;
  libssvr_socket_owner(server.transport(), sock, &serial, nullptr);
  return serial;
}

// Whether the socket is still the same connection that has not logged in.
bool StillPending(Ssvr_Context& server, int sock, uint64_t serial) {
  uint64_t now = 0;
  return libssvr_socket_owner(server.transport(), sock, &now, nullptr) == SSVR_ERR_NOT_PENDING && now == serial;
}

// The delay of an address's n-th refusal within the memory: 0, 1, 2, 4, 8,
// then 10 s.
int64_t DelayOf(unsigned n) {
  if (n <= 1) return 0;
  if (n >= 6) return kLongestLoginDelay;
  return std::min<int64_t>(kLongestLoginDelay, int64_t(1) << (n - 2));
}

// Under the guard's lock: the record, written whole so that a restart of the
// host gives a guesser nothing.
void SaveRecordLocked(Guard& g) {
  std::ostringstream out;
  out << kRecordHead << "\n";
  for (const auto& r : g.refusals) {
    char line[64];
    std::snprintf(line, sizeof(line), "%08" PRIx32 " %u %" PRId64 "\n", r.first, r.second.count, r.second.last);
    out << line;
  }
  if (!oxa::WriteFileAtomic(g.recordPath, out.str(), 0600))
    _PrintString("", "SaveRecord", "cannot write %s (errno %d)", g.recordPath.c_str(), errno);
}

// Under the guard's lock: guesses of the address open now, whether their
// connection is still there or not: a peer gains no turn by leaving.
unsigned OpenLocked(Guard& g, uint32_t address, int64_t now) {
  unsigned n = 0;
  for (const Guard::AtGui& a : g.atGui)
    if (a.address == address && now - a.raised < Ssvr_Context::PENDING_REQUEST_SECONDS) ++n;
  for (const Guard::DueReply& d : g.dueReplies)
    if (d.address == address) ++n;
  return n;
}

// Under the guard's lock: forgets logins the GUI never answered.
void PruneAtGuiLocked(Guard& g, int64_t now) {
  g.atGui.erase(
      std::remove_if(g.atGui.begin(), g.atGui.end(),
                     [&](const Guard::AtGui& a) { return now - a.raised >= Ssvr_Context::PENDING_REQUEST_SECONDS; }),
      g.atGui.end());
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);

// The login's credentials deciphered under the server key.
_USERPASS_INFO_ Credentials(Ssvr_Context& server, const char* req) {
  std::string key = server.server_key();
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  _USERPASS_INFO_ info = {};
  blowfish_decode(login.user, key.data(), 16, reinterpret_cast<unsigned char*>(info.username), 32);
  blowfish_decode(login.password, key.data(), 16, reinterpret_cast<unsigned char*>(info.password), 32);
  info.username[31] = 0;
  info.password[31] = 0;
  return info;
}

void RaiseLogin(Ssvr_Context& server, const char* req, int sock) {
  const _USERPASS_INFO_ info = Credentials(server, req);
  server.raise(sock, req, sizeof(CMD_LOGIN_STRU), UTILITY_UPDATE_LOGIN, &info, sizeof(info), cb_func_login);
}

// Keeps what the GUI approved for a new client (and forgets the clients
// that are gone).
void KnowClient(Ssvr_Context& server, uint32_t id, int sock, const _KV_CLIENT_CB_OBJ_* obj) {
  if (obj->extra_length != sizeof(_USERPASS_INFO_)) return;
  _USERPASS_INFO_ info;
  std::memcpy(&info, obj->extra, sizeof(info));
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  for (auto it = g.known.begin(); it != g.known.end();)
    it = libssvr_get_client(server.transport(), it->first, nullptr) == SSVR_OK ? std::next(it) : g.known.erase(it);
  g.known[id] = {PeerAddress(sock), Digest(g.salt, info)};
}

// True for a status or data login that repeats, from its client's address,
// the credentials the GUI approved for that client.
bool KnownClientLogin(Ssvr_Context& server, const char* req, uint32_t address) {
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  if (login.connection_type != KORX_CONN_STATUS && login.connection_type != KORX_CONN_DATA) return false;
  const uint32_t id = login.header.client_id;
  if (libssvr_get_client(server.transport(), id, nullptr) != SSVR_OK) return false;
  const _USERPASS_INFO_ info = Credentials(server, req);
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  auto it = g.known.find(id);
  return it != g.known.end() && it->second.address == address && it->second.digest == Digest(g.salt, info);
}

// Under the guard's lock: the login takes one of its address's open
// guesses, or false when none is free (or others of the address wait before
// it).
bool TakeTurnLocked(Guard& g, uint32_t address, int sock, uint64_t serial, int64_t now, bool waited) {
  auto held = g.heldLogins.find(address);
  if (!waited && held != g.heldLogins.end() && !held->second.empty()) return false;
  if (OpenLocked(g, address, now) >= SSVR_OPEN_GUESSES_PER_ADDRESS) return false;
  g.atGui.push_back({address, sock, serial, now});
  return true;
}

// Under the guard's lock: the login's answer has come, it no longer holds a
// turn of its address.
void EndTurnLocked(Guard& g, int sock, uint64_t serial) {
  auto it = std::find_if(g.atGui.begin(), g.atGui.end(),
                         [&](const Guard::AtGui& a) { return a.sock == sock && a.serial == serial; });
  if (it != g.atGui.end()) g.atGui.erase(it);
}

void EndTurn(Ssvr_Context& server, int sock) {
  const uint64_t serial = SerialOf(server, sock);
  {
    Guard& g = server.login();
    std::lock_guard<std::mutex> l(g.lock);
    EndTurnLocked(g, sock, serial);
  }
  libssvr_wake(server.transport());  // logins of the address may go now
}

// A refused login: the first from an address is answered at once, each
// further one (within the memory) later: 1, 2, 4, 8, then 10 s. Its
// connection's socket gives way first when its address's sockets are too
// many.
void RefuseLogin(Ssvr_Context& server, int sock, uint64_t serial, uint32_t address, const char* req) {
  CMD_HEADER h = ssvr_header(req);
  REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), h.id, h.client_id}, ERR_FAILURE};
  const int64_t now = server.clock().now_s();
  if (StillPending(server, sock, serial)) libssvr_refused_socket(server.transport(), sock);
  int64_t delay;
  {
    Guard& g = server.login();
    std::lock_guard<std::mutex> l(g.lock);
    if (g.refusals.size() >= kMostAddresses && !g.refusals.count(address)) {
      auto oldest = std::min_element(g.refusals.begin(), g.refusals.end(),
                                     [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
      g.refusals.erase(oldest);
    }
    Guard::Refusals& f = g.refusals[address];
    if (f.count && now - f.last >= kRefusalMemorySeconds) f.count = 0;
    if (f.count < std::numeric_limits<unsigned>::max()) ++f.count;  // stays at the longest delay
    f.last = now;
    delay = DelayOf(f.count);
    SaveRecordLocked(g);
    // The guess stays open while its answer waits: it leaves the GUI and
    // joins the due answers at once.
    EndTurnLocked(g, sock, serial);
    if (delay > 0) g.dueReplies.push_back({address, sock, serial, now + delay, r});
  }
  libssvr_wake(server.transport());  // a new time for the command thread; logins may go
  if (delay == 0 && StillPending(server, sock, serial)) ssvr_send(server, sock, &r, sizeof(r));
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  uint32_t ok = 0;
  if (length == 4) std::memcpy(&ok, answer, 4);
  if (length == 4 && ok) {
    _PrintString("", "cb_func_login", "UTILITY_UPDATE_LOGIN Success");
    EndTurn(server, obj->socket);
    uint32_t id = 0;
    if (H_CMD_SYSTEM_LOGIN(server, obj->request, obj->request_length, obj->socket, &id) == 0)
      libssvr_kick_socket(server.transport(), obj->socket);
    else if (id)
      KnowClient(server, id, obj->socket, obj);
    // A socket the registration left pending has no login under way any more.
    libssvr_login_under_way(server.transport(), obj->socket, false);
    return;
  }
  _PrintString("", "cb_func_login", length == 4 ? "UTILITY_UPDATE_LOGIN Fail" : "GUI Not Ready, Reply login fail");
  if (length == 4) {
    RefuseLogin(server, obj->socket, SerialOf(server, obj->socket), PeerAddress(obj->socket), obj->request);
    return;
  }
  EndTurn(server, obj->socket);
  libssvr_login_under_way(server.transport(), obj->socket, false);
  ssvr_std_reply(server, obj->socket, obj->request, ERR_FAILURE);
}

}  // namespace

Ssvr_LoginGuard::Ssvr_LoginGuard() : salt(RandomSalt()) {}

std::string ssvr_login_record_path(uint16_t port) {
  return port == kBoxPort ? std::string(kRecordPath) : std::string(kRecordPath) + "." + std::to_string(port);
}

void ssvr_login_unheard(Ssvr_Context& server, int sock, uint64_t serial, const char* answer, int length) {
  Guard& g = server.login();
  uint32_t address = 0;
  {
    std::lock_guard<std::mutex> l(g.lock);
    auto it = std::find_if(g.atGui.begin(), g.atGui.end(),
                           [&](const Guard::AtGui& a) { return a.sock == sock && a.serial == serial; });
    if (it == g.atGui.end()) return;
    address = it->address;
  }
  uint32_t ok = 1;
  if (length == 4) std::memcpy(&ok, answer, 4);
  if (length == 4 && ok == 0) {
    const CMD_HEADER none = {};
    RefuseLogin(server, sock, serial, address, reinterpret_cast<const char*>(&none));
    return;
  }
  std::lock_guard<std::mutex> l(g.lock);
  EndTurnLocked(g, sock, serial);
}

void ssvr_login_load_record(Ssvr_Context& server, uint16_t port) {
  const std::string path = ssvr_login_record_path(port);
  std::string text;
  struct stat st;
  std::map<uint32_t, Guard::Refusals> loaded;
  // Only a record of our own, that nobody else may have written.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
      oxa::ReadFile(path, &text)) {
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
      _PrintString("", "ssvr_login_load_record", "%s is not a record of refusals; ignored", path.c_str());
    }
  }
  const int64_t now = server.clock().now_s();
  for (auto& r : loaded) r.second.last = std::min(r.second.last, now);  // never from the future
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  g.recordPath = path;
  g.refusals.swap(loaded);
  g.atGui.clear();
  g.dueReplies.clear();
  g.heldLogins.clear();
}

// Registration of a socket whose login the GUI approved.
int H_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* req, unsigned, int sock, uint32_t* new_id) {
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  uint32_t type = login.connection_type;
  uint32_t cid = login.header.client_id;
  switch (type) {
    case 0:
    case 98:
    case 99: {
      uint32_t id = server.login().next_client_id++;
      if (libssvr_new_client(server.transport(), id, sock, 0) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_FAILURE) ? 1 : 0;
      if (new_id) *new_id = id;
      return ssvr_std_reply(server, sock, CMD_LOGIN, id, ERR_OK) ? 1 : 0;
    }
    case 3:
      // Answer while the socket is still pending: once it is the status
      // socket its sender thread writes on it too.
      if (libssvr_get_client(server.transport(), cid, nullptr) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT) ? 1 : 0;
      if (!ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_OK)) return 0;
      return libssvr_set_client_sta(server.transport(), cid, sock) == SSVR_OK ? 1 : 0;
    case 1: {
      if (libssvr_get_client(server.transport(), cid, nullptr) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT) ? 1 : 0;
      if (!ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_OK)) return 0;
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
      block.camera_count = uint16_t(server.config().getCameraCount());
      std::string name = server.config().getHostName();
      std::strncpy(block.host_name, name.c_str(), sizeof(block.host_name) - 1);
      if (!ssvr_send_record(server, sock, block)) return 0;
      return libssvr_set_client_data(server.transport(), cid, sock) == SSVR_OK ? 1 : 0;
    }
    default:
      return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_INVALID_REQUEST) ? 1 : 0;
  }
}

// A login goes to the GUI at once unless its address has all its guesses
// open; then it waits (one per connection) for the next turn. A right
// password is never held behind the delays of wrong ones: only the refusals
// are answered late.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* req, unsigned, int sock) {
  const uint32_t address = PeerAddress(sock);
  const uint64_t serial = SerialOf(server, sock);
  // Until its answer the connection does not give way to its address.
  libssvr_login_under_way(server.transport(), sock, true);
  if (KnownClientLogin(server, req, address)) {
    // Its client's own credentials again: no guess, no turn to wait for.
    RaiseLogin(server, req, sock);
    return 1;
  }
  {
    Guard& g = server.login();
    std::lock_guard<std::mutex> l(g.lock);
    const int64_t now = server.clock().now_s();
    PruneAtGuiLocked(g, now);
    if (!TakeTurnLocked(g, address, sock, serial, now, false)) {
      std::deque<Guard::HeldLogin>& held = g.heldLogins[address];
      held.erase(std::remove_if(held.begin(), held.end(),
                                [&](const Guard::HeldLogin& h) { return h.sock == sock && h.serial == serial; }),
                 held.end());
      if (held.size() >= SSVR_MAX_PENDING_PER_ADDRESS) {
        // The oldest waiting login is given up; its connection may give way.
        libssvr_login_under_way(server.transport(), held.front().sock, false);
        held.pop_front();
      }
      held.push_back({sock, serial, std::vector<char>(req, req + sizeof(CMD_LOGIN_STRU))});
      return 1;
    }
  }
  RaiseLogin(server, req, sock);
  return 1;
}

int64_t ssvr_next_reply_due_ms(Ssvr_Context& server) {
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  int64_t due = oxa::Clock::kNoDeadline;
  for (const Guard::DueReply& d : g.dueReplies) due = std::min(due, d.due * 1000);
  for (const auto& held : g.heldLogins) {
    if (held.second.empty()) continue;
    // A turn comes back with an answer (which wakes the wait), when a due
    // refusal is sent, or when a login at the GUI ages out.
    for (const Guard::AtGui& a : g.atGui)
      if (a.address == held.first) due = std::min(due, (a.raised + Ssvr_Context::PENDING_REQUEST_SECONDS) * 1000);
    due = std::min(due, int64_t(server.clock().now_ms() + 1000));  // a connection that went frees a turn
  }
  return due;
}

void ssvr_send_due_replies(Ssvr_Context& server) {
  Guard& g = server.login();
  const int64_t now = server.clock().now_s();
  std::vector<Guard::DueReply> due;
  {
    std::lock_guard<std::mutex> l(g.lock);
    for (auto it = g.dueReplies.begin(); it != g.dueReplies.end();) {
      if (it->due <= now) {
        due.push_back(*it);
        it = g.dueReplies.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Guard::DueReply& d : due)
    if (StillPending(server, d.sock, d.serial)) ssvr_send(server, d.sock, &d.reply, sizeof(d.reply));
  // Waiting logins whose address has a turn free, in the order they came;
  // those whose connection is gone are dropped.
  std::vector<Guard::HeldLogin> turn;
  {
    std::lock_guard<std::mutex> l(g.lock);
    PruneAtGuiLocked(g, now);
    for (auto it = g.heldLogins.begin(); it != g.heldLogins.end();) {
      std::deque<Guard::HeldLogin>& held = it->second;
      while (!held.empty()) {
        const Guard::HeldLogin& h = held.front();
        if (!StillPending(server, h.sock, h.serial)) {
          held.pop_front();
          continue;
        }
        if (!TakeTurnLocked(g, it->first, h.sock, h.serial, now, true)) break;
        turn.push_back(std::move(held.front()));
        held.pop_front();
      }
      it = held.empty() ? g.heldLogins.erase(it) : std::next(it);
    }
  }
  for (const Guard::HeldLogin& h : turn) RaiseLogin(server, h.request.data(), h.sock);
}
