#pragma once
// One stream's context: the codec that matched last and the stateful header
// readers, each created by the first check that needs it.

#include <cstdint>
#include <memory>

#include "KorStreamParser.h"
#include "h263parser.h"
#include "h264parser.h"
#include "h265parser.h"
#include "jpegparser.h"
#include "mpeg4parser.h"
#include "mxpegparser.h"

// Codec numbers remembered by a context (H.263 differs from its output word).
enum : int32_t {
  kRememberH264 = 0,
  kRememberMpeg4 = 1,
  kRememberJpeg = 3,
  kRememberH263 = 5,
  kRememberH265 = 6,
};

class CStreamParser {
 public:
  CStreamParser();
  ~CStreamParser();
  CStreamParser(const CStreamParser&) = delete;
  CStreamParser& operator=(const CStreamParser&) = delete;

  // Each returns non-zero when it recognised the buffer. Readers are created
  // on first use (an allocation failure throws).
  int CheckH264(unsigned char* data, int len, StreamInfo& out);
  int CheckH265(unsigned char* data, int len, StreamInfo& out);
  int CheckMPEG4(unsigned char* data, int len, StreamInfo& out);
  int CheckJPEG(unsigned char* data, int len, StreamInfo& out);
  int CheckMxPEG(unsigned char* data, int len, StreamInfo& out);
  int CheckH263(unsigned char* data, int len, StreamInfo& out);

  // Runs the checks in the order the remembered codec and the first bytes
  // select; the first that succeeds sets the remembered codec. len >= 5.
  int Parse(unsigned char* data, int len, StreamInfo& out);

  // The MPEG-4 reader, null until the MPEG-4 check has run.
  const korparser::mpeg4parser* mpeg4() const { return m_mpeg4.get(); }

  uint32_t m_lastUse = 0;  // GetTickCount() of the last call
  int32_t m_codec = kRememberJpeg;

 private:
  std::unique_ptr<korparser::jpegparser> m_jpeg;
  std::unique_ptr<korparser::mpeg4parser> m_mpeg4;
  std::unique_ptr<korparser::h265parser> m_h265;
  std::unique_ptr<korparser::h264parser> m_h264;
  std::unique_ptr<korparser::h263parser> m_h263;
  std::unique_ptr<korparser::mxpegparser> m_mxpeg;
};
