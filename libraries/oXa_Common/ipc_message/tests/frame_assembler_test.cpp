/*
 * Feeds byte streams to FrameAssembler in differently cut pieces and checks which frames and
 * faults come out. Frame and Cat build the streams, and Feed appends each piece and drains the
 * assembler before the next. The tests cover clean streams at many split points, damaged ones that
 * must still give up their good frames, and the limit on frame length.
 */
#include "ipc_message/FrameAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc_message/IPC_Header.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Frame(uint32_t code, uint32_t value, uint32_t payload_len) {
  IPC_Header h = IpcHeaderMake(code, value, payload_len);
  Bytes out(sizeof(h) + payload_len);
  memcpy(out.data(), &h, sizeof(h));
  // The pattern depends on position and code, so shifted or mixed-up payload bytes fail the
  // comparison. The payload starts at byte 24, after the header.
  for (uint32_t i = 0; i < payload_len; ++i) out[24 + i] = static_cast<unsigned char>(i * 31 + code);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Fed {
  std::vector<Bytes> frames;
  std::vector<FrameAssembler::Result> faults;
};

// Feeds bytes in pieces cut at the given offsets and collects what comes out.
Fed Feed(FrameAssembler& a, const Bytes& bytes, const std::vector<size_t>& cuts) {
  Fed fed;
  size_t at = 0;
  std::vector<size_t> ends = cuts;
  // The end of the data is the last cut, so {i, j} makes three pieces. Cuts must ascend, since end
  // - at is unsigned; equal cuts append an empty piece.
  ends.push_back(bytes.size());
  for (size_t end : ends) {
    a.Append(bytes.data() + at, end - at);
    at = end;
    const unsigned char* f;
    uint32_t len;
    FrameAssembler::Result r;
    // Drains fully after each piece, as one piece may complete several frames. Each frame is
    // copied at once, before the assembler is touched again.
    while ((r = a.Next(&f, &len)) != FrameAssembler::kNeedMore) {
      if (r == FrameAssembler::kFrame) {
        fed.frames.emplace_back(f, f + len);
      } else {
        fed.faults.push_back(r);
      }
    }
  }
  return fed;
}

TEST(FrameAssembler, EverySplitOfTwoFramesGivesBoth) {
  const Bytes a = Frame(0xF0002, 0xFFFF, 8);
  const Bytes b = Frame(0xF0001, 3, 1024);
  const Bytes all = Cat({a, b});
  // The stream is 32 + 1048 = 1080 bytes. Single steps up to 80 try every first cut through the
  // whole first frame and the second one's header; after that, coarser steps do.
  for (size_t i = 0; i <= all.size(); i += (i < 80 ? 1 : 37)) {
    for (size_t j = i; j <= all.size(); j += 101) {
      FrameAssembler asm_;
      Fed fed = Feed(asm_, all, {i, j});
      ASSERT_EQ(fed.frames.size(), 2u) << i << " " << j;
      EXPECT_EQ(fed.frames[0], a);
      EXPECT_EQ(fed.frames[1], b);
      EXPECT_TRUE(fed.faults.empty());
      EXPECT_EQ(asm_.Buffered(), 0u);
    }
  }
}

TEST(FrameAssembler, ByteByByteBurst) {
  Bytes all;
  std::vector<Bytes> want;
  for (uint32_t i = 0; i < 130; ++i) {
    // Alternates 548-byte and 24-byte frames, so boundaries with and without a payload follow each
    // other.
    want.push_back(i % 2 ? Frame(0xC0001, i, 524) : Frame(0xF0206, i, 0));
    all.insert(all.end(), want.back().begin(), want.back().end());
  }
  std::vector<size_t> cuts;
  for (size_t i = 1; i < all.size(); ++i) cuts.push_back(i);
  FrameAssembler asm_;
  Fed fed = Feed(asm_, all, cuts);
  EXPECT_EQ(fed.frames, want);
  EXPECT_TRUE(fed.faults.empty());
}

struct DamageCase {
  const char* name;
  Bytes bytes;
  std::vector<Bytes> want;
  std::vector<FrameAssembler::Result> faults;
};

TEST(FrameAssembler, DamageIsDroppedAndGoodFramesKept) {
  const Bytes good = Frame(0xF0012, 1, 4);
  const Bytes good2 = Frame(0xF0205, 2, 0);
  Bytes disagree = Frame(0xF0012, 5, 8);
  // Byte 4 is the low byte of the total length: it now says 99 where 24 + 8 = 32 is right.
  disagree[4] = 99;
  // 3000 bytes in all with lengths that agree, so the expected fault is kTooLong. The next frame,
  // at 24 + 2024 = 2048 bytes, must still pass.
  const Bytes too_long = Frame(0xF0001, 4, 2976);
  const Bytes largest = Frame(0xF0001, 4, 2024);
  Bytes huge = Frame(0xF0001, 4, 0);
  // These lengths agree too, but at over 1 MiB the frame is expected as kBadLength, and the good
  // frame right behind its header must survive.
  const uint32_t big_payload = 1u << 20, big_total = big_payload + 24;
  memcpy(huge.data() + 4, &big_total, 4);
  memcpy(huge.data() + 8, &big_payload, 4);
  Bytes wrapped = Frame(0xF0001, 4, 0);
  // The total becomes 8, which matches the payload length only in 32-bit arithmetic.
  const uint32_t wrap_payload = 0xFFFFFFF0u, wrap_total = wrap_payload + 24;  // 32-bit wrap
  memcpy(wrapped.data() + 4, &wrap_total, 4);
  memcpy(wrapped.data() + 8, &wrap_payload, 4);
  const Bytes junk = {1, 2, 3, 4, 5, 6, 7};
  // The first three bytes of a sync word. The good frame after them starts its own sync, which
  // must not be lost with them.
  const Bytes partial_sync = {0x6F, 0x58, 0x61};

  using R = FrameAssembler::Result;
  const std::vector<DamageCase> cases = {
      {"garbage first", Cat({junk, good}), {good}, {R::kGarbage}},
      {"partial sync first", Cat({partial_sync, good}), {good}, {R::kGarbage}},
      {"garbage between", Cat({good, junk, good2}), {good, good2}, {R::kGarbage}},
      {"lengths disagree", Cat({disagree, good}), {good}, {R::kBadLength, R::kGarbage}},
      {"longest frame", Cat({largest, good}), {largest, good}, {}},
      {"longer than any frame", Cat({too_long, good}), {good}, {R::kTooLong}},
      {"huge length", Cat({huge, good}), {good}, {R::kBadLength, R::kGarbage}},
      {"length that wraps", Cat({wrapped, good}), {good}, {R::kBadLength, R::kGarbage}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, byte by byte, and two sizes that do not line up with the frames; the frames found
    // must be the same each time.
    for (size_t step : {c.bytes.size(), size_t{1}, size_t{7}, size_t{500}}) {
      std::vector<size_t> cuts;
      for (size_t at = step; at < c.bytes.size(); at += step) cuts.push_back(at);
      FrameAssembler asm_;
      Fed fed = Feed(asm_, c.bytes, cuts);
      EXPECT_EQ(fed.frames, c.want) << "step " << step;
      // Fed whole, the faults come out exactly so.
      if (step == c.bytes.size()) {
        EXPECT_EQ(fed.faults, c.faults);
      }
    }
  }
}

// A reader with a larger buffer takes frames up to its own largest.
TEST(FrameAssembler, LargestFrameIsTheReadersOwn) {
  const Bytes fits = Frame(0xF0001, 0, 2048);
  // One payload byte more than the wide reader takes: 2073 against 2072.
  const Bytes over = Frame(0xF0001, 1, 2049);
  const Bytes good = Frame(0xF0205, 2, 0);
  FrameAssembler wide(24 + 2048);
  EXPECT_EQ(wide.MaxFrame(), 24u + 2048u);
  // The first frame ends at 2072, so the cuts at 2100 and 2200 both fall inside the oversized one,
  // whose remainder must be skipped across pieces.
  Fed fed = Feed(wide, Cat({fits, over, good}), {100, 2100, 2200});
  EXPECT_EQ(fed.frames, (std::vector<Bytes>{fits, good}));
  EXPECT_EQ(fed.faults, std::vector<FrameAssembler::Result>{FrameAssembler::kTooLong});
  FrameAssembler narrow;
  fed = Feed(narrow, Cat({fits, good}), {});
  EXPECT_EQ(fed.frames, std::vector<Bytes>{good});
  // A larger request is capped at kMaxSkip.
  EXPECT_EQ(FrameAssembler(1u << 30).MaxFrame(), FrameAssembler::kMaxSkip);
}

}  // namespace
