/*
 * Turns a binary IPC frame into routing flags and a line of key=value text for the media player.
 * Both constructors follow one path: CheckHeader accepts the header, the frame is copied into
 * frame_, Parser sets the camera and video flags, and TextCommand builds text_. The text starts
 * from the header's code and value in HeaderCommand, which hands codes it does not know to
 * DewarpCommand; DataCommand then extends or replaces it from the payload. A refused frame skips
 * all of this, so frame_ stays empty. Messages share one static, event_flag_ptz_, so the order in
 * which PTZ and move messages are built decides where a move goes.
 */
#include "ipc_message/UiMessage.h"

#include <glog/logging.h>

#include <cctype>
#include <cstring>

// Window value of the latest PTZ_MODE_ON, shared by every message and atomic because messages may
// be built on several threads. It outlives the message that set it.
std::atomic<uint32_t> UiMessage::event_flag_ptz_{IPC_ALL_WINDOWS};

namespace {

// Lowercase digits without prefix or padding, so 255 gives "ff". The longest result is eight
// digits and a NUL, well inside buf.
std::string Hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%x", v);
  return buf;
}

// The text ends at its first blank, as one whitespace-delimited word.
void CutAtBlank(std::string* text) {
  // The cast matters: isspace is undefined for a negative char, which bytes above 0x7F can be.
  // "a=1 b=2" becomes "a=1"; text without a blank is left as it is.
  for (size_t i = 0; i < text->size(); ++i) {
    if (std::isspace(static_cast<unsigned char>((*text)[i]))) {
      text->resize(i);
      return;
    }
  }
}

// The layout number is the index into the table: 3 gives "six_3x2". From 7 up the result is
// nullptr, which the caller must test before building a string.
const char* LayoutName(uint32_t layout) {
  static const char* const kNames[] = {"one",     "quad",       "quad_1u3l", "six_3x2",
                                       "six_2x3", "eight_1b7s", "nine"};
  return layout < sizeof(kNames) / sizeof(kNames[0]) ? kNames[layout] : nullptr;
}

}  // namespace

UiMessage::UiMessage(const void* frame, unsigned length) {
  if (frame == nullptr || length < IPC_HEADER_SIZE) {
    LOG(ERROR) << "UiMessage refused: frame of " << length << " bytes is shorter than its header";
    // Keeps what arrived of a short header. The copy cannot overrun, since a non-null frame gets
    // here only with length below the header size.
    if (frame && length > 0) memcpy(&header_, frame, length);
    return;
  }
  memcpy(&header_, frame, sizeof(header_));
  // Must come before frame_ is filled: Payload() and PayloadLength() judge by frame_ alone, so a
  // refused frame has to leave it empty.
  if (!CheckHeader(length)) return;
  const auto* bytes = static_cast<const unsigned char*>(frame);
  // The message owns a copy, so the caller may reuse its receive buffer once the constructor
  // returns.
  frame_.assign(bytes, bytes + length);
  valid_ = true;
  Parser();
  TextCommand();
}

UiMessage::UiMessage(const IPC_Header& header, const void* payload) : header_(header) {
  // A null payload is fine as long as the header announces zero bytes; that is a header-only
  // message. Otherwise payload must point to at least payload_length bytes, which cannot be
  // checked here.
  if (payload == nullptr && header_.payload_length != 0) {
    LOG(ERROR) << "UiMessage refused: code " << std::hex << header_.code << std::dec << " announces "
               << header_.payload_length << " payload bytes but has none";
    return;
  }
  // The sum is made in 64 bits, as a payload_length of 0xFFFFFFF0 plus 24 would wrap to 8 in 32.
  // The check also bounds total_length before the resize below allocates that much.
  if (!CheckHeader(IPC_HEADER_SIZE + static_cast<uint64_t>(header_.payload_length))) return;
  frame_.resize(header_.total_length);
  memcpy(frame_.data(), &header_, sizeof(header_));
  if (header_.payload_length > 0) {
    memcpy(frame_.data() + IPC_HEADER_SIZE, payload, header_.payload_length);
  }
  valid_ = true;
  Parser();
  TextCommand();
}

UiMessage::~UiMessage() {
  if (camera_flag_) VLOG(5) << "CameraCommand:" << std::hex << header_.code;
  if (video_flag_) VLOG(5) << "VideoCommand:" << text_;
}

// The header must be one this library would write, for a frame of
// frame_length bytes.
bool UiMessage::CheckHeader(uint64_t frame_length) {
  // The first fault found is the one reported, and later tests rely on earlier ones having passed.
  const char* fault = nullptr;
  if (header_.sync != IPC_HEADER_SYNC) {
    fault = "bad sync word";
  } else if (header_.source != IPC_HEADER_SOURCE) {
    fault = "bad source word";
  } else if (header_.total_length != IPC_HEADER_SIZE + static_cast<uint64_t>(header_.payload_length)) {
    // Compared in 64 bits, so a payload length near the 32-bit limit cannot match a small wrapped
    // total.
    fault = "total length disagrees with payload length";
  } else if (header_.total_length != frame_length) {
    // Matters for frames received as bytes. The header and payload constructor derives
    // frame_length from payload_length, so there the test above already covers it.
    fault = "total length disagrees with the bytes received";
  } else if (header_.total_length > IPC_MAX_FRAME_LENGTH) {
    fault = "frame too long";
  }
  if (fault == nullptr) return true;
  LOG(ERROR) << "UiMessage refused: " << fault << " (sync " << std::hex << header_.sync << ", source "
             << header_.source << ", code " << header_.code << std::dec << ", total "
             << header_.total_length << ", payload " << header_.payload_length << ", received "
             << frame_length << ")";
  return false;
}

const unsigned char* UiMessage::Payload() const {
  // Null for a refused message as well as for a header-only one, whose frame_ is exactly the
  // header. The pointer leads into frame_ and is good only while the message lives.
  return frame_.size() > IPC_HEADER_SIZE ? frame_.data() + IPC_HEADER_SIZE : nullptr;
}

unsigned UiMessage::PayloadLength() const {
  return frame_.size() > IPC_HEADER_SIZE ? static_cast<unsigned>(frame_.size() - IPC_HEADER_SIZE)
                                         : 0;
}

// Payload word; callers check the length first.
uint32_t UiMessage::Word(unsigned index) const {
  uint32_t w;
  // Copied byte by byte because the payload need not be aligned for a 32-bit read. Word(1) takes
  // bytes 4 to 7 in the host's byte order.
  memcpy(&w, Payload() + 4 * index, sizeof(w));
  return w;
}

// A payload shorter than its code's layout is not parsed.
bool UiMessage::PayloadHas(unsigned need) {
  // More than a test: on failure it also drops the text built so far. A PIP_MOVE with 4 payload
  // bytes thus loses the "action=mouse&channel=" part HeaderCommand wrote, and the caller just
  // returns.
  if (PayloadLength() >= need) return true;
  LOG(WARNING) << "UiMessage " << std::hex << header_.code << std::dec << ": payload of "
               << PayloadLength() << " bytes, needs " << need << "; no media-player text";
  text_.clear();
  return false;
}

// Sorts the code by receiver. The flags are independent: a code may set both, one, or neither, and
// they do not decide whether text is built.
void UiMessage::Parser() {
  const uint32_t code = header_.code;
  const uint32_t v = header_.value;
  camera_flag_ = false;
  video_flag_ = false;
  switch (code) {
    case VIDEO_CMD_CAMERA_RECORD:
    case VIDEO_CMD_LOOP_ON:
    case VIDEO_CMD_LOOP_OFF:
    case VIDEO_CMD_PICK_CAMERA:
    case VIDEO_CMD_CAMERA_EXTRA_RECORD:
    case VIDEO_CMD_PREPARE_START:
    case VIDEO_CMD_STREAM_DELAY:
    case VIDEO_CMD_FREEZE_ON:
    case VIDEO_CMD_FREEZE_OFF:
    case VIDEO_CMD_STATUS_OFF:
    case VIDEO_CMD_CAMERA_NOTICE:
    case VIDEO_CMD_CAMERA_STOP:
    case VIDEO_CMD_EXTEND_TIME_CAMERA:
      camera_flag_ = true;
      break;
    case VIDEO_CMD_PTZ_MODE_ON:
      camera_flag_ = true;
      // From here on, DEWARP_MOVE messages with this value count as camera commands, in whichever
      // message object they arrive.
      event_flag_ptz_ = v;
      break;
    case VIDEO_CMD_PTZ_MODE_OFF:
      camera_flag_ = true;
      // Resets the shared window whatever value the message carries.
      event_flag_ptz_ = IPC_ALL_WINDOWS;
      break;
    case VIDEO_CMD_LAYOUT:
    case VIDEO_CMD_FULLSCREEN_ON:
    case VIDEO_CMD_FULLSCREEN_OFF:
    case VIDEO_CMD_BORDER_ON:
    case VIDEO_CMD_BORDER_OFF:
    case VIDEO_CMD_STOP:
    case VIDEO_CMD_START:
    case VIDEO_CMD_AUDIO_ON:
    case VIDEO_CMD_AUDIO_OFF:
    case VIDEO_CMD_VOLUME:
    case VIDEO_CMD_WND_CTRL:
    case VIDEO_CMD_EXTEND_ON:
    case VIDEO_CMD_EXTEND_OFF:
    case VIDEO_CMD_EXTEND_TIME:
      camera_flag_ = true;
      video_flag_ = true;
      break;
    case VIDEO_CMD_CAPTURE:
    case VIDEO_CMD_DEWARP_ENABLE:
    case VIDEO_CMD_SOURCE_LIVE:
    case VIDEO_CMD_SOURCE_RECORD:
    case VIDEO_CMD_PIP_MOVE:
    case VIDEO_CMD_PIP_ZOOM_IN:
    case VIDEO_CMD_PIP_ZOOM_OUT:
      video_flag_ = true;
      break;
    case VIDEO_CMD_DEWARP_MOVE:
      // Wheel and drag steer the camera on the PTZ window, else the dewarp view.
      if (v == event_flag_ptz_) {
        // After PTZ_MODE_ON with value 2, a move with value 2 lands here and one with value 3 in
        // the other branch. The choice is made once, at construction; a later mode change does not
        // reroute this message.
        camera_flag_ = true;
      } else {
        video_flag_ = true;
      }
      break;
    case VIDEO_CMD_CAMERA_ONLY_ON:
    case VIDEO_CMD_CAMERA_ONLY_OFF:
      break;
    default:
      // The PTZ codes are handled as a range, so a code with its own case above never reaches this
      // test.
      if (code >= VIDEO_CMD_PTZ_FIRST && code <= VIDEO_CMD_PTZ_LAST) {
        camera_flag_ = true;
        break;
      }
      video_flag_ = true;
      LOG(WARNING) << "Event ui_listen NotSupport Command " << std::hex << code;
      break;
  }
}

// HeaderCommand must run first, because DataCommand appends to its text for capture, PIP move and
// window control. Without a payload the header's text stands alone, such as
// "action=capture&channel=4" with no path.
void UiMessage::TextCommand() {
  text_.clear();
  HeaderCommand();
  if (Payload() != nullptr) DataCommand();
}

void UiMessage::HeaderCommand() {
  // Unsigned decimal, so 0xFFFF appears as "65535".
  const std::string v = std::to_string(header_.value);
  switch (header_.code) {
    case 0xF0003:
    case 0xF0202:
    case VIDEO_CMD_START:
      text_ = "action=start";
      break;
    case VIDEO_CMD_STOP:
      text_ = "action=stop";
      break;
    case VIDEO_CMD_FULLSCREEN_ON:
      text_ = "action=fullscreen&type=enable&channel=" + v;
      break;
    case VIDEO_CMD_FULLSCREEN_OFF:
      text_ = "action=fullscreen&type=disable&channel=" + v;
      break;
    case VIDEO_CMD_BORDER_ON:
      text_ = "action=border&type=enable";
      break;
    case VIDEO_CMD_BORDER_OFF:
      text_ = "action=border&type=disable";
      break;
    case VIDEO_CMD_CAPTURE:
      text_ = "action=capture&channel=" + v;
      break;
    case VIDEO_CMD_FREEZE_ON:
      text_ = "action=freeze&type=enable";
      break;
    case VIDEO_CMD_FREEZE_OFF:
      text_ = "action=freeze&type=disable";
      break;
    case VIDEO_CMD_AUDIO_ON:
      text_ = "action=speaker&type=enable&channel=" + v;
      break;
    case VIDEO_CMD_AUDIO_OFF:
      text_ = "action=speaker&type=disable&channel=" + v;
      break;
    case VIDEO_CMD_VOLUME:
      text_ = "action=speaker&type=volume&value=" + v;
      SYSLOG(INFO) << "Setting Audio vloume:" << header_.value;
      break;
    case VIDEO_CMD_SOURCE_LIVE:
      text_ = "action=stream_chg&source=loopvideo";
      SYSLOG(INFO) << "Changed Strem to loopvideo.";
      break;
    case VIDEO_CMD_SOURCE_RECORD:
      text_ = "action=stream_chg&source=record";
      SYSLOG(INFO) << "Changed Strem to Record.";
      break;
    case VIDEO_CMD_PIP_MOVE:
      text_ = "action=mouse&channel=" + v;
      break;
    case VIDEO_CMD_PIP_ZOOM_IN:
      text_ = "action=mouse&channel=" + v + "&zoom=in";
      break;
    case VIDEO_CMD_PIP_ZOOM_OUT:
      text_ = "action=mouse&channel=" + v + "&zoom=out";
      break;
    case VIDEO_CMD_WND_CTRL:
      text_ = "action=wnd_ctrl&channel=" + v;
      break;
    case VIDEO_CMD_EXTEND_ON:
    case VIDEO_CMD_EXTEND_OFF: {
      // Channels 0 to 8 pass through; a value of 9 or more is sent as -1.
      int channel = header_.value < 9 ? static_cast<int>(header_.value) : -1;
      text_ = std::string(header_.code == VIDEO_CMD_EXTEND_ON ? "action=extendscreen&type=enable"
                                                              : "action=extendscreen&type=disable") +
              "&channel=" + std::to_string(channel);
      break;
    }
    case VIDEO_CMD_EXTEND_TIME:
      text_ = "action=extendscreen_time&value=" + v;
      break;
    default:
      // Also reached by codes with no text of their own, such as LAYOUT; DewarpCommand then leaves
      // the text empty.
      DewarpCommand();
      break;
  }
  CutAtBlank(&text_);
  // Logged before DataCommand runs, so a PIP move shows up here without its move_x and move_y.
  VLOG(5) << "[ UI -> MediaPlayer] " << text_;
}

void UiMessage::DewarpCommand() {
  const std::string v = std::to_string(header_.value);
  switch (header_.code) {
    case VIDEO_CMD_DEWARP_MOVE:
      // Five 32-bit words: x, y, z and the two deltas. They are printed as signed numbers, so
      // 0xFFFFFFFB reads -5.
      if (!PayloadHas(20)) return;
      text_ = "action=dewarp&type=move&channel=" + v +
              "&x=" + std::to_string(static_cast<int32_t>(Word(0))) +
              "&y=" + std::to_string(static_cast<int32_t>(Word(1))) +
              "&z=" + std::to_string(static_cast<int32_t>(Word(2))) +
              "&delta_x=" + std::to_string(static_cast<int32_t>(Word(3))) +
              "&delta_y=" + std::to_string(static_cast<int32_t>(Word(4)));
      break;
    case VIDEO_CMD_DEWARP_ENABLE:
      // Both words must be present although the text uses only the first, written in hex:
      // 0xDEADBEEF gives "camerax=deadbeef".
      if (!PayloadHas(8)) return;
      text_ = "action=dewarp&type=enable&channel=" + v + "&camerax=" + Hex(Word(0));
      VLOG(1) << "DEWARP_ENABLE " << text_;
      break;
    case VIDEO_CMD_DEWARP_DISABLE:
      text_ = "action=dewarp&type=disable&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_RENDER:
    case VIDEO_CMD_DEWARP_RENDER2:
      text_ = "action=dewarp&type=render&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_MOUNT_CEILING:
      text_ = "action=dewarp&mount_type=ceiling&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_MOUNT_WALL:
      text_ = "action=dewarp&mount_type=wall&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_MOUNT_GROUND:
      text_ = "action=dewarp&mount_type=ground&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_VIEW_QUAD:
      text_ = "action=dewarp&view_mode=quad&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_VIEW_360:
      text_ = "action=dewarp&view_mode=360&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_VIEW_180:
      text_ = "action=dewarp&view_mode=180&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_VIEW_PTZ:
      text_ = "action=dewarp&view_mode=ptz&channel=" + v;
      break;
    case VIDEO_CMD_DEWARP_RESET:
      text_ = "action=dewarp&type=reset&channel=" + v;
      break;
    default:
      text_.clear();
      break;
  }
}

void UiMessage::DataCommand() {
  switch (header_.code) {
    case VIDEO_CMD_LAYOUT: {
      // Layout text comes from the payload alone. An unknown layout number therefore leaves it
      // empty, and an empty text is not sent.
      text_.clear();
      if (!PayloadHas(8)) return;
      const char* name = LayoutName(Word(0));
      if (name) text_ = std::string("action=layout&type=") + name;
      VLOG(1) << "MediaPlayer windows division:" << Word(1);
      break;
    }
    case VIDEO_CMD_CAPTURE: {
      // The path ends at its NUL, which must lie inside the payload.
      const char* path = reinterpret_cast<const char*>(Payload());
      // The search is bounded by the payload length, so a path without its NUL is never read past
      // the end of the frame.
      const void* nul = memchr(path, '\0', PayloadLength());
      if (nul == nullptr) {
        LOG(WARNING) << "UiMessage " << std::hex << header_.code
                     << ": capture path without its NUL; no media-player text";
        text_.clear();
        return;
      }
      std::string p(path, static_cast<const char*>(nul) - path);
      // '&' and '=' separate the fields of the command, so a path holding them would read as
      // further fields.
      if (p.find_first_of("&=") != std::string::npos) {
        LOG(WARNING) << "UiMessage " << std::hex << header_.code
                     << ": capture path holds '&' or '='; no media-player text";
        text_.clear();
        return;
      }
      text_ += "&path=" + p;
      // HeaderCommand's cut ran before the path was added, so the longer text is cut again.
      CutAtBlank(&text_);
      break;
    }
    case VIDEO_CMD_PIP_MOVE:
      if (!PayloadHas(8)) return;
      text_ += "&move_x=" + std::to_string(static_cast<int32_t>(Word(0))) +
               "&move_y=" + std::to_string(static_cast<int32_t>(Word(1)));
      VLOG(1) << "PIP_MOVE " << text_;
      break;
    case VIDEO_CMD_WND_CTRL:
      if (!PayloadHas(8)) return;
      switch (Word(0)) {
        case 0: {
          uint32_t q = Word(1);
          // Quarter turns: 1, 2 and 3 become 90, 180 and 270. Everything else, 4 included, becomes
          // 0.
          text_ += "&type=rotate&value=" + std::to_string(q >= 1 && q <= 3 ? q * 90 : 0);
          break;
        }
        case 1: {
          static const char* const kFlip[] = {"normal", "horizontal", "vertical", "both"};
          uint32_t f = Word(1);
          // The range test guards the table; values above 3 fall back to "normal".
          text_ += std::string("&type=flip&value=") + (f <= 3 ? kFlip[f] : "normal");
          break;
        }
        case 2:
          text_ += std::string("&type=keep_ar&value=") + (Word(1) == 1 ? "enable" : "disable");
          break;
        // An unknown control keeps the header's "action=wnd_ctrl&channel=" text with no type.
        default:
          break;
      }
      VLOG(1) << "Video_Win_Ctrl " << text_;
      break;
    default:
      break;
  }
}

std::string UiMessage::ToString() const {
  // The warnings do not change the result. FREEZE_ON, for one, sets only the camera flag, yet its
  // text is returned.
  if (!video_flag_) LOG(WARNING) << "The Message is not video command.";
  if (text_.empty()) LOG(WARNING) << "The Message is empty. " << std::hex << header_.code;
  return text_;
}
