// Reading requests and sending replies: what the command handlers share.
// Below the handlers and the dispatcher; it knows neither.
#pragma once

#include <oxa/records/korx_records.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class Ssvr_Context;

// A request's header.
CMD_HEADER ssvr_header(const char* request);

// Zeroes a frame record (a KORX_FRAME_HEADER or one that begins like it)
// and fills its sync, length and frame id.
template <class T>
void ssvr_frame_start(T& frame, uint32_t frame_id, uint32_t length = sizeof(T)) {
  std::memset(&frame, 0, sizeof(frame));
  frame.sync = KORX_FRAME_SYNC;
  frame.length = length;
  frame.frame_id = frame_id;
}

// A record of T copied from a request of length bytes; bytes beyond the
// request read as zero.
template <class T>
T ssvr_record(const char* request, unsigned length) {
  T t;
  std::memset(&t, 0, sizeof(t));
  std::memcpy(&t, request, length < sizeof(t) ? length : sizeof(t));
  return t;
}

// A message of the 16-byte header and a body record (a reply the server
// builds, or a request it reads).
template <class Body>
struct SsvrReply {
  REP_HEADER header;
  Body body;
};

// A zeroed reply record T (one that starts with its REP_HEADER header) to
// request: its header carries id, the request's client and T's size.
template <class T>
T ssvr_reply_record(const char* request, uint32_t id) {
  static_assert(offsetof(T, header) == 0 && sizeof(T) % 4 == 0, "a reply record starts with its header");
  T t;
  std::memset(&t, 0, sizeof(t));
  t.header = {KORX_REPLY_SYNC, uint32_t(sizeof(T)), id, ssvr_header(request).client_id};
  return t;
}
// The same with the request's id.
template <class T>
T ssvr_reply_record(const char* request) {
  return ssvr_reply_record<T>(request, ssvr_header(request).id);
}

// The same on the heap, for the records too large for a thread's stack.
template <class T>
std::unique_ptr<T> ssvr_new_record(const char* request, unsigned length) {
  auto t = std::make_unique<T>();  // zeroed
  std::memcpy(t.get(), request, length < sizeof(T) ? length : sizeof(T));
  return t;
}
template <class T>
std::unique_ptr<T> ssvr_new_reply_record(const char* request, uint32_t id) {
  static_assert(offsetof(T, header) == 0 && sizeof(T) % 4 == 0, "a reply record starts with its header");
  auto t = std::make_unique<T>();  // zeroed
  t->header = {KORX_REPLY_SYNC, uint32_t(sizeof(T)), id, ssvr_header(request).client_id};
  return t;
}

// The body record of a request (behind its header), bytes beyond the
// request reading as zero.
template <class Body>
Body ssvr_body(const char* request, unsigned length) {
  return ssvr_record<KORX_MESSAGE<Body>>(request, length).body;
}

// Replies go out through the server's transport; `serial`, when not 0, the
// connection they are for (an answer of the GUI's: see libssvr_reply_cmd).
bool ssvr_send(Ssvr_Context& server, int sock, const void* p, unsigned n, uint64_t serial = 0);
// A whole record.
template <class T>
bool ssvr_send_record(Ssvr_Context& server, int sock, const T& record, uint64_t serial = 0) {
  return ssvr_send(server, sock, &record, unsigned(sizeof(T)), serial);
}
// The 20-byte standard reply.
bool ssvr_std_reply(Ssvr_Context& server, int sock, uint32_t id, uint32_t client, uint32_t result,
                    uint64_t serial = 0);
// The 20-byte standard reply to a request: its id and client id.
bool ssvr_std_reply(Ssvr_Context& server, int sock, const char* req, uint32_t result, uint64_t serial = 0);
