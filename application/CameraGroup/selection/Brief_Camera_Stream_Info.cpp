/*
 * Ranks, measures and prints one stream description; the selectors rank candidates with the
 * ordering but hold pixels() against the window limits.
 */
#include "Brief_Camera_Stream_Info.h"

#include <cstdio>

bool Brief_Camera_Stream_Info::operator<(const Brief_Camera_Stream_Info& other) const {
  if (width != other.width) return width < other.width;
  if (height != other.height) return height < other.height;
  // Every other codec pair ties, so neither side is less.
  return codec == "H264" && other.codec == "HEVC";
}

uint64_t Brief_Camera_Stream_Info::pixels() const {
  return uint64_t(uint32_t(width)) * uint64_t(uint32_t(height));
}

std::string Brief_Camera_Stream_Info::to_string() const {
  // The longest case needs 29 bytes: two 11-character numbers, six of punctuation, the terminator.
  char head[32];
  std::snprintf(head, sizeof(head), "(%d, %d), ", int(width), int(height));
  return head + codec;
}

std::ostream& operator<<(std::ostream& os, const Brief_Camera_Stream_Info& info) {
  return os << info.to_string();
}
