// The login of the PC utility on its three sockets, judged by the GUI
// through the host. Whose login goes to the GUI when, and when a refusal is
// answered, is the door's (ssvr_door.h); the record of refusals outlives a
// restart of the host process.
#pragma once

#include "ssvr_door.h"

#include <oxa/records/korx_records.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Ssvr_Context;
struct _KV_CLIENT_CB_OBJ_;

// One server's logins: its client ids, and what the door keeps waiting for
// a connection: its login's request until its turn, the refusal due to it.
// Its own lock; the functions below use it.
class Ssvr_LoginGuard {
 public:
  Ssvr_LoginGuard();

  std::atomic<uint32_t> next_client_id{1};
  std::mutex lock;
  const uint64_t salt;     // of the credentials' digests the door keeps
  std::string recordPath;  // set at the start
  std::map<uint64_t, std::vector<char>> waiting;  // by connection
  std::map<uint64_t, REP_STANDARD> due;           // by connection
};

// Command 1 on any socket: the login goes to the GUI, or waits for its
// address's turn.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* request, unsigned length, int sock);
// Registers the socket of a login the GUI approved, when it is still the
// connection `serial` (0: whichever holds it); a command socket's new client
// id in *new_id.
int H_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* request, unsigned length, int sock,
                       uint32_t* new_id = nullptr, uint64_t serial = 0);

// The GUI's answer to a login whose connection went before it came: the
// guess was judged, and a refusal counts against its address as any other.
void ssvr_login_unheard(Ssvr_Context& server, uint64_t serial, const _KV_CLIENT_CB_OBJ_* obj, const char* answer,
                        int length);

// Reads the record of refusals the last run of the server on this port left
// (at start).
void ssvr_login_load_record(Ssvr_Context& server, uint16_t port);
// Where the record of the server on a port is kept: owner-only, rewritten
// whole after each refusal. The box's one server (port 10000) keeps it at
// /tmp/ssvr_login_refusals, a server on another port beside it.
std::string ssvr_login_record_path(uint16_t port);

// The account the GUI judges logins by changed (or may have): credentials
// approved before are guesses again.
void ssvr_login_account_changed(Ssvr_Context& server);

// Carries out what the door decided meanwhile: logins whose turn came go
// to the GUI, refusals that are due are sent (the command thread, each
// pass).
void ssvr_run_door(Ssvr_Context& server);
