/*
 * Adapts the C control block to a C++ cipher object held in its cipher slot. The constructor
 * creates that object and stores the three working entries, and each entry finds the object again
 * through the block it is handed, so this layer keeps no state of its own.
 */
#include "bfcrypt.h"

#include <cstring>
#include <new>

#include "CBlowFish.h"

#define BFCRYPT_EXPORT __attribute__((visibility("default")))

namespace {

CBlowFish* Cipher(CBLOWFISH_BLOCK* block) {
  return block ? static_cast<CBlowFish*>(block->cipher) : nullptr;
}

void Initialize(CBLOWFISH_BLOCK* block, const char* key, unsigned key_length) {
  CBlowFish* bf = Cipher(block);
  if (!bf) return;
  // Only the first 72 bytes of a key take part in the schedule.
  int len = key_length > 72 ? 72 : static_cast<int>(key_length);
  if (!key) len = 0;
  bf->Initialize(reinterpret_cast<unsigned char*>(const_cast<char*>(key)), len);
}

unsigned Encode(CBLOWFISH_BLOCK* block, const unsigned char* input, unsigned char* output,
                unsigned length) {
  CBlowFish* bf = Cipher(block);
  if (!bf || !input || !output) return 0;
  return static_cast<unsigned>(bf->Encode(const_cast<unsigned char*>(input), output, length));
}

void Decode(CBLOWFISH_BLOCK* block, const unsigned char* input, unsigned char* output,
            unsigned length) {
  CBlowFish* bf = Cipher(block);
  if (!bf || !input || !output) return;
  bf->Decode(const_cast<unsigned char*>(input), output, length);
}

}  // namespace

extern "C" BFCRYPT_EXPORT void CBlowFish_Constructor(CBLOWFISH_BLOCK* block) {
  if (!block) return;
  // A failed allocation leaves cipher null; the entries are still stored, but then do nothing, and
  // Encode returns 0.
  block->cipher = new (std::nothrow) CBlowFish;
  std::memset(block->reserved, 0, sizeof block->reserved);
  block->reserved2 = nullptr;
  block->Initialize = Initialize;
  block->Encode = Encode;
  block->Decode = Decode;
}

extern "C" BFCRYPT_EXPORT void CBlowFish_Destructor(CBLOWFISH_BLOCK* block) {
  if (!block) return;
  delete Cipher(block);
  // With cipher null, a second call deletes nothing and later entry calls return early.
  block->cipher = nullptr;
}

extern "C" BFCRYPT_EXPORT unsigned GetOutputLength(unsigned n) {
  // Adding 7 and clearing the low three bits rounds up: 13 becomes 20, then 16.
  return (n + 7u) & ~7u;
}
