// The library's front end for its host process: create the server, give it
// a call-back object and a user pointer, start it on a TCP port, feed it
// frames, status texts and the GUI's answers.
#pragma once

#include <cstdint>
#include <string>

#include <oxa/records/utility_records.h>  // UTILITY_UPDATE_*, the request codes

struct STREAM_FRAME_FORMAT;

namespace oxa {
class Clock;
class ProgramRunner;
}  // namespace oxa

// One request for the GUI, handed to the host's data_cb; valid only during
// that call (the host copies what it needs).
struct _KV_CLIENT_CB_OBJ_ {
  int socket;              // the PC's socket to answer on, -1 when none is due
  char* request;           // copy of the PC's request (or a reply prepared for later)
  uint32_t request_length;
  uint32_t code;           // UTILITY_UPDATE_*
  char* extra;             // payload for the GUI
  uint32_t extra_length;
  void (*callback)(_KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);  // null: no answer awaited
  // The request's number (never 0 when an answer is awaited): the host puts
  // it in the value word of the IPC header, and the answer brings it back in
  // the same word, so that an answer reaches the request it answers. Hosts
  // that see a length smaller than this struct do not have it.
  uint32_t tag;
};

// The IPC header's word that carries _KV_CLIENT_CB_OBJ_::tag.
enum : int { KV_CLIENT_TAG_OFFSET = 20 };

class Abstract_Stream_Server_CB {
 public:
  virtual ~Abstract_Stream_Server_CB() {}
  virtual void event_cb(void* user, const std::string& text) = 0;
  virtual void data_cb(void* user, void* obj, int len) = 0;
};

class OXA_Stream_Server_Interface {
 public:
  OXA_Stream_Server_Interface() : user(nullptr), callback(nullptr) {}
  virtual ~OXA_Stream_Server_Interface() {}
  virtual bool is_server_start() = 0;
  virtual int server_start(int port) = 0;
  virtual int server_stop() = 0;
  virtual int write_stream(int channel, int stream, STREAM_FRAME_FORMAT* frame) = 0;
  virtual int write_cmd(const std::string& text) = 0;
  // An answer of the GUI: a 24-byte IPC header (payload length in word 2,
  // code in word 3), then the payload; len is the bytes in buf.
  virtual int write_data(char* buf, int len) = 0;

  void* user;
  Abstract_Stream_Server_CB* callback;
};

// A server on the system's clock, running programs for real.
extern "C" {
OXA_Stream_Server_Interface* stream_server_create();
void stream_server_destroy(OXA_Stream_Server_Interface* p);
// For a host that reads frames only while a PC client receives them: cb is
// called with 1 when the first client of this server starts receiving any
// channel's video or audio, with 0 when the last one stops, and once at once
// with the present state. It runs on the server's threads with the server's
// lock held: it must be short and must not call the server. Null turns it
// off.
void stream_server_watch(OXA_Stream_Server_Interface* server, void (*cb)(void* arg, int watched), void* arg);
}

// A server whose timers run on clock and whose outside programs go through
// runner; both must outlive it.
OXA_Stream_Server_Interface* stream_server_create(oxa::Clock& clock, oxa::ProgramRunner& runner);
