// The readers on real streams made by the ffmpeg program, compared with
// ffprobe's picture size and picture type. Only streams whose size the
// readers' derivation gives exactly are used.

#include <gtest/gtest.h>

#include "h263parser.h"
#include "h264parser.h"
#include "h265parser.h"
#include "jpegparser.h"
#include "mpeg4parser.h"
#include "mxpegparser.h"
#include "test_streams.h"

using namespace korparser;
using teststreams::Clip;

namespace {

// One row of a suite's table: the clip to encode and, since the source size should survive
// encoding, the size the reader must return. The name is also the test's suffix, so it must be
// unique within its suite and hold just letters, digits and underscores.
struct Spec {
  const char* name;
  int width, height, frames;
  std::vector<std::string> args;
  const char* format;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Spec's namespace. Without
// it a failing test would print the struct as raw bytes.
void PrintTo(const Spec& s, std::ostream* os) { *os << s.name; }

// 4:2:0 unless asked: the derivation's crop units are those of 4:2:0.
std::vector<std::string> X264(std::vector<std::string> more) {
  std::vector<std::string> a = {"-c:v", "libx264", "-preset", "veryfast"};
  bool pixFmt = false;
  // A pixel format named by the row suppresses the default, as in the yuv444p row; otherwise
  // yuv420p is added.
  for (const auto& m : more) pixFmt |= m == "-pix_fmt";
  if (!pixFmt) a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
// Unlike X264 this adds no pixel format, so a row that depends on one has to name it, as the 4:2:2
// row does.
std::vector<std::string> X265(std::vector<std::string> more) {
  std::vector<std::string> a = {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

class H264Streams : public ::testing::TestWithParam<Spec> {};

// NAL units go to one reader in stream order, because a slice can be read only after the SPS and
// PPS it depends on. The reader lives for the whole clip, so sets sent with the first packet still
// serve later ones.
TEST_P(H264Streams, SizeAndPictureClass) {
  const Spec& s = GetParam();
  const Clip& clip = teststreams::Make(s.name, s.width, s.height, s.frames, s.args, s.format);
  ASSERT_TRUE(clip.ok) << clip.error;
  // Checks the clip itself first: if ffprobe disagrees with the requested size, later mismatches
  // would say nothing about the reader.
  ASSERT_EQ(clip.width, s.width);
  ASSERT_EQ(clip.height, s.height);
  h264parser p;
  int expectedClass = 7;
  int slices = 0;
  for (size_t i = 0; i < clip.packets.size(); ++i) {
    const auto& pkt = clip.packets[i];
    bool firstSlice = true;
    for (auto nal : teststreams::SplitNalUnits(pkt.data)) {
      ASSERT_FALSE(nal.empty());
      // The low five bits of the header byte are the NAL type: 0x67 & 0x1F is 7, an SPS. The H.264
      // readers take the payload behind that byte, hence the +1 and the size less one.
      const int type = nal[0] & 0x1F;
      const int size = static_cast<int>(nal.size()) - 1;
      if (type == 7) {
        ASSERT_EQ(p.decode_seq_parameter_set(nal.data() + 1, size, nullptr), 1) << s.name;
        EXPECT_EQ(p.width, clip.width) << s.name;
        EXPECT_EQ(p.height, clip.height) << s.name;
      } else if (type == 8) {
        ASSERT_EQ(p.decode_picture_parameter_set(nal.data() + 1, size), 1) << s.name;
      } else if (type == 1 || type == 5) {
        int cls, fn, mb;
        ASSERT_EQ(p.decode_slice_header(nal.data() + 1, size, &cls, &fn, &mb), 1) << s.name << " packet " << i;
        ++slices;
        // ffprobe gives one type per packet, so just the packet's first slice is compared with it.
        // That slice must start at macroblock 0 and the later ones beyond it, which the slices=4
        // row exercises.
        if (firstSlice) {
          if (pkt.pict_type == 'I') expectedClass = 0;
          if (pkt.pict_type == 'P') expectedClass = 1;
          EXPECT_EQ(cls, expectedClass) << s.name << " packet " << i << " " << pkt.pict_type;
          EXPECT_EQ(mb, 0);
          // Type 5 is an IDR slice, where the standard requires frame_num 0.
          if (type == 5) {
            EXPECT_EQ(fn, 0);
          }
        } else {
          EXPECT_GT(mb, 0) << "later slices start further on";
        }
        firstSlice = false;
      }
    }
  }
  // Guards against passing without reading anything: the total must reach at least one slice per
  // packet.
  EXPECT_GE(slices, static_cast<int>(clip.packets.size()));
}

// Sizes that are not multiples of 16 test cropping: 1080 is coded as 1088 less 4 units of 2 lines,
// 1366 as 1376 less 5 units of 2 pixels. The 4:4:4 row keeps to multiples of 16, so it needs no
// crop and the 4:2:0 units do no harm.
INSTANTIATE_TEST_SUITE_P(
    Clips, H264Streams,
    ::testing::Values(
        Spec{"h264_320x240_bframes", 320, 240, 7, X264({"-bf", "2"}), "h264"},
        Spec{"h264_1366x768", 1366, 768, 2, X264({}), "h264"},
        Spec{"h264_1920x1080", 1920, 1080, 2, X264({}), "h264"},
        Spec{"h264_720x576_interlaced", 720, 576, 3, X264({"-flags", "+ildct+ilme", "-x264-params", "interlaced=1"}),
             "h264"},
        Spec{"h264_176x144_baseline", 176, 144, 3, X264({"-profile:v", "baseline"}), "h264"},
        Spec{"h264_320x240_444", 320, 240, 3, X264({"-pix_fmt", "yuv444p"}), "h264"},
        Spec{"h264_352x288_slices", 352, 288, 3, X264({"-x264-params", "slices=4"}), "h264"}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

class H265Streams : public ::testing::TestWithParam<Spec> {};

TEST_P(H265Streams, SizeFromTheSps) {
  const Spec& s = GetParam();
  const Clip& clip = teststreams::Make(s.name, s.width, s.height, s.frames, s.args, s.format);
  ASSERT_TRUE(clip.ok) << clip.error;
  ASSERT_EQ(clip.width, s.width);
  h265parser p;
  int spsCount = 0;
  for (const auto& pkt : clip.packets) {
    bool irap = false;
    for (auto nal : teststreams::SplitNalUnits(pkt.data)) {
      ASSERT_GE(nal.size(), 2u);
      // The H.265 type is the six bits above the lowest one: 0x42 >> 1 is 33, an SPS.
      const unsigned char type = (nal[0] >> 1) & 0x3F;
      if (h265parser::isSPS(type)) {
        ++spsCount;
        // The H.265 readers take the whole NAL unit with its two-byte header, unlike the H.264
        // ones above.
        EXPECT_EQ(p.decode_seq_parameter_set(nal.data(), static_cast<int>(nal.size())), 1);
        EXPECT_EQ(p.width, clip.width) << s.name;
        EXPECT_EQ(p.height, clip.height) << s.name;
      } else if (h265parser::isVPS(type)) {
        EXPECT_EQ(p.decode_video_parameter_set(nal.data(), static_cast<int>(nal.size())), 1);
      }
      if (type >= 16 && type <= 23) irap = true;
    }
    EXPECT_EQ(irap, pkt.pict_type == 'I') << s.name;
  }
  // Without an SPS the size checks above would not run at all.
  EXPECT_GE(spsCount, 1);
}

// Coded sizes are multiples of the smallest coding block, which is at least 8, so 1366 and 202x122
// can only come out right through the conformance window.
INSTANTIATE_TEST_SUITE_P(
    Clips, H265Streams,
    ::testing::Values(Spec{"hevc_1366x768", 1366, 768, 2, X265({}), "hevc"},
                      Spec{"hevc_1920x1080", 1920, 1080, 2, X265({}), "hevc"},
                      Spec{"hevc_352x288_422", 352, 288, 2, X265({"-pix_fmt", "yuv422p"}), "hevc"},
                      Spec{"hevc_202x122", 202, 122, 2, X265({}), "hevc"}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

class Mpeg4Streams : public ::testing::TestWithParam<Spec> {};

TEST_P(Mpeg4Streams, VolSizeAndVopTypes) {
  const Spec& s = GetParam();
  const Clip& clip = teststreams::Make(s.name, s.width, s.height, s.frames, s.args, s.format);
  ASSERT_TRUE(clip.ok) << clip.error;
  mpeg4parser p;
  int bFrames = 0;
  for (size_t i = 0; i < clip.packets.size(); ++i) {
    // A copy, which gives the reader a writable buffer while the clip stays const.
    auto data = clip.packets[i].data;
    p.Decode(data.data(), static_cast<int>(data.size()), 0);
    const char t = clip.packets[i].pict_type;
    // Here B has a value of its own, unlike the H.264 class. A letter outside these four expects
    // -2, which is none of their values.
    const int expected = t == 'I' ? 0 : t == 'P' ? 1 : t == 'B' ? 2 : t == 'S' ? 3 : -2;
    EXPECT_EQ(p.frame_type, expected) << s.name << " packet " << i;
    bFrames += t == 'B';
    // The first packet carries the VOL header. Later ones are expected to have none and leave
    // width at -1, so a caller must keep the size from the packet that brought it.
    if (i == 0) {
      EXPECT_EQ(p.width, clip.width);
      EXPECT_EQ(p.height, clip.height);
      // More than the four-byte start code must be stored, which also covers the bytes compared
      // below.
      EXPECT_GT(p.vol_header_size(), 4);
      ASSERT_NE(p.vol_buffer(), nullptr);
      EXPECT_EQ(0, memcmp(p.vol_buffer(), "\x00\x00\x01", 3));
      // VOL start codes run from 0x20 to 0x2F, so the low four bits are masked off.
      EXPECT_EQ(p.vol_buffer()[3] & 0xF0, 0x20);
    } else {
      EXPECT_EQ(p.width, -1);
    }
  }
  // Makes sure the encoder really produced B pictures; otherwise frame type 2 would go untested.
  if (std::string(s.name).find("bframes") != std::string::npos) {
    EXPECT_GT(bFrames, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, Mpeg4Streams,
    ::testing::Values(
        Spec{"mpeg4_320x240_bframes", 320, 240, 7, {"-c:v", "mpeg4", "-bf", "2"}, "m4v"},
        Spec{"mpeg4_176x144_qpel", 176, 144, 3,
             {"-c:v", "mpeg4", "-flags", "+qpel", "-mpeg_quant", "1", "-data_partitioning", "1"}, "m4v"},
        Spec{"mpeg4_720x576_interlaced", 720, 576, 3, {"-c:v", "mpeg4", "-flags", "+ildct"}, "m4v"},
        Spec{"mpeg4_1366x768", 1366, 768, 2, {"-c:v", "mpeg4"}, "m4v"}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

class H263Streams : public ::testing::TestWithParam<Spec> {};

TEST_P(H263Streams, PictureHeaders) {
  const Spec& s = GetParam();
  const Clip& clip = teststreams::Make(s.name, s.width, s.height, s.frames, s.args, s.format);
  ASSERT_TRUE(clip.ok) << clip.error;
  h263parser p;
  for (size_t i = 0; i < clip.packets.size(); ++i) {
    auto data = clip.packets[i].data;
    ASSERT_EQ(p.h263_decode_picture_header(data.data(), static_cast<int>(data.size())), 1) << i;
    EXPECT_EQ(p.width, clip.width);
    EXPECT_EQ(p.height, clip.height);
    EXPECT_EQ(p.picture_type, clip.packets[i].pict_type == 'I' ? 1 : 2) << i;
  }
}

// Baseline H.263 has a fixed list of sizes, so the h263 rows use two of those. The other sizes
// need h263p and its extended picture header.
INSTANTIATE_TEST_SUITE_P(
    Clips, H263Streams,
    ::testing::Values(Spec{"h263_352x288", 352, 288, 3, {"-c:v", "h263", "-r", "30000/1001"}, "h263"},
                      Spec{"h263_176x144", 176, 144, 3, {"-c:v", "h263", "-r", "30000/1001"}, "h263"},
                      Spec{"h263p_320x240", 320, 240, 3, {"-c:v", "h263p"}, "h263"},
                      Spec{"h263p_640x360_umv_slices", 640, 360, 3,
                           {"-c:v", "h263p", "-umv", "1", "-structured_slices", "1", "-aiv", "1"}, "h263"}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

class JpegStreams : public ::testing::TestWithParam<Spec> {};

// Both readers get the same bytes and must agree with ffprobe; a plain JPEG is accepted by the
// MxPEG reader too.
TEST_P(JpegStreams, JpegAndMxPegSizes) {
  const Spec& s = GetParam();
  const Clip& clip = teststreams::MakeJpegs(s.name, s.width, s.height, s.frames, s.args);
  ASSERT_TRUE(clip.ok) << clip.error;
  ASSERT_EQ(clip.width, s.width);
  jpegparser j;
  mxpegparser m;
  for (const auto& pkt : clip.packets) {
    auto data = pkt.data;
    // Starting at -1 makes an output the reader left unset fail the comparison.
    int w = -1, h = -1;
    ASSERT_EQ(j.GetJpgWidthHeight(data.data(), static_cast<int>(data.size()), w, h), 1);
    EXPECT_EQ(w, clip.width);
    EXPECT_EQ(h, clip.height);
    ASSERT_EQ(m.parser(data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(m.width, clip.width);
    EXPECT_EQ(m.height, clip.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, JpegStreams,
    ::testing::Values(Spec{"mjpeg_320x240", 320, 240, 2, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}, "jpg"},
                      Spec{"mjpeg_1366x768_422", 1366, 768, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}, "jpg"},
                      Spec{"mjpeg_8000x16_wide", 8000, 16, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}, "jpg"}),
    [](const ::testing::TestParamInfo<Spec>& i) { return std::string(i.param.name); });

}  // namespace
