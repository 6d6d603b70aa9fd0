// Test host of the server core: starts it, runs the command thread, and
// answers the version request and the three logins the way the command
// table does, so that PC clients can pair their connections.
#pragma once

#include "stream_server/libssvr.h"

#include <KorXProtocol.h>
#include <oxa/clock.h>
#include <pcutil/pcutil.h>
#include <testproc/FakeClock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ssvrtest {

// The literal has exactly 16 characters, and the version reply copies 16 bytes without the
// terminating zero, so a replacement must keep that length.
inline const uint8_t* TestServerKey() { return reinterpret_cast<const uint8_t*>("K3yOfTh1sS3rver0"); }

// One thread runs Loop, which takes each command from the transport and hands it to Execute, while
// tests act from their own thread. mu_ guards the handler and the command list; exit_ and passes_
// are atomics, so they are read without it.
class TestHost {
 public:
  // Extra handler: true when it took the command.
  using Handler = std::function<bool(const uint8_t* cmd, unsigned len, int sock)>;

  // The server's timers run on clock.
  explicit TestHost(oxa::Clock& clock = oxa::SystemClock()) : clock_(clock), t_(libssvr_create()) {}
  ~TestHost() {
    Stop();
    libssvr_destroy(t_);
  }

  // The transport this host runs.
  Ssvr_Transport* transport() const { return t_; }

  bool Start(uint16_t port = 10000) {
    if (libssvr_init(t_, clock_) != SSVR_OK || libssvr_start(t_, port) != SSVR_OK) return false;
    // A previous Stop leaves exit_ true; without this reset a restarted Loop would end at once.
    exit_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  void Stop() {
    // Without a running thread there is nothing to stop, so a test, TearDown and the destructor
    // may all call this. The join comes before libssvr_stop so that Loop is out of the transport
    // by then.
    if (!thread_.joinable()) return;
    exit_ = true;
    thread_.join();
    libssvr_stop(t_);
  }

  void SetHandler(Handler h) {
    std::lock_guard<std::mutex> l(mu_);
    handler_ = std::move(h);
  }

  // Completed wait passes; a test waits for two more to know a purge ran.
  uint64_t Passes() const { return passes_.load(); }
  // Counts from the moment of the call. With 5 passes done and n = 2 the target is 7: pass 6 may
  // already have been under way, but pass 7 began after the call. The deadline uses the real
  // steady clock, so it still expires while a test's manual clock stands still.
  bool WaitPasses(uint64_t n, int timeout_ms = 10000) {
    uint64_t target = passes_.load() + n;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (passes_.load() < target) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<uint32_t> Commands() {
    std::lock_guard<std::mutex> l(mu_);
    return commands_;
  }

 private:
  void Reply(int sock, uint32_t id, uint32_t client, uint32_t result) {
    REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), id, client}, result};
    libssvr_reply_cmd(t_, &r, sizeof(r), sock);
  }

  void Execute(const uint8_t* cmd, unsigned len, int sock) {
    CMD_HEADER h;
    std::memcpy(&h, cmd, sizeof(h));
    {
      // The command is recorded before the handler sees it, so Commands() also lists those the
      // handler took. The handler runs on the loop thread with mu_ held: calling SetHandler or
      // Commands from it would deadlock.
      std::lock_guard<std::mutex> l(mu_);
      commands_.push_back(h.id);
      if (handler_ && handler_(cmd, len, sock)) return;
    }
    if (len < 16) {
      libssvr_kick_socket(t_, sock);
      return;
    }
    switch (h.id) {
      case CMD_GET_VERSION: {
        REP_GET_VERSION v;
        v.header = {KORX_REPLY_SYNC, sizeof(v), CMD_GET_VERSION, 0};
        std::memcpy(v.session_key, TestServerKey(), 16);
        v.version = KORX_PROTOCOL_VERSION;
        libssvr_reply_cmd(t_, &v, sizeof(v), sock);
        return;
      }
      case CMD_LOGIN: {
        if (len < sizeof(CMD_LOGIN_STRU)) {
          Reply(sock, h.id, h.client_id, ERR_INVALID_REQUEST);
          return;
        }
        CMD_LOGIN_STRU login;
        std::memcpy(&login, cmd, sizeof(login));
        const uint32_t type = login.connection_type;
        if (type == KORX_CONN_COMMAND) {
          // Ids count up from 1. Only the loop thread touches next_id_, so it needs no lock. The
          // client is registered before the answer carries its id, so the PC's next logins find
          // it.
          uint32_t id = next_id_++;
          libssvr_new_client(t_, id, sock, 0);
          Reply(sock, CMD_LOGIN, id, ERR_OK);
        } else if (libssvr_get_client(t_, h.client_id, nullptr) != SSVR_OK) {
          Reply(sock, CMD_LOGIN, h.client_id, ERR_UNKNOWN_CLIENT);
        } else if (type == KORX_CONN_STATUS) {
          // The answer goes out before the socket is attached; otherwise a status message or frame
          // from another thread could precede it. The PC may therefore see its login succeed
          // slightly before the attachment, which WaitAttached bridges.
          Reply(sock, CMD_LOGIN, h.client_id, ERR_OK);
          libssvr_set_client_sta(t_, h.client_id, sock);
        } else if (type == KORX_CONN_DATA) {
          Reply(sock, CMD_LOGIN, h.client_id, ERR_OK);
          UTILITY_OPENING_BLOCK block;
          std::memset(&block, 0, sizeof(block));
          block.sync = KORX_FRAME_SYNC;
          block.length = sizeof(block);
          block.frame_id = KORX_FRAME_OPENING;
          block.fixed_14 = 10;
          libssvr_reply_cmd(t_, &block, sizeof(block), sock);
          libssvr_set_client_data(t_, h.client_id, sock);
        } else {
          Reply(sock, CMD_LOGIN, h.client_id, ERR_INVALID_REQUEST);
        }
        return;
      }
      case CMD_KEEP_ALIVE:
        Reply(sock, h.id, h.client_id, ERR_OK);
        return;
      default:
        Reply(sock, h.id, h.client_id, ERR_NOT_SUPPORTED);
        return;
    }
  }

  void Loop() {
    // libssvr_wait_cmd is given no buffer size, so the buffer must hold the largest command the
    // transport delivers.
    std::vector<uint8_t> buf(SSVR_CMD_BUFFER_SIZE);
    while (!exit_) {
      unsigned len = 0;
      int sock = -1;
      int r = libssvr_wait_cmd(t_, buf.data(), &len, 20, &sock);
      if (r == SSVR_OK) Execute(buf.data(), len, sock);
      // Counted whatever the wait returned, so WaitPasses also advances when no command arrives.
      ++passes_;
    }
  }

  oxa::Clock& clock_;
  Ssvr_Transport* const t_;
  std::thread thread_;
  std::atomic<bool> exit_{false};
  std::atomic<uint64_t> passes_{0};
  std::mutex mu_;
  Handler handler_;
  std::vector<uint32_t> commands_;
  uint32_t next_id_ = 1;
};

// A frame as the front end writes it: 68-byte header with the extension, then the payload.
inline IVS_BUFFER* MakeVideoFrame(uint16_t channel, uint32_t serial, bool key, const void* payload, unsigned size,
                                  uint32_t stream = 0) {
  struct {
    KORX_FRAME_HEADER h;
    KORX_FRAME_EXTENSION e;
  } head;
  // The head is copied as one block, so padding between header and extension would shift the
  // payload.
  static_assert(sizeof(head) == 68, "the video frame's head");
  std::memset(&head, 0, sizeof(head));
  head.h.sync = KORX_FRAME_SYNC;
  head.h.length = uint32_t(sizeof(head)) + size;
  head.h.frame_id = KORX_FRAME_STREAM_DATA;
  head.h.channel = channel;
  head.h.data_type = 25;
  head.h.serial = serial;
  head.h.size_index = KORX_SIZE_INDEX_EXTENDED;
  head.h.frame_kind = key ? 0 : 1;
  head.e.width = 1920;
  head.e.height = 1080;
  head.e.stream = stream;
  // The caller gets a buffer to pass to the transport, which releases it. The length word covers
  // head and payload: a 1-byte payload gives 69.
  VsBuffer* b = new VsBuffer(sizeof(head) + size);
  unsigned n;
  uint8_t* p = static_cast<uint8_t*>(b->GetPointer(n));
  std::memcpy(p, &head, sizeof(head));
  if (size) std::memcpy(p + sizeof(head), payload, size);
  return b;
}

// The host attaches the status and data sockets after answering their
// logins: probe both until something arrives (frame serials from 0xFFFF0000).
inline bool WaitAttached(Ssvr_Transport* t, pcutil::Client& c) {
  // Shared by all calls, so each probe frame has a new serial, far above the small ones the tests
  // use.
  static std::atomic<uint32_t> probe{0xFFFF0000};
  bool sta = false, data = false;
  for (int i = 0; i < 800 && !(sta && data); ++i) {
    if (!sta) {
      const REP_HEADER m = {KORX_REPLY_SYNC, sizeof(REP_HEADER), 0x1234, 0};
      libssvr_send_sta(t, &m, sizeof(m), c.ClientId());
      sta = c.WaitStatusCount(0x1234, 1, 25);
    }
    if (!data) {
      uint32_t serial = ++probe;
      IVS_BUFFER* f = MakeVideoFrame(0, serial, false, nullptr, 0);
      // Sent to all clients, so the probe arrives without any stream being enabled; other
      // logged-in clients receive it too.
      libssvr_input_vs_buffer_stream(t, 0, 0, f, SSVR_ALL_CLIENTS, 0);
      data = c.WaitFrameSerial(serial, 25);
    }
  }
  return sta && data;
}

}  // namespace ssvrtest
