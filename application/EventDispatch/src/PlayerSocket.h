// The media player's command socket as the event loop uses it: a datagram
// the player cannot take now (its queue is full) is queued in order, never
// waited for, and sent when the socket is writable again.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "ipc_message/VideoCommandSocket.h"

class PlayerSocket : public VideoCommandSocket {
 public:
  static constexpr size_t kMaxQueued = 512;

  explicit PlayerSocket(const std::string& remote_path, size_t max_queued = kMaxQueued)
      : VideoCommandSocket(remote_path), max_queued_(max_queued == 0 ? 1 : max_queued) {}

  using VideoCommandSocket::Send;
  // Sent at once when nothing is queued and the player takes it; otherwise
  // queued (len returned). When the queue is full its oldest entry goes.
  int Send(const void* data, unsigned len) override;
  // The descriptor to wait on for POLLOUT, or -1 when nothing is queued.
  int PendingFd();
  // Sends what the player takes now, in order (on POLLOUT).
  void Flush();
  size_t Queued();

 private:
  enum class Result { kSent, kFull, kFailed };
  Result SendOne(const void* data, unsigned len, int* r);
  void Enqueue(const void* data, unsigned len);
  void Report(const void* data, unsigned len, int r);

  std::deque<std::string> queue_;
  size_t max_queued_;
  bool overflow_logged_ = false;
};
