// Owner of the server in a process: the command thread, the requests waiting
// for the GUI, the host's text commands and the frames it writes.
#pragma once

#include "ssvr_context.h"
#include "stream_server/OXA_Stream_Server_Interface.h"

#include <KorOS/KorThread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

// The server behind a front end made by stream_server_create; nullptr for
// any other.
Ssvr_Context* ssvr_context(OXA_Stream_Server_Interface* front);

class KOR_SSVR : public Ssvr_Context {
 public:
  // The seams hold the clock of every timer of the server (connections,
  // logins, requests to the GUI, uploads) and the runner of its outside
  // programs; the commands it runs are handed the server itself.
  explicit KOR_SSVR(const Ssvr_Seams& seams);
  ~KOR_SSVR() override;

  int kor_ssvr_init(int port);
  void kor_ssvr_stop();
  bool is_svr_exit() const { return m_exit.load(); }
  void set_svr_exit(bool e) { m_exit.store(e); }
  void reg_cb(void* server, Abstract_Stream_Server_CB* cb);
  void event_cb(const std::string& text) override;
  // Hands a request to the host; takes ownership of obj.
  void data_cb(_KV_CLIENT_CB_OBJ_* obj) override;
  void write_data(const char* buf, int len);
  void write_cmd(const std::string& text);
  int write_video_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);
  int write_audio_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);
  int write_event_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame);

  static std::map<std::string, std::string> parse_command(const std::string& text);
  static void get_value(const std::map<std::string, std::string>& m, const std::string& key, std::string& out);
  static void get_value(const std::map<std::string, std::string>& m, const std::string& key, int& out);

  size_t PendingCount();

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

  KorOS::KorThread* m_cmdThread;
  std::atomic<bool> m_exit;
  void* m_server;
  Abstract_Stream_Server_CB* m_cb;
  std::mutex m_pendingLock;
  std::list<PendingRequest*> m_pending;
  uint32_t m_nextTag = 0;
};
