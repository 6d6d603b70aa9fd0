#pragma once
// The System V message queue the PTZ actions travel through. Its key is well
// known, so other processes of the box may send into it too.

#include <sys/types.h>

#include <cstddef>

class SysVMessageQueue {
 public:
  // 0 stands for ftok("/tmp", 1999). The queue is created when missing
  // (mode 0660) and never removed.
  explicit SysVMessageQueue(int key = 0);
  SysVMessageQueue(const SysVMessageQueue&) = delete;
  SysVMessageQueue& operator=(const SysVMessageQueue&) = delete;

  // Discards every message now queued without waiting; -1 when the queue's
  // status cannot be read.
  int ClearQueues();

  // Messages now queued, or -1 when the status cannot be read.
  long Count() const;
  // One message without waiting into msg (type word and room for `room`
  // body bytes); a longer message is cut to `room` bytes. Body bytes read,
  // or -1 when nothing was received.
  ssize_t ReceiveNoWait(void* msg, size_t room) const;
  // Waits for one message (see ReceiveNoWait); -1 when the wait failed or
  // a signal ended it (errno tells).
  ssize_t Receive(void* msg, size_t room) const;
  // Without waiting; false when the queue is full or missing.
  bool SendNoWait(const void* msg, size_t body_len) const;

  int id() const { return m_id; }
  int key() const { return m_key; }

  static constexpr int kProjectId = 1999;

 private:
  int m_id = -1;
  int m_key = -1;
};
