/*
 * Finds an H.263 picture start code in a byte buffer and reads the header fields behind it. The
 * fields go into a copy of the kept state, and that copy replaces state_, width, height and
 * picture_type only once the whole header has passed. Headers therefore depend on their
 * predecessors: an extended header that leaves out its optional part takes size and mode flags
 * from the last accepted one, so the headers of a stream must go to one parser in order.
 */
#include "h263parser.h"

namespace korparser {

namespace {

// MSB-first reader over [start, end); a read past the end fails.
struct BitBuffer {
  const unsigned char* start;
  const unsigned char* end;
  int64_t index = 0;
  int64_t size_in_bits;
  bool overrun = false;

  BitBuffer(const unsigned char* buf, int size)
      : start(buf), end(buf + size), size_in_bits(static_cast<int64_t>(size) * 8) {}

  unsigned get(int n) {
    // overrun is sticky: once a read fails, later reads give 0 too, so the decoder can test it
    // once after a run of fields.
    if (overrun || index + n > size_in_bits) {
      overrun = true;
      return 0;
    }
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++index) v = (v << 1) | ((start[index >> 3] >> (7 - (index & 7))) & 1u);
    return v;
  }
  // Does no bounds check and leaves index alone; the caller must first make sure that at + n lies
  // within size_in_bits.
  unsigned show(int64_t at, int n) const {
    unsigned v = 0;
    for (int64_t i = at; i < at + n; ++i) v = (v << 1) | ((start[i >> 3] >> (7 - (i & 7))) & 1u);
    return v;
  }
  void skip(int n) { get(n); }
};

constexpr int kFormatWidth[8] = {0, 128, 176, 352, 704, 1408, 0, 0};
constexpr int kFormatHeight[8] = {0, 96, 144, 288, 576, 1152, 0, 0};

}  // namespace

int h263parser::h263_decode_picture_header(unsigned char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  BitBuffer bb(buf, size);
  State s = state_;

  // Picture start code at a byte-aligned position.
  if (size >= 5) {
    bool found = false;
    // Each window is tested only while more than 16 bits follow it.
    for (int64_t off = 0; bb.size_in_bits - off * 8 - 22 > 16; ++off) {
      // Sixteen zeros, a one and five zeros: bytes 00 00 80 to 00 00 83 match, since the last two
      // bits already belong to the temporal reference.
      if (bb.show(off * 8, 22) == 0x20) {
        bb.index = off * 8 + 22;
        found = true;
        break;
      }
    }
    if (!found) return 0;
  } else {
    if (bb.size_in_bits < 14 || bb.show(0, 14) != 0x20) return 0;
    bb.index = 14;
  }

  bb.skip(8);  // temporal reference
  if (bb.get(1) != 1) return 0;
  if (bb.get(1) != 0) return 0;
  bb.skip(3);  // split screen, document camera, freeze release
  const int format = static_cast<int>(bb.get(3));
  if (bb.overrun) return 0;

  if (format >= 1 && format <= 5) {
    s.plusptype = 0;
    s.format = format;
    s.picture_type = 1 + static_cast<int>(bb.get(1));
    s.umv = static_cast<int>(bb.get(1));
    if (bb.get(1) != 0) return 0;  // syntax-based arithmetic coding
    s.advanced_prediction = static_cast<int>(bb.get(1));
    if (bb.get(1) != 0) return 0;  // PB-frames
    s.qscale = static_cast<int>(bb.get(5));
    bb.skip(1);  // CPM
    if (bb.overrun) return 0;
    s.width = kFormatWidth[format];
    s.height = kFormatHeight[format];
  } else if (format == 6 || format == 7) {
    s.plusptype = 1;
    const unsigned ufep = bb.get(3);
    if (ufep == 1) {
      s.format = static_cast<int>(bb.get(3));
      s.custom_pcf = static_cast<int>(bb.get(1));
      s.umv = static_cast<int>(bb.get(1));
      s.sac = static_cast<int>(bb.get(1));
      s.advanced_prediction = static_cast<int>(bb.get(1));
      s.advanced_intra = static_cast<int>(bb.get(1));
      s.deblocking = static_cast<int>(bb.get(1));
      s.slice_structured = static_cast<int>(bb.get(1));
      s.reference_picture_selection = static_cast<int>(bb.get(1));
      s.independent_segments = static_cast<int>(bb.get(1));
      s.alternative_inter_vlc = static_cast<int>(bb.get(1));
      s.modified_quant = static_cast<int>(bb.get(1));
      bb.skip(1);
      bb.skip(3);
    } else if (ufep != 0) {
      return 0;
    }
    switch (bb.get(3)) {  // picture coding type
      case 0:
      case 7:
        s.picture_type = 1;
        break;
      case 1:
        s.picture_type = 2;
        break;
      case 3:
        s.picture_type = 3;
        break;
      default:
        return 0;
    }
    bb.skip(2);
    s.rounding = static_cast<int>(bb.get(1));
    bb.skip(4);
    if (ufep == 1) {
      if (s.format == 6) {
        s.aspect_ratio = static_cast<int>(bb.get(4));
        // A coded 43 gives (43 + 1) * 4 = 176, and a coded height of 36 gives 144; a coded height
        // of 0 is refused below.
        s.width = (static_cast<int>(bb.get(9)) + 1) * 4;
        bb.skip(1);
        s.height = static_cast<int>(bb.get(9)) * 4;
      } else {
        // format came from three bits, so it stays inside the tables; 0 and 7 yield a size of 0
        // and are refused below.
        s.width = kFormatWidth[s.format];
        s.height = kFormatHeight[s.format];
      }
      if (bb.overrun || s.width == 0 || s.height == 0) return 0;
    }
    if (s.custom_pcf) bb.skip(2);
    if (ufep == 1) {
      // This field takes one bit when that bit is 1, otherwise two.
      if (s.umv && bb.get(1) == 0) bb.skip(1);
      if (s.slice_structured) bb.skip(2);
    }
    s.qscale = static_cast<int>(bb.get(5));
    if (bb.overrun) return 0;
  } else {
    return 0;
  }

  state_ = s;
  width = s.width;
  height = s.height;
  picture_type = s.picture_type;
  return 1;
}

}  // namespace korparser
