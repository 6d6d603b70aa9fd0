#pragma once
// libbfcrypt: Blowfish behind a caller-owned control block.
//
//   CBLOWFISH_BLOCK* b = (CBLOWFISH_BLOCK*)malloc(sizeof(CBLOWFISH_BLOCK));
//   b->Constructor = CBlowFish_Constructor;
//   b->Destructor = CBlowFish_Destructor;
//   CBlowFish_Constructor(b);
//   b->Initialize(b, key, key_length);
//   unsigned n = b->Encode(b, in, out, length);   // out holds GetOutputLength(length)
//   b->Decode(b, in, out, length);
//   b->Destructor(b);
//   free(b);
//
// The cipher is the camera protocol's CBlowFish: ECB over 8-byte blocks whose
// two halves are little-endian 32-bit words, the last block filled with zero
// bytes. Decode deciphers the whole blocks of length and never reads or
// writes past length (the bytes of a shorter tail come back zero).

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

typedef struct CBLOWFISH_BLOCK CBLOWFISH_BLOCK;

// On the 32-bit box the block is 40 bytes with the entries at the offsets
// noted; on 64-bit hosts it holds native pointers in the same order and is
// read by member name only.
struct CBLOWFISH_BLOCK {
  void* cipher;       // 0: the library's cipher object
  void* reserved[3];  // 4: the library's
  void (*Constructor)(CBLOWFISH_BLOCK* block);  // 16: set by the caller
  void (*Destructor)(CBLOWFISH_BLOCK* block);   // 20: set by the caller
  void (*Initialize)(CBLOWFISH_BLOCK* block, const char* key, unsigned key_length);  // 24
  void* reserved2;    // 28: the library's
  unsigned (*Encode)(CBLOWFISH_BLOCK* block, const unsigned char* input, unsigned char* output,
                     unsigned length);  // 32: returns the output length
  void (*Decode)(CBLOWFISH_BLOCK* block, const unsigned char* input, unsigned char* output,
                 unsigned length);  // 36
};

#ifdef __cplusplus
static_assert(sizeof(CBLOWFISH_BLOCK) == 10 * sizeof(void*), "control block: ten words");
static_assert(offsetof(CBLOWFISH_BLOCK, Constructor) == 4 * sizeof(void*), "Constructor");
static_assert(offsetof(CBLOWFISH_BLOCK, Destructor) == 5 * sizeof(void*), "Destructor");
static_assert(offsetof(CBLOWFISH_BLOCK, Initialize) == 6 * sizeof(void*), "Initialize");
static_assert(offsetof(CBLOWFISH_BLOCK, Encode) == 8 * sizeof(void*), "Encode");
static_assert(offsetof(CBLOWFISH_BLOCK, Decode) == 9 * sizeof(void*), "Decode");
static_assert(sizeof(void*) != 4 || (sizeof(CBLOWFISH_BLOCK) == 40 &&
                                     offsetof(CBLOWFISH_BLOCK, Constructor) == 16 &&
                                     offsetof(CBLOWFISH_BLOCK, Destructor) == 20 &&
                                     offsetof(CBLOWFISH_BLOCK, Initialize) == 24 &&
                                     offsetof(CBLOWFISH_BLOCK, Encode) == 32 &&
                                     offsetof(CBLOWFISH_BLOCK, Decode) == 36),
              "the box's 40-byte control block");
#endif

// Fills in the cipher object and the Initialize, Encode and Decode entries.
void CBlowFish_Constructor(CBLOWFISH_BLOCK* block);
// Frees the cipher object; the caller frees the block.
void CBlowFish_Destructor(CBLOWFISH_BLOCK* block);
// The ciphertext length of n bytes: n rounded up to a multiple of 8.
unsigned GetOutputLength(unsigned n);

#ifdef __cplusplus
}
#endif
