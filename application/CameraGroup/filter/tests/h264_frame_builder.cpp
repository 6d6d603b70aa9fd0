/*
 * Appends test frame bytes to one growing buffer, lowest address first. The block methods are
 * built from `raw`, `fill` and `u32`, mostly by way of `group`, and return the builder, so the
 * order of chained calls is the layout of the frame. Padding uses constant fill values; varied
 * content comes from `plain_data`, and `scramble64` works in place on a caller's buffer.
 */
#include "h264_frame_builder.h"

namespace {
// Rows must stay in the order of the `Chain` enumerators, because `chain_info` uses the
// enumerator's value as an unchecked index.
const Chain_Info kChains[] = {
    {{123, 456, 789, 100}, 0}, {{111, 222, 333, 444}, 70},   {{1000, 1001, 1002, 1003}, 0},
    {{555, 666, 777, 888}, 70}, {{455, 566, 677, 788}, 74}, {{9, 18, 27, 36}, 70},
    {{269, 270, 271, 272}, 60},
};
}  // namespace

const Chain_Info& chain_info(Chain kind) { return kChains[int(kind)]; }

Frame_Builder& Frame_Builder::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Frame_Builder& Frame_Builder::fill(size_t n, uint8_t value) {
  bytes_.insert(bytes_.end(), n, value);
  return *this;
}

// Least significant byte first whatever the host's byte order: 4008 (0x0FA8) is stored as A8 0F 00
// 00.
Frame_Builder& Frame_Builder::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

Frame_Builder& Frame_Builder::group(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return u32(a).u32(b).u32(c).u32(d);
}

Frame_Builder& Frame_Builder::chain(Chain kind, uint32_t n) { return chain_declared(kind, n, n); }

Frame_Builder& Frame_Builder::chain_declared(Chain kind, uint32_t body, uint32_t declared) {
  const Chain_Info& info = chain_info(kind);
  fill(info.header, 0xAA).fill(body, 0xEE).u32(declared);
  return group(info.group[0], info.group[1], info.group[2], info.group[3]);
}

Frame_Builder& Frame_Builder::footer(bool with_4008) {
  if (with_4008) u32(4008);
  return group(20000, 20001, 20002, 20003);
}

Frame_Builder& Frame_Builder::end_marker() { return group(20004, 20005, 20006, 20007); }

// `s` must be at least 16, since `s - 16` is unsigned and would wrap to a huge fill. The block
// takes s + 4 bytes, as the closing size word is not counted in `s`.
Frame_Builder& Frame_Builder::mask(uint32_t s) {
  group(101, 202, 303, 404).fill(s - 16, 0xEE);
  return u32(s);
}

Frame_Builder& Frame_Builder::fixed1168(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return group(a, b, c, d).fill(1168 - 16, 0xEE);
}

Frame_Builder& Frame_Builder::record10000() {
  return fill(16, 0xCC).group(10000, 10001, 10002, 10003);
}

Frame_Builder& Frame_Builder::record10004() {
  return fill(8, 0xCC).group(10004, 10005, 10006, 10007);
}

Frame_Builder& Frame_Builder::group10100() { return group(10100, 10101, 10102, 10103); }

Frame_Builder& Frame_Builder::group243() { return group(243, 254, 265, 276); }

Frame_Builder& Frame_Builder::check_word(uint32_t offset, uint32_t mask) {
  return u32(offset ^ mask);
}

Bytes plain_data(size_t n, uint32_t seed) {
  Bytes b(n);
  // The + 1 makes seed 0 start at 1; a zero state would stay zero through every shift and XOR
  // below.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = uint8_t(x >> 24);
  }
  const uint8_t head[] = {0, 0, 0, 1, 0x65};
  for (size_t i = 0; i < n && i < sizeof(head); ++i) b[i] = head[i];
  // A last word of 0x7Fxxxxxx is no tag word, size word or 4008.
  if (n >= 8) b[n - 1] = 0x7F;
  return b;
}

void scramble64(uint8_t* p, size_t len, uint32_t k1, uint32_t k2) {
  for (size_t i = 0; i < len && i < 64; ++i) {
    const uint32_t key = (i & 1) ? k2 : k1;
    // Even bytes take `k1` and odd bytes `k2`, high byte first, repeating every 8 bytes. For i = 5
    // the shift is 24 - 8 * 2 = 8, so bits 8 to 15 of `k2` are used.
    p[i] ^= uint8_t(key >> (24 - 8 * ((i & 7) >> 1)));
  }
}
