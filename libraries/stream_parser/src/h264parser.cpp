#include "h264parser.h"

#include <algorithm>
#include <cstring>

namespace korparser {

namespace {

// MSB-first reader that refuses every read past its size in bits. The
// Exp-Golomb reads look through a 32-bit window and fail unless 32 bits are
// left; the short form looks through 9 bits.
class BitReader {
 public:
  BitReader(const unsigned char* buf, int64_t sizeBits) : buf_(buf), size_(sizeBits) {}

  bool failed() const { return failed_; }
  int64_t left() const { return size_ - index_; }

  unsigned bit(bool* ok = nullptr) {
    if (index_ >= size_) return Fail(ok);
    const unsigned v = (buf_[index_ >> 3] >> (7 - (index_ & 7))) & 1u;
    ++index_;
    if (ok) *ok = true;
    return v;
  }

  unsigned bits(int n, bool* ok = nullptr) {
    if (n < 0 || n > 32 || left() < n) return Fail(ok);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    if (ok) *ok = true;
    return v;
  }

  uint32_t ue(bool* ok = nullptr) {
    if (left() < 32) return Fail(ok);
    const uint32_t w = Peek(32);
    if (ok) *ok = true;
    if (w == 0) {
      index_ += 32;
      return 0xFFFFFFFFu;
    }
    const int k = __builtin_clz(w);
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
    int k = 0;
    while (!(w & (0x100u >> k))) ++k;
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
  uint32_t Peek(int n) const {
    uint32_t v = 0;
    for (int64_t i = index_; i < index_ + n; ++i) v = (v << 1) | ((buf_[i >> 3] >> (7 - (i & 7))) & 1u);
    return v;
  }

  const unsigned char* buf_;
  int64_t size_;
  int64_t index_ = 0;
  bool failed_ = false;
};

// Parameter sets shorter than this are read from a zero-padded copy.
constexpr int kPaddedBytes = 128;

struct Source {
  unsigned char pad[kPaddedBytes];
  const unsigned char* data;
  int64_t bits;
  Source(const unsigned char* buf, int size) {
    if (size < kPaddedBytes) {
      std::memset(pad, 0, sizeof pad);
      if (size > 0) std::memcpy(pad, buf, static_cast<size_t>(size));
      data = pad;
      bits = kPaddedBytes * 8;
    } else {
      data = buf;
      bits = static_cast<int64_t>(size) * 8;
    }
  }
};

void ReadScalingList(BitReader& br, uint8_t* list, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int32_t delta = br.se();
      next = static_cast<int>((static_cast<int64_t>(last) + delta + 256) % 256);
      if (next < 0) next += 256;
    }
    list[j] = static_cast<uint8_t>(next == 0 ? last : next);
    last = list[j];
  }
}

}  // namespace

h264parser::h264parser() = default;
h264parser::~h264parser() = default;

int h264parser::decode_seq_parameter_set(unsigned char* buf, int size, SPS* copy) {
  sps_accepted_ = 0;
  if (size < 0 || buf == nullptr) return 0;
  Source src(buf, size);
  BitReader br(src.data, src.bits);
  auto sps = std::make_unique<SPS>();
  bool ok = false;

  sps->profile_idc = static_cast<int>(br.bits(8));
  br.bits(4);  // constraint_set0..3
  br.bits(4);  // reserved
  sps->level_idc = static_cast<int>(br.bits(8));
  const uint32_t id = br.ue_short(&ok);
  if (!ok || id > 31) return 0;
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
        if (br.bit()) ReadScalingList(br, sps->scaling_matrix4[i], 16);
      for (int i = 0; i < 2; ++i)
        if (br.bit()) ReadScalingList(br, sps->scaling_matrix8[i], 64);
    }
  } else {
    sps->chroma_format_idc = 1;
  }

  sps->log2_max_frame_num = static_cast<int>(br.ue() + 4u);
  const uint32_t pocType = br.ue(&ok);
  if (!ok) return 0;
  sps->poc_type = static_cast<int>(pocType);
  if (pocType == 0) {
    sps->log2_max_poc_lsb = static_cast<int>(br.ue() + 4u);
  } else if (pocType == 1) {
    sps->delta_pic_order_always_zero_flag = static_cast<int>(br.bit());
    sps->offset_for_non_ref_pic = br.se();
    sps->offset_for_top_to_bottom_field = br.se();
    const uint32_t cycle = br.ue();
    if (cycle > 255) return 0;
    sps->poc_cycle_length = static_cast<int>(cycle);
    for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = br.se();
  } else if (pocType != 2) {
    return 0;
  }

  const uint32_t refs = br.ue_short(&ok);
  if (!ok || refs > 30) return 0;
  sps->ref_frame_count = static_cast<int>(refs);
  sps->gaps_in_frame_num_allowed_flag = static_cast<int>(br.bit());

  bool okW = false;
  bool okH = false;
  const uint32_t wMinus1 = br.ue(&okW);
  const uint32_t hMinus1 = br.ue(&okH);
  if (!okW || !okH) return 0;
  if (wMinus1 >= (1u << 27) - 1 || hMinus1 >= (1u << 27) - 1) return 0;
  sps->mb_width = static_cast<int>(wMinus1 + 1);
  sps->mb_height = static_cast<int>(hMinus1 + 1);
  // Computed in 64 bits: 16 x 2^27 does not fit in 32.
  const int64_t area = (16 * static_cast<int64_t>(sps->mb_width) + 128) *
                       (16 * static_cast<int64_t>(sps->mb_height) + 128);
  if (sps->mb_width <= 0 || sps->mb_height <= 0 || area > 0x1FFFFFFE) return 0;

  sps->frame_mbs_only_flag = static_cast<int>(br.bit());
  if (!sps->frame_mbs_only_flag) sps->mb_aff = static_cast<int>(br.bit());
  sps->direct_8x8_inference_flag = static_cast<int>(br.bit());
  const unsigned crop = br.bit(&ok);
  if (!ok) return 0;
  sps->crop = static_cast<int>(crop);
  if (crop) {
    sps->crop_left = br.ue();
    sps->crop_right = br.ue();
    sps->crop_top = br.ue();
    sps->crop_bottom = br.ue();
  }
  sps->vui_parameters_present_flag = static_cast<int>(br.bit(&ok));
  if (!ok) return 0;

  // Only the right and bottom offsets apply, clamped as the decoder does.
  const int w = 16 * sps->mb_width - 2 * static_cast<int>(std::min<uint32_t>(sps->crop_right, 7));
  int h;
  if (sps->frame_mbs_only_flag)
    h = 16 * sps->mb_height - 2 * static_cast<int>(std::min<uint32_t>(sps->crop_bottom, 7));
  else
    h = 32 * sps->mb_height - 4 * static_cast<int>(std::min<uint32_t>(sps->crop_bottom, 3));

  if (copy) *copy = *sps;
  sps_list_[id] = std::move(sps);
  width = w;
  height = h;
  sps_accepted_ = 1;
  return 1;
}

int h264parser::decode_picture_parameter_set(unsigned char* buf, int size) {
  if (size < 0 || buf == nullptr) return 0;
  Source src(buf, size);
  BitReader br(src.data, src.bits);
  bool ok = false;
  const uint32_t id = br.ue(&ok);
  if (!ok || id > 255) return 0;
  auto pps = std::make_unique<PPS>();
  pps->sps_id = br.ue_short();
  if (pps->sps_id >= 32 || !sps_list_[pps->sps_id]) return 0;
  pps->cabac = static_cast<int>(br.bit());
  pps->pic_order_present = static_cast<int>(br.bit());
  pps->slice_group_count = br.ue() + 1u;
  if (pps->slice_group_count > 1) pps->mb_slice_group_map_type = br.ue();
  pps->ref_count[0] = br.ue() + 1u;
  pps->ref_count[1] = br.ue() + 1u;
  if (pps->ref_count[0] > 32 || pps->ref_count[1] > 32) return 0;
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
  BitReader br(buf, static_cast<int64_t>(size) * 8);
  bool ok = false;
  const uint32_t firstMbRead = br.ue(&ok);
  if (ok) first_mb_in_slice = static_cast<int>(firstMbRead);
  uint32_t sliceType = br.ue_short(&ok);
  if (!ok || sliceType > 9) return 0;
  if (sliceType > 4) sliceType -= 5;
  if (sliceType == 2) picture_class = 0;
  else if (sliceType == 0) picture_class = 1;

  const uint32_t ppsId = br.ue(&ok);
  if (!ok || ppsId > 255) return 0;
  const PPS* pps = pps_list_[ppsId].get();
  if (!pps || pps->sps_id > 31 || !sps_list_[pps->sps_id] || !sps_accepted_) return 0;
  const SPS* sps = sps_list_[pps->sps_id].get();
  const uint32_t fn = br.bits(sps->log2_max_frame_num, &ok);
  if (!ok) return 0;
  pps_ = pps;
  frame_num = static_cast<int>(fn);
  if (pictureClass) *pictureClass = picture_class;
  if (frameNum) *frameNum = frame_num;
  if (firstMb) *firstMb = first_mb_in_slice;
  return 1;
}

}  // namespace korparser
