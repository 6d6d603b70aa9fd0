/*
 * Copies the header out of a raw request and sends replies through the server's transport. Both
 * standard-reply forms end in ssvr_send, whose true means the transport sent or queued the bytes,
 * not that the peer has them.
 */
#include "ssvr_reply.h"

#include "ssvr_context.h"
#include "stream_server/libssvr.h"

// The caller must have at least sizeof(CMD_HEADER) bytes at request.
CMD_HEADER ssvr_header(const char* request) { return ssvr_record<CMD_HEADER>(request, sizeof(CMD_HEADER)); }

bool ssvr_send(Ssvr_Context& server, int sock, const void* p, unsigned n, uint64_t serial) {
  return libssvr_reply_cmd(server.transport(), p, n, sock, serial) == SSVR_OK;
}

bool ssvr_std_reply(Ssvr_Context& server, int sock, uint32_t id, uint32_t client, uint32_t result,
                    uint64_t serial) {
  REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), id, client}, result};
  return ssvr_send(server, sock, &r, sizeof(r), serial);
}

bool ssvr_std_reply(Ssvr_Context& server, int sock, const char* req, uint32_t result, uint64_t serial) {
  CMD_HEADER h = ssvr_header(req);
  return ssvr_std_reply(server, sock, h.id, h.client_id, result, serial);
}
