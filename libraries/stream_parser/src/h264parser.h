#pragma once
// H.264 parameter-set reader: SPS and PPS tables per id, the picture size of
// the last SPS, and the picture class and frame_num of a slice header.
// Bytes are read as they stand (emulation prevention bytes are data).

#include <cstdint>
#include <memory>

namespace korparser {

// The fields of an SPS that the reader keeps whether or not the caller asks
// for a copy.
struct SpsFields {
  int profile_idc = 0;
  int level_idc = 0;
  int sps_id = 0;
  int chroma_format_idc = 1;
  int separate_colour_plane_flag = 0;
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
  int transform_bypass = 0;
  int scaling_matrix_present = 0;
  int log2_max_frame_num = 4;
  int poc_type = 0;
  int log2_max_poc_lsb = 4;
  int delta_pic_order_always_zero_flag = 0;
  int offset_for_non_ref_pic = 0;
  int offset_for_top_to_bottom_field = 0;
  int poc_cycle_length = 0;
  int ref_frame_count = 0;
  int gaps_in_frame_num_allowed_flag = 0;
  int mb_width = 0;
  int mb_height = 0;
  int frame_mbs_only_flag = 0;
  int mb_aff = 0;
  int direct_8x8_inference_flag = 0;
  int crop = 0;
  uint32_t crop_left = 0;
  uint32_t crop_right = 0;
  uint32_t crop_top = 0;
  uint32_t crop_bottom = 0;
  int vui_parameters_present_flag = 0;
};

// A whole SPS: the fields, the scaling lists and the reference-frame offsets.
struct SPS : SpsFields {
  uint8_t scaling_matrix4[6][16] = {};
  uint8_t scaling_matrix8[2][64] = {};
  int32_t offset_for_ref_frame[256] = {};
};

struct PPS {
  unsigned int sps_id = 0;
  int cabac = 0;
  int pic_order_present = 0;
  unsigned int slice_group_count = 1;
  unsigned int mb_slice_group_map_type = 0;
  unsigned int ref_count[2] = {1, 1};
};

class h264parser {
 public:
  h264parser();
  ~h264parser();
  h264parser(const h264parser&) = delete;
  h264parser& operator=(const h264parser&) = delete;

  // buf points to the byte after the one-byte NAL header.
  int decode_seq_parameter_set(unsigned char* buf, int size, SPS* copy);
  int decode_picture_parameter_set(unsigned char* buf, int size);
  int decode_slice_header(unsigned char* buf, int size, int* pictureClass, int* frameNum,
                          int* firstMb);

  int width = 0;
  int height = 0;
  int picture_class = 7;  // 0 after an I slice, 1 after a P slice
  int frame_num = 0;
  int first_mb_in_slice = 0;

 private:
  // Of each SPS read, what slice headers use; 0 where none was read.
  int sps_log2_max_frame_num_[32] = {};
  std::unique_ptr<PPS> pps_list_[256];
  const PPS* pps_ = nullptr;
  uint8_t sps_accepted_ = 0;
};

}  // namespace korparser
