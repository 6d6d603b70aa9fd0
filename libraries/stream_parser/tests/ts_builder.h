/*
 * Builds test streams from the inside out: tables become sections, sections and PES packets are
 * cut into 188-byte transport packets, and those are joined into 192-byte units. Pat and Pmt lay
 * out a body and leave the header and CRC to Section; SectionPackets or Packetize then cuts the
 * result. The continuity counter belongs to the caller, who keeps one per pid and passes it to
 * successive calls. Field widths are not checked, so pids must fit 13 bits and lengths their
 * fields.
 */
#pragma once
// Builds MPEG-TS sections, PES packets and 192-byte units for crafted
// demultiplexer cases.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tsbuild {

using Bytes = std::vector<unsigned char>;

// Works from the top bit down with no final inversion, so running it over a section together with
// its appended CRC gives 0.
inline uint32_t Crc32(const Bytes& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : b) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A long-form section with its CRC (corrupted when badCrc).
inline Bytes Section(int tableId, int id, const Bytes& body, bool badCrc = false) {
  // Counts what follows the length field: 5 header bytes, the body and 4 CRC bytes. An empty body
  // gives 9, for a section of 12 bytes in all.
  const int length = 5 + static_cast<int>(body.size()) + 4;
  Bytes s = {static_cast<unsigned char>(tableId), static_cast<unsigned char>(0xB0 | ((length >> 8) & 0x0F)),
             static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(id >> 8),
             static_cast<unsigned char>(id & 0xFF), 0xC1, 0x00, 0x00};
  s.insert(s.end(), body.begin(), body.end());
  uint32_t crc = Crc32(s);
  if (badCrc) crc ^= 1;
  // High byte first, the order in which the CRC over the whole section comes out as 0.
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<unsigned char>(crc >> (8 * i)));
  return s;
}

inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  b.push_back(static_cast<unsigned char>(v & 0xFF));
}

struct Program {
  int number;
  int pmtPid;
};
inline Bytes Pat(const std::vector<Program>& programs, bool badCrc = false) {
  Bytes body;
  for (const auto& p : programs) {
    Put16(body, p.number);
    // The three reserved bits above the 13-bit pid are set: pid 0x100 is written as E1 00.
    Put16(body, 0xE000 | p.pmtPid);
  }
  return Section(0x00, 1, body, badCrc);
}

struct Es {
  int type;
  int pid;
  Bytes descriptors;
};
inline Bytes Descriptor(int tag, const Bytes& data) {
  Bytes d = {static_cast<unsigned char>(tag), static_cast<unsigned char>(data.size())};
  d.insert(d.end(), data.begin(), data.end());
  return d;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Pmt(int number, int pcrPid, const std::vector<Es>& streams, const Bytes& programDescriptors = {},
                 bool badCrc = false) {
  Bytes body;
  Put16(body, 0xE000 | pcrPid);
  Put16(body, 0xF000 | static_cast<int>(programDescriptors.size()));
  body.insert(body.end(), programDescriptors.begin(), programDescriptors.end());
  for (const auto& e : streams) {
    body.push_back(static_cast<unsigned char>(e.type));
    Put16(body, 0xE000 | e.pid);
    Put16(body, 0xF000 | static_cast<int>(e.descriptors.size()));
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return Section(0x02, number, body, badCrc);
}

// Spreads 33 bits over five bytes as 3, 15 and 15 bits, each group closed by a marker bit of 1.
// With prefix 2, t = 90000 gives 21 00 05 BF 21.
inline void PutTimestamp(Bytes& b, int prefix, int64_t t) {
  b.push_back(static_cast<unsigned char>((prefix << 4) | (((t >> 30) & 7) << 1) | 1));
  b.push_back(static_cast<unsigned char>((t >> 22) & 0xFF));
  b.push_back(static_cast<unsigned char>((((t >> 15) & 0x7F) << 1) | 1));
  b.push_back(static_cast<unsigned char>((t >> 7) & 0xFF));
  b.push_back(static_cast<unsigned char>(((t & 0x7F) << 1) | 1));
}

// A PES packet; pts/dts < 0 leave them out. extraHeader pads the header
// data; bounded writes PES_packet_length.
inline Bytes Pes(int streamId, const Bytes& payload, int64_t pts = -1, int64_t dts = -1, int extraHeader = 0,
                 bool bounded = true) {
  Bytes h;
  // A dts counts only beside a pts; given alone it is left out.
  const int flags = pts >= 0 ? (dts >= 0 ? 3 : 2) : 0;
  if (flags) PutTimestamp(h, flags == 3 ? 3 : 2, pts);
  if (flags == 3) PutTimestamp(h, 1, dts);
  h.insert(h.end(), static_cast<size_t>(extraHeader), 0xFF);
  Bytes p = {0x00, 0x00, 0x01, static_cast<unsigned char>(streamId), 0, 0, 0x80,
             static_cast<unsigned char>(flags << 6), static_cast<unsigned char>(h.size())};
  p.insert(p.end(), h.begin(), h.end());
  p.insert(p.end(), payload.begin(), payload.end());
  if (bounded) {
    // The length leaves out the six bytes up to and including itself. Unbounded packets keep 0
    // there.
    const size_t len = p.size() - 6;
    p[4] = static_cast<unsigned char>(len >> 8);
    p[5] = static_cast<unsigned char>(len & 0xFF);
  }
  return p;
}

using Packet = Bytes;  // 188 bytes

// One transport packet; payload of at most 184 bytes, the rest stuffed in
// an adaptation field.
inline Packet TsPacket(int pid, bool start, int cc, const Bytes& payload) {
  Packet p = {0x47, static_cast<unsigned char>((start ? 0x40 : 0) | ((pid >> 8) & 0x1F)),
              static_cast<unsigned char>(pid & 0xFF), 0};
  const size_t room = 184;
  // A full payload needs no adaptation field; bytes past 184 are dropped, so longer data has to go
  // through Packetize.
  if (payload.size() >= room) {
    p[3] = static_cast<unsigned char>(0x10 | (cc & 0x0F));
    p.insert(p.end(), payload.begin(), payload.begin() + room);
    return p;
  }
  p[3] = static_cast<unsigned char>(0x30 | (cc & 0x0F));
  // The length byte itself takes one byte of the room. A payload of 100 gives 83: a flags byte and
  // 82 of stuffing, and 4 + 1 + 83 + 100 = 188. A payload of 183 gives 0, and the length byte
  // stands alone.
  const size_t af = room - payload.size() - 1;  // adaptation_field_length
  p.push_back(static_cast<unsigned char>(af));
  if (af > 0) {
    p.push_back(0x00);
    p.insert(p.end(), af - 1, 0xFF);
  }
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// Cuts data into transport packets on pid, the first with the unit start
// bit. cc is advanced.
inline std::vector<Packet> Packetize(int pid, const Bytes& data, int& cc) {
  std::vector<Packet> out;
  size_t pos = 0;
  bool first = true;
  // The body runs once even for empty data, giving one packet that is all stuffing but still has
  // the start bit.
  do {
    const size_t n = std::min<size_t>(184, data.size() - pos);
    out.push_back(TsPacket(pid, first, cc, Bytes(data.begin() + pos, data.begin() + pos + n)));
    cc = (cc + 1) & 0x0F;
    pos += n;
    first = false;
  } while (pos < data.size());
  return out;
}

// A section after a zero pointer field, the last packet filled with 0xFF.
inline std::vector<Packet> SectionPackets(int pid, const Bytes& section, int& cc) {
  Bytes data = {0x00};
  data.insert(data.end(), section.begin(), section.end());
  // The pointer byte counts too: a 20-byte section makes 21 bytes and takes 163 of filler, while
  // one of 183 bytes fits exactly and takes none. Packetize thus sees only full payloads and adds
  // no adaptation field.
  const size_t rem = data.size() % 184;
  if (rem) data.insert(data.end(), 184 - rem, 0xFF);
  return Packetize(pid, data, cc);
}

// 192-byte units: four bytes (no sync byte among them) before each packet.
inline Bytes Units(const std::vector<Packet>& packets) {
  Bytes out;
  for (const auto& p : packets) {
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline void Append(std::vector<Packet>& to, const std::vector<Packet>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace tsbuild
