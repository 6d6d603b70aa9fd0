// Stream client that sends framed messages (IPC_Header and payload).
#pragma once

#include <string>

#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/IPC_Header.h"
#include "ipc_message/UDomainSocket.h"

class UiMessage;

class IpcMessageSocket : public UStreamSocket {
 public:
  // Longest wait for the peer to take a whole frame.
  static constexpr int kSendWaitMs = 1000;

  IpcMessageSocket() = default;
  explicit IpcMessageSocket(const std::string& remote_path) : UStreamSocket(remote_path) {}
  ~IpcMessageSocket() override = default;

  // Sends the whole frame, one sender at a time. Returns len, -1 when the
  // frame could not be sent whole (the socket is then closed, so the peer
  // sees the end of the stream and the next send connects anew), or -100
  // when the peer cannot be reached.
  int Send(const void* data, unsigned len) override;
  int Send(const IPC_Header& header);
  int Send(int code, int value);
  // Header {sync, 548, 524, 0xC0001, 0x1001, channel} and the record.
  int Send(const _DisplayStatusTag& tag);
  // The message's frame as received or built; -1 for a refused message.
  int Send(const UiMessage& message);
};
