// H.264 and H.265 parameter-set readers on streams written bit by bit.

#include <gtest/gtest.h>

#include "bit_writer.h"
#include "h264parser.h"
#include "h265parser.h"

using korparser::h264parser;
using korparser::h265parser;
using korparser::SPS;

namespace {

// The defaults describe an accepted stream of 120 x 68 macroblocks, 1920x1088 without cropping,
// with a 4-bit frame_num. A test changes just the fields it is about.
struct SpsFields {
  int profile = 66;
  int constraint = 0;
  int level = 40;
  uint64_t id = 0;
  int chroma = 1;
  bool scaling = false;
  bool bigDeltas = false;  // scaling deltas of +-100: a long SPS
  uint64_t log2FrameNumMinus4 = 0;
  uint64_t pocType = 2;
  uint64_t refs = 1;
  uint64_t wMinus1 = 119;
  uint64_t hMinus1 = 67;
  int frameMbsOnly = 1;
  bool crop = false;
  uint64_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
  int vui = 0;
};

// The SPS payload after the one-byte NAL header, without emulation bytes.
std::vector<uint8_t> WriteSps(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile).u(8, f.constraint).u(8, f.level).ue(f.id);
  // Profiles from 100 up carry the chroma, bit depth and scaling fields. The reader must branch
  // the same way, or all later fields shift.
  if (f.profile >= 100) {
    w.ue(f.chroma);
    if (f.chroma == 3) w.u(1, 0);
    w.ue(0).ue(0).u(1, 0).u(1, f.scaling);
    if (f.scaling) {
      for (int i = 0; i < 8; ++i) {
        w.u(1, 1);
        // Six 4x4 lists of 16 entries and two 8x8 lists of 64. Eight lists fit chroma formats
        // below 3; no test combines chroma 3 with scaling.
        const int n = i < 6 ? 16 : 64;
        for (int j = 0; j < n; ++j) {  // the next scale never reaches 0
          // The scale starts at 8, so the large deltas swing it between 108 and 8, while the small
          // ones climb from 16 to at most 79. A scale of 0 would end a list's deltas early. The
          // large ones take 15 bits each, so 224 of them fill 420 bytes.
          if (f.bigDeltas) w.se(j % 2 ? -100 : 100);
          else w.se(j == 0 ? 8 : 1);
        }
      }
    }
  }
  w.ue(f.log2FrameNumMinus4).ue(f.pocType);
  // Type 0 brings one extra field, the length of the picture order count. Type 1 would need
  // several more that are not written here, so tests must not use it.
  if (f.pocType == 0) w.ue(2);
  w.ue(f.refs).u(1, 0).ue(f.wMinus1).ue(f.hMinus1).u(1, f.frameMbsOnly);
  if (!f.frameMbsOnly) w.u(1, 0);
  w.u(1, 1).u(1, f.crop);
  if (f.crop) w.ue(f.cropL).ue(f.cropR).ue(f.cropT).ue(f.cropB);
  w.u(1, f.vui).trailing();
  return w.data();
}

// Both ids are written unchecked, so that tests can name a missing SPS or an id out of range.
std::vector<uint8_t> WritePps(uint64_t ppsId, uint64_t spsId) {
  BitWriter w;
  w.ue(ppsId).ue(spsId).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0);
  w.u(1, 1).u(1, 0).u(1, 0).trailing();
  return w.data();
}

// Slice header start; padded as a slice's data would follow.
std::vector<uint8_t> WriteSlice(uint64_t firstMb, uint64_t sliceType, uint64_t ppsId, int frameNumBits,
                                uint64_t frameNum) {
  // Writes the header only up to frame_num. frameNumBits must equal the SPS's log2FrameNumMinus4 +
  // 4, or the reader takes a different number of bits than was written.
  BitWriter w;
  w.ue(firstMb).ue(sliceType).ue(ppsId).u(frameNumBits, frameNum);
  for (int i = 0; i < 8; ++i) w.u(8, 0xA5);
  return w.data();
}

// The bytes are taken by value, so the reader gets a writable buffer of its own and a test can use
// one vector repeatedly.
int DecodeSps(h264parser& p, std::vector<uint8_t> b, SPS* copy = nullptr) {
  return p.decode_seq_parameter_set(b.data(), static_cast<int>(b.size()), copy);
}
int DecodePps(h264parser& p, std::vector<uint8_t> b) {
  return p.decode_picture_parameter_set(b.data(), static_cast<int>(b.size()));
}
int DecodeSlice(h264parser& p, std::vector<uint8_t> b, int* cls = nullptr, int* fn = nullptr,
                int* mb = nullptr) {
  // Stand in for the results a test does not ask for, so the reader gets valid pointers
  // throughout.
  int c, f, m;
  return p.decode_slice_header(b.data(), static_cast<int>(b.size()), cls ? cls : &c, fn ? fn : &f,
                               mb ? mb : &m);
}

TEST(H264Sps, DerivedSizeTable) {
  struct Case {
    const char* what;
    SpsFields f;
    int result, width, height;
  } cases[] = {
      {"1080p crop bottom 4", [] { SpsFields f; f.crop = true; f.cropB = 4; return f; }(), 1, 1920, 1080},
      {"crop right 9 clamps to 7: 1906",
       [] { SpsFields f; f.crop = true; f.cropR = 9; f.cropB = 4; return f; }(), 1, 1906, 1080},
      {"left and top offsets not applied",
       [] { SpsFields f; f.crop = true; f.cropL = 3; f.cropT = 5; return f; }(), 1, 1920, 1088},
      {"field coding: 32 x map units, bottom clamps to 3",
       [] { SpsFields f; f.frameMbsOnly = 0; f.hMinus1 = 17; f.wMinus1 = 44; f.crop = true; f.cropB = 9;
            // 18 map units of 32 lines make 576. A bottom unit is 4 lines under field coding, so
            // the offset of 9, clamped to 3, removes 12.
            return f; }(), 1, 720, 576 - 12},
      {"high profile with scaling lists",
       [] { SpsFields f; f.profile = 100; f.scaling = true; f.crop = true; f.cropB = 4; return f; }(), 1,
       1920, 1080},
      {"high 4:4:4 reads the colour plane flag",
       [] { SpsFields f; f.profile = 244; f.chroma = 3; f.wMinus1 = 19; f.hMinus1 = 14; return f; }(), 1,
       320, 240},
      {"poc type 0", [] { SpsFields f; f.pocType = 0; return f; }(), 1, 1920, 1088},
      {"poc type 3 refused", [] { SpsFields f; f.pocType = 3; return f; }(), 0, 0, 0},
      {"4096 x 4096 macroblocks wrap 32 bits yet are refused",
       [] { SpsFields f; f.wMinus1 = 4087; f.hMinus1 = 4087; return f; }(), 0, 0, 0},
      {"1440 x 1440 macroblocks: the largest square accepted",
       [] { SpsFields f; f.wMinus1 = 1439; f.hMinus1 = 1439; return f; }(), 1, 23040, 23040},
      {"1441 x 1441 macroblocks refused", [] { SpsFields f; f.wMinus1 = 1440; f.hMinus1 = 1440; return f; }(),
       0, 0, 0},
      {"2032 x 2032 accepted", [] { SpsFields f; f.wMinus1 = 126; f.hMinus1 = 126; return f; }(), 1, 2032,
       2032},
      {"width code of 16 zeros reads as 0xFFFFFFFF", [] { SpsFields f; f.wMinus1 = 70000; return f; }(), 0,
       0, 0},
  };
  // A new parser per row keeps a size left by an earlier row from passing for this one. Refused
  // rows check the result alone. For the square limits, 1440 macroblocks with the 128 margin give
  // 23168 squared, just under 2^29, and 1441 give 23184 squared, just over it.
  for (const auto& c : cases) {
    h264parser p;
    EXPECT_EQ(DecodeSps(p, WriteSps(c.f)), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(p.width, c.width) << c.what;
      EXPECT_EQ(p.height, c.height) << c.what;
    }
  }
}

TEST(H264Sps, Id31IsReadAsZeroWithTheFieldsShifted) {
  SpsFields f;
  f.id = 31;  // an 11-bit code: the short form reads 0 and consumes nothing
  f.log2FrameNumMinus4 = 0;
  f.pocType = 2;
  h264parser p;
  SPS copy;
  ASSERT_EQ(DecodeSps(p, WriteSps(f), &copy), 1);
  EXPECT_EQ(copy.sps_id, 0);
  EXPECT_EQ(copy.log2_max_frame_num, 31 + 4);  // the id's code
  EXPECT_EQ(copy.poc_type, 0);                 // log2_max_frame_num_minus4's '1'
  // The size survives because the shift ends in time: reading poc type 0 makes the reader expect
  // one more field, and the code of the real poc type 2 fills it. From the reference count on, the
  // fields line up again.
  EXPECT_EQ(p.width, 1920);
  // The PPS finds it under id 0; the slice's 35-bit frame_num cannot be read.
  ASSERT_EQ(DecodePps(p, WritePps(0, 0)), 1);
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 7, 0, 4, 0)), 0);
}

TEST(H264Sps, EmulationBytesAreReadAsData) {
  // profile 0, constraint 0 and level 3 stand as 00 00 03: the 03 is level_idc.
  SpsFields f;
  // A reader that removed emulation bytes here would drop the 03 and take the byte after it as the
  // level, shifting the rest.
  f.profile = 0;
  f.level = 3;
  h264parser p;
  SPS copy;
  ASSERT_EQ(DecodeSps(p, WriteSps(f), &copy), 1);
  EXPECT_EQ(copy.level_idc, 3);
  EXPECT_EQ(p.width, 1920);
}

TEST(H264Sps, SizeCheckIn64Bits) {
  // 16 x 4096 x 16 x 4096 (with the 128 margins) is 2^32: a 32-bit product is 0.
  SpsFields f;
  f.wMinus1 = 4087;
  f.hMinus1 = 4087;
  h264parser p;
  EXPECT_EQ(DecodeSps(p, WriteSps(f)), 0);
  // A refused SPS leaves the new parser's width at 0, not at the size that was refused.
  EXPECT_EQ(p.width, 0);
}

TEST(H264Sps, ShortSetsArePaddedLongOnesAreReadInPlace) {
  h264parser p;
  // The default set is only a few bytes long, so its last fields lie within 32 bits of the end and
  // depend on the padding.
  auto shortSps = WriteSps(SpsFields());
  ASSERT_LT(shortSps.size(), 128u);
  EXPECT_EQ(DecodeSps(p, shortSps), 1) << "the 32-bit window finds the zero padding";

  SpsFields f;
  f.profile = 100;
  f.scaling = true;
  f.bigDeltas = true;
  auto longSps = WriteSps(f);
  ASSERT_GE(longSps.size(), 128u);
  EXPECT_EQ(DecodeSps(p, longSps), 0) << "the size fields lie in the last 32 bits";
  // Eight zero bytes behind the set give the last fields their full 32-bit window, so the same SPS
  // is now accepted.
  longSps.resize(longSps.size() + 8, 0);
  EXPECT_EQ(DecodeSps(p, longSps), 1);
  EXPECT_EQ(p.width, 1920);

  // A null pointer and a negative size are refused by the return value, without a crash.
  EXPECT_EQ(p.decode_seq_parameter_set(nullptr, 10, nullptr), 0);
  EXPECT_EQ(p.decode_seq_parameter_set(shortSps.data(), -1, nullptr), 0);
}

// Walks through the required order: SPS, then PPS, then slice. Each step is first tried too early
// or with a bad id, and those refusals must not spoil the valid calls that follow.
TEST(H264Slice, NeedsAcceptedSpsAndStoredPps) {
  h264parser p;
  SpsFields f;
  // Slices below are written with 6 bits to match, which allows frame numbers up to 63.
  f.log2FrameNumMinus4 = 2;  // 6-bit frame_num
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 7, 0, 6, 0)), 0) << "before any SPS";
  EXPECT_EQ(p.picture_class, 0) << "the class is set before the checks";

  ASSERT_EQ(DecodeSps(p, WriteSps(f)), 1);
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 7, 0, 6, 0)), 0) << "no PPS";
  EXPECT_EQ(DecodePps(p, WritePps(0, 5)), 0) << "PPS naming a missing SPS";
  EXPECT_EQ(DecodePps(p, WritePps(256, 0)), 0) << "PPS id above 255";
  ASSERT_EQ(DecodePps(p, WritePps(0, 0)), 1);

  int cls = 0, fn = 0, mb = 0;
  // Slice types 5 to 9 repeat 0 to 4, so 5 is P and gives class 1.
  ASSERT_EQ(DecodeSlice(p, WriteSlice(396, 5, 0, 6, 33), &cls, &fn, &mb), 1);
  EXPECT_EQ(cls, 1);
  EXPECT_EQ(fn, 33);
  EXPECT_EQ(mb, 396);
  // Type 1 is B. It reports the class of the slice before it, here the P, so the result depends on
  // the order of calls.
  ASSERT_EQ(DecodeSlice(p, WriteSlice(0, 1, 0, 6, 34), &cls, &fn, &mb), 1) << "B keeps the class";
  EXPECT_EQ(cls, 1);
  ASSERT_EQ(DecodeSlice(p, WriteSlice(0, 2, 0, 6, 0), &cls, &fn, &mb), 1);
  EXPECT_EQ(cls, 0);
  // Types end at 9. For 10 the caller's class is set to -1 even though the call fails.
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 10, 0, 6, 0), &cls, &fn, &mb), 0) << "slice type 10";
  EXPECT_EQ(cls, -1);
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 2, 1, 6, 0)), 0) << "PPS 1 not sent";

  // A failed SPS read refuses slices until an SPS succeeds.
  SpsFields bad;
  bad.pocType = 7;
  EXPECT_EQ(DecodeSps(p, WriteSps(bad)), 0);
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 5, 0, 6, 1)), 0);
  ASSERT_EQ(DecodeSps(p, WriteSps(f)), 1);
  // No PPS was sent again: the stored one outlives both the failed SPS and its replacement.
  EXPECT_EQ(DecodeSlice(p, WriteSlice(0, 5, 0, 6, 1)), 1);
}

TEST(H264Slice, ShortFormSliceTypeAndThe32BitWindow) {
  h264parser p;
  ASSERT_EQ(DecodeSps(p, WriteSps(SpsFields())), 1);
  ASSERT_EQ(DecodePps(p, WritePps(0, 0)), 1);
  // A slice header read in place needs 32 bits behind first_mb_in_slice.
  auto slice = WriteSlice(0, 7, 0, 4, 3);
  // The fields need just 13 bits, 1 + 7 + 1 + 4, and would fit in three bytes. The call still
  // fails because only 23 bits remain behind the first field.
  EXPECT_EQ(DecodeSlice(p, std::vector<uint8_t>(slice.begin(), slice.begin() + 3)), 0);
  EXPECT_EQ(DecodeSlice(p, slice), 1);
  EXPECT_EQ(p.frame_num, 3);
}

// H.265 SPS: 2-byte header, vps id, sub-layers, nesting, profile_tier_level.
std::vector<uint8_t> WriteH265Sps(unsigned subLayersMinus1, unsigned chroma, unsigned w, unsigned h,
                                  bool window, unsigned l, unsigned r, unsigned t, unsigned b) {
  BitWriter bw;
  // 0x4201 is the two-byte NAL header: type 33, layer 0, temporal id plus one of 1.
  bw.u(16, 0x4201).u(4, 0).u(3, subLayersMinus1).u(1, 1);
  bw.u(8, 0x01).u(32, 0x60000000).u(48, 0).u(8, 93);  // general profile, tier, level
  // Two presence flags per sub-layer, then two-bit fillers up to eight entries, but only if there
  // are sub-layers. With 2 of them that is 4 + 12 = 16 bits. Each then adds 88 profile bits and 8
  // level bits, matching the flags set to 1 here.
  for (unsigned i = 0; i < subLayersMinus1; ++i) bw.u(1, 1).u(1, 1);
  if (subLayersMinus1 > 0)
    for (unsigned i = subLayersMinus1; i < 8; ++i) bw.u(2, 0);
  for (unsigned i = 0; i < subLayersMinus1; ++i) bw.u(44, 0).u(44, 0).u(8, 90);
  bw.ue(0).ue(chroma);
  if (chroma == 3) bw.u(1, 0);
  bw.ue(w).ue(h).u(1, window);
  if (window) bw.ue(l).ue(r).ue(t).ue(b);
  // Bit depths and the picture order count length follow the window. The set ends there, as the
  // tests look only at the size.
  bw.ue(0).ue(0).ue(4).trailing();
  // Unlike WriteSps, the result is escaped, because the H.265 reader removes emulation bytes
  // before it reads fields.
  return Escape(bw.data());
}

// All four offsets count here, unlike in the H.264 reader, and their unit follows the chroma
// format. With 4:2:2 it is 2 pixels by 1 line: 1920 - 2 x (1 + 1) = 1916 and 1088 - (2 + 2) =
// 1084. Formats 0 and 3 use single pixels and lines. The rows with 2 and 6 sub-layers move the
// size fields 208 and 592 bits further on.
TEST(H265Sps, ConformanceWindowTable) {
  struct Case {
    unsigned sub, chroma, w, h;
    bool window;
    unsigned l, r, t, b;
    int width, height;
  } cases[] = {
      {0, 1, 1920, 1088, true, 0, 0, 0, 4, 1920, 1080},
      {0, 1, 1368, 768, true, 0, 1, 0, 0, 1366, 768},
      {2, 1, 1920, 1088, true, 0, 0, 0, 4, 1920, 1080},
      {0, 2, 1920, 1088, true, 1, 1, 2, 2, 1916, 1084},
      {0, 3, 1920, 1088, true, 1, 1, 2, 2, 1918, 1084},
      {0, 0, 640, 480, true, 1, 0, 0, 1, 639, 479},
      {6, 1, 352, 288, false, 0, 0, 0, 0, 352, 288},
  };
  for (const auto& c : cases) {
    auto sps = WriteH265Sps(c.sub, c.chroma, c.w, c.h, c.window, c.l, c.r, c.t, c.b);
    h265parser p;
    EXPECT_EQ(p.decode_seq_parameter_set(sps.data(), static_cast<int>(sps.size())), 1);
    EXPECT_EQ(p.width, c.width) << c.w << "x" << c.h << " chroma " << c.chroma;
    EXPECT_EQ(p.height, c.height) << c.w << "x" << c.h << " chroma " << c.chroma;
  }
}

TEST(H265Sps, EmulationBytesAreRemovedAndShortInputReadsZeros) {
  auto sps = WriteH265Sps(0, 1, 1920, 1088, true, 0, 0, 0, 4);
  // The zero bytes of profile_tier_level were escaped by the writer.
  bool escaped = false;
  for (size_t i = 2; i < sps.size(); ++i) escaped |= sps[i - 2] == 0 && sps[i - 1] == 0 && sps[i] == 3;
  // Makes sure the input really contains an emulation byte; without one the test would not
  // exercise the removal.
  ASSERT_TRUE(escaped);
  h265parser p;
  ASSERT_EQ(p.decode_seq_parameter_set(sps.data(), static_cast<int>(sps.size())), 1);
  EXPECT_EQ(p.height, 1080);
  // Cut inside the profile: every later field reads as zero bits.
  EXPECT_EQ(p.decode_seq_parameter_set(sps.data(), 6), 1);
  // The parser held 1920x1080 from the call before, so the zeros show that a cut set overwrites
  // the size. The call still returned 1, so a caller has to check the size as well as the result.
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);
  EXPECT_EQ(p.decode_seq_parameter_set(nullptr, 0), 1);
  // Three bytes of an SPS satisfy the VPS and PPS readers too, so their 1 does not vouch for the
  // content.
  EXPECT_EQ(p.decode_video_parameter_set(sps.data(), 3), 1);
  EXPECT_EQ(p.decode_picture_parameter_set(sps.data(), 3), 1);
}

TEST(H265Sps, EmulationRemovalStopsAtTheCopySize) {
  // One 00 00 03 at the start and one at the very end. Both 03 bytes go, leaving 5 of the 7, so a
  // marker with nothing behind it is removed as well.
  std::vector<uint8_t> from = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03};
  uint8_t to[16];
  unsigned n = 0;
  h265parser::removeEmulationBytes(to, sizeof to, from.data(), static_cast<unsigned>(from.size()), n);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::vector<uint8_t>(to, to + n), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  std::vector<uint8_t> big(3000, 0x11);
  std::vector<uint8_t> out(1000, 0xEE);
  // Input that is too long is cut, not refused, and one byte of the room stays unused: 1000 bytes
  // of space take 999, and the last keeps its 0xEE.
  EXPECT_EQ(h265parser::removeH264or5EmulationBytes(out.data(), 1000, big.data(), 3000), 999u);
  EXPECT_EQ(out[999], 0xEE);
}

// Checks the edges of the ranges: 31 is the last slice type and 32 the first parameter set. isEOF
// covers both end of sequence (36) and end of bitstream (37), but not the access unit delimiter at
// 35.
TEST(H265Nal, TypeTests) {
  EXPECT_TRUE(h265parser::isVPS(32));
  EXPECT_TRUE(h265parser::isSPS(33));
  EXPECT_TRUE(h265parser::isPPS(34));
  EXPECT_TRUE(h265parser::isVCL(31));
  EXPECT_FALSE(h265parser::isVCL(32));
  EXPECT_TRUE(h265parser::isSEI(39));
  EXPECT_TRUE(h265parser::isSEI(40));
  EXPECT_TRUE(h265parser::isEOF(36));
  EXPECT_TRUE(h265parser::isEOF(37));
  EXPECT_FALSE(h265parser::isEOF(35));
}

}  // namespace
