// Datagram client for the media player's text commands.
#pragma once

#include <string>

#include "ipc_message/IPC_Header.h"
#include "ipc_message/UDomainSocket.h"

class UiMessage;

class VideoCommandSocket : public UDgramSocket {
 public:
  VideoCommandSocket() = default;
  explicit VideoCommandSocket(const std::string& remote_path) : UDgramSocket(remote_path) {}
  ~VideoCommandSocket() override = default;

  // One datagram on a fresh connection, up to four tries; the socket is
  // closed afterwards. Bytes sent, -1, or -100 when the peer is missing.
  int Send(const void* data, unsigned len) override;
  // The text without a NUL; an empty text is not sent (-1).
  int Send(const std::string& text);
  // The media-player text of a header-only message.
  int Send(const IPC_Header& header);
  int Send(int code, int value);
  int Send(const UiMessage& message);

 protected:
  // Connects when not connected; false when the player is not there, said
  // on standard output the first time it is missed. Called under send_lock_.
  bool ReachPlayer();
};
