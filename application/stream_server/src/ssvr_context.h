// The server that runs the commands and the GUI's answers, handed to each of
// them: what they reach outside themselves (the clock of their timers, the
// runner of outside programs, the host, through which a request reaches the
// GUI and a text command reaches the host's own code) and the server's own
// state (its transport, its view of the box, its key, the guard of its
// logins, its camera-list plans). Two servers in one process share none of
// it.
#pragma once

#include "ssvr_door.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct _KV_CLIENT_CB_OBJ_;
struct Ssvr_Transport;
class SSVRConfig;
class Ssvr_LoginGuard;
class Ssvr_ListState;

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
  explicit Ssvr_Context(const Ssvr_Seams& seams);
  // The owner stops the transport before this runs.
  virtual ~Ssvr_Context();
  Ssvr_Context(const Ssvr_Context&) = delete;
  Ssvr_Context& operator=(const Ssvr_Context&) = delete;

  oxa::Clock& clock() const { return m_seams.clock; }
  oxa::ProgramRunner& runner() const { return m_seams.runner; }
  Ssvr_Transport* transport() const { return m_transport; }
  SSVRConfig& config() const { return *m_config; }
  Ssvr_LoginGuard& login() const { return *m_login; }
  Ssvr_ListState& lists() const { return *m_lists; }

  // The server key handed out by the version request: made on the first one
  // and kept while the server lives, the same for every client.
  std::string server_key();

  // True when a request before login may be logged now: at most one line
  // per period, with the count of those left out (in *quiet).
  bool log_before_login(unsigned* quiet);

  // A request for the GUI with copies of the request bytes and the payload;
  // the answer, when one is awaited, runs with this server. `hold` is kept
  // with the request until it is freed (answered, dropped, or never handed
  // over). `serial`: the connection that asks (0: the one that holds `sock`
  // now); its answer is for that connection alone.
  _KV_CLIENT_CB_OBJ_* new_request(int sock, const void* request, uint32_t request_length, uint32_t code,
                                  const void* extra, uint32_t extra_length, SsvrAnswer answer,
                                  std::shared_ptr<void> hold = nullptr, uint64_t serial = 0);
  // Hands a request to the host; takes it over.
  virtual void data_cb(_KV_CLIENT_CB_OBJ_* obj) = 0;
  // A text command for the host.
  virtual void event_cb(const std::string& text) = 0;
  // new_request, then data_cb.
  void raise(int sock, const void* request, uint32_t request_length, uint32_t code, const void* extra,
             uint32_t extra_length, SsvrAnswer answer, std::shared_ptr<void> hold = nullptr, uint64_t serial = 0) {
    data_cb(new_request(sock, request, request_length, code, extra, extra_length, answer, std::move(hold), serial));
  }

  // Requests not answered within this are dropped; the door gives a login's
  // turn back then.
  enum { PENDING_REQUEST_SECONDS = SSVR_GUI_ANSWER_SECONDS };

 private:
  Ssvr_Seams m_seams;
  Ssvr_Transport* const m_transport;
  const std::unique_ptr<SSVRConfig> m_config;
  const std::unique_ptr<Ssvr_LoginGuard> m_login;
  const std::unique_ptr<Ssvr_ListState> m_lists;
  std::mutex m_keyLock;
  std::string m_encryptKey;
  std::mutex m_logLock;
  int64_t m_lastBeforeLoginLog = 0;
  unsigned m_quietBeforeLogin = 0;
};

// Frees a request made by new_request, with its copies and what it holds.
void ssvr_free_request(_KV_CLIENT_CB_OBJ_* obj);
// What a request made by new_request holds.
std::shared_ptr<void> ssvr_request_hold(const _KV_CLIENT_CB_OBJ_* obj);
// The serial of the connection that made the request (0: none).
uint64_t ssvr_request_serial(const _KV_CLIENT_CB_OBJ_* obj);
