#pragma once
// H.265 SPS reader: the picture size after the conformance window.

#include <cstdint>

namespace korparser {

// MSB-first reader whose reads past the end yield zero bits without moving;
// an Exp-Golomb read stops counting leading zeros at the end.
class BitVector {
 public:
  BitVector(const unsigned char* base, unsigned totNumBits);
  unsigned getBits(unsigned numBits);
  unsigned get1Bit();
  void skipBits(unsigned numBits);
  unsigned get_expGolomb();
  unsigned curBitIndex() const { return fCurBitIndex; }
  unsigned totNumBits() const { return fTotNumBits; }

 private:
  const unsigned char* fBase;
  unsigned fTotNumBits;
  unsigned fCurBitIndex = 0;
};

class h265parser {
 public:
  // buf points to the two-byte NAL header. All return 1.
  int decode_video_parameter_set(unsigned char* buf, int size);
  int decode_seq_parameter_set(unsigned char* buf, int size);
  int decode_picture_parameter_set(unsigned char* buf, int size);

  static bool isVPS(unsigned char nal_unit_type) { return nal_unit_type == 32; }
  static bool isSPS(unsigned char nal_unit_type) { return nal_unit_type == 33; }
  static bool isPPS(unsigned char nal_unit_type) { return nal_unit_type == 34; }
  static bool isVCL(unsigned char nal_unit_type) { return nal_unit_type < 32; }
  static bool isSEI(unsigned char nal_unit_type) { return nal_unit_type == 39 || nal_unit_type == 40; }
  static bool isEOF(unsigned char nal_unit_type) { return nal_unit_type == 36 || nal_unit_type == 37; }

  // Copies from into to with every 00 00 03 written as 00 00; returns the
  // bytes written (at most toMaxSize).
  static unsigned removeH264or5EmulationBytes(unsigned char* to, unsigned toMaxSize,
                                              const unsigned char* from, unsigned fromSize);
  static void removeEmulationBytes(unsigned char* to, unsigned toMaxSize, const unsigned char* from,
                                   unsigned fromSize, unsigned& toSize);

  int width = 0;
  int height = 0;
};

}  // namespace korparser
