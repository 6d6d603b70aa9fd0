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

// Whether the socket is still that connection (on the list, or a client's).
bool StillThere(Ssvr_Context& server, int sock, uint64_t serial) {
  uint64_t now = 0;
  const int r = libssvr_socket_owner(server.transport(), sock, &now, nullptr);
  return (r == SSVR_ERR_NOT_PENDING || r == SSVR_OK) && now == serial;
}

// The record, written whole so that a restart of the host gives a guesser
// nothing.
void SaveRecord(Ssvr_Context& server) {
  const std::map<uint32_t, Ssvr_Door::Refusals> record = libssvr_door_record(server.transport());
  std::ostringstream out;
  out << kRecordHead << "\n";
  for (const auto& r : record) {
    char line[64];
    std::snprintf(line, sizeof(line), "%08" PRIx32 " %u %" PRId64 "\n", r.first, r.second.count, r.second.last);
    out << line;
  }
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  if (!oxa::WriteFileAtomic(g.recordPath, out.str(), 0600))
    _PrintString("", "SaveRecord", "cannot write %s (errno %d)", g.recordPath.c_str(), errno);
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);

// The digest of the credentials a request to the GUI carried: those the
// GUI's answer judges.
uint64_t Judged(Ssvr_Context& server, const _KV_CLIENT_CB_OBJ_* obj) {
  _USERPASS_INFO_ info = {};
  if (obj->extra && obj->extra_length == sizeof(info)) std::memcpy(&info, obj->extra, sizeof(info));
  return Digest(server.login().salt, info);
}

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

void RaiseLogin(Ssvr_Context& server, const char* req, int sock, uint64_t serial) {
  const _USERPASS_INFO_ info = Credentials(server, req);
  server.raise(sock, req, sizeof(CMD_LOGIN_STRU), UTILITY_UPDATE_LOGIN, &info, sizeof(info), cb_func_login, nullptr,
               serial);
}

// Carries out the door's orders of the login.
void Carry(Ssvr_Context& server, const std::vector<Ssvr_DoorOrder>& orders) {
  Guard& g = server.login();
  for (const Ssvr_DoorOrder& o : orders) {
    std::vector<char> request;
    REP_STANDARD reply;
    bool send = false;
    {
      std::lock_guard<std::mutex> l(g.lock);
      auto w = g.waiting.find(o.conn);
      auto d = g.due.find(o.conn);
      if (o.act == Ssvr_Door::Act::kAskGui && w != g.waiting.end()) request = std::move(w->second);
      if (o.act == Ssvr_Door::Act::kAnswer && d != g.due.end()) {
        reply = d->second;
        send = true;
      }
      if (o.act != Ssvr_Door::Act::kAskGui && d != g.due.end()) g.due.erase(d);
      if (o.act != Ssvr_Door::Act::kAnswer && w != g.waiting.end()) g.waiting.erase(w);
    }
    if (!request.empty() && o.sock >= 0) RaiseLogin(server, request.data(), o.sock, o.conn);
    if (send && o.sock >= 0) ssvr_send(server, o.sock, &reply, sizeof(reply), o.conn);
  }
}

// A refused login: the door says when its answer goes out.
void RefuseLogin(Ssvr_Context& server, int sock, uint64_t serial, uint64_t credentials, const char* req) {
  const CMD_HEADER h = ssvr_header(req);
  const REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), h.id, h.client_id}, ERR_FAILURE};
  {
    Guard& g = server.login();
    std::lock_guard<std::mutex> l(g.lock);
    g.due[serial] = r;
  }
  const std::vector<Ssvr_DoorOrder> orders =
      libssvr_door_answered(server.transport(), serial, credentials, Ssvr_Door::Verdict::kRefused, &r, sizeof(r));
  SaveRecord(server);
  bool now = false;
  for (const Ssvr_DoorOrder& o : orders) now = now || (o.act == Ssvr_Door::Act::kAnswer && o.conn == serial);
  if (now) {
    Carry(server, orders);  // the refusal went out with the door's answer
  } else if (!StillThere(server, sock, serial)) {
    Guard& g = server.login();
    std::lock_guard<std::mutex> l(g.lock);
    g.due.erase(serial);
  }
}

void cb_func_login(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  uint32_t ok = 0;
  if (length == 4) std::memcpy(&ok, answer, 4);
  // The connection that asked: by the time the answer is carried out its
  // peer may have gone on and its socket's number gone to a newcomer.
  const uint64_t serial = ssvr_request_serial(obj);
  const uint64_t credentials = Judged(server, obj);
  if (length == 4 && ok) {
    _PrintString("", "cb_func_login", "UTILITY_UPDATE_LOGIN Success");
    libssvr_door_answered(server.transport(), serial, credentials, Ssvr_Door::Verdict::kApproved);
    if (H_CMD_SYSTEM_LOGIN(server, obj->request, obj->request_length, obj->socket, nullptr, serial) == 0)
      libssvr_kick_socket(server.transport(), obj->socket, serial);
    return;
  }
  _PrintString("", "cb_func_login", length == 4 ? "UTILITY_UPDATE_LOGIN Fail" : "GUI Not Ready, Reply login fail");
  if (length == 4) {
    RefuseLogin(server, obj->socket, serial, credentials, obj->request);
    return;
  }
  libssvr_door_answered(server.transport(), serial, credentials, Ssvr_Door::Verdict::kNotReady);
  ssvr_std_reply(server, obj->socket, obj->request, ERR_FAILURE, serial);
}

}  // namespace

Ssvr_LoginGuard::Ssvr_LoginGuard() : salt(RandomSalt()) {}

std::string ssvr_login_record_path(uint16_t port) {
  return port == kBoxPort ? std::string(kRecordPath) : std::string(kRecordPath) + "." + std::to_string(port);
}

void ssvr_login_unheard(Ssvr_Context& server, uint64_t serial, const _KV_CLIENT_CB_OBJ_* obj, const char* answer,
                        int length) {
  uint32_t ok = 1;
  if (length == 4) std::memcpy(&ok, answer, 4);
  const Ssvr_Door::Verdict verdict = length != 4 ? Ssvr_Door::Verdict::kNotReady
                                     : ok        ? Ssvr_Door::Verdict::kApproved
                                                 : Ssvr_Door::Verdict::kRefused;
  libssvr_door_answered(server.transport(), serial, Judged(server, obj), verdict);
  if (verdict == Ssvr_Door::Verdict::kRefused) SaveRecord(server);
}

void ssvr_login_load_record(Ssvr_Context& server, uint16_t port) {
  const std::string path = ssvr_login_record_path(port);
  std::string text;
  struct stat st;
  std::map<uint32_t, Ssvr_Door::Refusals> loaded;
  // Only a record of our own, that nobody else may have written.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
      oxa::ReadFile(path, &text)) {
    std::istringstream in(text);
    std::string line;
    if (std::getline(in, line) && line == kRecordHead) {
      while (std::getline(in, line) && loaded.size() < SSVR_DOOR_ADDRESSES) {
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
  libssvr_door_load(server.transport(), loaded);
  Guard& g = server.login();
  std::lock_guard<std::mutex> l(g.lock);
  g.recordPath = path;
  g.waiting.clear();
  g.due.clear();
}

// Registration of a socket whose login the GUI approved.
int H_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* req, unsigned, int sock, uint32_t* new_id,
                       uint64_t serial) {
  const CMD_LOGIN_STRU login = ssvr_record<CMD_LOGIN_STRU>(req, sizeof(CMD_LOGIN_STRU));
  uint32_t type = login.connection_type;
  uint32_t cid = login.header.client_id;
  // Each step is for that connection alone: once it has gone, whatever holds
  // the socket's number now gets nothing.
  switch (type) {
    case 0:
    case 98:
    case 99: {
      uint32_t id = server.login().next_client_id++;
      if (libssvr_new_client(server.transport(), id, sock, 0, serial) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_FAILURE, serial) ? 1 : 0;
      if (new_id) *new_id = id;
      return ssvr_std_reply(server, sock, CMD_LOGIN, id, ERR_OK, serial) ? 1 : 0;
    }
    case 3:
      // Answer while the socket is still pending: once it is the status
      // socket its sender thread writes on it too.
      if (libssvr_get_client(server.transport(), cid, nullptr) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT, serial) ? 1 : 0;
      if (!ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_OK, serial)) return 0;
      return libssvr_set_client_sta(server.transport(), cid, sock, serial) == SSVR_OK ? 1 : 0;
    case 1: {
      if (libssvr_get_client(server.transport(), cid, nullptr) != SSVR_OK)
        return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_UNKNOWN_CLIENT, serial) ? 1 : 0;
      if (!ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_OK, serial)) return 0;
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
      if (!ssvr_send_record(server, sock, block, serial)) return 0;
      return libssvr_set_client_data(server.transport(), cid, sock, serial) == SSVR_OK ? 1 : 0;
    }
    default:
      return ssvr_std_reply(server, sock, CMD_LOGIN, cid, ERR_INVALID_REQUEST, serial) ? 1 : 0;
  }
}

// A login goes to the GUI at once, or waits for its address's turn (the
// door's), one per connection. A right password is never held behind the
// delays of wrong ones: only the refusals are answered late.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* req, unsigned, int sock) {
  Guard& g = server.login();
  const uint64_t serial = SerialOf(server, sock);
  if (!serial) return 1;
  {
    // Kept until its turn comes (the door says so) or its connection goes.
    std::lock_guard<std::mutex> l(g.lock);
    g.waiting[serial].assign(req, req + sizeof(CMD_LOGIN_STRU));
  }
  const uint64_t digest = Digest(g.salt, Credentials(server, req));
  Carry(server, libssvr_door_login(server.transport(), sock, PeerAddress(sock), digest));
  return 1;
}

void ssvr_run_door(Ssvr_Context& server) { Carry(server, libssvr_door_take(server.transport())); }

void ssvr_login_account_changed(Ssvr_Context& server) { libssvr_door_account_changed(server.transport()); }
