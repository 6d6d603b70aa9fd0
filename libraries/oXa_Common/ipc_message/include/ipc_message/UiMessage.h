// One local message: route flags and the media player's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ipc_message/IPC_Header.h"

class UiMessage {
 public:
  // From a received frame of length bytes. A frame whose header is not
  // sound (sync, source, lengths) is refused: no flag, no text.
  UiMessage(const void* frame, unsigned length);
  // From a header and, when payload_length > 0, payload_length bytes at
  // payload.
  explicit UiMessage(const IPC_Header& header, const void* payload = nullptr);
  ~UiMessage();

  // The media-player text; warns when the message is not for the player
  // or the text is empty.
  std::string ToString() const;

  bool IsValid() const { return valid_; }
  bool IsVideoCommand() const { return video_flag_; }
  bool IsCameraCommand() const { return camera_flag_; }
  const IPC_Header& Header() const { return header_; }
  uint32_t Code() const { return header_.code; }
  uint32_t Value() const { return header_.value; }
  // Header and payload, header total length bytes; empty when refused.
  const unsigned char* Frame() const { return frame_.data(); }
  unsigned FrameLength() const { return static_cast<unsigned>(frame_.size()); }
  // Null when the message has no payload.
  const unsigned char* Payload() const;
  unsigned PayloadLength() const;

  // The window in PTZ mode, shared by every message of the process;
  // 0xFFFF when none.
  static std::atomic<uint32_t> event_flag_ptz_;

 private:
  bool CheckHeader(uint64_t frame_length);
  void Parser();
  void TextCommand();
  void HeaderCommand();
  void DewarpCommand();
  void DataCommand();
  bool PayloadHas(unsigned need);
  uint32_t Word(unsigned index) const;

  std::string text_;
  IPC_Header header_{};
  std::vector<unsigned char> frame_;
  bool valid_ = false;
  bool video_flag_ = false;
  bool camera_flag_ = false;
};
