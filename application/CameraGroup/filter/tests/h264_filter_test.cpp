/*
 * Runs the filter on frames put together by Frame_Builder and compares what it returns with the
 * data that went in. All but the null-and-empty test pass through run_filter, which checks the
 * bounds of the result before handing it on. Fixed rows cover single rules and their limits;
 * Trailer_Generator then combines the rules at random, appending blocks in the opposite order to
 * the one in which the filter removes them. A last test damages such frames and relies on the
 * bounds checks alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "H264_filter.h"
#include "h264_frame_builder.h"

namespace {

constexpr uint8_t kKey = kH264FilterScrambleKey;
constexpr uint32_t kMask = kH264FilterCheckMask;

struct Output {
  size_t start;
  Bytes data;
  Bytes buffer;  // the whole buffer after the call
};

// Runs the filter on an exactly sized heap copy and checks the bounds every
// result must keep.
Output run_filter(const Bytes& frame, H264_filter* filter_out = nullptr) {
  Bytes buffer = frame;
  // A filter keeps its flags and keys after a run, so each frame gets a new one unless the caller
  // passes its own to inspect afterwards.
  H264_filter local;
  H264_filter& filter = filter_out ? *filter_out : local;
  // Stays negative, and fails the check below, if the call writes no length.
  int out_len = -1;
  unsigned char* p = filter.data_remove_264(buffer.data(), int(buffer.size()), 1920, 1080,
                                            &out_len, 1);
  EXPECT_GE(p, buffer.data());
  EXPECT_LE(p, buffer.data() + buffer.size());
  EXPECT_GE(out_len, 0);
  EXPECT_LE(size_t(out_len), buffer.size());
  // Start and length may each be in range while their sum is not.
  EXPECT_LE(p + out_len, buffer.data() + buffer.size());
  Output o;
  o.start = size_t(p - buffer.data());
  o.data.assign(p, p + out_len);
  o.buffer = buffer;
  return o;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// XOR undoes itself: bytes treated here come out of the filter's descrambling as they were before.
// `to` is exclusive, and the range stops at the end of the data.
Bytes xor_range(Bytes b, size_t from, size_t to, uint8_t key) {
  for (size_t i = from; i < to && i < b.size(); ++i) b[i] ^= key;
  return b;
}

// 200 bytes stay below the 400-byte descrambling limit after a start marker, 1200 go above it.
// Zero bytes turn into the key itself, and 995 of them make 1000 with a marker.
const Bytes P = plain_data(200, 1);
const Bytes P_LARGE = plain_data(1200, 2);
const Bytes ZEROS_995(995, 0);

struct Row {
  std::string name;
  Bytes frame;
  size_t start;
  Bytes expect;
};

// Each row lists its blocks from the front of the frame to the back, so the filter meets them from
// right to left.
std::vector<Row> known_answer_rows() {
  std::vector<Row> rows;
  auto add = [&](std::string name, const Frame_Builder& b, size_t start, Bytes expect) {
    rows.push_back({std::move(name), b.bytes(), start, std::move(expect)});
  };
  auto F = [] { return Frame_Builder(); };

  add("no tag group is delivered whole", F().raw(P), 0, P);
  // Too short for any step to look at: even the marker test needs 5 bytes.
  add("tiny frame", F().fill(3, 7), 0, Bytes(3, 7));

  // Footer groups, end markers and what a footer closes.
  add("footer", F().raw(P).footer(), 0, P);
  add("footer with 4008", F().raw(P).footer(true), 0, P);
  add("end markers around a footer", F().raw(P).end_marker().footer().end_marker(), 0, P);
  add("footer after a 111 block of 10 loses 16 + 100",
      F().raw(P).chain(Chain::Hdr111, 10).footer(), 0, P);
  // A footer admits all seven kinds. 17 lies within the limits of the two kinds that have them, 1
  // to 3520 and 1 to 2046.
  for (Chain kind : {Chain::Text123, Chain::Hdr111, Chain::Raw1000, Chain::Data555, Chain::Data455,
                     Chain::Text9, Chain::Text269}) {
    add("footer closes chain kind " + std::to_string(chain_info(kind).group[0]),
        F().raw(P).chain(kind, 17).footer(), 0, P);
  }
  // The sizes sit on the limits: 3520 and 2046 are the largest accepted, and the 455 kind has no
  // lower limit, so 0 passes.
  add("chain of several kinds",
      F().raw(P).chain(Chain::Text9, 3).chain(Chain::Data455, 0).chain(Chain::Text123, 3520)
          .chain(Chain::Text269, 2046).chain(Chain::Raw1000, 1).footer(),
      0, P);
  {
    Frame_Builder kept = F().raw(P).chain(Chain::Text123, 0);
    add("123 block with n = 0 stays", F().raw(P).chain(Chain::Text123, 0).footer(), 0, kept.bytes());
  }
  {
    // The chain stops at the first block it cannot remove, so the valid 111 block in front of it
    // stays as well.
    Frame_Builder kept = F().raw(P).chain(Chain::Hdr111, 4).chain(Chain::Text123, 4000);
    add("123 block with n = 4000 stays and ends the chain",
        F().raw(P).chain(Chain::Hdr111, 4).chain(Chain::Text123, 4000).footer(), 0, kept.bytes());
  }
  {
    Bytes expect = F().raw(P).chain(Chain::Text269, 3000).bytes();
    // 3000 is above 2046, so the body, its size word and the fixed bytes stay.
    expect.resize(expect.size() - 16);
    add("269 block with n = 3000 loses only its tag group",
        F().raw(P).chain(Chain::Text269, 3000).footer(), 0, expect);
  }
  add("mask block before a footer", F().raw(P).mask(40).footer(), 0, P);
  // 16 is the smallest size accepted: the four leading words and no contents.
  add("mask block before 4008 and a footer", F().raw(P).mask(16).footer(true), 0, P);
  add("1168-byte block in a large frame",
      F().raw(P_LARGE).fixed1168(220, 211, 111, 220).footer(), 0, P_LARGE);
  {
    // 200 + 1168 + 16 is 1384, short of the limit.
    Frame_Builder kept = F().raw(P).fixed1168(220, 211, 111, 220);
    add("1168-byte block stays when the frame is 2192 bytes or less",
        F().raw(P).fixed1168(220, 211, 111, 220).footer(), 0, kept.bytes());
  }
  add("two footer groups",
      F().raw(P).chain(Chain::Text9, 5).footer().mask(20).footer(true).end_marker(), 0, P);

  // 10000-series records.
  add("10000 and 10004 records and the 10100 group",
      F().raw(P).group10100().record10000().record10004().record10000(), 0, P);
  add("records before a footer", F().raw(P).record10004().footer(), 0, P);

  // Start markers.
  const uint8_t five[][5] = {{165, 166, 167, 168, 169}, {175, 176, 177, 178, 179},
                             {180, 181, 182, 183, 184}, {185, 186, 187, 188, 189},
                             {190, 191, 192, 193, 194}, {195, 196, 197, 198, 199}};
  for (const auto& m : five) {
    Bytes marker(m, m + 5);
    Bytes expect(995, 0);
    for (size_t i = 0; i < 384; ++i) expect[i] = kKey;  // offsets 5..388 descrambled
    add("1000-byte frame with marker " + std::to_string(m[0]), F().raw(marker).raw(ZEROS_995), 5,
        expect);
    add("short frame with marker " + std::to_string(m[0]) + " is not descrambled",
        F().raw(marker).raw(P), 5, P);
  }
  add("five-byte marker with records", F().raw({185, 186, 187, 188, 189}).raw(P).record10000().footer(),
      5, P);
  // 0x99 is arbitrary, as the filter compares only the first four bytes of these markers.
  for (uint8_t first : {10, 30}) {
    Bytes marker = {first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3), 0x99};
    add("marker " + std::to_string(first) + " with its 4-byte check value",
        F().raw(marker).raw(P).u32(0x12345678), 5, P);
    add("marker " + std::to_string(first) + " in a large frame",
        F().raw(marker).raw(xor_range(P_LARGE, 0, 384, kKey)).u32(0x12345678), 5, P_LARGE);
  }
  for (uint8_t first : {20, 40}) {
    Bytes marker = {first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3), 0x99};
    add("marker " + std::to_string(first) + " with 8 bytes at the end",
        F().raw(marker).raw(P).u32(0x12345678).u32(0x9ABCDEF0), 5, P);
    add("marker " + std::to_string(first) + " in a large frame with a footer",
        F().raw(marker).raw(xor_range(P_LARGE, 0, 384, kKey)).u32(1).u32(2).footer(), 5, P_LARGE);
  }

  // Descrambling thresholds.
  {
    Bytes expect(385, 0);
    for (size_t i = 0; i < 384; ++i) expect[i] = kKey;
    // 5 + 385 bytes are 390, and the 16 of the removed group make 406.
    add("a removed 10100 group counts towards the 400 bytes",
        F().raw({185, 186, 187, 188, 189}).fill(385, 0).group10100(), 5, expect);
    add("390 bytes after a marker are not descrambled",
        F().raw({185, 186, 187, 188, 189}).fill(385, 0).record10000(), 5, Bytes(385, 0));
    // 404 bytes less the check value are exactly 400, which is not enough; one byte more is.
    add("marker 10: the check value does not count towards the 400 bytes",
        F().raw({10, 11, 12, 13, 0}).fill(395, 0).u32(7), 5, Bytes(395, 0));
    Bytes expect396(396, 0);
    for (size_t i = 0; i < 384; ++i) expect396[i] = kKey;
    add("marker 10: 401 bytes are descrambled", F().raw({10, 11, 12, 13, 0}).fill(396, 0).u32(7), 5,
        expect396);
  }
  {
    const Bytes p1008 = plain_data(1008, 4), p1009 = plain_data(1009, 5);
    // 1008 + 1168 + 16 is 2192, the last size at which the block stays.
    add("1168-byte block stays in a frame of 2192 bytes",
        F().raw(p1008).fixed1168(220, 211, 111, 220).footer(), 0,
        F().raw(p1008).fixed1168(220, 211, 111, 220).bytes());
    add("1168-byte block goes in a frame of 2193 bytes",
        F().raw(p1009).fixed1168(220, 211, 111, 220).footer(), 0, p1009);
  }

  // Closing groups.
  add("closing group 142", F().raw(P).group(142, 153, 164, 175), 0, P);
  add("closing group 21", F().raw(P).group(21, 32, 43, 54), 0, P);
  add("closing group without a key is not descrambled", F().raw(P).group(175, 153, 164, 142), 0, P);
  {
    Bytes expect(200, 0);
    // Even bytes take the first key and odd bytes the second, each from its highest byte down.
    const uint8_t pattern[8] = {0x01, 0x05, 0x02, 0x06, 0x03, 0x07, 0x04, 0x08};
    for (size_t i = 0; i < 64; ++i) expect[i] = pattern[i % 8];
    add("keyed closing group descrambles the first 64 bytes",
        F().fill(200, 0).group(175, 0x01020304, 0x05060708, 142), 0, expect);
  }
  add("243 group and mask before a closing group",
      F().raw(P).mask(24).group243().group(142, 153, 164, 175), 0, P);
  // The filter tests for the 520 block before the chain, so the chain lies in front of it.
  add("520 block and chain before a closing group",
      F().raw(P).chain(Chain::Text9, 8).fixed1168(520, 511, 511, 520).group(21, 32, 43, 54), 0, P);
  {
    Bytes scrambled = P;
    // The key sits in the inner group. The outer one has none, and the 555 block between them has
    // to go before the inner group is reached.
    scramble64(scrambled.data(), scrambled.size(), 0xA1B2C3D4, 0x11223344);
    add("second closing group carries the key",
        F().raw(scrambled).mask(32).group243().group(175, 0xA1B2C3D4, 0x11223344, 142)
            .chain(Chain::Data555, 6).group(142, 153, 164, 175),
        0, P);
  }
  {
    Bytes expect(100, 0);
    // 153 is 0x99 and 99 is 0x63; as the lowest bytes of their keys they show up last in each
    // round of eight.
    const uint8_t pattern[8] = {0, 0, 0, 0, 0, 0, 0x99, 0x63};
    for (size_t i = 0; i < 64; ++i) expect[i] = pattern[i % 8];
    add("only 153 and 164 together mean no key", F().fill(100, 0).group(175, 153, 99, 142), 0,
        expect);
  }
  // The keyed group is outermost and found first; the keyless one found later still prevents
  // descrambling.
  add("a keyless second group stops descrambling",
      F().raw(P).group(175, 153, 164, 142).group(175, 0xA1B2C3D4, 0x11223344, 142), 0, P);
  {
    Frame_Builder kept = F().raw(P).chain(Chain::Text123, 5);
    add("closing groups do not admit 123 blocks",
        F().raw(P).chain(Chain::Text123, 5).group(142, 153, 164, 175), 0, kept.bytes());
  }

  // Check word.
  add("check word", F().raw(P).check_word(200, kMask), 0, P);
  add("check word after a marker", F().raw({165, 166, 167, 168, 169}).raw(P).check_word(200, kMask),
      5, P);
  add("check word under a closing group", F().raw(P).check_word(200, kMask).group(21, 32, 43, 54),
      0, P);
  // 201 does not match the 200 bytes in front, so the word counts as data.
  add("a wrong check word stays", F().raw(P).check_word(201, kMask), 0,
      concat(P, F().check_word(201, kMask).bytes()));
  return rows;
}

TEST(H264Filter, KnownAnswers) {
  for (const Row& row : known_answer_rows()) {
    SCOPED_TRACE(row.name);
    Output o = run_filter(row.frame);
    EXPECT_EQ(o.start, row.start);
    EXPECT_EQ(o.data.size(), row.expect.size());
    EXPECT_TRUE(o.data == row.expect);
  }
}

TEST(H264Filter, FiveByteMarkerTouchesOnlyOffsets5To388) {
  Bytes frame = Frame_Builder().raw({185, 186, 187, 188, 189}).fill(995, 0).bytes();
  Output o = run_filter(frame);
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint8_t want = (i < 5) ? frame[i] : (i <= 388 ? kKey : 0);
    ASSERT_EQ(o.buffer[i], want) << "offset " << i;
  }
}

TEST(H264Filter, KeyAndMaskAreASetting) {
  H264_filter_setting setting;
  setting.scramble_key = 0x11;
  setting.check_mask = 0xDEADBEEF;
  H264_filter filter(setting);
  Bytes frame = Frame_Builder().raw({185, 186, 187, 188, 189}).fill(995, 0).check_word(995, 0xDEADBEEF)
                    .bytes();
  Output o = run_filter(frame, &filter);
  // 995 also proves that the custom mask was used: with another one the check word would stay and
  // give 999.
  ASSERT_EQ(o.data.size(), 995u);
  EXPECT_EQ(o.data[0], 0x11);
  EXPECT_EQ(o.data[383], 0x11);
  // Index 384 is buffer offset 389, the first byte past the scrambled region.
  EXPECT_EQ(o.data[384], 0);
  EXPECT_TRUE(filter.start_marker_seen());
}

TEST(H264Filter, RecordsTheMaskBlockWithoutChangingIt) {
  Bytes frame = Frame_Builder().raw(P).mask(48).footer().bytes();
  H264_filter filter;
  Output o = run_filter(frame, &filter);
  EXPECT_EQ(o.data, P);
  EXPECT_EQ(filter.mask_count(), 1);
  EXPECT_EQ(filter.last_mask().offset, 200);
  // Counted up to the size word, so the block takes 52 bytes of the frame.
  EXPECT_EQ(filter.last_mask().size, 48);
  EXPECT_EQ(filter.last_mask().width, 1920);
  EXPECT_EQ(o.buffer, frame);
}

// Frames whose length fields point outside them: delivered inside the buffer,
// never longer than they came.
TEST(H264Filter, LengthFieldsStayInsideTheFrame) {
  // `length` is what remains once every rule that fits has run. In the first case only the footer
  // goes: 200 + 70 + 4 + 4 + 16 leaves 294.
  struct Case {
    const char* name;
    Bytes frame;
    size_t start;
    size_t length;
  } cases[] = {
      {"111 block claiming more than the frame",
       Frame_Builder().raw(P).chain_declared(Chain::Hdr111, 4, 0xFFFFFFF0).footer().bytes(), 0,
       200 + 70 + 4 + 4 + 16},
      {"1000 block with a huge unsigned n",
       Frame_Builder().raw(P).chain_declared(Chain::Raw1000, 4, 0x80000000).footer().bytes(), 0,
       200 + 4 + 4 + 16},
      {"269 block claiming more than the frame",
       Frame_Builder().raw(P).chain_declared(Chain::Text269, 4, 1000).footer().bytes(), 0,
       200 + 60 + 4 + 4 + 16},
      {"mask size beyond the frame",
       Frame_Builder().raw(P).group(101, 202, 303, 404).u32(100000).footer().bytes(), 0, 200 + 20},
      {"mask size too small for its own words",
       Frame_Builder().raw(P).group(101, 202, 303, 404).u32(12).footer().bytes(), 0, 200 + 20},
      {"a size word alone at the end stays",
       Frame_Builder().raw(P).u32(4).bytes(), 0, 204},
      {"huge mask after a footer leaves less than 1168 bytes",
       Frame_Builder().raw(plain_data(100, 3)).mask(2100).footer().bytes(), 0, 100},
      {"10000 record longer than the frame",
       Frame_Builder().fill(4, 1).group(10000, 10001, 10002, 10003).bytes(), 0, 20},
      {"10004 record longer than the frame",
       Frame_Builder().fill(4, 1).group(10004, 10005, 10006, 10007).bytes(), 0, 20},
      {"four marker bytes alone", Frame_Builder().raw({20, 21, 22, 23}).bytes(), 0, 4},
      {"five-byte marker alone", Frame_Builder().raw({185, 186, 187, 188, 189}).bytes(), 5, 0},
      {"40 marker in a 9-byte frame", Frame_Builder().raw({40, 41, 42, 43, 0, 1, 2, 3, 4}).bytes(), 5,
       0},
      {"10 marker in a 13-byte frame", Frame_Builder().raw({10, 11, 12, 13}).fill(9, 1).bytes(), 5,
       4},
      {"trailer eating into the marker",
       Frame_Builder().raw({185, 186, 187, 188, 189}).fill(12, 1).u32(13)
           .group(123, 456, 789, 100).footer().bytes(),
       5, 0},
      {"marker then only a footer",
       Frame_Builder().raw({185, 186, 187, 188, 189}).footer().bytes(), 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output o = run_filter(c.frame);
    EXPECT_EQ(o.start, c.start);
    // In the case that eats into the marker, 37 bytes are left after the footer and n = 13 removes
    // 33, so `end` is 4 while the data starts at 5, and the length is 0.
    EXPECT_EQ(o.data.size(), c.length);
  }
}

TEST(H264Filter, DescramblingStaysInsideShortStreamData) {
  Bytes frame = Frame_Builder().fill(10, 0).group(175, 0x01020304, 0x05060708, 142).bytes();
  Output o = run_filter(frame);
  ASSERT_EQ(o.data.size(), 10u);
  const Bytes want = {0x01, 0x05, 0x02, 0x06, 0x03, 0x07, 0x04, 0x08, 0x01, 0x05};
  EXPECT_EQ(o.data, want);
  // The removed group behind the data is untouched.
  EXPECT_TRUE(std::equal(frame.begin() + 10, frame.end(), o.buffer.begin() + 10));
}

TEST(H264Filter, NullAndEmptyFrames) {
  H264_filter filter;
  int len = 99;
  EXPECT_EQ(filter.data_remove_264(nullptr, 10, 0, 0, &len, 0), nullptr);
  EXPECT_EQ(len, 0);
  unsigned char b[1] = {0};
  len = 99;
  EXPECT_EQ(filter.data_remove_264(b, 0, 0, 0, &len, 0), b);
  EXPECT_EQ(len, 0);
  len = 99;
  EXPECT_EQ(filter.data_remove_264(b, -5, 0, 0, &len, 0), b);
  EXPECT_EQ(len, 0);
}

// --- property: plain data plus any admissible trailer comes back exactly ---

class Trailer_Generator {
 public:
  // A failing seed named in the trace builds the same frame again.
  explicit Trailer_Generator(uint32_t seed) : rng_(seed) {}

  // Builds a frame around `data` and returns it; `start` is where the data
  // must come back.
  Bytes make(const Bytes& data, size_t& start) {
    // Blocks are appended front to back, so what is written last is what the filter takes first.
    // Each choice has to follow a rule of the filter, or the data would not come back whole.
    Frame_Builder b;
    const int marker = pick(0, 9);  // 0..4 none, 5..6 five-byte, 7 ten/thirty, 8..9 twenty/forty
    if (marker >= 5 && marker <= 6) {
      const uint8_t first = uint8_t(kFive[pick(0, 5)]);
      b.raw({first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3), uint8_t(first + 4)});
    } else if (marker >= 7) {
      const uint8_t first = marker == 7 ? (coin() ? 10 : 30) : (coin() ? 20 : 40);
      b.raw({first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3), uint8_t(pick(0, 255))});
    }
    start = marker >= 5 ? 5 : 0;
    const size_t data_at = b.size();
    b.raw(data);
    // Directly behind the data, since the filter looks for it after all else is gone.
    if (coin()) b.check_word(uint32_t(data.size()), kMask);
    if (marker >= 7) {
      b.u32(random_word());  // check value
      if (marker >= 8) b.u32(random_word());
    }

    std::vector<std::pair<uint32_t, uint32_t>> keys;  // keyed groups, lowest address first
    bool keyless = false;
    if (marker < 5) {
      // Second closing group (taken last) with what it closes.
      if (coin()) {
        // Mask, 243 group, closing group: the filter unwinds them in reverse. 16 is the least size
        // a mask can have.
        if (coin()) b.mask(16 + uint32_t(pick(0, 60)));
        if (coin()) b.group243();
        closing(b, keys, keyless);
      }
      // First closing group with what it closes.
      for (int i = pick(0, 3); i > 0; --i) b.chain(closing_kind(), chain_n());
      if (coin()) b.fixed1168(520, 511, 511, 520);
      if (coin()) b.mask(16 + uint32_t(pick(0, 60)));
      if (coin()) b.group243();
      if (coin()) closing(b, keys, keyless);
    }
    // 10000-series records.
    const bool has_10100 = coin();
    // The descrambling limit is measured up to here, before records and footers.
    const size_t before_records = b.size();
    // Has to lie before the records, because the filter stops looking for records once it has
    // removed this group.
    if (has_10100) b.group10100();
    for (int i = pick(0, 3); i > 0; --i) coin() ? b.record10000() : b.record10004();
    // Footer groups and end markers.
    for (int i = pick(0, 3); i > 0; --i) {
      if (coin()) {
        b.end_marker();
        continue;
      }
      for (int j = pick(0, 3); j > 0; --j) b.chain(any_kind(), chain_n());
      const bool with_4008 = coin();
      const bool with_mask = coin();
      const size_t after_220 = 1168 + (with_mask ? 80 : 0) + (with_4008 ? 4 : 0) + 16;
      // The filter removes this block only from a frame of more than 2192 bytes, counted with the
      // footer that follows.
      if (b.size() + after_220 > 2192 && coin()) b.fixed1168(220, 211, 111, 220);
      if (with_mask) b.mask(80);
      b.footer(with_4008);
    }

    Bytes frame = b.bytes();
    // Scramble what the filter descrambles.
    if (marker >= 5) {
      // The length after the records, counting a removed 10100 group.
      uint64_t m = before_records + (has_10100 ? 16 : 0);
      // Repeats the filter's own rule: the first of the two trailing words is taken off before the
      // limit is tested, and the other one in the test itself.
      if (marker >= 8) m -= 4;
      bool scramble = marker <= 6 ? m > 400 : (m > 12 && m - 4 > 400);
      if (scramble) {
        // With less data the XOR would reach the trailer and damage the words the filter looks
        // for.
        EXPECT_GE(data.size(), 384u) << "generator: scrambled region must lie in the data";
        for (size_t i = 5; i < 389; ++i) frame[i] ^= kKey;
      }
    } else if (!keys.empty() && !keyless) {
      // The group nearest the data is found last and its keys replace earlier ones. One keyless
      // group anywhere cancels descrambling.
      scramble64(frame.data() + data_at, data.size(), keys.front().first, keys.front().second);
    }
    return frame;
  }

 private:
  static constexpr int kFive[] = {165, 175, 180, 185, 190, 195};

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin() { return pick(0, 1) == 1; }
  // 4008 is left out because a check value of 4008 right before a footer would be taken for part
  // of it, and four bytes too many would then go.
  uint32_t random_word() {
    uint32_t w;
    do {
      w = uint32_t(rng_());
    } while (w == 4008);
    return w;
  }
  uint32_t chain_n() { return uint32_t(pick(1, 300)); }
  // The cast needs the seven kinds to be numbered 0 to 6.
  Chain any_kind() { return Chain(pick(0, 6)); }
  // The 123 and 1000 kinds are missing because the filter keeps them in front of a closing group.
  Chain closing_kind() {
    static const Chain kinds[] = {Chain::Hdr111, Chain::Data555, Chain::Data455, Chain::Text9,
                                  Chain::Text269};
    return kinds[pick(0, 4)];
  }
  void closing(Frame_Builder& b, std::vector<std::pair<uint32_t, uint32_t>>& keys, bool& keyless) {
    switch (pick(0, 3)) {
      case 0:
        b.group(142, 153, 164, 175);
        break;
      case 1:
        b.group(21, 32, 43, 54);
        break;
      case 2:
        b.group(175, 153, 164, 142);
        keyless = true;
        break;
      default: {
        uint32_t k1 = uint32_t(rng_()), k2 = uint32_t(rng_());
        // 153 with 164 would mean no key, while the pair is recorded here as one.
        if (k1 == 153) k1 = 154;
        b.group(175, k1, k2, 142);
        keys.emplace_back(k1, k2);
      }
    }
  }

  std::mt19937 rng_;
};

// Small data never reaches the 400-byte descrambling threshold after a start
// marker; large data covers the whole 384-byte region.
size_t data_size(uint32_t seed) {
  std::mt19937 sizes(seed);
  // Odd seeds give 64 to 303 bytes, even seeds 400 to 2999. With marker, check word, two trailing
  // words and a 10100 group, small data reaches at most 303 + 5 + 4 + 8 + 16 = 336 bytes.
  return (seed & 1) ? 64 + sizes() % 240 : 400 + sizes() % 2600;
}

TEST(H264Filter, PlainDataWithAnyAdmissibleTrailerComesBackExactly) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const Bytes data = plain_data(data_size(seed), seed);
    Trailer_Generator gen(seed);
    size_t start = 0;
    const Bytes frame = gen.make(data, start);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Output o = run_filter(frame);
    ASSERT_EQ(o.start, start);
    ASSERT_EQ(o.data.size(), data.size());
    ASSERT_TRUE(o.data == data);
  }
}

// Corrupted trailers: whatever comes back lies inside the buffer.
TEST(H264Filter, CorruptedFramesStayInBounds) {
  // Shared by all rounds, so a single seed cannot be rerun alone with the same damage.
  std::mt19937 rng(7);
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Trailer_Generator gen(seed);
    size_t start = 0;
    Bytes frame = gen.make(plain_data(data_size(seed), seed), start);
    const int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      // Aims at the last 256 bytes, where the tags and size words the filter reads first are.
      const size_t at = frame.size() - 1 - rng() % std::min<size_t>(frame.size(), 256);
      frame[at] = uint8_t(rng());
    }
    // About one frame in four is also cut to a random length, possibly 0.
    if (rng() % 4 == 0) frame.resize(rng() % frame.size());
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The result is dropped: the checks in run_filter are the test.
    run_filter(frame);
  }
}

}  // namespace
