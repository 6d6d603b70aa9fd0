/*
 * Runs the cipher over two heap tables owned by the object: Initialize fills them from a key, and
 * Encipher and Decipher then only read them. The public overloads turn the halves into 32-bit
 * words, call one of those two, and store the result back; Encode and Decode walk a buffer through
 * the byte overloads. Before Initialize the tables hold the unkeyed starting words, so a key has
 * to be set before blocks are processed.
 */
#include "CBlowFish.h"

#include <cstdint>
#include <cstring>

#include "blowfish_tables.h"

namespace {

constexpr int kRounds = 16;

uint32_t LoadLE(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

static_assert(sizeof(unsigned int) == 4, "Blowfish words are 32 bits");

CBlowFish::CBlowFish() : PArray(new unsigned int[18]), SBoxes(new unsigned int[4][256]) {
  std::memcpy(PArray, korblowfish::kInitialP, sizeof(korblowfish::kInitialP));
  std::memcpy(SBoxes, korblowfish::kInitialS, sizeof(korblowfish::kInitialS));
}

CBlowFish::~CBlowFish() {
  delete[] PArray;
  delete[] SBoxes;
}

// Each byte of x picks one word: 0x01020304 reads SBoxes[0][1], [1][2], [2][3] and [3][4]. The
// additions rely on unsigned wraparound at 32 bits.
unsigned int CBlowFish::F(unsigned int x) const {
  unsigned int a = (x >> 24) & 0xFF, b = (x >> 16) & 0xFF, c = (x >> 8) & 0xFF, d = x & 0xFF;
  return ((SBoxes[0][a] + SBoxes[1][b]) ^ SBoxes[2][c]) + SBoxes[3][d];
}

void CBlowFish::Encipher(unsigned int* xl, unsigned int* xr) const {
  unsigned int l = *xl, r = *xr;
  for (int i = 0; i < kRounds; ++i) {
    l ^= PArray[i];
    r ^= F(l);
    unsigned int t = l;
    l = r;
    r = t;
  }
  // The loop swaps after the last round too; this swap takes that one back before the two
  // remaining key words go in.
  unsigned int t = l;
  l = r;
  r = t;
  r ^= PArray[kRounds];
  l ^= PArray[kRounds + 1];
  *xl = l;
  *xr = r;
}

void CBlowFish::Decipher(unsigned int* xl, unsigned int* xr) const {
  unsigned int l = *xl, r = *xr;
  // Same rounds with the key words backwards, 17 down to 2 here and then 1 and 0. F needs no
  // inverse, because XOR with the same F(l) cancels it.
  for (int i = kRounds + 1; i > 1; --i) {
    l ^= PArray[i];
    r ^= F(l);
    unsigned int t = l;
    l = r;
    r = t;
  }
  unsigned int t = l;
  l = r;
  r = t;
  r ^= PArray[1];
  l ^= PArray[0];
  *xl = l;
  *xr = r;
}

void CBlowFish::Initialize(unsigned char* key, int len) {
  static const unsigned char kZeroKey[1] = {0};
  const unsigned char* k = key;
  if (len <= 0 || key == nullptr) {
    k = kZeroKey;
    len = 1;
  }
  // The steps below change both tables in place, so a second key must start from the initial words
  // again.
  std::memcpy(PArray, korblowfish::kInitialP, sizeof(korblowfish::kInitialP));
  std::memcpy(SBoxes, korblowfish::kInitialS, sizeof(korblowfish::kInitialS));
  int j = 0;
  for (int i = 0; i < kRounds + 2; ++i) {
    unsigned int data = 0;
    for (int n = 0; n < 4; ++n) {
      data = (data << 8) | k[j];
      // A short key repeats: three bytes k0 k1 k2 give the words k0k1k2k0, k1k2k0k1 and so on. The
      // first byte lands highest, unlike the data halves.
      if (++j >= len) j = 0;
    }
    PArray[i] ^= data;
  }
  unsigned int l = 0, r = 0;
  for (int i = 0; i < kRounds + 2; i += 2) {
    // l and r carry over from call to call, and each call already uses the entries replaced so
    // far, so the order of both loops is part of the result.
    Encipher(&l, &r);
    PArray[i] = l;
    PArray[i + 1] = r;
  }
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(&l, &r);
      SBoxes[s][i] = l;
      SBoxes[s][i + 1] = r;
    }
  }
}

void CBlowFish::Blowfish_encipher(unsigned long* xl, unsigned long* xr) {
  unsigned int l = static_cast<unsigned int>(*xl), r = static_cast<unsigned int>(*xr);
  Encipher(&l, &r);
  *xl = l;
  *xr = r;
}

void CBlowFish::Blowfish_decipher(unsigned long* xl, unsigned long* xr) {
  unsigned int l = static_cast<unsigned int>(*xl), r = static_cast<unsigned int>(*xr);
  Decipher(&l, &r);
  *xl = l;
  *xr = r;
}

void CBlowFish::Blowfish_encipher(unsigned char* left, unsigned char* right) {
  unsigned int l = LoadLE(left), r = LoadLE(right);
  Encipher(&l, &r);
  StoreLE(left, l);
  StoreLE(right, r);
}

void CBlowFish::Blowfish_decipher(unsigned char* left, unsigned char* right) {
  unsigned int l = LoadLE(left), r = LoadLE(right);
  Decipher(&l, &r);
  StoreLE(left, l);
  StoreLE(right, r);
}

unsigned long CBlowFish::GetOutputLength(unsigned long len) {
  return (len + 7) & ~7UL;
}

unsigned long CBlowFish::Encode(unsigned char* in, unsigned char* out, unsigned long len) {
  unsigned long whole = len & ~7UL;
  unsigned char block[8];
  for (unsigned long i = 0; i < whole; i += 8) {
    std::memcpy(block, in + i, 8);
    Blowfish_encipher(block, block + 4);
    std::memcpy(out + i, block, 8);
  }
  if (whole < len) {
    // The block may still hold the previous ciphertext. For len 9, whole is 8, one byte is copied
    // and seven zeros remain.
    std::memset(block, 0, sizeof block);
    std::memcpy(block, in + whole, len - whole);
    Blowfish_encipher(block, block + 4);
    std::memcpy(out + whole, block, 8);
  }
  return GetOutputLength(len);
}

void CBlowFish::Decode(unsigned char* in, unsigned char* out, unsigned long len) {
  unsigned long whole = len & ~7UL;
  unsigned char block[8];
  for (unsigned long i = 0; i < whole; i += 8) {
    std::memcpy(block, in + i, 8);
    Blowfish_decipher(block, block + 4);
    std::memcpy(out + i, block, 8);
  }
  if (whole < len) std::memset(out + whole, 0, len - whole);
}
