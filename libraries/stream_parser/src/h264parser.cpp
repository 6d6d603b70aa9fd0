/*
 * Reads H.264 parameter sets and the start of slice headers through one bounded bit reader. An
 * accepted SPS sets the picture size and leaves its frame_num bit length in a table by SPS id; a
 * PPS is stored by its own id and names an SPS; a slice header names a PPS and through it finds
 * how many bits its frame_num has. The calls must therefore come in the order SPS, PPS, slice. A
 * refused SPS also blocks slice headers until another SPS is accepted.
 */
#include "h264parser.h"

#include <algorithm>
#include <cstring>

namespace korparser {

namespace {

// MSB-first reader that refuses every read past its size in bits. The
// Exp-Golomb reads look through a 32-bit window and fail unless 32 bits are
// left; the short form looks through 9 bits. Bytes past the buffer's own
// (up to the size in bits) read as zero. Windows are loaded a byte at a
// time and codes are found with one count of leading zeros.
class BitReader {
 public:
  BitReader(const unsigned char* buf, int64_t bytes, int64_t sizeBits)
      : buf_(buf), bytes_(bytes), size_(sizeBits) {}

  bool failed() const { return failed_; }
  int64_t left() const { return size_ - index_; }

  unsigned bit(bool* ok = nullptr) {
    if (index_ >= size_) return Fail(ok);
    const unsigned v = (Byte(index_ >> 3) >> (7 - (index_ & 7))) & 1u;
    ++index_;
    if (ok) *ok = true;
    return v;
  }

  unsigned bits(int n, bool* ok = nullptr) {
    // The range test on n also guards Peek, which can deliver 32 bits at most; a refused read
    // leaves the index where it was.
    if (n < 0 || n > 32 || left() < n) return Fail(ok);
    const uint32_t v = n == 0 ? 0 : Peek(n);
    index_ += n;
    if (ok) *ok = true;
    return v;
  }

  void skip(int n) {
    if (left() < n) {
      Fail(nullptr);
      return;
    }
    index_ += n;
  }

  uint32_t ue(bool* ok = nullptr) {
    if (left() < 32) return Fail(ok);
    const uint32_t w = Peek(32);
    if (ok) *ok = true;
    if (w == 0) {
      index_ += 32;
      return 0xFFFFFFFFu;
    }
    // With k leading zeros the code is 2k + 1 bits long: 00101 has k = 2, so its five bits are 5
    // and the result is 4. Zero was handled above because __builtin_clz is undefined for it.
    const int k = __builtin_clz(w);
    // From k = 16 the code would need 33 bits or more, which the window can't hold. The read still
    // counts as successful, so callers have to range-check the result.
    if (k >= 16) {
      index_ += 32;
      return 0xFFFFFFFFu;
    }
    const int len = 2 * k + 1;
    index_ += len;
    return (w >> (32 - len)) - 1u;
  }

  int32_t se(bool* ok = nullptr) {
    const uint32_t k = ue(ok);
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2. The sum is done in 64 bits because k + 1 would wrap to
    // 0 for 0xFFFFFFFF.
    const int64_t mag = (static_cast<int64_t>(k) + 1) / 2;
    const int64_t v = (k & 1u) ? mag : -mag;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }

  // Codes of up to 9 bits give 0..30; longer ones read as 0 and consume nothing.
  uint32_t ue_short(bool* ok = nullptr) {
    if (left() < 9) return Fail(ok);
    const uint32_t w = Peek(9);
    if (ok) *ok = true;
    if (w < 16) return 0;  // five or more leading zeros
    // The 9-bit window sits at the bottom of a 32-bit word, so 23 of the counted zeros are not
    // part of it.
    const int k = __builtin_clz(w) - 23;
    const int len = 2 * k + 1;
    index_ += len;
    return (w >> (9 - len)) - 1u;
  }

 private:
  unsigned Fail(bool* ok) {
    failed_ = true;
    if (ok) *ok = false;
    return 0;
  }
  unsigned Byte(int64_t i) const { return i < bytes_ ? buf_[i] : 0u; }
  // The n (1..32) bits at the index; the caller has checked that they lie
  // within the size.
  uint32_t Peek(int n) const {
    const int64_t b = index_ >> 3;
    uint64_t w;
    if (b + 5 <= bytes_) {
      w = (static_cast<uint64_t>(buf_[b]) << 32) | (static_cast<uint64_t>(buf_[b + 1]) << 24) |
          (static_cast<uint64_t>(buf_[b + 2]) << 16) | (static_cast<uint64_t>(buf_[b + 3]) << 8) |
          static_cast<uint64_t>(buf_[b + 4]);
    } else {
      w = 0;
      for (int k = 0; k < 5; ++k) w = (w << 8) | Byte(b + k);
    }
    // Up to 7 bits before the index plus 32 wanted make 39, so five bytes are enough and the shift
    // is at least 1.
    const int shift = 40 - static_cast<int>(index_ & 7) - n;
    return static_cast<uint32_t>((w >> shift) & ((uint64_t{1} << n) - 1));
  }

  const unsigned char* buf_;
  int64_t bytes_;
  int64_t size_;
  int64_t index_ = 0;
  bool failed_ = false;
};

// Parameter sets shorter than this are read as if zero-padded to it.
constexpr int kPaddedBytes = 128;

BitReader ParameterSetReader(const unsigned char* buf, int size) {
  const int64_t bytes = size > 0 ? size : 0;
  // Only the bit size is padded, not the byte count, so nothing past buf is touched. Without
  // padding, an 8-byte set would fail at bit 40, where a one-bit ue code has 24 bits left instead
  // of the required 32.
  const int64_t bits = (size < kPaddedBytes ? kPaddedBytes : static_cast<int64_t>(size)) * 8;
  return BitReader(buf, bytes, bits);
}

// list may be null: the codes are read and dropped.
void ReadScalingList(BitReader& br, uint8_t* list, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int32_t delta = br.se();
      // The remainder can be negative in C++: last 8 and delta -300 give -36, which becomes 220.
      // Once next is 0, no more codes are read and the rest of the list repeats last.
      next = static_cast<int>((static_cast<int64_t>(last) + delta + 256) % 256);
      if (next < 0) next += 256;
    }
    last = next == 0 ? last : next;
    if (list) list[j] = static_cast<uint8_t>(last);
  }
}

uint8_t* Matrix4(SPS* sps, int i) { return sps->scaling_matrix4[i]; }
// The null results let ReadSps serve both output types: the list codes are still consumed, so the
// fields after them stay aligned.
uint8_t* Matrix4(SpsFields*, int) { return nullptr; }
uint8_t* Matrix8(SPS* sps, int i) { return sps->scaling_matrix8[i]; }
uint8_t* Matrix8(SpsFields*, int) { return nullptr; }
void RefOffset(SPS* sps, uint32_t i, int32_t v) { sps->offset_for_ref_frame[i] = v; }
void RefOffset(SpsFields*, uint32_t, int32_t) {}

// Reads an SPS into sps; false when it is refused. The picture size is
// returned through w and h.
template <class Out>
bool ReadSps(BitReader& br, Out* sps, int* w, int* h) {
  bool ok = false;
  sps->profile_idc = static_cast<int>(br.bits(8));
  br.skip(8);  // constraint_set0..3, reserved
  sps->level_idc = static_cast<int>(br.bits(8));
  const uint32_t id = br.ue_short(&ok);
  if (!ok || id > 31) return false;
  sps->sps_id = static_cast<int>(id);

  if (sps->profile_idc >= 100) {
    sps->chroma_format_idc = static_cast<int>(br.ue_short());
    if (sps->chroma_format_idc == 3) sps->separate_colour_plane_flag = static_cast<int>(br.bit());
    sps->bit_depth_luma = static_cast<int>(br.ue() + 8u);
    sps->bit_depth_chroma = static_cast<int>(br.ue() + 8u);
    sps->transform_bypass = static_cast<int>(br.bit());
    sps->scaling_matrix_present = static_cast<int>(br.bit());
    if (sps->scaling_matrix_present) {
      for (int i = 0; i < 6; ++i)
        if (br.bit()) ReadScalingList(br, Matrix4(sps, i), 16);
      for (int i = 0; i < 2; ++i)
        if (br.bit()) ReadScalingList(br, Matrix8(sps, i), 64);
    }
  } else {
    sps->chroma_format_idc = 1;
  }

  sps->log2_max_frame_num = static_cast<int>(br.ue() + 4u);
  const uint32_t pocType = br.ue(&ok);
  if (!ok) return false;
  sps->poc_type = static_cast<int>(pocType);
  if (pocType == 0) {
    sps->log2_max_poc_lsb = static_cast<int>(br.ue() + 4u);
  } else if (pocType == 1) {
    sps->delta_pic_order_always_zero_flag = static_cast<int>(br.bit());
    sps->offset_for_non_ref_pic = br.se();
    sps->offset_for_top_to_bottom_field = br.se();
    const uint32_t cycle = br.ue();
    // Keeps every index within the 256 entries of offset_for_ref_frame.
    if (cycle > 255) return false;
    sps->poc_cycle_length = static_cast<int>(cycle);
    for (uint32_t i = 0; i < cycle; ++i) RefOffset(sps, i, br.se());
  } else if (pocType != 2) {
    return false;
  }

  const uint32_t refs = br.ue_short(&ok);
  if (!ok || refs > 30) return false;
  sps->ref_frame_count = static_cast<int>(refs);
  sps->gaps_in_frame_num_allowed_flag = static_cast<int>(br.bit());

  bool okW = false;
  bool okH = false;
  const uint32_t wMinus1 = br.ue(&okW);
  const uint32_t hMinus1 = br.ue(&okH);
  if (!okW || !okH) return false;
  // Also catches the 0xFFFFFFFF of an overlong code, which would wrap to 0 when 1 is added.
  if (wMinus1 >= (1u << 27) - 1 || hMinus1 >= (1u << 27) - 1) return false;
  sps->mb_width = static_cast<int>(wMinus1 + 1);
  sps->mb_height = static_cast<int>(hMinus1 + 1);
  // Computed in 64 bits: 16 x 2^27 does not fit in 32.
  const int64_t area = (16 * static_cast<int64_t>(sps->mb_width) + 128) *
                       (16 * static_cast<int64_t>(sps->mb_height) + 128);
  // 1920 x 1088 gives 2048 * 1216 = 2490368, far below the limit. The limit also keeps the int
  // products for the size below from overflowing.
  if (sps->mb_width <= 0 || sps->mb_height <= 0 || area > 0x1FFFFFFE) return false;

  sps->frame_mbs_only_flag = static_cast<int>(br.bit());
  if (!sps->frame_mbs_only_flag) sps->mb_aff = static_cast<int>(br.bit());
  sps->direct_8x8_inference_flag = static_cast<int>(br.bit());
  const unsigned crop = br.bit(&ok);
  if (!ok) return false;
  sps->crop = static_cast<int>(crop);
  if (crop) {
    sps->crop_left = br.ue();
    sps->crop_right = br.ue();
    sps->crop_top = br.ue();
    sps->crop_bottom = br.ue();
  }
  sps->vui_parameters_present_flag = static_cast<int>(br.bit(&ok));
  if (!ok) return false;

  // Only the right and bottom offsets apply, clamped as the decoder does.
  *w = 16 * sps->mb_width - 2 * static_cast<int>(std::min<uint32_t>(sps->crop_right, 7));
  // With frame_mbs_only_flag set, 68 rows and crop_bottom 4 give 1088 - 8 = 1080. Otherwise a row
  // counts twice: 34 rows and crop_bottom 2 give 1088 - 8 = 1080 as well.
  if (sps->frame_mbs_only_flag)
    *h = 16 * sps->mb_height - 2 * static_cast<int>(std::min<uint32_t>(sps->crop_bottom, 7));
  else
    *h = 32 * sps->mb_height - 4 * static_cast<int>(std::min<uint32_t>(sps->crop_bottom, 3));
  return true;
}

}  // namespace

h264parser::h264parser() = default;
h264parser::~h264parser() = default;

int h264parser::decode_seq_parameter_set(unsigned char* buf, int size, SPS* copy) {
  // Cleared before any check, so that even a null buffer stops slice headers from being accepted.
  sps_accepted_ = 0;
  if (size < 0 || buf == nullptr) return 0;
  BitReader br = ParameterSetReader(buf, size);
  int w = 0;
  int h = 0;
  int id;
  int log2MaxFrameNum;
  if (copy) {
    // Parsed into a separate object so that a refused SPS leaves *copy unchanged.
    auto sps = std::make_unique<SPS>();
    if (!ReadSps(br, sps.get(), &w, &h)) return 0;
    *copy = *sps;
    id = sps->sps_id;
    log2MaxFrameNum = sps->log2_max_frame_num;
  } else {
    SpsFields sps;
    if (!ReadSps(br, &sps, &w, &h)) return 0;
    id = sps.sps_id;
    log2MaxFrameNum = sps.log2_max_frame_num;
  }
  // The stored value can't be 0, since ue() yields at most 65534, or 0xFFFFFFFF, which wraps to 3
  // when 4 is added. That is why 0 can mark an id as not read.
  sps_log2_max_frame_num_[id] = log2MaxFrameNum;
  width = w;
  height = h;
  sps_accepted_ = 1;
  return 1;
}

int h264parser::decode_picture_parameter_set(unsigned char* buf, int size) {
  if (size < 0 || buf == nullptr) return 0;
  BitReader br = ParameterSetReader(buf, size);
  bool ok = false;
  const uint32_t id = br.ue(&ok);
  if (!ok || id > 255) return 0;
  auto pps = std::make_unique<PPS>();
  pps->sps_id = br.ue_short();
  if (pps->sps_id >= 32 || sps_log2_max_frame_num_[pps->sps_id] == 0) return 0;
  pps->cabac = static_cast<int>(br.bit());
  pps->pic_order_present = static_cast<int>(br.bit());
  pps->slice_group_count = br.ue() + 1u;
  if (pps->slice_group_count > 1) pps->mb_slice_group_map_type = br.ue();
  pps->ref_count[0] = br.ue() + 1u;
  pps->ref_count[1] = br.ue() + 1u;
  if (pps->ref_count[0] > 32 || pps->ref_count[1] > 32) return 0;
  // pps_ points into pps_list_, and the assignment below frees the old entry, so the pointer has
  // to be dropped first.
  if (pps_ == pps_list_[id].get()) pps_ = nullptr;
  pps_list_[id] = std::move(pps);
  return 1;
}

int h264parser::decode_slice_header(unsigned char* buf, int size, int* pictureClass,
                                     int* frameNum, int* firstMb) {
  if (pictureClass) *pictureClass = -1;
  if (frameNum) *frameNum = -1;
  if (firstMb) *firstMb = -1;
  if (size < 0 || buf == nullptr) return 0;
  BitReader br(buf, size, static_cast<int64_t>(size) * 8);
  bool ok = false;
  const uint32_t firstMbRead = br.ue(&ok);
  if (ok) first_mb_in_slice = static_cast<int>(firstMbRead);
  uint32_t sliceType = br.ue_short(&ok);
  if (!ok || sliceType > 9) return 0;
  if (sliceType > 4) sliceType -= 5;
  // Other slice types leave picture_class as it was, so a B slice reports the class of an earlier
  // slice.
  if (sliceType == 2) picture_class = 0;
  else if (sliceType == 0) picture_class = 1;

  // ue() wants 32 bits left however short the code is. With first_mb 0 (1 bit) and type 7 (7 bits)
  // before it, the buffer must hold at least 40 bits.
  const uint32_t ppsId = br.ue(&ok);
  if (!ok || ppsId > 255) return 0;
  const PPS* pps = pps_list_[ppsId].get();
  if (!pps || pps->sps_id > 31 || sps_log2_max_frame_num_[pps->sps_id] == 0 || !sps_accepted_) return 0;
  // The bit length was not limited when the SPS was read; bits() refuses it here when it exceeds
  // 32.
  const uint32_t fn = br.bits(sps_log2_max_frame_num_[pps->sps_id], &ok);
  if (!ok) return 0;
  pps_ = pps;
  frame_num = static_cast<int>(fn);
  if (pictureClass) *pictureClass = picture_class;
  if (frameNum) *frameNum = frame_num;
  if (firstMb) *firstMb = first_mb_in_slice;
  return 1;
}

}  // namespace korparser
