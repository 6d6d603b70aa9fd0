/*
 * Builds crafted bitstreams bit by bit in memory. The writers return the object, so calls chain,
 * and they all end in bit(), which opens a fresh zero byte whenever the count reaches a multiple
 * of eight. Escape then runs over the finished bytes, not during writing.
 */
#pragma once
// Test-side MSB-first bit writer with Exp-Golomb codes.

#include <cstdint>
#include <vector>

class BitWriter {
 public:
  BitWriter& u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bit(static_cast<unsigned>((v >> i) & 1u));
    return *this;
  }
  // For v = 4, x is 5 (binary 101) and len 2, giving 00101.
  BitWriter& ue(uint64_t v) {
    const uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    u(len, 0);
    return u(len + 1, x);
  }
  // Maps 1, -1, 2, -2 to 1, 2, 3, 4.
  BitWriter& se(int64_t v) { return ue(v > 0 ? 2 * static_cast<uint64_t>(v) - 1 : 2 * static_cast<uint64_t>(-v)); }
  BitWriter& bytes(const std::vector<uint8_t>& b) {
    for (uint8_t x : b) u(8, x);
    return *this;
  }
  // rbsp_trailing_bits
  BitWriter& trailing() {
    bit(1);
    while (bits_ % 8) bit(0);
    return *this;
  }
  BitWriter& align() {
    while (bits_ % 8) bit(0);
    return *this;
  }
  std::vector<uint8_t> data() const { return out_; }

 private:
  void bit(unsigned b) {
    if (bits_ % 8 == 0) out_.push_back(0);
    if (b) out_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> out_;
  int bits_ = 0;
};

// Inserts emulation prevention bytes as an encoder does.
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : raw) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      // The byte pushed next still counts, so 00 00 00 becomes 00 00 03 00 with one zero pending.
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}
