#pragma once
// Assembles camera frames block by block, lowest address first, for the frame
// filter's tests and benchmark.

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Trailer-chain block kinds: closing tag group and header size.
enum class Chain : int { Text123, Hdr111, Raw1000, Data555, Data455, Text9, Text269 };

class Frame_Builder {
 public:
  Frame_Builder& raw(const Bytes& b);
  Frame_Builder& fill(size_t n, uint8_t value);
  Frame_Builder& u32(uint32_t v);
  Frame_Builder& group(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // Header, n body bytes, u32 n, tag group. `declared` overrides the n word.
  Frame_Builder& chain(Chain kind, uint32_t n);
  Frame_Builder& chain_declared(Chain kind, uint32_t body, uint32_t declared);
  Frame_Builder& footer(bool with_4008 = false);
  Frame_Builder& end_marker();
  // Words 101, 202, 303, 404, s - 16 content bytes, u32 s.
  Frame_Builder& mask(uint32_t s);
  // 1168 bytes beginning with the given group.
  Frame_Builder& fixed1168(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  Frame_Builder& record10000();
  Frame_Builder& record10004();
  Frame_Builder& group10100();
  Frame_Builder& group243();
  // The check word for stream data of `offset` bytes.
  Frame_Builder& check_word(uint32_t offset, uint32_t mask);

  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Tag group and header size of a chain kind.
struct Chain_Info {
  uint32_t group[4];
  uint32_t header;
};
const Chain_Info& chain_info(Chain kind);

// Plain elementary-stream-like data: a start code, then bytes from `seed`.
// Its last word is neither 4008 nor a tag word.
Bytes plain_data(size_t n, uint32_t seed);

// The first-64-byte scrambling of a keyed closing group (its own inverse).
void scramble64(uint8_t* p, size_t len, uint32_t k1, uint32_t k2);
