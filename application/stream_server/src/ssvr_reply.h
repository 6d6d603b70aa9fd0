// Reading requests and sending replies: what the command handlers share.
// Below the handlers and the dispatcher; it knows neither.
#pragma once

#include <KorXProtocol.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A request's header.
CMD_HEADER ssvr_header(const char* request);

// A record of T copied from a request of length bytes; bytes beyond the
// request read as zero.
template <class T>
T ssvr_record(const char* request, unsigned length) {
  T t;
  std::memset(&t, 0, sizeof(t));
  std::memcpy(&t, request, length < sizeof(t) ? length : sizeof(t));
  return t;
}

// The little-endian word at a byte offset.
uint32_t ssvr_word(const char* p, unsigned at);

// A word or half-word stored at a byte offset of a reply being built.
inline void ssvr_put32(void* p, size_t at, uint32_t v) { std::memcpy(static_cast<char*>(p) + at, &v, 4); }
inline void ssvr_put16(void* p, size_t at, uint16_t v) { std::memcpy(static_cast<char*>(p) + at, &v, 2); }
inline void ssvr_put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { ssvr_put32(b.data(), at, v); }
inline void ssvr_put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { ssvr_put16(b.data(), at, v); }

// The reply header stored at the start of a reply being built.
void ssvr_put_header(void* p, uint32_t length, uint32_t id, uint32_t client);

bool ssvr_send(int sock, const void* p, unsigned n);
// The 20-byte standard reply.
bool ssvr_std_reply(int sock, uint32_t id, uint32_t client, uint32_t result);
// The 20-byte standard reply to a request: its id and client id.
bool ssvr_std_reply(int sock, const char* req, uint32_t result);
