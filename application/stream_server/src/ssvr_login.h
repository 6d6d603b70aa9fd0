// The login of the PC utility on its three sockets, judged by the GUI
// through the host, and the guard against wrong passwords: each further
// refusal to a peer address is answered later, an address has a bounded
// number of guesses open at once, and the record of refusals outlives a
// restart of the host process.
#pragma once

#include <cstdint>
#include <string>

class Ssvr_Context;

namespace oxa {
class Clock;
}

// Command 1 on any socket: the login goes to the GUI, or waits for its
// address's turn.
int H_OXA_CMD_SYSTEM_LOGIN(Ssvr_Context& server, const char* request, unsigned length, int sock);
// Registers the socket of a login the GUI approved.
int H_CMD_SYSTEM_LOGIN(const char* request, unsigned length, int sock);

// The GUI's answer to a login whose connection went before it came: the
// guess was judged, and a refusal counts against its address as any other.
void ssvr_login_unheard(Ssvr_Context& server, int sock, uint64_t serial, const char* answer, int length);

// Reads the record of refusals the last run of the server left (at start).
void ssvr_login_load_record(oxa::Clock& clock);
// Where the record is kept: owner-only, rewritten whole after each refusal.
std::string ssvr_login_record_path();

// Sends the refusals that are due and lets waiting logins go to the GUI (the
// command thread, each pass).
void ssvr_send_due_replies(Ssvr_Context& server);
// When ssvr_send_due_replies next has something to do (clock ms), or
// oxa::Clock::kNoDeadline.
int64_t ssvr_next_reply_due_ms(oxa::Clock& clock);

// Guesses of an address that may be open at once (at the GUI, or refused and
// not yet answered); further logins of the address wait for one to end.
enum : unsigned { SSVR_OPEN_GUESSES_PER_ADDRESS = 8 };
