// A PC-utility client of the box's utility stream server: three TCP
// connections (command, status, data), each greeted by the server and logged
// in with the server key; commands on the first, status messages and stream
// frames received on the other two by threads of their own.
#pragma once

#include <KorXProtocol.h>
#include <KorXStreamFrame.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pcutil {

// A connected TCP socket (TCP_NODELAY), or -1; from the local address
// `source` when it is not empty (the loopback holds all of 127/8); with a
// receive buffer of `rcvbuf` bytes when it is above 0.
int ConnectTcp(const std::string& host, uint16_t port, int timeout_ms = 20000, const std::string& source = "",
               int rcvbuf = 0);
// Sets SO_RCVTIMEO and SO_SNDTIMEO.
void SetTimeouts(int sock, int ms);
// Reads exactly len bytes within timeout_ms; false on time-out, failure or end of stream.
bool RecvExactly(int sock, void* buf, size_t len, int timeout_ms);
// True when the peer has closed the socket (end of stream or reset) within timeout_ms.
bool WaitClosed(int sock, int timeout_ms);
// One reply on a command socket: header, then the rest; whole message in out.
bool RecvReply(int sock, std::vector<uint8_t>* out, int timeout_ms);

struct Frame {
  KorxFrameInfo info;
  std::vector<uint8_t> payload;  // empty unless payloads are kept
};

struct Options {
  bool start_receivers = true;  // false: StartReceivers() later
  int data_rcvbuf = 0;          // SO_RCVBUF of the data socket before connecting (0: default)
  bool keep_payloads = true;
  std::string source;           // local address of the three connections (empty: any)
  // Called once each connection of the login is open, before its greeting
  // is read, with its type (0 command, 3 status, 1 data) and socket: a test
  // paces the login with it.
  std::function<void(uint32_t type, int sock)> on_connected;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // ERR_OK, the server's refusal, or ERR_LOCAL_FAILURE; *where tells which
  // connection failed (0 command, 3 status, 1 data).
  uint32_t Login(const std::string& host, uint16_t port, const std::string& user, const std::string& password,
                 const Options& options = Options(), int* where = nullptr);
  void StartReceivers();
  void Close();

  uint32_t ClientId() const { return client_id_; }
  const uint8_t* ServerKey() const { return server_key_; }
  const std::vector<uint8_t>& OpeningBlock();
  int CommandSocket() const { return cmd_; }
  int StatusSocket() const { return sta_; }
  int DataSocket() const { return data_; }

  // Request with this client's id; the reply whole.
  bool Command(uint32_t id, const void* body, size_t body_len, std::vector<uint8_t>* reply, int timeout_ms = 20000);

  // Firmware upload (command 241, mode 33): the request announcing `announced`
  // bytes, its acknowledgement in *ack, then the image bytes. The upload's
  // status comes next on the command socket.
  bool Upload(const std::vector<uint8_t>& image, uint32_t announced, std::vector<uint8_t>* ack,
              int timeout_ms = 20000);

  // Status messages received so far, in order, each whole.
  std::vector<std::vector<uint8_t>> Statuses();
  size_t StatusCount(uint32_t id);
  bool WaitStatusCount(uint32_t id, size_t n, int timeout_ms);
  bool StatusClosed() const { return sta_closed_; }

  // Stream frames (keep-alives counted apart).
  void SetFrameCallback(std::function<void(const Frame&)> cb);  // before StartReceivers
  std::vector<Frame> Frames();
  size_t FrameCount();
  size_t KeepAliveCount();
  bool WaitFrames(size_t n, int timeout_ms);
  bool WaitKeepAlives(size_t n, int timeout_ms);
  bool WaitFrameSerial(uint32_t serial, int timeout_ms);
  bool DataClosed() const { return data_closed_; }

 private:
  void StatusLoop();
  void DataLoop();
  bool WaitUntil(const std::function<bool()>& cond, int timeout_ms);

  int cmd_ = -1, sta_ = -1, data_ = -1;
  uint32_t client_id_ = 0;
  uint8_t server_key_[KORX_SESSION_KEY_SIZE] = {};
  Options options_;
  std::thread sta_thread_, data_thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> statuses_;
  std::vector<Frame> frames_;
  std::vector<uint8_t> opening_;
  size_t frame_count_ = 0;
  size_t keep_alives_ = 0;
  std::function<void(const Frame&)> frame_cb_;
  std::atomic<bool> sta_closed_{false}, data_closed_{false};
};

}  // namespace pcutil
