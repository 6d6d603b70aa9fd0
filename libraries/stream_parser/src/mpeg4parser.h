#pragma once
// MPEG-4 Visual header reader: start codes, the VOL header (kept as a copy
// for the stream), group of VOP and the VOP coding type.

#include <cstdint>
#include <memory>

namespace korparser {

// Byte-fed bit buffer: bytes are fetched into a 32-bit window as bits are
// needed; a read that needs a byte past the end fails.
struct mpeg4_bitbuf {
  const unsigned char* next = nullptr;  // next byte to fetch
  const unsigned char* end = nullptr;
  int bits = 0;          // bits held in the window
  uint32_t window = 0;   // held bits, right-aligned
  bool failed = false;

  mpeg4_bitbuf(const unsigned char* from, const unsigned char* to) : next(from), end(to) {}
  unsigned get(int n);  // n <= 24
  void skip(int n) { get(n); }
};

struct Mpeg4Vol {
  int id = -1;
  int random_accessible_vol = 0;
  int object_type = 0;
  int verid = 1;
  int priority = 0;
  int aspect_ratio_info = 0;
  int par_width = 0;
  int par_height = 0;
  int vol_control_parameters = 0;
  int chroma_format = 0;
  int low_delay = 0;
  int vbv_parameters = 0;
  int shape = 0;
  int time_increment_resolution = 0;
  int time_increment_bits = 1;
  int fixed_vop_rate = 0;
  int fixed_vop_time_increment = 0;
  int width = -1;
  int height = -1;
  int interlaced = 0;
  int obmc_disable = 0;
  int sprite_enable = 0;
  int not_8_bit = 0;
  int quant_precision = 5;
  int bits_per_pixel = 8;
  int quant_type = 0;
  int quarter_sample = 0;
  int complexity_estimation_disable = 1;
  int resync_marker_disable = 0;
  int data_partitioned = 0;
  int reversible_vlc = 0;
  int newpred_enable = 0;
  int reduced_resolution_vop_enable = 0;
  int scalability = 0;
};

class mpeg4parser {
 public:
  mpeg4parser();
  ~mpeg4parser();
  mpeg4parser(const mpeg4parser&) = delete;
  mpeg4parser& operator=(const mpeg4parser&) = delete;

  // Returns the bytes consumed; afterwards frame_type (-1 when none, else
  // 0 I, 1 P, 2 B, 3 S), width and height hold the results.
  int Decode(unsigned char* buf, int size, int unused);

  int frame_type = -1;
  int width = -1;
  int height = -1;

  const Mpeg4Vol& vol() const { return vol_; }
  // The last VOL header read, at the start of a buffer of vol_buffer_size()
  // bytes; null and 0 before any.
  const unsigned char* vol_buffer() const { return vol_buf_.get(); }
  int vol_buffer_size() const { return vol_buf_size_; }
  int vol_header_size() const { return vol_header_size_; }

 private:
  bool ReadVol(mpeg4_bitbuf& bb, Mpeg4Vol& v);
  void KeepVol(const unsigned char* from, const unsigned char* to);

  Mpeg4Vol vol_;
  int64_t time_base_ = 0;
  std::unique_ptr<unsigned char[]> vol_buf_;
  int vol_buf_size_ = 0;
  int vol_header_size_ = 0;
};

}  // namespace korparser
