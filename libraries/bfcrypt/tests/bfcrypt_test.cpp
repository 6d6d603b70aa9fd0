/*
 * Checks the library through its control block against OpenSSL's Blowfish and fixed ciphertexts.
 * Block owns one keyed control block per test case, while OpenSslEcb computes the reference result
 * with the same zero padding and byte order. The tests cover round trips over many key and data
 * lengths, bounded decoding of a partial block, and two keyed blocks alive at once.
 */
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bfcrypt.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A control block set up the way the box's callers do it.
class Block {
 public:
  explicit Block(const Bytes& key) {
    b_ = static_cast<CBLOWFISH_BLOCK*>(std::malloc(sizeof(CBLOWFISH_BLOCK)));
    // Both entries must be stored before the next call, which already goes through the block's own
    // pointer.
    b_->Constructor = CBlowFish_Constructor;
    b_->Destructor = CBlowFish_Destructor;
    b_->Constructor(b_);
    b_->Initialize(b_, reinterpret_cast<const char*>(key.data()), static_cast<unsigned>(key.size()));
  }
  ~Block() {
    // The destructor entry reads cipher out of the block, so it has to run before the memory is
    // freed.
    b_->Destructor(b_);
    std::free(b_);
  }
  // Gives access to the entries, which still need the block as first argument: b->Encode(b.get(),
  // ...).
  CBLOWFISH_BLOCK* operator->() { return b_; }
  CBLOWFISH_BLOCK* get() { return b_; }

 private:
  CBLOWFISH_BLOCK* b_;
};

// OpenSSL's Blowfish reads big-endian halves; swap each half around it.
Bytes OpenSslEcb(const Bytes& key, Bytes data, int enc) {
  BF_KEY k;
  BF_set_key(&k, static_cast<int>(key.size()), key.data());
  // Pads with zero bytes to whole blocks: 13 bytes give 20 / 8 = 2 blocks, so 16 bytes.
  data.resize((data.size() + 7) / 8 * 8, 0);
  Bytes out(data.size());
  for (size_t i = 0; i < data.size(); i += 8) {
    unsigned char in[8], res[8];
    // Reverses the bytes within each half but keeps the halves in place: 0 1 2 3 4 5 6 7 is read
    // as 3 2 1 0 7 6 5 4.
    for (int h = 0; h < 8; h += 4)
      for (int j = 0; j < 4; ++j) in[h + j] = data[i + h + 3 - j];
    BF_ecb_encrypt(in, res, &k, enc);
    for (int h = 0; h < 8; h += 4)
      for (int j = 0; j < 4; ++j) out[i + h + j] = res[h + 3 - j];
  }
  return out;
}

TEST(Bfcrypt, AgreesWithOpenSslOnRandomKeysAndData) {
  // The fixed seed makes every run use the same keys and data, so a failure can be repeated.
  std::mt19937 rng(4711);
  auto random_bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
  };
  // Key lengths 1 to 72 and the longer keys whose tail does not count; data
  // lengths with and without a partial last block.
  for (size_t key_len : {1u, 2u, 7u, 8u, 10u, 14u, 16u, 56u, 71u, 72u}) {
    for (size_t data_len : {0u, 1u, 8u, 13u, 32u, 100u}) {
      Bytes key = random_bytes(key_len);
      Bytes data = random_bytes(data_len);
      Block b(key);
      Bytes out(GetOutputLength(static_cast<unsigned>(data_len)));
      unsigned n = b->Encode(b.get(), data.data(), out.data(), static_cast<unsigned>(data_len));
      // For zero data bytes both sides are 0, whether or not the empty vectors hand Encode null
      // pointers.
      ASSERT_EQ(n, out.size());
      EXPECT_EQ(out, OpenSslEcb(key, data, BF_ENCRYPT)) << key_len << "/" << data_len;

      Bytes back(out.size());
      b->Decode(b.get(), out.data(), back.data(), static_cast<unsigned>(out.size()));
      Bytes padded = data;
      // Decode cannot tell padding from data, so the round trip returns the input with its zero
      // fill.
      padded.resize(out.size(), 0);
      EXPECT_EQ(back, padded);
      EXPECT_EQ(back, OpenSslEcb(key, out, BF_DECRYPT));
    }
  }
  // Keys longer than 72 bytes: OpenSSL uses the first 72 as well.
  Bytes key = random_bytes(256), data = random_bytes(32);
  Block b(key);
  Bytes out(32);
  b->Encode(b.get(), data.data(), out.data(), 32);
  EXPECT_EQ(out, OpenSslEcb(Bytes(key.begin(), key.begin() + 72), data, BF_ENCRYPT));
}

TEST(Bfcrypt, KnownAnswersThroughTheControlBlock) {
  // Key and plaintext repeat one byte, so they read alike in either byte order; only the expected
  // ciphertext shows how the halves are stored.
  struct {
    unsigned char fill;
    const unsigned char expect[8];
  } cases[] = {
      {0x00, {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61}},
      {0xFF, {0xD5, 0x6F, 0x86, 0x51, 0x8A, 0xCB, 0x5E, 0xB8}},
  };
  for (const auto& c : cases) {
    Block b(Bytes(8, c.fill));
    Bytes in(8, c.fill), out(8);
    EXPECT_EQ(b->Encode(b.get(), in.data(), out.data(), 8), 8u);
    EXPECT_EQ(0, std::memcmp(out.data(), c.expect, 8));
  }
}

TEST(Bfcrypt, OutputLengthsAndBoundedDecode) {
  EXPECT_EQ(GetOutputLength(0), 0u);
  EXPECT_EQ(GetOutputLength(1), 8u);
  EXPECT_EQ(GetOutputLength(8), 8u);
  EXPECT_EQ(GetOutputLength(9), 16u);
  EXPECT_EQ(GetOutputLength(32), 32u);

  // A length that is not whole blocks: only its whole blocks are deciphered
  // and nothing outside the exact-size buffers is touched.
  Block b(Bytes{'k', 'e', 'y'});
  // 13 bytes are one whole block and a tail of 5; exact-size heap buffers let a memory checker
  // notice access past the end.
  auto* in = static_cast<unsigned char*>(std::malloc(13));
  auto* out = static_cast<unsigned char*>(std::malloc(13));
  std::memset(in, 0x33, 13);
  b->Decode(b.get(), in, out, 13);
  unsigned char first[8];
  b->Decode(b.get(), in, first, 8);
  EXPECT_EQ(0, std::memcmp(out, first, 8));
  // malloc does not clear out, so these zeros have to come from Decode.
  for (int i = 8; i < 13; ++i) EXPECT_EQ(out[i], 0);
  std::free(in);
  std::free(out);
}

TEST(Bfcrypt, EachBlockKeepsItsOwnKey) {
  Block a(Bytes{'a'}), b(Bytes{'b'});
  Bytes in(8, 1), oa(8), ob(8);
  // Both blocks are keyed before either encodes, so a key schedule shared between them would give
  // equal outputs.
  a->Encode(a.get(), in.data(), oa.data(), 8);
  b->Encode(b.get(), in.data(), ob.data(), 8);
  EXPECT_NE(oa, ob);
  EXPECT_EQ(oa, OpenSslEcb(Bytes{'a'}, in, BF_ENCRYPT));
}

}  // namespace
