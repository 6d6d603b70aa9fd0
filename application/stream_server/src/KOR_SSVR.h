// Owner of the server in a process: the command thread, the requests waiting
// for the GUI, the host's text commands and the frames it writes.
#pragma once

#include "stream_server/OXA_Stream_Server_Interface.h"

#include <KorOS/KorThread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace oxa {
class Clock;
class ProgramRunner;
}  // namespace oxa

class KOR_SSVR {
 public:
  // The clock of every timer of the server (connections, logins, requests
  // to the GUI, uploads) and the runner of its outside programs; both must
  // outlive the server.
  KOR_SSVR(oxa::Clock& clock, oxa::ProgramRunner& runner);
  ~KOR_SSVR();
  KOR_SSVR(const KOR_SSVR&) = delete;
  KOR_SSVR& operator=(const KOR_SSVR&) = delete;

  int kor_ssvr_init(int port);
  void kor_ssvr_stop();
  bool is_svr_exit() const { return m_exit.load(); }
  void set_svr_exit(bool e) { m_exit.store(e); }
  void reg_cb(void* server, Abstract_Stream_Server_CB* cb);
  void event_cb(const std::string& text);
  // Hands a request to the host; takes ownership of obj.
  void data_cb(_KV_CLIENT_CB_OBJ_* obj);
  void write_data(const char* buf, int len);
  void write_cmd(const std::string& text);
  int write_video_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);
  int write_audio_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);
  int write_event_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);

  static std::map<std::string, std::string> parse_command(const std::string& text);
  static void get_value(const std::map<std::string, std::string>& m, const std::string& key, std::string& out);
  static void get_value(const std::map<std::string, std::string>& m, const std::string& key, int& out);

  size_t PendingCount();
  oxa::Clock& clock() { return m_clock; }
  oxa::ProgramRunner& runner() { return m_runner; }

  // Requests not answered within this are dropped.
  enum { PENDING_REQUEST_SECONDS = 60 };
  // The limit of a request to the GUI: the live-view restart and the
  // firmware check run long on a full box.
  static int64_t PendingSeconds(uint32_t code);

 private:
  struct PendingRequest {
    _KV_CLIENT_CB_OBJ_* obj;
    uint64_t serial;  // the connection the answer belongs to
    uint32_t tag;     // the request's number, carried to the GUI and back
    int64_t raised;
    bool handed;    // the host's data_cb has returned
    bool answered;  // taken by an answer
    bool done;      // the answer's call-back has returned
  };
  static void* CmdThreadProc(void* self);
  void DropStaleRequests();
  // When DropStaleRequests next has something to drop (clock ms).
  int64_t NextStaleMs();

  oxa::Clock& m_clock;
  oxa::ProgramRunner& m_runner;
  KorOS::KorThread* m_cmdThread;
  std::atomic<bool> m_exit;
  void* m_server;
  Abstract_Stream_Server_CB* m_cb;
  std::mutex m_pendingLock;
  std::list<PendingRequest*> m_pending;
  uint32_t m_nextTag = 0;
};

extern KOR_SSVR* g_ssvr;

// The clock and the runner of the server whose command thread runs the
// commands (the system's when there is none).
oxa::Clock& ssvr_clock();
oxa::ProgramRunner& ssvr_runner();

// Frees a request with its copies.
void ssvr_free_request(_KV_CLIENT_CB_OBJ_* obj);
// A request with copies of the request bytes and the payload.
_KV_CLIENT_CB_OBJ_* ssvr_new_request(int sock, const void* request, uint32_t request_length, uint32_t code,
                                     const void* extra, uint32_t extra_length,
                                     void (*callback)(_KV_CLIENT_CB_OBJ_*, const char*, int));
