#pragma once
// The viewer's reply channel to the event service: the connection the command
// server accepted last. The command server and the monitor thread both send
// on it; a lock keeps one writer at a time and every message goes whole.

#include <atomic>
#include <mutex>

#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/IPC_Header.h"
#include "ipc_message/IpcMessageSocket.h"

class Reply_GUI_Status {
 public:
  Reply_GUI_Status() = default;
  ~Reply_GUI_Status();
  Reply_GUI_Status(const Reply_GUI_Status&) = delete;
  Reply_GUI_Status& operator=(const Reply_GUI_Status&) = delete;

  // Takes a descriptor of its own (a dup) of the accepted connection fd, so
  // the command server and this channel each close only what they own; -1
  // drops the channel.
  void attach(int fd);
  // The replies belong to the server's connection fd (also after a failed
  // send dropped the copy).
  bool is_attached_to(int fd) const;
  bool is_attached() const;

  // Header-only message {code, value}; sent even while replies are off.
  int send(uint32_t code, uint32_t value);
  // One display-status message of 548 bytes; only while replies are on.
  int send(const _DisplayStatusTag& tag);

  // Display-status records are sent only while replies are on (off at
  // first).
  void enable(bool on) { b_reply_enable = on; }
  bool enabled() const { return b_reply_enable; }

 private:
  int send_frame(const void* frame, unsigned len);

  mutable std::mutex m_lock;
  IpcMessageSocket m_socket;  // no remote path: only what is attached
  int m_source_fd = -1;       // the server's descriptor m_socket is a copy of
  std::atomic<bool> b_reply_enable{false};
};
