// Frame routing helpers shared by the readers.
#pragma once

#include <cstdint>

#include "EventPool.h"
#include "ipc_message/DisplayStatusTag.h"

enum class ReadResult {
  kOpen,    // all that was waiting has been handled
  kClosed,  // the peer closed the connection
  kFailed,  // the connection failed
  kStale,   // the entry's socket was closed while a frame was handled
};

// Reads what is waiting on the entry's descriptor into its reassembly buffer
// and hands every whole frame to handle, in order.
ReadResult ReadFrames(_event_handler_t* entry, _event_pool_* pool, const char* reader,
                      void (*handle)(const unsigned char* frame, uint32_t length,
                                     _event_pool_* pool));

void ui_command_parser(const unsigned char* frame, uint32_t length, _event_pool_* pool);
void recv_camera_message(const unsigned char* frame, uint32_t length, _event_pool_* pool);
void rep_display_status(const _DisplayStatusTag& record, _event_pool_* pool);
