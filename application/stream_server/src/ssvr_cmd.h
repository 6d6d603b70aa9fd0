// The command table: every fact of a command (handler, least length, before
// login or not) in one row per command id of the request header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Ssvr_Context;

// A handler's result: non-zero keeps the socket, 0 drops it. It reaches the
// clock, the runner and the host through the server that runs it.
typedef int (*SsvrCmdHandler)(Ssvr_Context& server, const char* request, unsigned length, int sock);

int ssvrcmd_execute(Ssvr_Context& server, const char* request, unsigned length, int sock);

// The ids that have a row of their own in the command table, in its order
// (every other id is answered "not supported").
std::vector<uint32_t> ssvrcmd_ids();
// Whether the command runs on a connection that has not logged in (every id
// without a row of its own does not).
bool ssvrcmd_runs_before_login(uint32_t id);

// The base version handler: the server key of the box's configuration; no
// command id leads to it.
int H_CMD_GET_VERSION(Ssvr_Context& server, const char* request, unsigned length, int sock);
