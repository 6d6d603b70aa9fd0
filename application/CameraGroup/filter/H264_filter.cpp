/*
 * Peels a frame from its back to its front: `end` moves down over each recognised block while the
 * bytes themselves stay where they are. Footers go first, then the 10000-series records, then
 * either the bytes tied to a start marker or the closing groups, and last the check word. A
 * trailing block is recognised only when it ends exactly at `end`, so the order of the steps has
 * to mirror the order in the frame. Keys found in a closing group are kept in the object until the
 * final descrambling, which is why one filter serves one frame.
 */
#include "H264_filter.h"

#include <glog/logging.h>

namespace {

// Little-endian, put together byte by byte because blocks can start at any address.
inline uint32_t word_at(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline bool group_at(const unsigned char* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return word_at(p) == a && word_at(p + 4) == b && word_at(p + 8) == c && word_at(p + 12) == d;
}

// The group occupying the 16 bytes before `end`.
inline bool group_end(const unsigned char* data, uint32_t end, uint32_t a, uint32_t b, uint32_t c,
                      uint32_t d) {
  return end >= 16 && group_at(data + end - 16, a, b, c, d);
}

// Removes `n` bytes of block body plus `overhead` framing bytes before `end`
// when they fit in the buffer.
inline bool remove_sized(uint32_t& end, uint32_t n, uint32_t overhead) {
  // Summed in 64 bits: in 32 bits n = 0xFFFFFFF0 plus 90 would wrap to 74 and pass.
  if (uint64_t(n) + overhead > end) {
    VLOG(1) << "frame block length " << n << " reaches before the frame";
    return false;
  }
  end -= n + overhead;
  return true;
}

enum Chain_Kind : unsigned {
  kChainText = 1u << 0,     // {123, 456, 789, 100}
  kChainHeader70 = 1u << 1,  // {111, 222, 333, 444}
  kChainRaw = 1u << 2,      // {1000, 1001, 1002, 1003}
  kChainData70 = 1u << 3,   // {555, 666, 777, 888}
  kChainData74 = 1u << 4,   // {455, 566, 677, 788}
  kChainText70 = 1u << 5,   // {9, 18, 27, 36}
  kChainText60 = 1u << 6,   // {269, 270, 271, 272}
  kChainAll = 0x7F,
  // Without the 123 and 1000 kinds, which are removed only in front of a footer.
  kChainClosing = kChainHeader70 | kChainData70 | kChainData74 | kChainText70 | kChainText60,
};

constexpr unsigned char kFiveByteMarkers[][5] = {
    {165, 166, 167, 168, 169}, {175, 176, 177, 178, 179}, {180, 181, 182, 183, 184},
    {185, 186, 187, 188, 189}, {190, 191, 192, 193, 194}, {195, 196, 197, 198, 199},
};

bool starts_with(const unsigned char* data, const unsigned char* marker, int n) {
  for (int i = 0; i < n; ++i)
    if (data[i] != marker[i]) return false;
  return true;
}

// Start marker kind: 5 for a five-byte marker, 4 for 10.. and 30.. (4-byte
// check value at the end), 8 for 20.. and 40.. (8 bytes at the end), 0 none.
int start_marker(const unsigned char* data) {
  for (const auto& m : kFiveByteMarkers)
    if (starts_with(data, m, 5)) return 5;
  const unsigned char first = data[0];
  // The fifth byte is not compared, though it counts as part of the marker: the stream data still
  // begins at 5.
  if ((first == 10 || first == 20 || first == 30 || first == 40) && data[1] == first + 1 &&
      data[2] == first + 2 && data[3] == first + 3)
    return (first == 20 || first == 40) ? 8 : 4;
  return 0;
}

constexpr uint32_t kMarkerScrambleBegin = 5;
constexpr uint32_t kMarkerScrambleBytes = 384;
constexpr uint32_t kDescrambleBytes = 64;

}  // namespace

bool H264_filter::MaskMappingAddress_HW_Server(const unsigned char* data, int end, int width,
                                               int height, int key_frame, int server_mode) {
  // The block: words 101, 202, 303, 404, then its contents, then the u32 s
  // counting the bytes from the word 101 up to s.
  if (data == nullptr || end < 4 + 16) return false;
  const uint32_t e = uint32_t(end);
  const uint32_t s = word_at(data + e - 4);
  // s covers at least its own four words, and at least one byte must lie before the block. With
  // end = 252 and s = 48 the block starts at 200.
  if (s < 16 || s >= e - 4) return false;
  if (!group_at(data + e - 4 - s, 101, 202, 303, 404)) return false;
  m_mask.offset = int(e - 4 - s);
  m_mask.size = int(s);
  m_mask.width = width;
  m_mask.height = height;
  m_mask.key_frame = key_frame;
  m_mask.server_mode = server_mode;
  ++m_mask_count;
  return true;
}

bool H264_filter::remove_mask(unsigned char* data, uint32_t& end) {
  if (!MaskMappingAddress_HW_Server(data, int(end), m_width, m_height, m_key_frame, 0)) return false;
  // The size word does not count itself, hence the extra 4.
  end -= uint32_t(m_mask.size) + 4;
  return true;
}

bool H264_filter::remove_closing_group(const unsigned char* data, uint32_t& end) {
  if (end < 16) return false;
  const unsigned char* g = data + end - 16;
  if (group_at(g, 142, 153, 164, 175) || group_at(g, 21, 32, 43, 54)) {
    end -= 16;
    return true;
  }
  if (word_at(g) == 175 && word_at(g + 12) == 142) {
    const uint32_t k1 = word_at(g + 4), k2 = word_at(g + 8);
    end -= 16;
    m_descramble = true;
    // Only both values together mean no key. The flag is never cleared, so a keyed group found
    // before or after does not bring descrambling back; among keyed groups the last one found
    // wins.
    if (k1 == 153 && k2 == 164) {
      m_no_key_group = true;
    } else {
      m_key1 = k1;
      m_key2 = k2;
    }
    return true;
  }
  return false;
}

void H264_filter::trailer_chain(const unsigned char* data, uint32_t& end, unsigned kinds) {
  // 33 bytes keep the size word at g - 4 inside the buffer. A block that does not fit ends the
  // chain with `end` unchanged.
  while (end >= 33) {
    const unsigned char* g = data + end - 16;
    const uint32_t n = word_at(g - 4);
    bool removed;
    if ((kinds & kChainText) && group_at(g, 123, 456, 789, 100)) {
      removed = n >= 1 && n <= 3520 && remove_sized(end, n, 20);
    } else if ((kinds & kChainHeader70) && group_at(g, 111, 222, 333, 444)) {
      // 90 is 70 fixed bytes, the 4-byte size word and the 16-byte tag group; n = 10 removes 100.
      removed = remove_sized(end, n, 90);
    } else if ((kinds & kChainRaw) && group_at(g, 1000, 1001, 1002, 1003)) {
      removed = remove_sized(end, n, 20);
    } else if ((kinds & kChainData70) && group_at(g, 555, 666, 777, 888)) {
      removed = remove_sized(end, n, 90);
    } else if ((kinds & kChainData74) && group_at(g, 455, 566, 677, 788)) {
      removed = remove_sized(end, n, 94);
    } else if ((kinds & kChainText70) && group_at(g, 9, 18, 27, 36)) {
      removed = remove_sized(end, n, 90);
    } else if ((kinds & kChainText60) && group_at(g, 269, 270, 271, 272)) {
      if (n >= 1 && n <= 2046) {
        removed = remove_sized(end, n, 80);
      } else {
        end -= 16;  // only the tag group goes
        removed = true;
      }
    } else {
      removed = false;
    }
    if (!removed) return;
  }
}

unsigned char* H264_filter::data_remove_264(unsigned char* data, int length, int width,
                                            int height, int* out_length, int key_frame) {
  if (data == nullptr || length <= 0) {
    if (out_length) *out_length = 0;
    return data;
  }
  m_width = width;
  m_height = height;
  m_key_frame = key_frame;
  const uint32_t total = uint32_t(length);
  uint32_t end = total;

  // 1. Footers and end markers, each with what it closes.
  if (total >= 17) {
    while (end >= 17) {
      if (group_end(data, end, 20004, 20005, 20006, 20007)) {
        end -= 16;
        continue;
      }
      if (!group_end(data, end, 20000, 20001, 20002, 20003)) break;
      // The size limit is tested against the frame with its footer: 2192 bytes keep the 1168-byte
      // block, 2193 lose it.
      const uint32_t before = end;
      end -= 16;
      if (end >= 4 && word_at(data + end - 4) == 4008) end -= 4;
      remove_mask(data, end);
      if (before > 2192 && end >= 1168 && group_at(data + end - 1168, 220, 211, 111, 220))
        end -= 1168;
      trailer_chain(data, end, kChainAll);
    }
  }

  // 2. 10000-series records, then an optional {10100, ...} group.
  bool removed_10100 = false;
  while (end > 16) {
    if (group_end(data, end, 10000, 10001, 10002, 10003)) {
      if (!remove_sized(end, 16, 16)) break;
      continue;
    }
    if (group_end(data, end, 10004, 10005, 10006, 10007)) {
      if (!remove_sized(end, 8, 16)) break;
      continue;
    }
    if (group_end(data, end, 10100, 10101, 10102, 10103)) {
      end -= 16;
      // This group ends the search, so a record lying before it stays.
      removed_10100 = true;
    }
    break;
  }

  // 3. Start markers.
  uint32_t start = 0;
  // Tested on the whole buffer because the steps above may already have moved `end` below 5.
  const int marker = total >= 5 ? start_marker(data) : 0;
  if (marker != 0) {
    m_start_marker = true;
    uint32_t m = end + (removed_10100 ? 16 : 0);  // never above total
    bool scramble = false;
    if (marker == 5) {
      // A removed {10100, ...} group counts: end = 390 gives m = 406, above 400.
      scramble = m > 400;
    } else {
      if (marker == 8) {
        end = end >= 4 ? end - 4 : 0;
        m = m >= 4 ? m - 4 : 0;
      }
      // Guards short frames: with a 20 or 40 marker and 9 bytes, m is 5 here and only four bytes
      // have been dropped.
      if (m > 12) {
        end = end >= 4 ? end - 4 : 0;
        scramble = m - 4 > 400;
      }
    }
    if (scramble && total >= kMarkerScrambleBegin + kMarkerScrambleBytes) {
      for (uint32_t i = 0; i < kMarkerScrambleBytes; ++i)
        data[kMarkerScrambleBegin + i] ^= m_setting.scramble_key;
    }
    start = 5;
  } else if (end >= 17) {
    // 4. Closing group and what it closes.
    remove_closing_group(data, end);
    if (end > 16) {
      if (group_end(data, end, 243, 254, 265, 276)) end -= 16;
      if (end > 16) {
        remove_mask(data, end);
        if (end > 1168 && group_at(data + end - 1168, 520, 511, 511, 520)) end -= 1168;
      }
    }
    // Runs whether or not a closing group was found above.
    trailer_chain(data, end, kChainClosing);
    // 5. A second closing group.
    if (end > 16 && remove_closing_group(data, end) && end > 16) {
      if (group_end(data, end, 243, 254, 265, 276)) end -= 16;
      if (end > 16) remove_mask(data, end);
    }
  }

  // 6. Check word: its offset in the stream data, masked.
  uint32_t len = end > start ? end - start : 0;
  // `len` is 0 when a trailer reached into the marker and left `end` below `start`. The word holds
  // the length without itself: with 204 bytes left it must unmask to 200.
  if (len >= 4 && (word_at(data + end - 4) ^ m_setting.check_mask) == len - 4) len -= 4;

  // 7. Descrambling of the first 64 bytes, within the stream data.
  if (m_descramble && !m_no_key_group) {
    unsigned char* p = data + start;
    const uint32_t n = len < kDescrambleBytes ? len : kDescrambleBytes;
    for (uint32_t i = 0; i < n; ++i) {
      // The keys take turns, high byte first, repeating every 8 bytes: 0x01020304 and 0x05060708
      // give 01 05 02 06 03 07 04 08.
      const uint32_t key = (i & 1) ? m_key2 : m_key1;
      const unsigned shift = 24 - 8 * ((i & 7) >> 1);
      p[i] ^= static_cast<unsigned char>(key >> shift);
    }
  }

  if (out_length) *out_length = int(len);
  return data + start;
}
