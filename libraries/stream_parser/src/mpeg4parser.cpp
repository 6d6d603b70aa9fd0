/*
 * Scans a buffer for MPEG-4 start codes and extracts picture size, coding type and a copy of the
 * VOL header. Decode shifts bytes through a 32-bit window; at a header with bit fields it hands
 * the rest to an mpeg4_bitbuf, then takes the byte position back from it. A VOL goes through
 * ReadVol and, if that succeeds, KeepVol. The public results are reset at the start of a call,
 * while the copied header lasts from call to call.
 */
#include "mpeg4parser.h"

#include <cstring>
#include <new>

namespace korparser {

// Fetches just the bytes n needs, so fewer than 8 bits are left after a successful read: with 2
// held and n = 5, one byte makes 10 and 5 remain. At n = 24 the count peaks at 31, within the
// window. Once failed is set the result is 0, so callers can test it after a run of reads.
unsigned mpeg4_bitbuf::get(int n) {
  if (failed) return 0;
  while (bits < n) {
    if (next >= end) {
      failed = true;
      return 0;
    }
    window = (window << 8) | *next++;
    bits += 8;
  }
  bits -= n;
  const unsigned v = (window >> bits) & ((1u << n) - 1u);
  return v;
}

namespace {

// Neither value has a zero byte, so the old bytes must be shifted out before the window can match:
// a start code takes four fresh bytes.
constexpr uint32_t kWindowStart = 0xDEADC0DEu;
constexpr uint32_t kWindowReset = 0xD3ADC0D3u;

int BitLength(int v) {
  int n = 0;
  while (v > 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Quantiser matrix: up to 64 values, ending at a 0.
void SkipQuantMatrix(mpeg4_bitbuf& bb) {
  for (int i = 0; i < 64; ++i) {
    if (bb.get(8) == 0 || bb.failed) break;
  }
}

}  // namespace

mpeg4parser::mpeg4parser() = default;
mpeg4parser::~mpeg4parser() = default;

// Reads the fields in stream order, because optional ones move those behind them. False means that
// data ran out or the header has a form not handled here; v is then partly filled and Decode keeps
// just its id.
bool mpeg4parser::ReadVol(mpeg4_bitbuf& bb, Mpeg4Vol& v) {
  v.random_accessible_vol = static_cast<int>(bb.get(1));
  v.object_type = static_cast<int>(bb.get(8));
  if (bb.get(1)) {  // is_object_layer_identifier
    v.verid = static_cast<int>(bb.get(4));
    v.priority = static_cast<int>(bb.get(3));
  } else {
    v.verid = 1;
  }
  v.aspect_ratio_info = static_cast<int>(bb.get(4));
  if (v.aspect_ratio_info == 15) {
    v.par_width = static_cast<int>(bb.get(8));
    v.par_height = static_cast<int>(bb.get(8));
  }
  v.vol_control_parameters = static_cast<int>(bb.get(1));
  if (v.vol_control_parameters) {
    v.chroma_format = static_cast<int>(bb.get(2));
    v.low_delay = static_cast<int>(bb.get(1));
    v.vbv_parameters = static_cast<int>(bb.get(1));
    if (v.vbv_parameters) {
      bb.skip(15);  // first_half_bit_rate
      bb.skip(1);
      bb.skip(15);  // latter_half_bit_rate
      bb.skip(1);
      bb.skip(15);  // first_half_vbv_buffer_size
      bb.skip(1);
      bb.skip(3);   // latter_half_vbv_buffer_size
      bb.skip(11);  // first_half_vbv_occupancy
      bb.skip(1);
      bb.skip(15);  // latter_half_vbv_occupancy
      bb.skip(1);
    }
  }
  v.shape = static_cast<int>(bb.get(2));
  // Only shape 0 goes on, as the fields below are laid out for it.
  if (bb.failed || v.shape != 0) return false;
  bb.skip(1);
  v.time_increment_resolution = static_cast<int>(bb.get(16));
  // Bits needed for the values 0 to resolution - 1: 30 gives 29, which takes 5 bits. A resolution
  // of 1 gives 0 bits, raised to 1 below.
  v.time_increment_bits = BitLength(v.time_increment_resolution - 1);
  if (v.time_increment_bits < 1) v.time_increment_bits = 1;
  bb.skip(1);
  v.fixed_vop_rate = static_cast<int>(bb.get(1));
  if (v.fixed_vop_rate) v.fixed_vop_time_increment = static_cast<int>(bb.get(v.time_increment_bits));
  bb.skip(1);
  v.width = static_cast<int>(bb.get(13));
  bb.skip(1);
  v.height = static_cast<int>(bb.get(13));
  bb.skip(1);
  v.interlaced = static_cast<int>(bb.get(1));
  v.obmc_disable = static_cast<int>(bb.get(1));
  if (bb.failed || !v.obmc_disable) return false;
  // One bit wide for verid 1, otherwise two; a wrong width would shift the fields that follow.
  v.sprite_enable = static_cast<int>(bb.get(v.verid == 1 ? 1 : 2));
  if (v.sprite_enable == 1 || v.sprite_enable == 2) {
    if (v.sprite_enable != 2) {
      for (int i = 0; i < 4; ++i) {  // width, height, left, top
        bb.skip(13);
        bb.skip(1);
      }
    }
    bb.skip(6);  // no_of_sprite_warping_points
    bb.skip(2);  // sprite_warping_accuracy
    bb.skip(1);  // sprite_brightness_change
    if (v.sprite_enable != 2) bb.skip(1);  // low_latency_sprite_enable
  }
  v.not_8_bit = static_cast<int>(bb.get(1));
  if (v.not_8_bit) {
    v.quant_precision = static_cast<int>(bb.get(4));
    v.bits_per_pixel = static_cast<int>(bb.get(4));
    if (bb.failed || v.quant_precision < 3 || v.quant_precision > 9 || v.bits_per_pixel < 4 ||
        v.bits_per_pixel > 12)
      return false;
  }
  v.quant_type = static_cast<int>(bb.get(1));
  if (v.quant_type) {
    if (bb.get(1)) SkipQuantMatrix(bb);  // load_intra_quant_mat
    if (bb.get(1)) SkipQuantMatrix(bb);  // load_nonintra_quant_mat
  }
  if (v.verid != 1) v.quarter_sample = static_cast<int>(bb.get(1));
  v.complexity_estimation_disable = static_cast<int>(bb.get(1));
  if (!v.complexity_estimation_disable) {
    const unsigned method = bb.get(2);
    if (bb.failed || method > 1) return false;
    if (!bb.get(1)) bb.skip(6);  // shape complexity
    if (!bb.get(1)) bb.skip(4);  // texture set 1
    bb.skip(1);
    if (!bb.get(1)) bb.skip(4);  // texture set 2
    if (!bb.get(1)) bb.skip(6);  // motion compensation
    bb.skip(1);
    if (method == 1 && !bb.get(1)) bb.skip(2);  // version 2
  }
  v.resync_marker_disable = static_cast<int>(bb.get(1));
  v.data_partitioned = static_cast<int>(bb.get(1));
  if (v.data_partitioned) v.reversible_vlc = static_cast<int>(bb.get(1));
  if (v.verid != 1) {
    v.newpred_enable = static_cast<int>(bb.get(1));
    if (v.newpred_enable) {
      bb.skip(2);  // requested_upstream_message_type
      bb.skip(1);  // newpred_segment_type
    }
    v.reduced_resolution_vop_enable = static_cast<int>(bb.get(1));
  }
  v.scalability = static_cast<int>(bb.get(1));
  if (v.scalability) {
    bb.skip(1);  // hierarchy_type
    bb.skip(4);  // ref_layer_id
    bb.skip(1);  // ref_layer_sampling_direc
    bb.skip(5);
    bb.skip(5);
    bb.skip(5);
    bb.skip(5);
    bb.skip(1);  // enhancement_type
  }
  // One test covers the reads above, since failed stays set once raised.
  return !bb.failed;
}

// The buffer grows but does not shrink, so vol_buf_size_ is its capacity and vol_header_size_ the
// length in use: a header of 40 bytes followed by one of 30 leaves 40 and 30. Growing frees the
// old buffer, and with it pointers got from vol_buffer().
void mpeg4parser::KeepVol(const unsigned char* from, const unsigned char* to) {
  const int n = static_cast<int>(to - from);
  if (n > vol_buf_size_) {
    unsigned char* fresh = new (std::nothrow) unsigned char[static_cast<size_t>(n)]();
    if (!fresh) {
      vol_buf_.reset();
      vol_buf_size_ = 0;
      vol_header_size_ = 0;
      return;
    }
    vol_buf_.reset(fresh);
    vol_buf_size_ = n;
  }
  std::memcpy(vol_buf_.get(), from, static_cast<size_t>(n));
  vol_header_size_ = n;
}

int mpeg4parser::Decode(unsigned char* buf, int size, int /*unused*/) {
  frame_type = -1;
  width = -1;
  height = -1;
  vol_.id = -1;
  if (buf == nullptr || size <= 0) return 0;

  const unsigned char* const end = buf + size;
  const unsigned char* p = buf;
  uint32_t window = kWindowStart;
  while (p < end) {
    window = (window << 8) | *p++;
    if (p == end) break;  // the last byte completes no start code
    if (window < 0x100 || window > 0x1FF) continue;
    const unsigned code = window & 0xFF;
    if (code <= 0x1F) {  // video object
      window = kWindowReset;
    } else if (code <= 0x2F) {  // video object layer
      Mpeg4Vol v;
      v.id = static_cast<int>(code - 0x20);
      mpeg4_bitbuf bb(p, end);
      if (!ReadVol(bb, v)) {
        vol_ = Mpeg4Vol();
        vol_.id = v.id;
        return static_cast<int>(bb.next - buf);
      }
      vol_ = v;
      width = v.width;
      height = v.height;
      // p is just past the start code, so the copy begins at its first 00 byte.
      KeepVol(p - 4 >= buf ? p - 4 : buf, bb.next);
      // Fewer than 8 bits can remain, so at most one byte is partly read; stepping back lets the
      // scan see it again.
      p = bb.next - (bb.bits > 0 ? 1 : 0);  // first byte not wholly read
      window = kWindowReset;
    } else if (code == 0xB0) {  // visual object sequence
      ++p;                      // profile_and_level_indication
    } else if (code == 0xB3) {  // group of VOP
      mpeg4_bitbuf bb(p, end);
      // 20 bits take two bytes and half of a third, so the scan restarts at that third byte.
      bb.skip(18);  // time_code
      bb.skip(1);   // closed_gov
      bb.skip(1);   // broken_link
      if (bb.failed) return static_cast<int>(bb.next - buf);
      time_base_ = 0;
      p = bb.next - (bb.bits > 0 ? 1 : 0);
      window = kWindowReset;
    } else if (code == 0xB5) {  // visual object
      window = kWindowReset;
    } else if (code == 0xB6) {  // VOP
      // *p is readable, as the loop was left above if p had reached end. 0x40 >> 6 is 1, a P
      // picture. Type 0 does not end the scan, so a later header or picture in the buffer can
      // still change the results.
      frame_type = static_cast<int>(*p >> 6);
      if (frame_type != 0) return static_cast<int>(p + 1 - buf);
    }
  }
  return size;
}

}  // namespace korparser
