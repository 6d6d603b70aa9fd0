// The login of the PC utility on its three sockets, judged by the GUI
// through the host, and the guard against wrong passwords: each further
// refusal to a peer address is answered later, an address has a bounded
// number of guesses open at once, and the record of refusals outlives a
// restart of the host process.
#pragma once

#include "ssvr_door.h"

#include <oxa/records/korx_records.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Ssvr_Context;

namespace oxa {
class Clock;
}


// One server's guard: its client ids, the refusals on record by address and
// the logins under way. Its own lock; the functions below use it.
class Ssvr_LoginGuard {
 public:
  // Refused logins of an address: how many (within the memory) and when the
  // last came, by the server clock. An approved login leaves the record as
  // it is: one client's success says nothing of another's guesses.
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
  // A refusal answered later; it counts as an open guess of its address
  // until it is due, whether its connection is still there or not.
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

  // The credentials the GUI approved for a client's command socket, by
  // client id: a status or data login of that client from its address that
  // repeats them is no guess, and does not wait for a turn.
  struct Known {
    uint32_t address;
    uint64_t digest;  // of the credentials, salted; never the text
  };

  Ssvr_LoginGuard();

  std::atomic<uint32_t> next_client_id{1};
  std::mutex lock;
  const uint64_t salt;
  std::map<uint32_t, Known> known;
  std::string recordPath;  // set at the start
  std::map<uint32_t, Refusals> refusals;
  std::vector<AtGui> atGui;
  std::vector<DueReply> dueReplies;
  std::map<uint32_t, std::deque<HeldLogin>> heldLogins;
};

// Command 1 on any socket: the login goes to the GUI, or waits for its
// address's turn.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* request, unsigned length, int sock);
// Registers the socket of a login the GUI approved; a command socket's new
// client id in *new_id.
int H_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* request, unsigned length, int sock,
                       uint32_t* new_id = nullptr);

// The GUI's answer to a login whose connection went before it came: the
// guess was judged, and a refusal counts against its address as any other.
void ssvr_login_unheard(Ssvr_Context& server, int sock, uint64_t serial, const char* answer, int length);

// Reads the record of refusals the last run of the server on this port left
// (at start).
void ssvr_login_load_record(Ssvr_Context& server, uint16_t port);
// Where the record of the server on a port is kept: owner-only, rewritten
// whole after each refusal. The box's one server (port 10000) keeps it at
// /tmp/ssvr_login_refusals, a server on another port beside it.
std::string ssvr_login_record_path(uint16_t port);

// Sends the refusals that are due and lets waiting logins go to the GUI (the
// command thread, each pass).
void ssvr_send_due_replies(Ssvr_Context& server);
// When ssvr_send_due_replies next has something to do (clock ms), or
// oxa::Clock::kNoDeadline.
int64_t ssvr_next_reply_due_ms(Ssvr_Context& server);
