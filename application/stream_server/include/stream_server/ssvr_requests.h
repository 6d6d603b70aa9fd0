// The least length of each request the server reads fields from, so that no
// handler reads beyond what the peer sent.
#pragma once

#include <cstdint>

// Bytes a request of this id must hold (16 for a bare header and for ids
// without fields); the command table answers a shorter one with
// ERR_INVALID_REQUEST (0xF000001A).
unsigned SsvrRequestMinLength(uint32_t id);
