/*
 * Finds the codec of a buffer by trying one check after another and filling the StreamInfo until
 * one succeeds. Parse takes the order from m_codec, the codec last recognised, so a steady stream
 * meets its own check first. Each check creates its parser on first use and keeps it, so headers
 * read from one buffer serve the later ones. A check can write to the record before it fails, and
 * the next check then works on that same record.
 */
#include "cstream_parser.h"

namespace {

bool StartCode3(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Steps of a check order; the brackets run only when the first bytes allow.
enum Step { kEnd, kZ264, kZ265, kJpegs, kMpeg4, kH263 };

// The H.264 order has no H.265 step and the other way round, because Parse tries both for either
// step. A codec without a case, as before anything was recognised, gets the JPEG order.
const Step* OrderFor(int32_t codec) {
  static const Step h264[] = {kZ264, kJpegs, kMpeg4, kH263, kEnd};
  static const Step mpeg4[] = {kMpeg4, kJpegs, kZ264, kH263, kEnd};
  static const Step jpeg[] = {kJpegs, kMpeg4, kZ264, kH263, kEnd};
  static const Step h263[] = {kH263, kZ264, kJpegs, kMpeg4, kEnd};
  static const Step h265[] = {kZ265, kJpegs, kMpeg4, kH263, kEnd};
  switch (codec) {
    case kRememberH264: return h264;
    case kRememberMpeg4: return mpeg4;
    case kRememberH263: return h263;
    case kRememberH265: return h265;
    default: return jpeg;
  }
}

}  // namespace

CStreamParser::CStreamParser() = default;
CStreamParser::~CStreamParser() = default;

int CStreamParser::CheckH264(unsigned char* data, int len, StreamInfo& out) {
  int n = len - 4;
  if (n < 1) return 0;
  if (!m_h264) m_h264.reset(new korparser::h264parser);
  unsigned char* p = data;
  int r = 0;
  while (n > 0) {
    if (!StartCode3(p)) {
      ++p;
      --n;
      continue;
    }
    const int type = p[3] & 0x1F;
    p += 4;
    n -= 4;
    if (type == 7) {
      r = m_h264->decode_seq_parameter_set(p, n, nullptr);
      if (r) {
        out.width = m_h264->width;
        out.height = m_h264->height;
      }
    } else if (type == 8) {
      r = m_h264->decode_picture_parameter_set(p, n);
    } else if (type == 1 || type == 2 || type == 5) {
      int pictureClass = -1, frameNum = -1, firstMb = -1;
      const int s = m_h264->decode_slice_header(p, n, &pictureClass, &frameNum, &firstMb);
      // A slice that cannot be read fails the whole check, even after a good parameter set, and
      // Parse moves on.
      if (!s) return 0;
      // Only class 0 with frame number 0 gives type 0: class 0 with frame number 3 gives 1.
      out.frameType = pictureClass != 0 ? 1 : (frameNum != 0 ? 1 : 0);
      out.sliceRead = 0;
      out.codec = KSP_CODEC_H264;
      return s;
    }
  }
  // Reached when no slice was found: the result is that of the last parameter set, and codec,
  // frameType and sliceRead are as the caller left them.
  return r;
}

int CStreamParser::CheckH265(unsigned char* data, int len, StreamInfo& out) {
  int n = len - 4;
  if (n < 1) return 0;
  if (!m_h265) m_h265.reset(new korparser::h265parser);
  unsigned char* p = data;
  int r = 0;
  while (n > 0) {
    if (StartCode3(p)) {
      p += 3;
      n -= 3;
      const int type = (p[0] >> 1) & 0x3F;
      if (type == 32) {
        r = m_h265->decode_video_parameter_set(p, n);
      } else if (type == 33) {
        r = m_h265->decode_seq_parameter_set(p, n);
        out.width = m_h265->width;
        out.height = m_h265->height;
      } else if (type == 34) {
        r = 1;
      } else if (type <= 40) {
        out.codec = KSP_CODEC_H265;
        out.sliceRead = 0;
        // Types 16 to 31 give 0, so 19 gives 0 while 1 gives 7.
        out.frameType = (type >= 16 && type <= 31) ? 0 : 7;
        r = 1;
      }
    }
    ++p;
    --n;
  }
  return r;
}

int CStreamParser::CheckH263(unsigned char* data, int len, StreamInfo& out) {
  int n = len - 3;
  if (n < 1) return 0;
  if (!m_h263) m_h263.reset(new korparser::h263parser);
  for (unsigned char* p = data; n > 0; ++p, --n) {
    if (p[0] != 0 || p[1] != 0 || (p[2] & 0xFC) != 0x80) continue;
    if (m_h263->h263_decode_picture_header(p, n)) {
      out.width = m_h263->width;
      out.height = m_h263->height;
      out.frameType = m_h263->picture_type - 1;
      out.codec = KSP_CODEC_MPEG4;
      return 1;
    }
  }
  return 0;
}

int CStreamParser::CheckJPEG(unsigned char* data, int len, StreamInfo& out) {
  if (!m_jpeg) m_jpeg.reset(new korparser::jpegparser);
  int width = -1, height = -1;
  const int r = m_jpeg->GetJpgWidthHeight(data, len, width, height);
  // A size outside 1 to 4096 is not reported, but r still is: a 5000-pixel-wide image with nonzero
  // r counts as recognised and leaves out as it was.
  if (width <= 0 || width > 4096 || height < 1 || height > 4096) return r;
  if (r) {
    out.width = width;
    out.height = height;
    out.codec = KSP_CODEC_JPEG;
    out.frameType = 7;
  }
  return r;
}

int CStreamParser::CheckMPEG4(unsigned char* data, int len, StreamInfo& out) {
  if (!m_mpeg4) m_mpeg4.reset(new korparser::mpeg4parser);
  m_mpeg4->Decode(data, len, 0);
  // The cast turns negative values into large ones, so this one test accepts exactly 0 to 6; -1
  // becomes 4294967295 and is refused.
  if (static_cast<unsigned>(m_mpeg4->frame_type) > 6) return 0;
  out.frameType = m_mpeg4->frame_type;
  out.width = m_mpeg4->width;
  out.height = m_mpeg4->height;
  out.codec = KSP_CODEC_MPEG4;
  return 1;
}

int CStreamParser::CheckMxPEG(unsigned char* data, int len, StreamInfo& out) {
  if (!m_mxpeg) m_mxpeg.reset(new korparser::mxpegparser);
  const int r = m_mxpeg->parser(data, len);
  if (!r) return 0;
  out.width = m_mxpeg->width;
  out.height = m_mxpeg->height;
  out.frameType = (m_mxpeg->width < 0 || m_mxpeg->height < 0) ? 7 : 0;
  out.codec = KSP_CODEC_JPEG;
  return r;
}

int CStreamParser::Parse(unsigned char* data, int len, StreamInfo& out) {
  // Up to four bytes are read here without looking at len, so the caller must pass at least four.
  const bool z = data[0] == 0x00 && data[1] == 0x00;
  const bool j = data[0] == 0xFF && data[1] == 0xD8;
  const bool x = j && data[2] == 0xFF && data[3] == 0xE0;
  for (const Step* s = OrderFor(m_codec); *s != kEnd; ++s) {
    switch (*s) {
      case kZ264:
      case kZ265:
        if (!z) break;
        for (int i = 0; i < 2; ++i) {
          // For kZ264 this is true and then false, for kZ265 false and then true: the named codec
          // goes first and the other second.
          const bool h264 = (i == 0) == (*s == kZ264);
          if (h264 ? CheckH264(data, len, out) : CheckH265(data, len, out)) {
            m_codec = h264 ? kRememberH264 : kRememberH265;
            return 1;
          }
        }
        break;
      case kJpegs:
        if (!j) break;
        // MxPEG is tried only when an FF E0 marker follows the start of image, and a refusal falls
        // through to the plain JPEG check.
        if ((x && CheckMxPEG(data, len, out)) || CheckJPEG(data, len, out)) {
          m_codec = kRememberJpeg;
          return 1;
        }
        break;
      case kMpeg4:
        if (CheckMPEG4(data, len, out)) {
          m_codec = kRememberMpeg4;
          return 1;
        }
        break;
      case kH263:
        if (CheckH263(data, len, out)) {
          m_codec = kRememberH263;
          return 1;
        }
        break;
      case kEnd:
        break;
    }
  }
  // m_codec is unchanged here, so an unrecognised buffer does not alter the order for the next
  // one.
  return 0;
}
