// The command table: every fact of a command (handler, least length, before
// login or not) in one row per command id of the request header.
#pragma once

#include <cstdint>
#include <string>

namespace oxa {
class Clock;
}

// A handler's result: non-zero keeps the socket, 0 drops it.
typedef int (*SsvrCmdHandler)(const char* request, unsigned length, int sock);

int ssvrcmd_execute(const char* request, unsigned length, int sock);

// The server key handed out by the version request (made on the first one).
std::string ssvr_server_key();

// The base version handler: the server key of the box's configuration; no
// command id leads to it.
int H_CMD_GET_VERSION(const char* request, unsigned length, int sock);

// Refused logins are answered late, later for each refusal from the same
// address: sends the answers that are due by the clock (the command thread,
// each pass).
void ssvr_send_due_replies(oxa::Clock& clock);
// When ssvr_send_due_replies next has something to do (clock ms), or
// oxa::Clock::kNoDeadline.
int64_t ssvr_next_reply_due_ms();
