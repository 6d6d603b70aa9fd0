// The exported front end: one server object per host.
#include "KOR_SSVR.h"
#include "stream_server/libssvr.h"
#include "stream_server/OXA_Stream_Server_Interface.h"

#include <oxa/clock.h>
#include <oxa/run_program.h>
#include <vessant/STREAM_FRAME_FORMAT.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

class KV_Stream_Server : public OXA_Stream_Server_Interface, public Abstract_Stream_Server_CB {
 public:
  KV_Stream_Server(oxa::Clock& clock, oxa::ProgramRunner& runner) : m_owner(nullptr), m_started(false) {
    signal(SIGPIPE, SIG_IGN);
    m_owner = new KOR_SSVR(Ssvr_Seams{clock, runner});
  }
  ~KV_Stream_Server() override {
    m_started = false;
    delete m_owner;
  }

  bool is_server_start() override { return m_started; }

  int server_start(int port) override {
    m_owner->reg_cb(this, this);
    if (m_owner->kor_ssvr_init(port) != 0) return -1;
    m_started = true;
    return 0;
  }

  int server_stop() override {
    m_started = false;
    return 0;
  }

  int write_stream(int channel, int stream, STREAM_FRAME_FORMAT* frame) override {
    if (!frame) return 0;
    switch (frame->frame_type) {
      case OXA_FRAME_TYPE_VIDEO: return m_owner->write_video_stream(channel, stream, frame);
      case OXA_FRAME_TYPE_AUDIO: return m_owner->write_audio_stream(channel, stream, frame);
      case OXA_FRAME_TYPE_EVENT: return m_owner->write_event_stream(channel, stream, frame);
      default: return 0;
    }
  }

  int write_cmd(const std::string& text) override {
    m_owner->write_cmd(text);
    return 0;
  }

  int write_data(char* buf, int len) override {
    m_owner->write_data(buf, len);
    return 0;
  }

  void event_cb(void* /*user*/, const std::string& text) override { server_event_callback(text); }
  void data_cb(void* /*user*/, void* obj, int len) override { server_data_callback(obj, len); }

 private:
  void server_event_callback(const std::string& text) {
    if (callback) callback->event_cb(user, text);
  }
  void server_data_callback(void* obj, int len) {
    if (callback) callback->data_cb(user, obj, len);
  }

  KOR_SSVR* m_owner;
  bool m_started;

  friend Ssvr_Context* ssvr_context(OXA_Stream_Server_Interface* front);
};

Ssvr_Context* ssvr_context(OXA_Stream_Server_Interface* front) {
  auto* server = dynamic_cast<KV_Stream_Server*>(front);
  return server ? server->m_owner : nullptr;
}

extern "C" OXA_Stream_Server_Interface* stream_server_create() {
  return new KV_Stream_Server(oxa::SystemClock(), oxa::SystemRunner());
}

OXA_Stream_Server_Interface* stream_server_create(oxa::Clock& clock, oxa::ProgramRunner& runner) {
  return new KV_Stream_Server(clock, runner);
}

extern "C" void stream_server_destroy(OXA_Stream_Server_Interface* p) { delete p; }

extern "C" void stream_server_watch(OXA_Stream_Server_Interface* server, void (*cb)(void* arg, int watched),
                                    void* arg) {
  if (Ssvr_Context* owner = ssvr_context(server)) libssvr_watch(owner->transport(), cb, arg);
}

// A self-test entry point that nothing runs: serves port 10000 until the
// process is ended; -1 when the server cannot start. Exported as main in a
// version of its own (main@SSVR_SELFTEST, see libssvr.map): a plain main in
// the library would become the entry point of every program linked with it
// that takes its own main from another shared library.
extern "C" int ssvr_selftest_main() {
  signal(SIGPIPE, SIG_IGN);
  KOR_SSVR* server = new KOR_SSVR(Ssvr_Seams{oxa::SystemClock(), oxa::SystemRunner()});
  if (server->kor_ssvr_init(10000) != 0) {
    std::printf("Start SSVR Fail...\n");
    std::fflush(stdout);
    delete server;
    return -1;
  }
  for (;;) pause();
}
__asm__(".symver ssvr_selftest_main,main@SSVR_SELFTEST");
