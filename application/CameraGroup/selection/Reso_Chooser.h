#pragma once
// Pixel limits per layout and window: the largest stream a window asks for.

#include <cstdint>
#include <memory>
#include <string>

#include "Brief_Camera_Stream_Info.h"
#include "Select_Stream_Fail_Reason.h"

// 4096 x 2160: the single-window limit and every main stream's limit.
constexpr uint32_t kResoLimitSingle = 0x870000;
constexpr uint32_t kResoLimitQuadLarge = 0x500000;
constexpr uint32_t kResoLimitQuadSmall = 0x200000;
constexpr uint32_t kResoLimitSmall = 0x1E3C00;
// Used where a layout has no chooser (1024 x 1024).
constexpr uint32_t kResoLimitDefault = 0x100000;

class Abstract_Reso_Chooser {
 public:
  virtual ~Abstract_Reso_Chooser() = default;

  uint32_t get_limit() const { return m_limit; }

  // True for "H264" and "HEVC" only.
  static bool is_valid_codec(const std::string& codec);
  // Codec invalid: reason 1; width and height both non-zero: reason 0;
  // otherwise reason 4.
  static bool verify_codec_and_reso(const Brief_Camera_Stream_Info& info,
                                    SELECT_STREAM_FAIL_REASON& reason);

 protected:
  explicit Abstract_Reso_Chooser(uint32_t limit) : m_limit(limit) {}

 private:
  uint32_t m_limit;
};

class Reso_Chooser_Single : public Abstract_Reso_Chooser {
 public:
  explicit Reso_Chooser_Single(int channel);
};

// Window 0 is the large window of the four-window layouts.
class Reso_Chooser_Quad : public Abstract_Reso_Chooser {
 public:
  explicit Reso_Chooser_Quad(int channel);
};

class Reso_Chooser_Six : public Abstract_Reso_Chooser {
 public:
  explicit Reso_Chooser_Six(int channel);
};

// One large window (0) and seven small ones.
class Reso_Chooser_1L7S : public Abstract_Reso_Chooser {
 public:
  explicit Reso_Chooser_1L7S(int channel);
};

class Reso_Chooser_Nine : public Abstract_Reso_Chooser {
 public:
  explicit Reso_Chooser_Nine(int channel);
};

// The chooser for a window of a layout with `division` windows; null for a
// division without one (1, 4, 6, 8 and 9 have one).
std::unique_ptr<Abstract_Reso_Chooser> Factory_Reso_Chooser(int channel, int division);
