// A camera process's command socket (the viewer's or the recorder's) as the
// event loop uses it. The camera commands of one reader's pass are queued
// and leave together when the pass ends (or before anything else is sent):
// the camera process gets the same bytes in the same order, in one send and
// one wake-up instead of one per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ipc_message/IpcMessageSocket.h"

class CameraSocket : public IpcMessageSocket {
 public:
  using IpcMessageSocket::IpcMessageSocket;
  using IpcMessageSocket::Send;

  // What became of one queued frame: its code, the caller's mark, and what
  // Send would have returned for it alone (len, -1 or -100, with errno).
  struct Outcome {
    uint32_t code;
    bool marked;
    int result;
    int error;
  };

  // Queued behind the frames already queued.
  void Queue(const void* frame, unsigned len, uint32_t code, bool marked);
  bool HasQueued() const { return !frames_.empty(); }
  // Sends the queued frames in order: what the peer takes at once in one
  // send, the rest frame by frame through Send, which waits for a slow peer,
  // closes a failed connection and connects anew for the next frame, as if
  // each had been sent alone. done runs after each frame, in order.
  void Flush(const std::function<void(const Outcome&)>& done);

 private:
  // One send without waiting: the bytes the peer took, 0 when it takes none
  // now, is not connected, or the send failed (Send then meets the failure).
  size_t TakeNow(const unsigned char* data, size_t len);

  struct Queued {
    size_t end;  // offset just past the frame in bytes_
    uint32_t code;
    bool marked;
  };
  std::vector<unsigned char> bytes_;
  std::vector<Queued> frames_;
};
