/*
 * Rewrites packets as NAL units behind four-byte start codes, copying only when it has to.
 * SetExtradata comes first: it fixes how packets are framed and seeds the stored parameter sets.
 * Build then splits each packet into views that point into the caller's bytes, classifies them,
 * updates the stored sets, and either hands the packet back or assembles a new unit in out_. The
 * views own nothing, so they are good only while the packet is.
 */
#include "access_unit_builder.h"

#include <algorithm>
#include <cstring>

namespace rtspgate {

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Next Annex-B start code (00 00 01) at or after pos; size when none.
size_t FindStart(const uint8_t* p, size_t size, size_t pos) {
  while (pos + 3 <= size) {
    // Looks for the 1 and then back for two zeros. The look back cannot yield a start before pos:
    // callers pass 0 or the byte after a 1, and that 1 never matches as a zero.
    const void* hit = std::memchr(p + pos, 1, size - pos);
    if (!hit) return size;
    size_t one = static_cast<const uint8_t*>(hit) - p;
    if (one >= 2 && p[one - 1] == 0 && p[one - 2] == 0) return one - 2;
    pos = one + 1;
  }
  return size;
}

// Callers check that n bytes are there; n is at most 4, so the value fits. Bytes 01 02 give 258.
uint32_t ReadBE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// Needs at least one byte, which Split and ParseHvcC ensure. The H.264 type is the low five bits
// (0x67 gives 7, an SPS); the H.265 type is the six bits above the lowest (0x40 gives 32, a VPS).
AccessUnitBuilder::Kind AccessUnitBuilder::Classify(const Nal& nal) const {
  if (codec_ == VideoCodec::kH264) {
    switch (nal.data[0] & 0x1f) {
      case 5: return kKey;
      case 7: return kSps;
      case 8: return kPps;
      case 9: return kAud;
      default: return kOther;
    }
  }
  if (nal.size < 2) return kOther;  // an H.265 NAL header is two bytes
  int type = (nal.data[0] >> 1) & 0x3f;
  if (type >= 16 && type <= 21) return kKey;  // BLA, IDR, CRA
  switch (type) {
    case 32: return kVps;
    case 33: return kSps;
    case 34: return kPps;
    case 35: return kAud;
    default: return kOther;
  }
}

bool AccessUnitBuilder::Split(const uint8_t* data, size_t size, std::vector<Nal>* nals) const {
  nals->clear();
  if (length_size_ > 0) {
    size_t pos = 0;
    while (pos < size) {
      if (size - pos < size_t(length_size_)) return false;
      size_t len = ReadBE(data + pos, length_size_);
      pos += length_size_;
      // Compared with the bytes left rather than as pos + len, so a huge length cannot overflow
      // the sum.
      if (len > size - pos) return false;
      if (len > 0) nals->push_back({data + pos, len});
      pos += len;
    }
    return true;
  }
  size_t start = FindStart(data, size, 0);
  if (start == size && size > 0) {
    // No start code at all: one bare NAL unit.
    nals->push_back({data, size});
    return true;
  }
  while (start < size) {
    size_t begin = start + 3;
    size_t next = FindStart(data, size, begin);
    // FindStart matches three bytes, so the first zero of a four-byte start code still counts to
    // this unit until it is trimmed. In 41 9a 00 00 00 01 the unit is 41 9a.
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;  // zero bytes before the next start code
    if (end > begin) nals->push_back({data + begin, end - begin});
    start = next;
  }
  return true;
}

// With replace the list shrinks to this unit; without it the unit is added unless already there.
// Swapping one set for another raises sets_changes_ by two, so the counter is good for comparing,
// not for counting sets.
void AccessUnitBuilder::Store(Kind kind, const Nal& nal, bool replace) {
  auto* list = kind == kVps ? &vps_ : kind == kSps ? &sps_ : &pps_;
  auto same = [&nal](const std::vector<uint8_t>& unit) {
    return unit.size() == nal.size && std::equal(unit.begin(), unit.end(), nal.data);
  };
  if (replace) {
    // The usual case: the same set again, kept as it is.
    if (list->size() == 1 && same(list->front())) return;
    list->clear();
    ++sets_changes_;
  }
  if (std::find_if(list->begin(), list->end(), same) == list->end()) {
    list->emplace_back(nal.data, nal.data + nal.size);
    ++sets_changes_;
  }
}

// A three-byte start code, trailing zeros or leading bytes shift a unit from its expected place
// and make this false, which sends Build to the copying path.
bool AccessUnitBuilder::IsUnitAlready(const uint8_t* data, size_t size) const {
  size_t at = 0;
  for (const Nal& nal : nals_) {
    if (size - at < 4 || std::memcmp(data + at, kStartCode, 4) != 0 || nal.data != data + at + 4) return false;
    at += 4 + nal.size;
  }
  return at == size;
}

bool AccessUnitBuilder::HaveParameterSets() const {
  return !sps_.empty() && !pps_.empty() && (codec_ == VideoCodec::kH264 || !vps_.empty());
}

void AccessUnitBuilder::Append(const uint8_t* data, size_t size) {
  out_.insert(out_.end(), kStartCode, kStartCode + 4);
  out_.insert(out_.end(), data, data + size);
}

bool AccessUnitBuilder::ParseAvcC(const uint8_t* d, size_t size) {
  if (size < 7) return false;
  // The low two bits hold the length size less one: 0xff gives 4-byte lengths. The SPS count below
  // uses five bits of its byte (0xe1 is one SPS), the PPS count the whole byte.
  length_size_ = (d[4] & 3) + 1;
  size_t pos = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (pos >= size) return false;
    int count = kind == 0 ? (d[pos] & 0x1f) : d[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      if (size - pos < 2) return false;
      size_t len = ReadBE(d + pos, 2);
      pos += 2;
      if (len == 0 || len > size - pos) return false;
      Store(kind == 0 ? kSps : kPps, {d + pos, len}, false);
      pos += len;
    }
  }
  return true;
}

bool AccessUnitBuilder::ParseHvcC(const uint8_t* d, size_t size) {
  if (size < 23) return false;
  length_size_ = (d[21] & 3) + 1;
  int arrays = d[22];
  size_t pos = 23;
  for (int a = 0; a < arrays; ++a) {
    if (size - pos < 3) return false;
    pos += 1;  // array completeness and NAL unit type; each unit says its own type
    int count = ReadBE(d + pos, 2);
    pos += 2;
    for (int i = 0; i < count; ++i) {
      if (size - pos < 2) return false;
      size_t len = ReadBE(d + pos, 2);
      pos += 2;
      // Classify needs the full two-byte header. Units that are no parameter sets are skipped
      // below, not refused.
      if (len < 2 || len > size - pos) return false;
      Nal nal{d + pos, len};
      Kind kind = Classify(nal);
      if (kind == kVps || kind == kSps || kind == kPps) Store(kind, nal, false);
      pos += len;
    }
  }
  return true;
}

bool AccessUnitBuilder::SetExtradata(const uint8_t* data, size_t size) {
  vps_.clear();
  sps_.clear();
  pps_.clear();
  ++sets_changes_;
  length_size_ = 0;
  if (!data || size == 0) return true;
  // A configuration record starts with version 1, Annex-B data with a zero byte.
  if (data[0] == 1) {
    bool ok = codec_ == VideoCodec::kH264 ? ParseAvcC(data, size) : ParseHvcC(data, size);
    // Drops sets read before the error. length_size_ stays if it was already read, so packets are
    // still split by length and can bring their own sets.
    if (!ok) {
      vps_.clear();
      sps_.clear();
      pps_.clear();
    }
    return ok;
  }
  std::vector<Nal> nals;
  // length_size_ is 0 here, so this takes the Annex-B branch, which cannot fail.
  Split(data, size, &nals);
  for (const Nal& nal : nals) {
    Kind kind = Classify(nal);
    if (kind == kVps || kind == kSps || kind == kPps) Store(kind, nal, false);
  }
  return true;
}

bool AccessUnitBuilder::Build(const uint8_t* data, size_t size) {
  out_.clear();
  unit_ = nullptr;
  unit_size_ = 0;
  in_place_ = false;
  key_ = false;
  if (!data || !Split(data, size, &nals_) || nals_.empty()) return false;

  bool key = false;
  bool seen[kKey + 1] = {};
  for (const Nal& nal : nals_) {
    Kind kind = Classify(nal);
    if (kind == kVps || kind == kSps || kind == kPps) {
      // Only the first set of a kind in a packet replaces; later ones join it. With PPS a and PPS
      // b in one packet, both are kept.
      Store(kind, nal, !seen[kind]);  // this packet's sets replace the older ones
      seen[kind] = true;
    }
    key = key || kind == kKey;
  }
  // A key frame without its sets goes out as an ordinary unit, not flagged as key.
  key_ = key && HaveParameterSets();
  if (!key_) {
    if (length_size_ == 0 && IsUnitAlready(data, size)) {
      unit_ = data;
      unit_size_ = size;
      in_place_ = true;
      return true;
    }
    for (const Nal& nal : nals_) Append(nal.data, nal.size);
    unit_ = out_.data();
    unit_size_ = out_.size();
    return true;
  }
  // The access unit delimiter has to come first in its unit, so it goes ahead of the sets. The
  // packet's own sets are left out of the last loop, since Store already holds them.
  for (const Nal& nal : nals_) {
    if (Classify(nal) == kAud) Append(nal.data, nal.size);
  }
  for (const auto* list : {&vps_, &sps_, &pps_}) {
    for (const auto& unit : *list) Append(unit.data(), unit.size());
  }
  for (const Nal& nal : nals_) {
    Kind kind = Classify(nal);
    if (kind == kOther || kind == kKey) Append(nal.data, nal.size);
  }
  // Taken after the last Append, because a growing out_ may move its buffer.
  unit_ = out_.data();
  unit_size_ = out_.size();
  return true;
}

}  // namespace rtspgate
