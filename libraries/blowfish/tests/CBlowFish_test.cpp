/*
 * Checks the cipher against known ciphertexts, against itself through its different entry points,
 * and with 0xEE filler that shows which output bytes were written. EncodeWith uses a fresh object
 * for each call, so no key state passes between its results; the other tests call the object
 * directly where rekeying, buffer limits or the word overloads matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CBlowFish.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two digits make one byte; an odd last digit is dropped, and std::stoul throws when a pair does
// not start as a number.
Bytes Hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The published vectors give blocks as big-endian halves; this cipher keeps
// each half little-endian in memory.
Bytes SwapHalves(Bytes b) {
  // Reverses each group of four bytes, so 4EF997456198DD78 becomes 4597F94E78DD9861. Applying it
  // twice gives the input back, which is why one helper serves both plain text and ciphertext.
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  return b;
}

Bytes EncodeWith(const Bytes& key, const Bytes& plain) {
  CBlowFish bf;
  // Initialize and Encode take non-const pointers, so they get copies of the arguments.
  Bytes k = key;
  bf.Initialize(k.data(), static_cast<int>(k.size()));
  Bytes in = plain;
  Bytes out(bf.GetOutputLength(in.size()) + 8, 0xEE);
  unsigned long n = bf.Encode(in.data(), out.data(), in.size());
  // Cutting to the returned length makes a wrong return value show up as a size mismatch in the
  // comparisons.
  out.resize(n);
  return out;
}

TEST(CBlowFish, KnownAnswersInLittleEndianHalves) {
  // Written out in the byte order this cipher uses.
  EXPECT_EQ(EncodeWith(Bytes(8, 0x00), Bytes(8, 0x00)), Hex("4597F94E78DD9861"));
  EXPECT_EQ(EncodeWith(Bytes(8, 0xFF), Bytes(8, 0xFF)), Hex("D56F86518ACB5EB8"));

  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;  // published, big-endian halves
  } vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Keys of 1 to 24 bytes (prefixes of one key) on one block.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210",
       "05044B62FA52D080"},
  };
  for (const auto& v : vectors) {
    // The key is not swapped: the schedule reads key bytes highest first, as the published vectors
    // do. Only the data halves differ in order.
    EXPECT_EQ(EncodeWith(Hex(v.key), SwapHalves(Hex(v.plain))), SwapHalves(Hex(v.cipher)))
        << "key " << v.key;
  }
}

TEST(CBlowFish, HalvesAreLittleEndianWords) {
  CBlowFish bf;
  unsigned char key[] = "halves";
  bf.Initialize(key, 6);
  unsigned long l = 1, r = 2;
  bf.Blowfish_encipher(&l, &r);
  // The same halves, 1 and 2, laid out as bytes, so both overloads must give the same block.
  unsigned char block[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  bf.Blowfish_encipher(block, block + 4);
  unsigned char expect[8];
  for (int i = 0; i < 4; ++i) {
    // Shifts take the bytes out by value, so the expectation depends neither on the host's byte
    // order nor on the width of unsigned long.
    expect[i] = static_cast<unsigned char>(l >> (8 * i));
    expect[4 + i] = static_cast<unsigned char>(r >> (8 * i));
  }
  EXPECT_EQ(0, std::memcmp(block, expect, 8));
  bf.Blowfish_decipher(&l, &r);
  EXPECT_EQ(l, 1u);
  EXPECT_EQ(r, 2u);
  bf.Blowfish_decipher(block, block + 4);
  const unsigned char plain[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(block, plain, 8));
}

TEST(CBlowFish, LengthsAndZeroFilledLastBlock) {
  CBlowFish bf;
  unsigned char key[] = "0123456789abcdef";
  bf.Initialize(key, 16);
  struct {
    unsigned long in, out;
  } lengths[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
  for (auto c : lengths) EXPECT_EQ(bf.GetOutputLength(c.in), c.out) << c.in;

  unsigned char in[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  unsigned char out[24];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(bf.Encode(in, out, 0), 0u);
  EXPECT_EQ(out[0], 0xEE);  // nothing written
  EXPECT_EQ(bf.Encode(in, out, 9), 16u);
  // Nine bytes make 16 of output, so index 16 is the first byte that must keep its filler.
  EXPECT_EQ(out[16], 0xEE);

  // The second block is "i" and seven zero bytes.
  unsigned char padded[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  unsigned char out2[16];
  bf.Encode(padded, out2, 16);
  EXPECT_EQ(0, std::memcmp(out, out2, 16));

  unsigned char back[16];
  bf.Decode(out, back, 16);
  EXPECT_EQ(0, std::memcmp(back, padded, 16));

  // In place.
  bf.Encode(padded, padded, 16);
  EXPECT_EQ(0, std::memcmp(padded, out2, 16));
}

TEST(CBlowFish, OnlyTheFirst72KeyBytesCount) {
  Bytes key256(256);
  // The factor 7 is odd, so all 256 bytes differ and a byte taken from the wrong position changes
  // the key.
  for (size_t i = 0; i < key256.size(); ++i) key256[i] = static_cast<unsigned char>(i * 7 + 3);
  Bytes key128(key256.begin(), key256.begin() + 128);
  Bytes key72(key256.begin(), key256.begin() + 72);
  Bytes key71(key256.begin(), key256.begin() + 71);
  Bytes plain(32);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(EncodeWith(key256, plain), EncodeWith(key128, plain));
  EXPECT_EQ(EncodeWith(key256, plain), EncodeWith(key72, plain));
  // With 71 bytes the key wraps one byte early: the last byte of the 18th word is key byte 0,
  // which is 3, instead of byte 71, which is 244.
  EXPECT_NE(EncodeWith(key256, plain), EncodeWith(key71, plain));
}

TEST(CBlowFish, ReinitializeStartsFromTheInitialTables) {
  CBlowFish a, b;
  unsigned char k1[] = "first key", k2[] = "second";
  a.Initialize(k1, 9);
  a.Initialize(k2, 6);
  // b has seen only the second key, so equal output shows that nothing of the first key is left in
  // a.
  b.Initialize(k2, 6);
  unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, oa[8], ob[8];
  a.Encode(in, oa, 8);
  b.Encode(in, ob, 8);
  EXPECT_EQ(0, std::memcmp(oa, ob, 8));
}

TEST(CBlowFish, DecodeOfAPartialBlockStaysInsideItsBuffers) {
  CBlowFish bf;
  unsigned char key[] = "k";
  bf.Initialize(key, 1);
  // Exactly sized heap buffers: the sanitizer build catches any overrun.
  std::vector<unsigned char> in(12, 0x5A), out(12, 0xEE);
  // Twelve bytes are one whole block and a tail of four. The block must match a plain 8-byte
  // decode, and the tail must turn from 0xEE to zero.
  bf.Decode(in.data(), out.data(), in.size());
  unsigned char first[8];
  bf.Decode(in.data(), first, 8);
  EXPECT_EQ(0, std::memcmp(out.data(), first, 8));
  for (size_t i = 8; i < 12; ++i) EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
