/*
 * Maps a layout's window count and a window number to a pixel limit, and checks whether a stream's
 * codec and size are usable at all.
 */
#include "Reso_Chooser.h"

// The comparison is case-sensitive: "h264" is refused.
bool Abstract_Reso_Chooser::is_valid_codec(const std::string& codec) {
  return codec == "H264" || codec == "HEVC";
}

bool Abstract_Reso_Chooser::verify_codec_and_reso(const Brief_Camera_Stream_Info& info,
                                                  SELECT_STREAM_FAIL_REASON& reason) {
  // The codec comes first, so a 0x0 "MJPG" stream reports the codec.
  if (!is_valid_codec(info.codec)) {
    reason = SELECT_STREAM_INVALID_CODEC;
    return false;
  }
  if (info.width != 0 && info.height != 0) {
    reason = SELECT_STREAM_OK;
    return true;
  }
  reason = SELECT_STREAM_INVALID_RESO;
  return false;
}

Reso_Chooser_Single::Reso_Chooser_Single(int /*channel*/)
    : Abstract_Reso_Chooser(kResoLimitSingle) {}

// Window 0 gets 5,242,880 pixels, enough for 2560x1440 (3,686,400); the others get 2,097,152, just
// enough for 1920x1080 (2,073,600).
Reso_Chooser_Quad::Reso_Chooser_Quad(int channel)
    : Abstract_Reso_Chooser(channel == 0 ? kResoLimitQuadLarge : kResoLimitQuadSmall) {}

// 1,981,440 pixels: 1920x1080 is too large, 1280x720 fits.
Reso_Chooser_Six::Reso_Chooser_Six(int /*channel*/) : Abstract_Reso_Chooser(kResoLimitSmall) {}

Reso_Chooser_1L7S::Reso_Chooser_1L7S(int channel)
    : Abstract_Reso_Chooser(channel == 0 ? kResoLimitQuadLarge : kResoLimitSmall) {}

Reso_Chooser_Nine::Reso_Chooser_Nine(int /*channel*/) : Abstract_Reso_Chooser(kResoLimitSmall) {}

std::unique_ptr<Abstract_Reso_Chooser> Factory_Reso_Chooser(int channel, int division) {
  switch (division) {
    case 1:
      return std::make_unique<Reso_Chooser_Single>(channel);
    case 4:
      return std::make_unique<Reso_Chooser_Quad>(channel);
    case 6:
      return std::make_unique<Reso_Chooser_Six>(channel);
    case 8:
      return std::make_unique<Reso_Chooser_1L7S>(channel);
    case 9:
      return std::make_unique<Reso_Chooser_Nine>(channel);
    default:
      return nullptr;
  }
}
