/*
 * Builds and releases a server's own state and the requests it hands to the GUI. A request is
 * allocated as a larger private type behind the host's type, so the answer finds its server, its
 * call-back and the connection that asked. Requests must therefore come from new_request and end
 * in ssvr_free_request.
 */
#include "ssvr_context.h"

#include "ssvr_camlist.h"
#include "ssvr_login.h"
#include "stream_server/OXA_Stream_Server_Interface.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/libssvr.h"

#include <PasswordUtil.h>
#include <oxa/clock.h>

#include <cstring>

namespace {

// A request as the server keeps it: what the host sees, and the server whose
// answer call-back runs when the GUI answers.
struct SsvrRequest : _KV_CLIENT_CB_OBJ_ {
  Ssvr_Context* server;
  SsvrAnswer answer;
  std::shared_ptr<void> hold;
  uint64_t serial = 0;  // the connection that asked
};

// The request's call-back as the host sees it.
void AnswerWithServer(_KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  // Valid only because new_request allocates every such object as an SsvrRequest.
  SsvrRequest* r = static_cast<SsvrRequest*>(obj);
  r->answer(*r->server, obj, answer, length);
}

}  // namespace

Ssvr_Context::Ssvr_Context(const Ssvr_Seams& seams)
    : m_seams(seams),
      m_transport(libssvr_create()),
      m_config(std::make_unique<SSVRConfig>()),
      m_login(std::make_unique<Ssvr_LoginGuard>()),
      m_lists(std::make_unique<Ssvr_ListState>()) {}

Ssvr_Context::~Ssvr_Context() { libssvr_destroy(m_transport); }

std::string Ssvr_Context::server_key() {
  // Held across the check and the creation, so two first callers cannot make two different keys.
  std::lock_guard<std::mutex> l(m_keyLock);
  if (m_encryptKey.empty()) create_encrypt_key(m_encryptKey, 16);
  return m_encryptKey;
}

bool Ssvr_Context::log_before_login(unsigned* quiet) {
  std::lock_guard<std::mutex> l(m_logLock);
  const int64_t now = clock().now_s();
  // 0 means nothing logged yet. After a line at second 100, requests at 103 and 107 are only
  // counted; one at 110 is logged with a count of 2.
  if (m_lastBeforeLoginLog != 0 && now - m_lastBeforeLoginLog < 10) {
    ++m_quietBeforeLogin;
    return false;
  }
  *quiet = m_quietBeforeLogin;
  m_lastBeforeLoginLog = now;
  m_quietBeforeLogin = 0;
  return true;
}

_KV_CLIENT_CB_OBJ_* Ssvr_Context::new_request(int sock, const void* request, uint32_t request_length, uint32_t code,
                                              const void* extra, uint32_t extra_length, SsvrAnswer answer,
                                              std::shared_ptr<void> hold, uint64_t serial) {
  // The parentheses zero the host's fields, so absent buffers stay null with length 0.
  SsvrRequest* obj = new SsvrRequest();
  obj->hold = std::move(hold);
  obj->socket = sock;
  obj->serial = serial;
  // Looked up now, while the socket still belongs to the asker.
  if (!serial && sock >= 0) libssvr_socket_owner(m_transport, sock, &obj->serial, nullptr);
  obj->code = code;
  obj->callback = answer ? AnswerWithServer : nullptr;
  obj->tag = 0;
  obj->server = this;
  obj->answer = answer;
  if (request_length) {
    // Zero-filled, so a length with a null source gives zeros.
    obj->request = new char[request_length]();
    if (request) std::memcpy(obj->request, request, request_length);
    obj->request_length = request_length;
  }
  if (extra_length) {
    obj->extra = new char[extra_length]();
    if (extra) std::memcpy(obj->extra, extra, extra_length);
    obj->extra_length = extra_length;
  }
  return obj;
}

std::shared_ptr<void> ssvr_request_hold(const _KV_CLIENT_CB_OBJ_* obj) {
  return obj ? static_cast<const SsvrRequest*>(obj)->hold : nullptr;
}

uint64_t ssvr_request_serial(const _KV_CLIENT_CB_OBJ_* obj) {
  return obj ? static_cast<const SsvrRequest*>(obj)->serial : 0;
}

void ssvr_free_request(_KV_CLIENT_CB_OBJ_* obj) {
  if (!obj) return;
  delete[] obj->request;
  delete[] obj->extra;
  // Deleting as the derived type also releases the hold.
  delete static_cast<SsvrRequest*>(obj);
}
