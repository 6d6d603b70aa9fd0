#pragma once
// Turns the packets of one H.264 or H.265 stream into Annex-B access units:
// length-prefixed input (avcC/hvcC) is converted, key frames are found from
// the NAL unit types, and the latest parameter sets go in front of every key
// frame.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtspgate {

enum class VideoCodec { kH264, kH265 };

class AccessUnitBuilder {
 public:
  explicit AccessUnitBuilder(VideoCodec codec) : codec_(codec) {}

  // Takes the stream's decoder configuration: avcC/hvcC (packets are then
  // length-prefixed) or Annex-B parameter sets. false when it is malformed.
  bool SetExtradata(const uint8_t* data, size_t size);

  // Builds the access unit of one packet; false for a malformed packet (a
  // length word beyond its end), which yields no access unit. A packet that
  // is the access unit already (Annex-B, four-byte start codes, nothing to
  // add, drop or move) is not copied: the unit is the packet itself.
  bool Build(const uint8_t* data, size_t size);

  // The last access unit built: the packet handed to Build (valid while it
  // is) or the builder's own buffer (valid until the next Build).
  const uint8_t* data() const { return unit_; }
  size_t size() const { return unit_size_; }
  // The unit is the packet itself.
  bool in_place() const { return in_place_; }
  // A key frame whose parameter sets are known (they are in front of it).
  bool key_frame() const { return key_; }

  // Counts every change of the stored parameter sets (configuration or
  // packets): two key frames built at the same count share their sets, and
  // so their picture size.
  uint32_t sets_changes() const { return sets_changes_; }

  VideoCodec codec() const { return codec_; }
  int length_size() const { return length_size_; }

 private:
  struct Nal {
    const uint8_t* data;
    size_t size;
  };
  enum Kind { kOther, kAud, kVps, kSps, kPps, kKey };

  Kind Classify(const Nal& nal) const;
  bool Split(const uint8_t* data, size_t size, std::vector<Nal>* nals) const;
  void Store(Kind kind, const Nal& nal, bool replace);
  void Append(const uint8_t* data, size_t size);
  // The units in the order they go out lie in the packet just so, each
  // behind a four-byte start code, with nothing between or after them.
  bool IsUnitAlready(const uint8_t* data, size_t size) const;
  bool HaveParameterSets() const;
  bool ParseAvcC(const uint8_t* data, size_t size);
  bool ParseHvcC(const uint8_t* data, size_t size);

  VideoCodec codec_;
  int length_size_ = 0;  // 0: Annex-B packets
  std::vector<std::vector<uint8_t>> vps_, sps_, pps_;
  std::vector<Nal> nals_;
  std::vector<uint8_t> out_;
  const uint8_t* unit_ = nullptr;
  size_t unit_size_ = 0;
  bool in_place_ = false;
  bool key_ = false;
  uint32_t sets_changes_ = 0;
};

}  // namespace rtspgate
