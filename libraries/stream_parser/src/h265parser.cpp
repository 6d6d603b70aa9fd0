/*
 * Derives the picture size from an H.265 SPS. The NAL unit is first copied without its emulation
 * prevention bytes, then a bit reader walks the copy, skipping the profile and level data whose
 * length depends on the sub-layer count, up to the size and the conformance window. VPS and PPS
 * calls accept their input without reading it.
 */
#include "h265parser.h"

namespace korparser {

BitVector::BitVector(const unsigned char* base, unsigned totNumBits)
    : fBase(base), fTotNumBits(totNumBits) {}

unsigned BitVector::get1Bit() {
  if (fCurBitIndex >= fTotNumBits) return 0;
  const unsigned v = (fBase[fCurBitIndex >> 3] >> (7 - (fCurBitIndex & 7))) & 1u;
  ++fCurBitIndex;
  return v;
}

unsigned BitVector::getBits(unsigned numBits) {
  if (numBits > 32) numBits = 32;
  unsigned v = 0;
  for (unsigned i = 0; i < numBits; ++i) v = (v << 1) | get1Bit();
  return v;
}

void BitVector::skipBits(unsigned numBits) {
  // Comparing with the remaining bits avoids the overflow that adding numBits to the index could
  // cause.
  if (numBits > fTotNumBits - fCurBitIndex)
    fCurBitIndex = fTotNumBits;
  else
    fCurBitIndex += numBits;
}

unsigned BitVector::get_expGolomb() {
  unsigned numLeadingZeroBits = 0;
  unsigned codeStart = 1;
  // For 00101 two zeros raise codeStart to 4, and the two bits after the one add 1: 4 - 1 + 1 = 4.
  // The index test ends the loop when the data runs out, where get1Bit() would return 0 forever.
  while (get1Bit() == 0 && fCurBitIndex < fTotNumBits) {
    ++numLeadingZeroBits;
    codeStart *= 2;
  }
  return codeStart - 1 + getBits(numLeadingZeroBits);
}

unsigned h265parser::removeH264or5EmulationBytes(unsigned char* to, unsigned toMaxSize,
                                                  const unsigned char* from, unsigned fromSize) {
  unsigned toSize = 0;
  unsigned i = 0;
  // Keeps room for two bytes, because the branch below writes a pair of zeros at once.
  while (i < fromSize && toSize + 1 < toMaxSize) {
    if (i + 2 < fromSize && from[i] == 0 && from[i + 1] == 0 && from[i + 2] == 3) {
      to[toSize] = to[toSize + 1] = 0;
      toSize += 2;
      i += 3;
    } else {
      to[toSize] = from[i];
      toSize += 1;
      i += 1;
    }
  }
  return toSize;
}

void h265parser::removeEmulationBytes(unsigned char* to, unsigned toMaxSize,
                                      const unsigned char* from, unsigned fromSize,
                                      unsigned& toSize) {
  toSize = removeH264or5EmulationBytes(to, toMaxSize, from, fromSize);
}

int h265parser::decode_video_parameter_set(unsigned char* /*buf*/, int /*size*/) { return 1; }

int h265parser::decode_picture_parameter_set(unsigned char* /*buf*/, int /*size*/) { return 1; }

int h265parser::decode_seq_parameter_set(unsigned char* buf, int size) {
  unsigned char copy[1000];
  // With no input n stays 0, every field reads as 0, and the call still returns 1 with width and
  // height 0; callers must look at the size, not the result.
  unsigned n = 0;
  if (buf != nullptr && size > 0)
    removeEmulationBytes(copy, sizeof copy, buf, static_cast<unsigned>(size), n);
  BitVector bv(copy, n * 8);

  bv.skipBits(16);  // NAL header
  bv.skipBits(4);   // sps_video_parameter_set_id
  const unsigned maxSubLayersMinus1 = bv.getBits(3);
  bv.skipBits(1);  // sps_temporal_id_nesting_flag

  // profile_tier_level(1, maxSubLayersMinus1)
  bv.skipBits(96);
  bool profilePresent[7] = {};
  bool levelPresent[7] = {};
  for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = bv.get1Bit() != 0;
    levelPresent[i] = bv.get1Bit() != 0;
  }
  // The flags are padded to eight pairs whenever there are sub-layers: 2 sub-layers use 4 bits and
  // leave 12 to skip.
  if (maxSubLayersMinus1 > 0) bv.skipBits(2 * (8 - maxSubLayersMinus1));
  for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) bv.skipBits(88);
    if (levelPresent[i]) bv.skipBits(8);
  }

  bv.get_expGolomb();  // sps_seq_parameter_set_id
  const unsigned chromaFormatIdc = bv.get_expGolomb();
  if (chromaFormatIdc == 3) bv.skipBits(1);  // separate_colour_plane_flag
  unsigned w = bv.get_expGolomb();
  unsigned h = bv.get_expGolomb();
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  if (bv.get1Bit()) {  // conformance_window_flag
    const unsigned left = bv.get_expGolomb();
    const unsigned right = bv.get_expGolomb();
    const unsigned top = bv.get_expGolomb();
    const unsigned bottom = bv.get_expGolomb();
    // Window offsets count chroma samples: in format 1, a height of 1088 with a bottom offset of 4
    // becomes 1088 - 2 * 4 = 1080.
    const unsigned subWidthC = (chromaFormatIdc == 1 || chromaFormatIdc == 2) ? 2 : 1;
    const unsigned subHeightC = chromaFormatIdc == 1 ? 2 : 1;
    w -= subWidthC * (left + right);
    h -= subHeightC * (top + bottom);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  }
  return 1;
}

}  // namespace korparser
