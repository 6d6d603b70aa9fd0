#pragma once
// Blowfish (64-bit blocks, 16 rounds) as the camera protocol and the
// credential store use it: the two 32-bit halves of a block are read from and
// written to bytes 0-3 and 4-7 as little-endian words; ECB, the last block
// filled with zero bytes. One object per key; not shared between threads.

class CBlowFish {
 public:
  CBlowFish();
  ~CBlowFish();
  CBlowFish(const CBlowFish&) = delete;
  CBlowFish& operator=(const CBlowFish&) = delete;

  // Key schedule for len bytes of key; only the first 72 bytes take part.
  // A length of 0 or less schedules the key of one zero byte.
  void Initialize(unsigned char* key, int len);

  // One block as two 32-bit halves, in place (the upper bits of the
  // unsigned long are ignored and come back zero).
  void Blowfish_encipher(unsigned long* xl, unsigned long* xr);
  void Blowfish_decipher(unsigned long* xl, unsigned long* xr);
  // One block as two 4-byte little-endian halves in memory, in place.
  void Blowfish_encipher(unsigned char* left, unsigned char* right);
  void Blowfish_decipher(unsigned char* left, unsigned char* right);

  // len rounded up to a multiple of 8.
  unsigned long GetOutputLength(unsigned long len);
  // Enciphers len bytes of in (the last block completed with zero bytes) into
  // out, which holds GetOutputLength(len) bytes; returns that length.
  unsigned long Encode(unsigned char* in, unsigned char* out, unsigned long len);
  // Deciphers the whole 8-byte blocks of len bytes from in to out. Ciphertext
  // is always whole blocks; trailing bytes of a shorter tail are set to zero
  // in out and nothing beyond len is read or written. in and out may be the
  // same buffer (so may they for Encode).
  void Decode(unsigned char* in, unsigned char* out, unsigned long len);

 private:
  unsigned int F(unsigned int x) const;
  void Encipher(unsigned int* xl, unsigned int* xr) const;
  void Decipher(unsigned int* xl, unsigned int* xr) const;

  unsigned int* PArray;          // 18 words
  unsigned int (*SBoxes)[256];   // 4 x 256 words
};
