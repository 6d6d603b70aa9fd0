#pragma once
// Strips the material some cameras add around their H.264/H.265 frames
// (metadata blocks, start markers, closing groups, the check word) and undoes
// their light scrambling, in place, so the stream center gets plain
// elementary-stream data.

#include <cstdint>

// Values shared with the cameras, one each for the whole system.
constexpr uint8_t kH264FilterScrambleKey = 0x5A;        // bytes 5..388 after a start marker
constexpr uint32_t kH264FilterCheckMask = 0x3C5AA5C3u;  // the trailing check word

struct H264_filter_setting {
  uint8_t scramble_key = kH264FilterScrambleKey;
  uint32_t check_mask = kH264FilterCheckMask;
};

// One object per frame: built before data_remove_264, dropped after the frame
// is handed on. Holds no heap memory.
class H264_filter {
 public:
  H264_filter() = default;
  explicit H264_filter(const H264_filter_setting& setting) : m_setting(setting) {}
  ~H264_filter() = default;
  H264_filter(const H264_filter&) = delete;
  H264_filter& operator=(const H264_filter&) = delete;

  // Returns where the stream data begins (the buffer, or 5 bytes into it after
  // a start marker) and stores its length through `out_length`; descrambles in
  // place. The result always lies inside the buffer and the length never
  // exceeds `length`. Width, height and the key-frame flag only mark the
  // parsed block records.
  unsigned char* data_remove_264(unsigned char* data, int length, int width, int height,
                                 int* out_length, int key_frame);

  // Records the mask block that ends at `end`, when one does; never changes
  // the buffer. True when a well-formed block ends there.
  bool MaskMappingAddress_HW_Server(const unsigned char* data, int end, int width, int height,
                                    int key_frame, int server_mode);

  // Where the last mask block lay (offset of its first word, bytes up to the
  // size word), for the frame this filter ran on.
  struct Mask_Record {
    int offset = -1;
    int size = 0;
    int width = 0;
    int height = 0;
    int key_frame = 0;
    int server_mode = 0;
  };

  bool start_marker_seen() const { return m_start_marker; }
  bool descramble_flag() const { return m_descramble; }
  uint32_t key1() const { return m_key1; }
  uint32_t key2() const { return m_key2; }
  int mask_count() const { return m_mask_count; }
  const Mask_Record& last_mask() const { return m_mask; }

 private:
  bool remove_mask(unsigned char* data, uint32_t& end);
  bool remove_closing_group(const unsigned char* data, uint32_t& end);
  void trailer_chain(const unsigned char* data, uint32_t& end, unsigned kinds);

  H264_filter_setting m_setting;
  bool m_start_marker = false;
  bool m_descramble = false;
  bool m_no_key_group = false;
  uint32_t m_key1 = 0;
  uint32_t m_key2 = 0;
  int m_width = 0;
  int m_height = 0;
  int m_key_frame = 0;
  int m_mask_count = 0;
  Mask_Record m_mask;
};
