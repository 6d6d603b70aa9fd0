#pragma once
// H.263 picture header reader (baseline PTYPE and PLUSPTYPE).

#include <cstdint>

namespace korparser {

class h263parser {
 public:
  // 1 when a picture header was read; then width, height and picture_type
  // (1 I, 2 P, 3 B) hold the results. A refused header changes nothing.
  int h263_decode_picture_header(unsigned char* buf, int size);

  // Before any header with a size: -1.
  int width = -1;
  int height = -1;
  int picture_type = 0;

  struct State {
    int width = -1;
    int height = -1;
    int picture_type = 0;
    int format = 0;
    int plusptype = 0;
    int custom_pcf = 0;
    int umv = 0;
    int sac = 0;
    int advanced_prediction = 0;
    int advanced_intra = 0;
    int deblocking = 0;
    int slice_structured = 0;
    int reference_picture_selection = 0;
    int independent_segments = 0;
    int alternative_inter_vlc = 0;
    int modified_quant = 0;
    int rounding = 0;
    int aspect_ratio = 0;
    int qscale = 0;
  };
  const State& state() const { return state_; }

 private:
  State state_;
};

}  // namespace korparser
