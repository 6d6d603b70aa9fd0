// The MPEG-TS demultiplexer through the loaded library: an M2TS file made by
// the ffmpeg program against ffmpeg's own stream copy and ffprobe's packet
// times, and crafted streams for the programme tables and PES headers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>

#include "kor_library.h"
#include "oxa/atomic_file.h"
#include "test_streams.h"
#include "ts_builder.h"

using kortest::Library;
using namespace tsbuild;

namespace {

struct Time {
  int hours, minutes, seconds, ms;
  bool operator==(const Time& o) const {
    return std::tie(hours, minutes, seconds, ms) == std::tie(o.hours, o.minutes, o.seconds, o.ms);
  }
  bool operator!=(const Time& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Time& t) {
  return os << t.hours << "h" << t.minutes << "m" << t.seconds << "s" << t.ms << "ms";
}
Time FromPts(int64_t pts) {
  return Time{static_cast<int>(pts / 324000000), static_cast<int>((pts / 90000) % 3600 / 60),
              static_cast<int>((pts / 90000) % 60), static_cast<int>((pts % 90000) / 90)};
}

struct Delivery {
  int kind;  // 0 video, 1 audio
  Time time;
  Bytes bytes;
};

// Everything the call-backs received.
struct Sink {
  std::vector<Delivery> all;
  Bytes video, audio;

  static int OnVideo(void* user, DEMUXEDPACKET* p) { return static_cast<Sink*>(user)->Take(0, p); }
  static int OnAudio(void* user, DEMUXEDPACKET* p) { return static_cast<Sink*>(user)->Take(1, p); }
  int Take(int kind, const DEMUXEDPACKET* p) {
    EXPECT_GE(p->length, 1);
    EXPECT_LE(p->length, 184);
    EXPECT_EQ(p->zero1, 0u);
    EXPECT_EQ(p->zero2, 0u);
    Delivery d{kind, Time{p->hours, p->minutes, p->seconds, p->milliseconds},
               Bytes(p->payload, p->payload + std::max(0, p->length))};
    (kind == 0 ? video : audio).insert((kind == 0 ? video : audio).end(), d.bytes.begin(), d.bytes.end());
    all.push_back(std::move(d));
    return 0;
  }
  // The time of each PES of one kind (consecutive payloads of a PES share it).
  std::vector<Time> PesTimes(int kind) const {
    std::vector<Time> t;
    for (const auto& d : all)
      if (d.kind == kind && (t.empty() || t.back() != d.time)) t.push_back(d.time);
    return t;
  }
  std::vector<Delivery> Of(int kind) const {
    std::vector<Delivery> v;
    for (const auto& d : all)
      if (d.kind == kind) v.push_back(d);
    return v;
  }
};

// A demultiplexer from the library, released at the end.
class Demuxer {
 public:
  explicit Demuxer(Sink* sink) {
    params_.structVersion = 3;
    params_.videoCallback = &Sink::OnVideo;
    params_.videoUser = sink;
    params_.audioCallback = &Sink::OnAudio;
    params_.audioUser = sink;
    handle_ = Library().CreateDemuxer(&params_, KSP_DEMUXER_VERSION);
  }
  ~Demuxer() {
    if (handle_) {
      EXPECT_EQ(Library().ReleaseDemuxer(handle_, &params_, KSP_DEMUXER_VERSION), 1);
    }
  }
  bool ok() const { return handle_ != nullptr; }
  // Each call gets a heap copy of exactly its bytes.
  void Feed(const unsigned char* data, size_t n) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
    if (n) memcpy(copy.get(), data, n);
    DATAPACKET p{copy.get(), static_cast<uint32_t>(n)};
    EXPECT_EQ(handle_->StreamDemux(&p), 0);
  }
  void Feed(const Bytes& b) { Feed(b.data(), b.size()); }

 private:
  DEMUXERPARAMS params_ = {};
  IStreamDemux* handle_ = nullptr;
};

class DemuxerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Library().ok()) << Library().error; }
};

// ---------------------------------------------------------------------------
// An M2TS file from the ffmpeg program.

struct M2ts {
  bool ok = false;
  std::string error;
  Bytes file, video, audio;            // the file; ffmpeg's stream copies
  std::vector<Time> videoTimes, audioTimes;  // ffprobe's packet times
};

const M2ts& TheM2ts() {
  static M2ts m = [] {
    M2ts m;
    const std::string file = teststreams::TempPath("clip.m2ts");
    const std::string v = teststreams::TempPath("video.bin");
    const std::string a = teststreams::TempPath("audio.bin");
    // One AAC frame per PES (frames above the packing limit), B-frames so
    // that PES headers carry DTS too.
    if (!teststreams::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.5",
                               "-t", "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                               "25", "-bf", "2", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-f", "mpegts",
                               "-mpegts_m2ts_mode", "1", "-pes_payload_size", "0", file})) {
      m.error = "ffmpeg could not make the M2TS file";
      return m;
    }
    if (!teststreams::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-map", "0:v", "-c", "copy",
                               "-f", "data", v, "-map", "0:a", "-c", "copy", "-f", "data", a})) {
      m.error = "ffmpeg could not copy the streams";
      return m;
    }
    std::string out;
    if (!teststreams::RunTool({"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts", "-of", "compact",
                               file},
                              &out)) {
      m.error = "ffprobe failed";
      return m;
    }
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
      auto f = teststreams::CompactFields(line);
      if (f["section"] != "packet") continue;
      (f["codec_type"] == "video" ? m.videoTimes : m.audioTimes).push_back(FromPts(std::stoll(f["pts"])));
    }
    std::string bytes;
    if (!oxa::ReadFile(file, &bytes)) return m;
    m.file.assign(bytes.begin(), bytes.end());
    if (!oxa::ReadFile(v, &bytes)) return m;
    m.video.assign(bytes.begin(), bytes.end());
    if (!oxa::ReadFile(a, &bytes)) return m;
    m.audio.assign(bytes.begin(), bytes.end());
    m.ok = !m.file.empty() && !m.video.empty() && !m.audio.empty() && m.file.size() % 192 == 0;
    if (!m.ok) m.error = "empty or odd-sized output";
    return m;
  }();
  return m;
}

void ExpectSame(const Sink& got, const Sink& want, const std::string& what) {
  ASSERT_EQ(got.all.size(), want.all.size()) << what;
  for (size_t i = 0; i < want.all.size(); ++i) {
    ASSERT_EQ(got.all[i].kind, want.all[i].kind) << what << " " << i;
    ASSERT_EQ(got.all[i].time, want.all[i].time) << what << " " << i;
    ASSERT_TRUE(got.all[i].bytes == want.all[i].bytes) << what << " " << i;
  }
}

class M2tsTest : public DemuxerTest {
 protected:
  void SetUp() override {
    DemuxerTest::SetUp();
    ASSERT_TRUE(TheM2ts().ok) << TheM2ts().error;
  }
};

TEST_F(M2tsTest, PayloadsEqualFfmpegsStreamCopyAndTimesEqualFfprobes) {
  const M2ts& m = TheM2ts();
  Sink sink;
  Demuxer d(&sink);
  ASSERT_TRUE(d.ok());
  d.Feed(m.file);
  EXPECT_TRUE(sink.video == m.video) << "video " << sink.video.size() << " bytes, ffmpeg " << m.video.size();
  EXPECT_TRUE(sink.audio == m.audio) << "audio " << sink.audio.size() << " bytes, ffmpeg " << m.audio.size();
  EXPECT_EQ(sink.PesTimes(0), m.videoTimes);
  EXPECT_EQ(sink.PesTimes(1), m.audioTimes);
  // One call-back per transport packet: never more payload than a packet holds.
  EXPECT_GE(sink.all.size(), (m.video.size() + m.audio.size()) / 184);
}

TEST_F(M2tsTest, ChunksOfWholeUnitsGiveTheSameOutput) {
  const M2ts& m = TheM2ts();
  Sink whole;
  {
    Demuxer d(&whole);
    d.Feed(m.file);
  }
  // A unit is a transport packet and the four bytes after it, so chunks of
  // whole units start at a packet (the file's first four bytes go first).
  std::mt19937 rng(17);
  const size_t units = m.file.size() / 192;
  for (int round = 0; round < 4; ++round) {
    Sink chunked;
    Demuxer d(&chunked);
    std::uniform_int_distribution<size_t> count(1, round == 0 ? 1 : 40);
    d.Feed(m.file.data(), 4);
    for (size_t u = 0; u < units;) {
      const size_t n = std::min(units - u, count(rng));
      const size_t from = 4 + u * 192;
      d.Feed(m.file.data() + from, std::min(n * 192, m.file.size() - from));
      u += n;
    }
    ExpectSame(chunked, whole, "packet-aligned round " + std::to_string(round));
  }
  // Chunks cut where the file's units start (the four bytes first), of two
  // units or more: the unit after a sync byte confirms it, so a 0x47 among
  // the four bytes does not cost the packet.
  for (int round = 0; round < 3; ++round) {
    Sink chunked;
    Demuxer d(&chunked);
    std::uniform_int_distribution<size_t> count(2, round == 0 ? 2 : 50);
    for (size_t u = 0; u < units;) {
      size_t n = std::min(units - u, count(rng));
      if (units - u - n < 2) n = units - u;
      d.Feed(m.file.data() + u * 192, n * 192);
      u += n;
    }
    ExpectSame(chunked, whole, "unit-aligned round " + std::to_string(round));
  }
}

TEST_F(M2tsTest, BufferEndingInsideAUnitNeverReadsPastItsEnd) {
  const M2ts& m = TheM2ts();
  Sink whole;
  {
    Demuxer d(&whole);
    d.Feed(m.file);
  }
  // Packets first, each followed by four bytes, the last followed by fewer:
  // the last packet is handled and nothing beyond the buffer is read.
  const size_t units = m.file.size() / 192;
  for (size_t extra = 0; extra < 4; ++extra) {
    Sink s;
    Demuxer d(&s);
    Bytes shifted(m.file.begin() + 4, m.file.end());  // packet first, then 4 bytes
    shifted.insert(shifted.end(), extra, 0x00);
    d.Feed(shifted);
    EXPECT_EQ(s.all.size(), whole.all.size()) << "extra " << extra;
    EXPECT_TRUE(s.video == whole.video && s.audio == whole.audio) << "extra " << extra;
  }
  // Fewer than 188 bytes of the last unit: that packet is dropped.
  Sink s;
  Demuxer d(&s);
  d.Feed(m.file.data(), (units - 1) * 192 + 100);
  EXPECT_LE(s.all.size(), whole.all.size());
  EXPECT_GE(s.all.size() + 1, whole.all.size());
}

TEST_F(M2tsTest, PlainPacketsWithoutTheFourBytesLosePackets) {
  const M2ts& m = TheM2ts();
  Bytes plain;
  for (size_t u = 0; u + 192 <= m.file.size(); u += 192) plain.insert(plain.end(), m.file.begin() + static_cast<long>(u) + 4, m.file.begin() + static_cast<long>(u) + 192);
  Sink s;
  Demuxer d(&s);
  d.Feed(plain);
  EXPECT_LT(s.video.size() + s.audio.size(), m.video.size() + m.audio.size());
}

// ---------------------------------------------------------------------------
// Crafted streams. The programme: PAT -> PMT on 0x100 -> streams on 0x101
// and 0x102. The PES on 0x101 carries stream_id 0xC0 (an audio id) in a
// stream the PMT calls H.264, so the call-back tells whether the PMT was read
// (video) or the stream was picked up by its stream_id (audio).

constexpr int kPmtPid = 0x100;
constexpr int kVideoPid = 0x101;
constexpr int kAudioPid = 0x102;

struct Mux {
  std::vector<Packet> packets;
  int cc[8192] = {};
  void Section(int pid, const Bytes& s) { Append(packets, SectionPackets(pid, s, cc[pid])); }
  void PesOn(int pid, const Bytes& pes) { Append(packets, Packetize(pid, pes, cc[pid])); }
  Bytes Units() const { return tsbuild::Units(packets); }
};

Bytes Payload(unsigned char tag, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(tag + i);
  return b;
}

const Bytes kStandardPmt = Pmt(1, kVideoPid, {{0x1B, kVideoPid, {}}, {0x0F, kAudioPid, {}}});

Sink DemuxAll(const Bytes& units) {
  Sink s;
  Demuxer d(&s);
  EXPECT_TRUE(d.ok());
  d.Feed(units);
  return s;
}

TEST_F(DemuxerTest, CreateAndReleaseCheckRecordAndVersion) {
  DEMUXERPARAMS p = {};
  p.structVersion = 3;
  EXPECT_EQ(Library().CreateDemuxer(nullptr, KSP_DEMUXER_VERSION), nullptr);
  EXPECT_EQ(Library().CreateDemuxer(&p, 0x8401), nullptr);
  EXPECT_EQ(Library().CreateDemuxer(&p, 0), nullptr);
  p.structVersion = 2;
  EXPECT_EQ(Library().CreateDemuxer(&p, KSP_DEMUXER_VERSION), nullptr);
  p.structVersion = 3;
  EXPECT_EQ(Library().ReleaseDemuxer(nullptr, &p, KSP_DEMUXER_VERSION), 1);
  IStreamDemux* h = Library().CreateDemuxer(&p, KSP_DEMUXER_VERSION);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Library().ReleaseDemuxer(h, nullptr, KSP_DEMUXER_VERSION), 0);
  EXPECT_EQ(Library().ReleaseDemuxer(h, &p, 0x8000), 0);
  p.structVersion = 2;
  EXPECT_EQ(Library().ReleaseDemuxer(h, &p, KSP_DEMUXER_VERSION), 0);
  p.structVersion = 3;
  EXPECT_EQ(Library().ReleaseDemuxer(h, &p, KSP_DEMUXER_VERSION), 1);  // still alive: deleted now
  // Null call-backs: payloads are dropped quietly.
  h = Library().CreateDemuxer(&p, KSP_DEMUXER_VERSION);
  ASSERT_NE(h, nullptr);
  Mux m;
  m.PesOn(kVideoPid, Pes(0xE0, Payload(1, 300), 90000));
  Bytes u = m.Units();
  DATAPACKET dp{u.data(), static_cast<uint32_t>(u.size())};
  EXPECT_EQ(h->StreamDemux(&dp), 0);
  DATAPACKET empty{nullptr, 0};
  EXPECT_EQ(h->StreamDemux(&empty), 0);
  EXPECT_EQ(Library().ReleaseDemuxer(h, &p, KSP_DEMUXER_VERSION), 1);
}

TEST_F(DemuxerTest, StreamsAnnouncedByThePmtAreDeliveredByKind) {
  Mux m;
  m.Section(0, Pat({{1, kPmtPid}}));
  m.Section(kPmtPid, kStandardPmt);
  const Bytes v = Payload(0x10, 400), a = Payload(0x80, 50);
  m.PesOn(kVideoPid, Pes(0xC0, v, 900000, 891000));
  m.PesOn(kAudioPid, Pes(0xC0, a, 324000000));
  const Sink s = DemuxAll(m.Units());
  EXPECT_TRUE(s.video == v);
  EXPECT_TRUE(s.audio == a);
  ASSERT_EQ(s.Of(0).size(), 3u);  // 400 bytes after a 19-byte header: 165 + 184 + 51
  EXPECT_EQ(s.Of(0)[0].bytes.size(), 165u);
  for (const auto& d : s.Of(0)) EXPECT_EQ(d.time, (Time{0, 0, 10, 0}));
  ASSERT_EQ(s.Of(1).size(), 1u);
  EXPECT_EQ(s.Of(1)[0].time, (Time{1, 0, 0, 0}));
}

TEST_F(DemuxerTest, TimeFieldsOfThePts) {
  struct Row {
    int64_t pts;  // -1: no PTS in the header
    Time expected;
  };
  const Row rows[] = {
      {-1, {0, 1, 33, 206}},                         // 0x800000
      {324000000, {1, 0, 0, 0}},                     // one hour
      {0, {0, 0, 0, 0}},
      {(((3LL * 60 + 25) * 60 + 47) * 1000 + 999) * 90 + 89, {3, 25, 47, 999}},
      {(1LL << 33) - 1, {26, 30, 43, 717}},          // the largest 33-bit value
  };
  for (const auto& r : rows) {
    for (int kind : {0, 1}) {
      Mux m;
      m.Section(0, Pat({{1, kPmtPid}}));
      m.Section(kPmtPid, Pmt(1, kVideoPid, {{kind == 0 ? 0x1B : 0x0F, kVideoPid, {}}}));
      m.PesOn(kVideoPid, Pes(kind == 0 ? 0xE0 : 0xC0, Payload(0, 20), r.pts));
      const Sink s = DemuxAll(m.Units());
      ASSERT_EQ(s.Of(kind).size(), 1u) << r.pts;
      EXPECT_EQ(s.Of(kind)[0].time, r.expected) << r.pts << " kind " << kind;
    }
  }
}

// The PMT's verdict on PID 0x101 (video when it was read, audio when the
// stream was found by its 0xC0 stream_id; the other way round for audio
// types, with a 0xE0 stream_id), and whether anything came.
struct TableCase {
  const char* name;
  std::function<void(Mux&)> tables;
  int expectedKind;  // -1: nothing delivered
  int streamId = 0xC0;
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class Tables : public DemuxerTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(Tables, DecideHowThePesIsDelivered) {
  Mux m;
  GetParam().tables(m);
  const Bytes v = Payload(0x20, 100);
  m.PesOn(kVideoPid, Pes(GetParam().streamId, v, 9000));
  const Sink s = DemuxAll(m.Units());
  if (GetParam().expectedKind < 0) {
    EXPECT_TRUE(s.all.empty());
    return;
  }
  ASSERT_EQ(s.all.size(), 1u);
  EXPECT_EQ(s.all[0].kind, GetParam().expectedKind);
  EXPECT_TRUE(s.all[0].bytes == v);
}

Bytes Oversized(int tableId) {
  // section_length 0xFFF: 4098 bytes in all, above the 4096-byte buffer.
  Bytes s = Pat({{1, kPmtPid}});
  s[0] = static_cast<unsigned char>(tableId);
  s[1] = 0xBF;
  s[2] = 0xFF;
  s.resize(4098, 0xFF);
  return s;
}

Bytes BigPmt(size_t total) {
  // Padding descriptors in the programme loop bring the section to total.
  Bytes descriptors;
  const size_t fixed = 8 + 4 + 5 + 4;
  size_t left = total - fixed;
  while (left > 0) {
    const size_t n = std::min<size_t>(left, 257) - 2;
    Bytes d = Descriptor(0x80, Bytes(n, 0x33));
    if (left - d.size() == 1) d = Descriptor(0x80, Bytes(n - 1, 0x33));
    descriptors.insert(descriptors.end(), d.begin(), d.end());
    left -= d.size();
  }
  Bytes s = Pmt(1, kVideoPid, {{0x1B, kVideoPid, {}}}, descriptors);
  EXPECT_EQ(s.size(), total);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tables,
    ::testing::Values(
        TableCase{"pat_pmt", [](Mux& m) { m.Section(0, Pat({{1, kPmtPid}})); m.Section(kPmtPid, kStandardPmt); }, 0},
        TableCase{"no_tables", [](Mux&) {}, 1},
        TableCase{"pat_bad_crc",
                  [](Mux& m) { m.Section(0, Pat({{1, kPmtPid}}, true)); m.Section(kPmtPid, kStandardPmt); }, 1},
        TableCase{"pmt_bad_crc",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x1B, kVideoPid, {}}}, {}, true));
                  },
                  1},
        TableCase{"pat_bad_then_good",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}, true));
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, kStandardPmt);
                  },
                  0},
        TableCase{"pat_over_4096",
                  [](Mux& m) { m.Section(0, Oversized(0)); m.Section(kPmtPid, kStandardPmt); }, 1},
        TableCase{"pmt_of_4096",
                  [](Mux& m) { m.Section(0, Pat({{1, kPmtPid}})); m.Section(kPmtPid, BigPmt(4096)); }, 0},
        TableCase{"pmt_of_1500",
                  [](Mux& m) { m.Section(0, Pat({{1, kPmtPid}})); m.Section(kPmtPid, BigPmt(1500)); }, 0},
        TableCase{"pmt_before_pat",
                  [](Mux& m) { m.Section(kPmtPid, kStandardPmt); m.Section(0, Pat({{1, kPmtPid}})); m.Section(kPmtPid, kStandardPmt); }, 1},
        TableCase{"pmt_continuity_gap",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, BigPmt(600));
                    m.packets.erase(m.packets.end() - 2);  // a lost middle packet
                  },
                  1},
        TableCase{"second_pat_ignored",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, 0x200}}));
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, kStandardPmt);
                  },
                  1},
        TableCase{"type_0x82_without_hdmv",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x82, kVideoPid, {}}}));
                  },
                  0, 0xE0},
        TableCase{"type_0x82_with_hdmv",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x82, kVideoPid, {}}}, Descriptor(5, Text("HDMV"))));
                  },
                  1, 0xE0},
        TableCase{"type_0xea_vc1",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0xEA, kVideoPid, {}}}));
                  },
                  0},
        TableCase{"type_0xd1_without_drac",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0xD1, kVideoPid, {}}}));
                  },
                  1},
        TableCase{"type_0xd1_with_drac",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0xD1, kVideoPid, Descriptor(5, Text("drac"))}}));
                  },
                  0},
        TableCase{"type_6_ac3_descriptor",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x06, kVideoPid, Descriptor(0x6A, {0})}}));
                  },
                  1, 0xE0},
        TableCase{"type_6_dts_descriptor",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x06, kVideoPid, Descriptor(0x7B, {0})}}));
                  },
                  1, 0xE0},
        TableCase{"type_6_without_descriptor",  // not taken: found by its id
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x06, kVideoPid, {}}}));
                  },
                  0, 0xE0},
        TableCase{"type_0x0f_aac",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid, {{0x0F, kVideoPid, Descriptor(0x0A, Text("eng\x01"))}}));
                  },
                  1, 0xE0},
        TableCase{"dvb_subtitles_never_delivered",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    m.Section(kPmtPid, Pmt(1, kVideoPid,
                                           {{0x06, kVideoPid, Descriptor(0x59, Bytes{'d', 'e', 'u', 0x10, 0x00, 0x01, 0x00, 0x02})}}));
                  },
                  -1},
        TableCase{"es_info_past_the_section",  // the entry is dropped, the stream found by its id
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    Bytes body = {0xE1, 0x01, 0xF0, 0x00, 0x1B, 0xE1, 0x01, 0xF0, 0x40};
                    m.Section(kPmtPid, Section(0x02, 1, body));
                  },
                  1},
        TableCase{"program_info_past_the_section",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kPmtPid}}));
                    Bytes body = {0xE1, 0x01, 0xFF, 0xFF, 0x1B, 0xE1, 0x01, 0xF0, 0x00};
                    m.Section(kPmtPid, Section(0x02, 1, body));
                  },
                  1},
        TableCase{"pmt_naming_its_own_pid",
                  [](Mux& m) {
                    m.Section(0, Pat({{1, kVideoPid}}));
                    m.Section(kVideoPid, Pmt(1, kVideoPid, {{0x1B, kVideoPid, {}}}));
                  },
                  1}),
    [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

TEST_F(DemuxerTest, TwentyStreamsAtMost) {
  // 21 streams in the PMT: the 21st gets no stream and is not delivered.
  std::vector<Es> es;
  for (int i = 0; i < 21; ++i) es.push_back({0x1B, 0x200 + i, {}});
  Mux m;
  m.Section(0, Pat({{1, kPmtPid}}));
  m.Section(kPmtPid, Pmt(1, 0x200, es));
  for (int i = 0; i < 21; ++i) m.PesOn(0x200 + i, Pes(0xE0, Bytes(10, static_cast<unsigned char>(i)), 9000));
  Sink s = DemuxAll(m.Units());
  ASSERT_EQ(s.all.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.all[static_cast<size_t>(i)].bytes[0], i);

  // The same without tables: streams found by their stream_id, 20 at most.
  Mux n;
  for (int i = 0; i < 22; ++i) n.PesOn(0x300 + i, Pes(0xC0 + i, Bytes(10, static_cast<unsigned char>(i)), 9000));
  s = DemuxAll(n.Units());
  ASSERT_EQ(s.all.size(), 20u);
  for (const auto& d : s.all) EXPECT_EQ(d.kind, 1);  // 0xC0..0xD3 are audio ids
}

TEST_F(DemuxerTest, StreamIdsDecideTheKindWithoutAPmt) {
  struct Row {
    int id;
    int kind;  // -1: not accepted
  };
  const Row rows[] = {{0xBD, 1}, {0xC0, 1}, {0xDF, 1}, {0xE0, 0}, {0xEF, 0}, {0xFD, 0},
                      {0xBC, -1}, {0xBE, -1}, {0xF0, -1}, {0xFE, -1}};
  for (const auto& r : rows) {
    Mux m;
    m.PesOn(0x400, Pes(r.id, Payload(3, 30), 9000));
    const Sink s = DemuxAll(m.Units());
    if (r.kind < 0) {
      EXPECT_TRUE(s.all.empty()) << std::hex << r.id;
    } else {
      ASSERT_EQ(s.all.size(), 1u) << std::hex << r.id;
      EXPECT_EQ(s.all[0].kind, r.kind) << std::hex << r.id;
    }
  }
}

TEST_F(DemuxerTest, PesHeadersAcrossPacketsAndBoundedLengths) {
  // A 200-byte header extension spans two packets; the PTS still counts.
  {
    Mux m;
    const Bytes v = Payload(0x40, 500);
    m.PesOn(0x400, Pes(0xE0, v, 90000 * 61, -1, 195));
    const Sink s = DemuxAll(m.Units());
    EXPECT_TRUE(s.video == v);
    ASSERT_FALSE(s.all.empty());
    EXPECT_EQ(s.all[0].time, (Time{0, 1, 1, 0}));
  }
  // PES_packet_length covers 10 payload bytes; the rest of the packet is not
  // PES data and is not delivered.
  {
    Bytes pes = Pes(0xE0, Payload(0x50, 10), 9000);
    const Bytes stray(60, 0xEE);
    pes.insert(pes.end(), stray.begin(), stray.end());
    Mux m;
    m.PesOn(0x400, pes);
    const Sink s = DemuxAll(m.Units());
    ASSERT_EQ(s.all.size(), 1u);
    EXPECT_TRUE(s.all[0].bytes == Payload(0x50, 10));
  }
  // An unbounded PES (length 0) delivers every packet's payload.
  {
    Mux m;
    const Bytes v = Payload(0x60, 1000);
    m.PesOn(0x400, Pes(0xE0, v, 9000, -1, 0, false));
    const Sink s = DemuxAll(m.Units());
    EXPECT_TRUE(s.video == v);
  }
  // PTS flags with a header too short to hold a PTS: no time stamp.
  {
    Bytes pes = Pes(0xE0, Payload(0x70, 30));
    pes[7] = 0x80;
    Mux m;
    m.PesOn(0x400, pes);
    const Sink s = DemuxAll(m.Units());
    ASSERT_EQ(s.all.size(), 1u);
    EXPECT_EQ(s.all[0].time, (Time{0, 1, 33, 206}));
    EXPECT_TRUE(s.all[0].bytes == Payload(0x70, 30));
  }
  // A PES header that is not 00 00 01: skipped until the next unit start.
  {
    Mux m;
    Bytes bad = Pes(0xE0, Payload(0, 300), 9000);
    bad[2] = 0x02;
    m.PesOn(0x400, bad);
    m.PesOn(0x400, Pes(0xE0, Payload(0x90, 20), 18000));
    const Sink s = DemuxAll(m.Units());
    ASSERT_EQ(s.all.size(), 1u);
    EXPECT_TRUE(s.all[0].bytes == Payload(0x90, 20));
  }
}

TEST_F(DemuxerTest, SyncByteAmongTheFourBytesBeforeAPacket) {
  Mux m;
  for (int i = 0; i < 6; ++i) m.PesOn(0x400, Pes(0xE0, Payload(static_cast<unsigned char>(i), 20), 9000 * (i + 1)));
  Bytes u = m.Units();
  // A 0x47 before every packet, at a position that changes from unit to
  // unit (as in the arrival time stamps of M2TS units).
  for (size_t at = 0, i = 0; at < u.size(); at += 192, ++i) u[at + i % 4] = 0x47;
  const Sink whole = DemuxAll(u);
  ASSERT_EQ(whole.all.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(whole.all[static_cast<size_t>(i)].bytes == Payload(static_cast<unsigned char>(i), 20));
  // Two units per call: each call's first packet is confirmed by the second.
  Sink pairs;
  Demuxer d(&pairs);
  for (size_t at = 0; at < u.size(); at += 384) d.Feed(u.data() + at, 384);
  EXPECT_EQ(pairs.all.size(), 6u);
}

TEST_F(DemuxerTest, SyncIsFoundAgainAfterGarbage) {
  Mux m;
  m.PesOn(0x400, Pes(0xE0, Payload(1, 20), 9000));
  m.PesOn(0x400, Pes(0xE0, Payload(2, 20), 18000));
  Bytes u = m.Units();
  Bytes garbage(37, 0x11);
  u.insert(u.begin() + 192, garbage.begin(), garbage.end());
  const Sink s = DemuxAll(u);
  ASSERT_EQ(s.all.size(), 2u);
  EXPECT_TRUE(s.all[1].bytes == Payload(2, 20));
}

}  // namespace
