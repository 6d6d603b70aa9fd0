// StreamParser and StreamParserV2 as an outside caller uses them: the
// library loaded with dlopen, one receive buffer per stream, real streams
// made by the ffmpeg program and described by ffprobe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kor_library.h"
#include "oxa/atomic_file.h"
#include "test_streams.h"

using kortest::Library;
using teststreams::Clip;
using Bytes = std::vector<unsigned char>;

namespace {

// One stream: the caller's receive buffer, whose address names the stream.
// Buffers are never freed before the program ends, so that no later stream
// gets the address (and with it the context) of an earlier one.
class Stream {
 public:
  static constexpr size_t kCapacity = 1 << 20;
  Stream() : buf_(new unsigned char[kCapacity]) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<unsigned char[]>> kept;
    std::lock_guard<std::mutex> g(lock);
    kept.emplace_back(buf_);
  }
  unsigned char* address() { return buf_; }
  int Parse(const Bytes& data, StreamInfo* out) {
    Load(data);
    return Library().StreamParser(buf_, static_cast<unsigned>(data.size()), out);
  }
  int ParseV2(const Bytes& data, StreamInfoV2* out) {
    Load(data);
    return Library().StreamParserV2(buf_, static_cast<unsigned>(data.size()), out);
  }

 private:
  void Load(const Bytes& data) {
    if (data.size() > kCapacity) {
      ADD_FAILURE() << "buffer too small";
      return;
    }
    if (!data.empty()) memcpy(buf_, data.data(), data.size());
  }
  unsigned char* buf_;
};

StreamInfo Sentinel() {
  StreamInfo s;
  memset(&s, 0x5A, sizeof s);
  return s;
}
const int32_t kSentinelWord = 0x5A5A5A5A;

// The first eight words, the ones StreamParser may write.
struct Words {
  int r, width, height, frameType, codec, word4, sliceRead, word6, word7;
  bool operator==(const Words& o) const { return memcmp(this, &o, sizeof *this) == 0; }
};
std::ostream& operator<<(std::ostream& os, const Words& w) {
  return os << "r=" << w.r << " " << w.width << "x" << w.height << " type " << w.frameType << " codec " << w.codec
            << " w4 " << w.word4 << " w5 " << w.sliceRead << " w6 " << w.word6 << " w7 " << w.word7;
}
Words Of(int r, const StreamInfo& s) {
  return Words{r, s.width, s.height, s.frameType, s.codec, s.reserved4, s.sliceRead, s.reserved6, s.reserved7};
}
Words Expect(int r, int w, int h, int type, int codec, int slice = -1) {
  return Words{r, w, h, type, codec, -1, slice, -1, -1};
}

bool HasNal(const Bytes& au, int type, bool h265) {
  for (const auto& nal : teststreams::SplitNalUnits(au)) {
    if (nal.empty()) continue;
    if ((h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F) == type) return true;
  }
  return false;
}

bool HasMpeg4Vol(const Bytes& d) {
  for (size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0xF0) == 0x20) return true;
  return false;
}

// The JPEG with its APP0 (JFIF) segment renamed APP1, as an Exif picture
// starts: the MxPEG check is then not tried.
Bytes AsExif(Bytes jpeg) {
  if (jpeg.size() > 4 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) jpeg[3] = 0xE1;
  return jpeg;
}

std::vector<std::string> X264(std::vector<std::string> more) {
  std::vector<std::string> a = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
std::vector<std::string> X265(const std::string& params) {
  return {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error:" + params};
}

struct Codec {
  const char* name;
  std::function<const Clip&()> clip;
  std::function<Bytes(const Bytes&)> transform;  // applied to each packet
  // Expected words for packet i of the clip.
  std::function<Words(const Clip&, size_t, const Bytes&)> expect;
  bool mpeg4 = false;
};
void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

Bytes Same(const Bytes& b) { return b; }

Words ExpectH264(const Clip& c, size_t i, const Bytes& d) {
  const bool sps = HasNal(d, 7, false);
  const bool idr = HasNal(d, 5, false);
  return Expect(1, sps ? c.width : -1, sps ? c.height : -1, (c.packets[i].pict_type == 'I' && idr) ? 0 : 1, 0, 0);
}
Words ExpectH265(const Clip& c, size_t i, const Bytes& d) {
  const bool sps = HasNal(d, 33, true);
  return Expect(1, sps ? c.width : -1, sps ? c.height : -1, c.packets[i].pict_type == 'I' ? 0 : 7, 6, 0);
}
Words ExpectMpeg4(const Clip& c, size_t i, const Bytes& d) {
  const char t = c.packets[i].pict_type;
  const bool vol = HasMpeg4Vol(d);
  return Expect(1, vol ? c.width : -1, vol ? c.height : -1, t == 'I' ? 0 : t == 'P' ? 1 : t == 'B' ? 2 : 3, 1);
}
Words ExpectH263(const Clip& c, size_t i, const Bytes&) {
  return Expect(1, c.width, c.height, c.packets[i].pict_type == 'I' ? 0 : 1, 1);
}
Words ExpectMxPeg(const Clip& c, size_t, const Bytes&) { return Expect(1, c.width, c.height, 0, 3); }
Words ExpectJpeg(const Clip& c, size_t, const Bytes&) {
  const bool inRange = c.width >= 1 && c.width <= 4096 && c.height >= 1 && c.height <= 4096;
  return inRange ? Expect(1, c.width, c.height, 7, 3) : Expect(1, -1, -1, 7, 3);
}

const Clip& H264Clip() { return teststreams::Make("lib_h264", 320, 240, 8, X264({"-g", "3", "-bf", "0"}), "h264"); }
const Clip& HevcClip() { return teststreams::Make("lib_hevc", 352, 288, 6, X265("keyint=3:bframes=0"), "hevc"); }
const Clip& Mpeg4Clip() { return teststreams::Make("lib_mpeg4", 320, 240, 6, {"-c:v", "mpeg4", "-g", "3", "-bf", "1"}, "m4v"); }
const Clip& H263Clip() {
  return teststreams::Make("lib_h263", 352, 288, 4, {"-c:v", "h263", "-g", "3", "-r", "30000/1001"}, "h263");
}
const Clip& JpegClip() { return teststreams::MakeJpegs("lib_mjpeg", 320, 240, 2, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}); }

const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = {
      {"h264", H264Clip, Same, ExpectH264},
      {"h264_bframes",
       [] { return std::cref(teststreams::Make("lib_h264_b", 352, 288, 8, X264({"-g", "4", "-bf", "2"}), "h264")); },
       Same, ExpectH264},
      {"h264_1920x1080",
       [] { return std::cref(teststreams::Make("lib_h264_1080", 1920, 1080, 2, X264({"-g", "1"}), "h264")); }, Same,
       ExpectH264},
      {"hevc", HevcClip, Same, ExpectH265},
      {"hevc_bframes",
       [] { return std::cref(teststreams::Make("lib_hevc_b", 320, 240, 6, X265("keyint=6:bframes=2"), "hevc")); },
       Same, ExpectH265},
      {"mpeg4", Mpeg4Clip, Same, ExpectMpeg4, true},
      {"h263", H263Clip, Same, ExpectH263},
      {"h263p",
       [] { return std::cref(teststreams::Make("lib_h263p", 320, 240, 4, {"-c:v", "h263p", "-g", "2"}, "h263")); },
       Same, ExpectH263},
      {"jpeg_jfif_mxpeg_check", JpegClip, Same, ExpectMxPeg},
      {"jpeg_exif_jpeg_check", JpegClip, AsExif, ExpectJpeg},
      {"jpeg_5000_wide_jfif",
       [] { return std::cref(teststreams::MakeJpegs("lib_mjpeg_wide", 5000, 16, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"})); },
       Same, ExpectMxPeg},
      {"jpeg_5000_wide_exif",
       [] { return std::cref(teststreams::MakeJpegs("lib_mjpeg_wide", 5000, 16, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"})); },
       AsExif, ExpectJpeg},
  };
  return codecs;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Library().ok()) << Library().error; }
};

class Streams : public LibraryTest, public ::testing::WithParamInterface<Codec> {};

TEST_P(Streams, EveryBufferAsFfprobeSeesIt) {
  const Codec& codec = GetParam();
  const Clip& clip = codec.clip();
  ASSERT_TRUE(clip.ok) << clip.error;
  Stream v1, v2;
  Bytes firstVol;
  for (size_t i = 0; i < clip.packets.size(); ++i) {
    const Bytes data = codec.transform(clip.packets[i].data);
    const Words want = codec.expect(clip, i, data);

    StreamInfo info = Sentinel();
    const int r = v1.Parse(data, &info);
    EXPECT_EQ(Of(r, info), want) << codec.name << " packet " << i << " (" << clip.packets[i].pict_type << ")";
    for (int w = 0; w < 12; ++w) EXPECT_EQ(info.unused[w], kSentinelWord) << "word " << 8 + w << " is the caller's";

    StreamInfoV2 info2;
    memset(&info2, 0x5A, sizeof info2);
    const int r2 = v2.ParseV2(data, &info2);
    EXPECT_EQ(Of(r2, info2.info), want) << codec.name << " V2 packet " << i;
    for (int w = 0; w < 12; ++w) EXPECT_EQ(info2.info.unused[w], kSentinelWord);
    for (unsigned char b : info2.unused) EXPECT_EQ(b, 0x5A);
    if (!codec.mpeg4) {
      const uintptr_t untouched = sizeof(void*) == 8 ? 0x5A5A5A5A5A5A5A5Aull : 0x5A5A5A5Au;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(info2.volHeader), untouched);
      EXPECT_EQ(info2.volHeaderSize, kSentinelWord);
      continue;
    }
    // MPEG-4: the copy of the last VOL header, also for buffers without one.
    ASSERT_NE(info2.volHeader, nullptr);
    ASSERT_GT(info2.volHeaderSize, 4);
    ASSERT_LT(info2.volHeaderSize, 256);
    const Bytes vol(info2.volHeader, info2.volHeader + info2.volHeaderSize);
    if (i == 0) {
      firstVol = vol;
      EXPECT_EQ(0, memcmp(vol.data(), "\x00\x00\x01", 3));
      EXPECT_EQ(vol[3] & 0xF0, 0x20);
      auto at = std::search(data.begin(), data.end(), vol.begin(), vol.end());
      EXPECT_TRUE(at != data.end()) << "the copy is the buffer's VOL header";
    } else {
      EXPECT_TRUE(vol == firstVol);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Streams, ::testing::ValuesIn(Codecs()),
                         [](const ::testing::TestParamInfo<Codec>& i) { return std::string(i.param.name); });

TEST_F(LibraryTest, ExportedNames) {
  for (const char* name : {"StreamParser", "StreamParserV2", "theApp", "g_ParserLocker",
                           "_Z13CreateDemuxerP13DEMUXERPARAMSm", "_Z14ReleaseDemuxerPvP13DEMUXERPARAMSm"})
    EXPECT_TRUE(Library().Has(name)) << name;
}

TEST_F(LibraryTest, ShortAndNullBuffers) {
  Stream s;
  StreamInfo info = Sentinel();
  EXPECT_EQ(Library().StreamParser(nullptr, 100, &info), 0);
  EXPECT_EQ(s.Parse(Bytes(4, 0), &info), 0);
  EXPECT_EQ(Library().StreamParser(s.address(), 0x80000000u, &info), 0);  // negative as a signed length
  const StreamInfo sentinel = Sentinel();
  EXPECT_EQ(0, memcmp(&info, &sentinel, sizeof info)) << "untouched";
  StreamInfoV2 info2;
  memset(&info2, 0x5A, sizeof info2);
  Bytes before(reinterpret_cast<unsigned char*>(&info2), reinterpret_cast<unsigned char*>(&info2) + sizeof info2);
  EXPECT_EQ(s.ParseV2(Bytes(4, 0), &info2), 0);
  EXPECT_EQ(s.ParseV2(Bytes(5, 0), &info2), 0);
  EXPECT_EQ(0, memcmp(&info2, before.data(), sizeof info2)) << "V2 leaves its record untouched on 0";
  // Five bytes are examined: recognised by nothing, but the preset is written.
  EXPECT_EQ(s.Parse(Bytes(5, 0), &info), 0);
  EXPECT_EQ(Of(0, info), Expect(0, -1, -1, 7, 3));
  EXPECT_EQ(info.unused[0], kSentinelWord);
}

// Buffers that several checks accept: which one answers shows the order
// that the stream's remembered codec selects.
class Order : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    for (const Clip* c : {&H264Clip(), &HevcClip(), &Mpeg4Clip(), &H263Clip(), &JpegClip()})
      ASSERT_TRUE(c->ok) << c->error;
  }
  // An MPEG-4 P-VOP start code (also an H.265 NAL header of type 27) before
  // an H.263 I picture.
  static Bytes VopThenH263() {
    Bytes b = {0x00, 0x00, 0x01, 0xB6, 0x50, 0xFF};
    const Bytes& h263 = H263Clip().packets[0].data;
    b.insert(b.end(), h263.begin(), h263.end());
    return b;
  }
  // Parses primer on s first (expecting success), then probe.
  static Words After(const Bytes* primer, const Bytes& probe) {
    Stream s;
    StreamInfo info;
    if (primer) {
      EXPECT_EQ(s.Parse(*primer, &info), 1);
    }
    info = Sentinel();
    const int r = s.Parse(probe, &info);
    return Of(r, info);
  }
};

TEST_F(Order, RememberedCodecPicksTheFirstCheck) {
  const Bytes probe = VopThenH263();
  const Bytes& h264 = H264Clip().packets[0].data;
  const Bytes& hevc = HevcClip().packets[0].data;
  const Bytes& mpeg4 = Mpeg4Clip().packets[0].data;
  const Bytes& h263 = H263Clip().packets[0].data;
  const Bytes& jpeg = JpegClip().packets[0].data;
  const int w263 = H263Clip().width, h263h = H263Clip().height;
  struct Row {
    const char* primer_name;
    const Bytes* primer;
    Words expected;
  };
  const Row rows[] = {
      {"new stream: MPEG-4 first", nullptr, Expect(1, -1, -1, 1, 1)},
      {"after JPEG: MPEG-4 before the Z bracket", &jpeg, Expect(1, -1, -1, 1, 1)},
      {"after MPEG-4", &mpeg4, Expect(1, -1, -1, 1, 1)},
      {"after H.263: H.263 first", &h263, Expect(1, w263, h263h, 0, 1)},
      {"after H.264: H.264 refuses, H.265 next", &h264, Expect(1, -1, -1, 0, 6, 0)},
      {"after H.265: H.265 first", &hevc, Expect(1, -1, -1, 0, 6, 0)},
  };
  for (const auto& r : rows) EXPECT_EQ(After(r.primer, probe), r.expected) << r.primer_name;
}

TEST_F(Order, H264BeforeH265OnlyWhenH264WasLast) {
  // An H.264 access unit whose SEI reads as an H.265 NAL unit of type 3.
  const Clip& c = H264Clip();
  const Bytes& au = c.packets[0].data;
  ASSERT_TRUE(HasNal(au, 6, false)) << "the encoder's SEI";
  const Bytes& hevc = HevcClip().packets[0].data;
  const Bytes& h264p = c.packets[1].data;
  EXPECT_EQ(After(nullptr, au), Expect(1, c.width, c.height, 0, 0, 0));
  // A P buffer first is taken by the H.265 check (Order of a new stream,
  // H.264 refuses a slice of an unknown PPS): the stream then remembers H.265.
  EXPECT_EQ(After(&h264p, au), Expect(1, -1, -1, 7, 6, 0));
  EXPECT_EQ(After(&hevc, au), Expect(1, -1, -1, 7, 6, 0));
}

TEST_F(Order, JpegBracketNeedsItsFirstBytes) {
  const Clip& j = JpegClip();
  const Bytes& jfif = j.packets[0].data;
  const Bytes exif = AsExif(jfif);
  for (const Bytes* primer : {(const Bytes*)nullptr, &H264Clip().packets[0].data, &HevcClip().packets[0].data,
                              &Mpeg4Clip().packets[0].data}) {
    EXPECT_EQ(After(primer, jfif), Expect(1, j.width, j.height, 0, 3));
    EXPECT_EQ(After(primer, exif), Expect(1, j.width, j.height, 7, 3));
  }
}

TEST_F(LibraryTest, StreamsRememberTheirParameterSets) {
  const Clip& c = H264Clip();
  ASSERT_TRUE(c.ok) << c.error;
  ASSERT_GE(c.packets.size(), 2u);
  const Bytes& idr = c.packets[0].data;
  const Bytes& p = c.packets[1].data;
  ASSERT_EQ(c.packets[1].pict_type, 'P');
  ASSERT_FALSE(HasNal(p, 7, false));

  // A P buffer after the stream's SPS and PPS: no size, frame type 1.
  Stream s;
  StreamInfo info;
  ASSERT_EQ(s.Parse(idr, &info), 1);
  EXPECT_EQ(Of(s.Parse(p, &info), info), Expect(1, -1, -1, 1, 0, 0));

  // The same P buffer as another stream's first: its PPS is unknown there,
  // the H.264 check refuses and the later checks run (the slice NAL header
  // 0x41 reads as an H.265 VPS, which that check accepts).
  const auto nals = teststreams::SplitNalUnits(p);
  ASSERT_FALSE(nals.empty());
  ASSERT_EQ(nals.back()[0], 0x41);
  Stream other;
  EXPECT_EQ(Of(other.Parse(p, &info), info), Expect(1, -1, -1, 7, 3));
}

Bytes Join(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

TEST_F(LibraryTest, WordsOfARefusedCheckStay) {
  const Clip& c = H264Clip();
  ASSERT_TRUE(c.ok) << c.error;
  std::vector<Bytes> kept, noSei;
  for (const auto& n : teststreams::SplitNalUnits(c.packets[0].data)) {
    const int type = n[0] & 0x1F;
    if (type == 8) continue;  // the slice names a PPS the stream never sent
    // The slice header is all the checks need of a slice.
    const Bytes nal = type == 5 ? Bytes(n.begin(), n.begin() + std::min<size_t>(n.size(), 40)) : n;
    kept.push_back(nal);
    if (type != 6) noSei.push_back(nal);
  }
  StreamInfo info;
  // The SPS size stays from the refused H.264 check; the SEI (type 3 as
  // H.265) then satisfies the H.265 check.
  Stream a;
  EXPECT_EQ(Of(a.Parse(Join(kept), &info), info), Expect(1, c.width, c.height, 7, 6, 0));
  // Without the SEI nothing accepts it, and the size stays all the same.
  Stream b;
  EXPECT_EQ(Of(b.Parse(Join(noSei), &info), info), Expect(0, c.width, c.height, 7, 3));
}

TEST_F(LibraryTest, H265ParameterSetsAloneKeepCodec3ButTheStreamRemembersH265) {
  const Clip& c = HevcClip();
  ASSERT_TRUE(c.ok) << c.error;
  std::vector<Bytes> sets;
  for (const auto& n : teststreams::SplitNalUnits(c.packets[0].data)) {
    const int type = (n[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 34) sets.push_back(n);
  }
  ASSERT_EQ(sets.size(), 3u);
  Stream s;
  StreamInfo info;
  EXPECT_EQ(Of(s.Parse(Join(sets), &info), info), Expect(1, c.width, c.height, 7, 3));
  // Remembered H.265: the MPEG-4 VOP start code now reads as H.265 first.
  Bytes probe = {0x00, 0x00, 0x01, 0xB6, 0x50, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Of(s.Parse(probe, &info), info), Expect(1, -1, -1, 0, 6, 0));
  Stream fresh;
  EXPECT_EQ(Of(fresh.Parse(probe, &info), info), Expect(1, -1, -1, 1, 1));
}

TEST_F(LibraryTest, H263RemembersAnotherNumberThanItReports) {
  const Clip& c = H263Clip();
  ASSERT_TRUE(c.ok) << c.error;
  Stream s;
  StreamInfo info;
  EXPECT_EQ(Of(s.Parse(c.packets[0].data, &info), info), Expect(1, c.width, c.height, 0, 1));
  // An MPEG-4 stream reports the same codec but is not tried with H.263 first.
  Bytes probe = {0x00, 0x00, 0x01, 0xB6, 0x50, 0xFF};
  probe.insert(probe.end(), c.packets[1].data.begin(), c.packets[1].data.end());
  EXPECT_EQ(Of(s.Parse(probe, &info), info), Expect(1, c.width, c.height, 1, 1));
  Stream m;
  ASSERT_EQ(m.Parse(Mpeg4Clip().packets[0].data, &info), 1);
  EXPECT_EQ(Of(m.Parse(probe, &info), info), Expect(1, -1, -1, 1, 1));
}

TEST_F(LibraryTest, SixteenThreadsAtOnce) {
  const std::vector<Codec>& codecs = Codecs();
  const size_t kinds = codecs.size();
  std::vector<std::vector<Words>> reference(kinds);
  std::vector<std::vector<Bytes>> inputs(kinds);
  const int rounds = 3;
  std::vector<std::function<const Clip&()>> clips;
  for (const Codec& c : codecs) clips.push_back(c.clip);
  teststreams::MakeTogether(clips);
  for (size_t k = 0; k < kinds; ++k) {
    const Clip& clip = codecs[k].clip();
    ASSERT_TRUE(clip.ok) << clip.error;
    for (const auto& p : clip.packets) inputs[k].push_back(codecs[k].transform(p.data));
    Stream s;
    for (int r = 0; r < rounds; ++r)
      for (const auto& d : inputs[k]) {
        StreamInfo info;
        const int res = s.Parse(d, &info);
        reference[k].push_back(Of(res, info));
      }
  }
  std::vector<std::vector<Words>> got(16);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      const size_t k = t % kinds;
      Stream s;
      for (int r = 0; r < rounds; ++r)
        for (const auto& d : inputs[k]) {
          StreamInfo info;
          const int res = s.Parse(d, &info);
          got[t].push_back(Of(res, info));
        }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < 16; ++t) EXPECT_EQ(got[t], reference[t % kinds]) << "thread " << t;
}

TEST_F(LibraryTest, FullTableAndIdleSweepUnderFaketime) {
  if (std::string(LIBFAKETIME_PATH).empty()) GTEST_SKIP() << "libfaketime is not installed";
  const std::string stamp = teststreams::TempPath("faketime-stamp");
  ASSERT_FALSE(stamp.empty());
  // Under ASan the allocator reads the clock while it holds its lock, and
  // libfaketime allocates on its first clock call: keep the allocator off
  // the clock.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":allocator_release_to_os_interval_ms=-1";
  std::string out;
  const bool ok = teststreams::RunTool({"env", asanOptions, std::string("LD_PRELOAD=") + LIBFAKETIME_PATH,
                                        "FAKETIME_TIMESTAMP_FILE=" + stamp, "FAKETIME_NO_CACHE=1", SWEEP_PROBE_PATH,
                                        KORSTREAMPARSER_PATH, stamp},
                                       &out, 60000);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
