// What the command handlers and the GUI's answers reach outside themselves,
// handed to each of them by the server that runs it: the clock of their
// timers, the runner of outside programs, and the host, through which a
// request reaches the GUI and a text command reaches the host's own code.
#pragma once

#include <cstdint>
#include <string>

struct _KV_CLIENT_CB_OBJ_;

namespace oxa {
class Clock;
class ProgramRunner;
}  // namespace oxa

// The server's seams; both must outlive it.
struct Ssvr_Seams {
  oxa::Clock& clock;
  oxa::ProgramRunner& runner;
};

class Ssvr_Context;

// Runs when the GUI's answer to a request arrives (on the host's thread).
using SsvrAnswer = void (*)(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* request, const char* answer, int length);

class Ssvr_Context {
 public:
  explicit Ssvr_Context(const Ssvr_Seams& seams) : m_seams(seams) {}
  virtual ~Ssvr_Context();
  Ssvr_Context(const Ssvr_Context&) = delete;
  Ssvr_Context& operator=(const Ssvr_Context&) = delete;

  oxa::Clock& clock() const { return m_seams.clock; }
  oxa::ProgramRunner& runner() const { return m_seams.runner; }

  // A request for the GUI with copies of the request bytes and the payload;
  // the answer, when one is awaited, runs with this server.
  _KV_CLIENT_CB_OBJ_* new_request(int sock, const void* request, uint32_t request_length, uint32_t code,
                                  const void* extra, uint32_t extra_length, SsvrAnswer answer);
  // Hands a request to the host; takes it over.
  virtual void data_cb(_KV_CLIENT_CB_OBJ_* obj) = 0;
  // A text command for the host.
  virtual void event_cb(const std::string& text) = 0;
  // new_request, then data_cb.
  void raise(int sock, const void* request, uint32_t request_length, uint32_t code, const void* extra,
             uint32_t extra_length, SsvrAnswer answer) {
    data_cb(new_request(sock, request, request_length, code, extra, extra_length, answer));
  }

  // Requests not answered within this are dropped.
  enum { PENDING_REQUEST_SECONDS = 60 };

 private:
  Ssvr_Seams m_seams;
};

// Frees a request made by new_request, with its copies.
void ssvr_free_request(_KV_CLIENT_CB_OBJ_* obj);
