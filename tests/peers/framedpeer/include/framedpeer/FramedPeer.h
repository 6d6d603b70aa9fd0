// Test peers for the box's local sockets: a framed stream peer that listens
// or connects on a UNIX stream path and records every IPC_Header frame, and
// a datagram peer that records every text it is sent. They stand in for the
// GUI, the camera viewer, the camera recorder, the utility server's host and
// the media player.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_message/IPC_Header.h"

namespace framedpeer {

using Bytes = std::vector<unsigned char>;

// A whole frame as received.
struct Frame {
  int connection = 0;  // 1 for the first connection, 2 for the next, ...
  IPC_Header header{};
  Bytes bytes;  // header and payload
};

// A frame built from its words: sync, 24 + payload, payload length, code,
// source 0x1001, value.
Bytes MakeFrame(uint32_t code, uint32_t value, const void* payload = nullptr, uint32_t len = 0);
Bytes MakeFrame(uint32_t code, uint32_t value, const Bytes& payload);
// "code=f0002 value=ffff len=32 hex=..." for logs and records.
std::string Describe(const Frame& frame);

// Waits up to timeout_ms, checking pred every few milliseconds.
bool WaitUntil(const std::function<bool()>& pred, int timeout_ms);

class FramedPeer {
 public:
  FramedPeer() = default;
  ~FramedPeer();
  FramedPeer(const FramedPeer&) = delete;
  FramedPeer& operator=(const FramedPeer&) = delete;

  // Binds path (a stale file is removed) and accepts any number of
  // connections.
  bool Listen(const std::string& path);
  // Connects to path, trying until timeout_ms has passed.
  bool Connect(const std::string& path, int timeout_ms = 0);
  // Closes every connection and the listener (the path is removed).
  void Stop();

  // Sends on the newest open connection; false when there is none or the
  // write fails.
  bool Send(const void* data, size_t len);
  bool Send(const Bytes& bytes) { return Send(bytes.data(), bytes.size()); }
  bool SendFrame(uint32_t code, uint32_t value, const Bytes& payload = Bytes()) {
    return Send(MakeFrame(code, value, payload));
  }
  // Shuts every open connection down: the other side sees the end of the
  // stream. A listener goes on accepting.
  void DropConnections();

  std::vector<Frame> Frames() const;
  size_t FrameCount() const;
  void ClearFrames();
  // Bytes seen that did not form a frame.
  size_t GarbageBytes() const;
  int Connections() const;      // connections made or accepted so far
  int OpenConnections() const;  // not yet ended
  int Ended() const;            // connections the other side ended

  bool WaitFrames(size_t count, int timeout_ms = 5000) const;
  // Waits for a frame with this code (after skipping the first `from`).
  bool WaitCode(uint32_t code, int timeout_ms = 5000, size_t from = 0) const;
  bool WaitConnections(int count, int timeout_ms = 5000) const;
  bool WaitEnded(int count, int timeout_ms = 5000) const;

 private:
  struct Conn {
    int fd = -1;
    int id = 0;
    bool open = true;
    Bytes pending;
  };
  void Run();
  void ReadConn(Conn* c);
  void StartThread();
  void Wake();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Conn> conns_;
  std::vector<Frame> frames_;
  size_t garbage_ = 0;
  int next_id_ = 0;
  int ended_ = 0;
  int listen_fd_ = -1;
  std::string path_;
  int wake_[2] = {-1, -1};
  bool stop_ = false;
  std::thread thread_;
  std::mutex send_mu_;
};

class DatagramPeer {
 public:
  DatagramPeer() = default;
  ~DatagramPeer();
  DatagramPeer(const DatagramPeer&) = delete;
  DatagramPeer& operator=(const DatagramPeer&) = delete;

  bool Bind(const std::string& path);
  void Stop();
  std::vector<std::string> Texts() const;
  size_t Count() const;
  bool WaitTexts(size_t count, int timeout_ms = 5000) const;
  // Waits for this exact text among those received.
  bool WaitText(const std::string& text, int timeout_ms = 5000) const;

 private:
  void Run();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> texts_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
};

// One datagram to path from an unbound socket; false when it cannot be sent.
bool SendDatagram(const std::string& path, const std::string& text);

}  // namespace framedpeer
