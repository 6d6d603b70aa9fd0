#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_unit_builder.h"

namespace rtspgate {
namespace {

using Bytes = std::vector<uint8_t>;

// H.264 units
const Bytes kSps = {0x67, 0x42, 0x00, 0x1e, 0xab};
const Bytes kSps2 = {0x67, 0x4d, 0x00, 0x28, 0xcd};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kPps2 = {0x68, 0xee, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};
const Bytes kP = {0x41, 0x9a, 0x02, 0x10};
const Bytes kAud = {0x09, 0xf0};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
// H.265 units
const Bytes kVps5 = {0x40, 0x01, 0x0c, 0x01};
const Bytes kSps5 = {0x42, 0x01, 0x01, 0x01};
const Bytes kPps5 = {0x44, 0x01, 0xc1, 0x72};
const Bytes kIdr5 = {0x26, 0x01, 0xaf, 0x10};  // IDR_W_RADL
const Bytes kCra5 = {0x2a, 0x01, 0xaf, 0x20};  // CRA
const Bytes kTrail5 = {0x02, 0x01, 0xd0, 0x30};

Bytes AnnexB(std::initializer_list<Bytes> units, bool short_codes = false) {
  Bytes out;
  for (const auto& u : units) {
    if (!short_codes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes LengthPrefixed(std::initializer_list<Bytes> units, int n) {
  Bytes out;
  for (const auto& u : units) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(u.size() >> (8 * i)));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes AvcC(int length_size, std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps) {
  Bytes out = {1, 0x42, 0x00, 0x1e, uint8_t(0xfc | (length_size - 1)),
               uint8_t(0xe0 | sps.size())};
  for (const auto& u : sps) {
    out.insert(out.end(), {uint8_t(u.size() >> 8), uint8_t(u.size())});
    out.insert(out.end(), u.begin(), u.end());
  }
  out.push_back(uint8_t(pps.size()));
  for (const auto& u : pps) {
    out.insert(out.end(), {uint8_t(u.size() >> 8), uint8_t(u.size())});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes HvcC(int length_size, std::initializer_list<Bytes> units) {
  Bytes out(23, 0);
  out[0] = 1;
  out[21] = uint8_t(0xfc | (length_size - 1));
  out[22] = uint8_t(units.size());
  for (const auto& u : units) {
    out.push_back(uint8_t((u[0] >> 1) & 0x3f));
    out.insert(out.end(), {0, 1, uint8_t(u.size() >> 8), uint8_t(u.size())});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

struct Case {
  const char* name;
  VideoCodec codec;
  Bytes extradata;
  std::vector<Bytes> packets;  // built in order; the last one is checked
  Bytes want;                  // Annex-B with 4-byte start codes
  bool key;
};

Bytes Unit(const AccessUnitBuilder& b) { return Bytes(b.data(), b.data() + b.size()); }

TEST(AccessUnitBuilder, BuildsAnnexBAccessUnits) {
  const auto h264 = VideoCodec::kH264;
  const auto h265 = VideoCodec::kH265;
  const Case cases[] = {
      {"key with its own parameter sets", h264, {}, {AnnexB({kSps, kPps, kIdr})},
       AnnexB({kSps, kPps, kIdr}), true},
      {"key takes the sets of the configuration", h264, AnnexB({kSps, kPps}), {AnnexB({kIdr})},
       AnnexB({kSps, kPps, kIdr}), true},
      {"sets remembered from an earlier packet", h264, {}, {AnnexB({kSps, kPps}), AnnexB({kIdr})},
       AnnexB({kSps, kPps, kIdr}), true},
      {"other frames pass unchanged", h264, AnnexB({kSps, kPps}), {AnnexB({kSei, kP})},
       AnnexB({kSei, kP}), false},
      {"key without any parameter set is not a starting point", h264, {}, {AnnexB({kIdr})},
       AnnexB({kIdr}), false},
      {"delimiter first, then the sets, then the rest", h264, AnnexB({kSps, kPps}),
       {AnnexB({kAud, kSei, kIdr})}, AnnexB({kAud, kSps, kPps, kSei, kIdr}), true},
      {"a newer sequence set replaces the older", h264, AnnexB({kSps, kPps}),
       {AnnexB({kSps2, kP}), AnnexB({kIdr})}, AnnexB({kSps2, kPps, kIdr}), true},
      {"three-byte start codes", h264, {}, {AnnexB({kSps, kPps, kIdr}, true)},
       AnnexB({kSps, kPps, kIdr}), true},
      {"zero bytes between units are dropped", h264, {},
       {Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0xab, 0, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80,
              0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0, 0}},
       AnnexB({kSps, kPps, kIdr}), true},
      {"avcC with four-byte lengths", h264, AvcC(4, {kSps}, {kPps}),
       {LengthPrefixed({kIdr}, 4)}, AnnexB({kSps, kPps, kIdr}), true},
      {"avcC with two-byte lengths", h264, AvcC(2, {kSps}, {kPps}),
       {LengthPrefixed({kSei, kP}, 2)}, AnnexB({kSei, kP}), false},
      {"H.265 key with VPS, SPS and PPS", h265, AnnexB({kVps5, kSps5, kPps5}),
       {AnnexB({kIdr5})}, AnnexB({kVps5, kSps5, kPps5, kIdr5}), true},
      {"H.265 CRA is a key frame", h265, {}, {AnnexB({kVps5, kSps5, kPps5, kCra5})},
       AnnexB({kVps5, kSps5, kPps5, kCra5}), true},
      {"H.265 key needs a VPS", h265, AnnexB({kSps5, kPps5}), {AnnexB({kIdr5})},
       AnnexB({kIdr5}), false},
      {"H.265 trailing picture", h265, AnnexB({kVps5, kSps5, kPps5}), {AnnexB({kTrail5})},
       AnnexB({kTrail5}), false},
      {"hvcC", h265, HvcC(4, {kVps5, kSps5, kPps5}), {LengthPrefixed({kIdr5}, 4)},
       AnnexB({kVps5, kSps5, kPps5, kIdr5}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccessUnitBuilder b(c.codec);
    ASSERT_TRUE(b.SetExtradata(c.extradata.data(), c.extradata.size()));
    for (const auto& p : c.packets) ASSERT_TRUE(b.Build(p.data(), p.size()));
    EXPECT_EQ(Unit(b), c.want);
    EXPECT_EQ(b.key_frame(), c.key);
    // A packet that is its unit already is handed on as it lies.
    EXPECT_EQ(b.in_place(), c.packets.back() == c.want && !c.key);
    if (b.in_place()) {
      EXPECT_EQ(b.data(), c.packets.back().data());
    }
  }
}

// Packets of a running stream, each built where it lies unless something in
// it has to change; a key frame always gets its sets in front of it.
TEST(AccessUnitBuilder, AStreamOfPacketsIsCopiedOnlyWhereItChanges) {
  AccessUnitBuilder b(VideoCodec::kH264);
  ASSERT_TRUE(b.SetExtradata(nullptr, 0));
  const struct {
    const char* name;
    Bytes packet;
    Bytes want;
    bool in_place;
  } steps[] = {
      {"key frame with its sets", AnnexB({kSps, kPps, kIdr}), AnnexB({kSps, kPps, kIdr}), false},
      {"inter frame", AnnexB({kP}), AnnexB({kP}), true},
      {"inter frame with a message", AnnexB({kSei, kP}), AnnexB({kSei, kP}), true},
      {"three-byte start code", AnnexB({kP}, true), AnnexB({kP}), false},
      {"zero bytes after the unit", Bytes{0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x10, 0, 0}, AnnexB({kP}), false},
      {"no start code", kP, AnnexB({kP}), false},
      {"key frame without its sets", AnnexB({kIdr}), AnnexB({kSps, kPps, kIdr}), false},
      {"inter frame again", AnnexB({kSei, kP}), AnnexB({kSei, kP}), true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(b.Build(s.packet.data(), s.packet.size()));
    EXPECT_EQ(Unit(b), s.want);
    EXPECT_EQ(b.in_place(), s.in_place);
    EXPECT_EQ(b.data() == s.packet.data(), s.in_place);
  }
}

// The session reads a key frame's picture size again only when the stored
// sets changed: every change counts, the same sets again do not.
TEST(AccessUnitBuilder, CountsEveryChangeOfTheStoredSets) {
  AccessUnitBuilder b(VideoCodec::kH264);
  const Bytes config = AnnexB({kSps, kPps});
  ASSERT_TRUE(b.SetExtradata(config.data(), config.size()));
  const struct {
    const char* name;
    Bytes packet;
    bool changed;
  } steps[] = {
      {"key frame with the configuration's sets", AnnexB({kSps, kPps, kIdr}), false},
      {"inter frame", AnnexB({kP}), false},
      {"key frame without sets", AnnexB({kIdr}), false},
      {"a new sequence set", AnnexB({kSps2, kPps, kIdr}), true},
      {"the new set again", AnnexB({kSps2, kPps, kIdr}), false},
      {"a second picture set beside the first", AnnexB({kSps2, kPps, kPps2, kIdr}), true},
      {"back to the first sequence set", AnnexB({kSps, kIdr}), true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const uint32_t before = b.sets_changes();
    ASSERT_TRUE(b.Build(s.packet.data(), s.packet.size()));
    EXPECT_EQ(b.sets_changes() != before, s.changed);
  }
  const uint32_t before = b.sets_changes();
  ASSERT_TRUE(b.SetExtradata(config.data(), config.size()));
  EXPECT_NE(b.sets_changes(), before) << "a new configuration";
}

TEST(AccessUnitBuilder, RefusesMalformedInputWithoutReadingPastIt) {
  AccessUnitBuilder b(VideoCodec::kH264);
  Bytes avcc = AvcC(4, {kSps}, {kPps});
  // Truncated configurations.
  for (size_t n : {size_t(3), size_t(8), avcc.size() - 1}) {
    SCOPED_TRACE(n);
    Bytes cut(avcc.begin(), avcc.begin() + n);
    EXPECT_FALSE(b.SetExtradata(cut.data(), cut.size()));
  }
  ASSERT_TRUE(b.SetExtradata(avcc.data(), avcc.size()));
  // A length word beyond the packet, and a packet shorter than a length word.
  Bytes bad = LengthPrefixed({kIdr}, 4);
  bad[3] = 0x40;
  EXPECT_FALSE(b.Build(bad.data(), bad.size()));
  EXPECT_EQ(b.size(), 0u);
  Bytes tiny = {0, 0};
  EXPECT_FALSE(b.Build(tiny.data(), tiny.size()));
  EXPECT_FALSE(b.Build(nullptr, 0));
  // The builder still works afterwards.
  Bytes good = LengthPrefixed({kIdr}, 4);
  EXPECT_TRUE(b.Build(good.data(), good.size()));
  EXPECT_TRUE(b.key_frame());

  AccessUnitBuilder h(VideoCodec::kH265);
  Bytes hvcc = HvcC(4, {kVps5, kSps5, kPps5});
  hvcc.resize(hvcc.size() - 2);
  EXPECT_FALSE(h.SetExtradata(hvcc.data(), hvcc.size()));
}

}  // namespace
}  // namespace rtspgate
