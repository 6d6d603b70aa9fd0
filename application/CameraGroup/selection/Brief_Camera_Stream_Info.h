#pragma once
// One video stream a camera offers: its size and codec text.

#include <cstdint>
#include <ostream>
#include <string>

struct Brief_Camera_Stream_Info {
  int32_t width = 0;
  int32_t height = 0;
  std::string codec;  // "H264", "HEVC" or what the camera reports

  Brief_Camera_Stream_Info() = default;
  Brief_Camera_Stream_Info(int32_t w, int32_t h, std::string c)
      : width(w), height(h), codec(std::move(c)) {}

  // Width first, then height, then "H264" before "HEVC"; not the pixel count.
  bool operator<(const Brief_Camera_Stream_Info& other) const;

  // Pixels as an unsigned 64-bit product, so no size can wrap; a negative
  // width or height counts as a huge one.
  uint64_t pixels() const;

  // "(%d, %d), %s"
  std::string to_string() const;
};

std::ostream& operator<<(std::ostream& os, const Brief_Camera_Stream_Info& info);
