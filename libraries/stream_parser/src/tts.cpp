/*
 * Splits an MPEG transport stream into audio and video payloads and hands them to the caller's
 * callbacks. StreamDemux finds packets and passes them to HandlePacket, which picks the filter of
 * the PID: section filters collect tables, PES filters strip headers. The PAT opens filters for
 * PMTs, whose entries add streams to the directory; the SDT adds names. PES data goes to a single
 * output slot that Deliver must empty before the next packet overwrites it. Filters and directory
 * last between calls, so a table or PES header may be spread over several of them.
 */
#include "tts.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ts {

namespace {

unsigned Be16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// 33-bit time stamp of a PES header (marker bits not tested).
int64_t ReadTimestamp(const unsigned char* p) {
  // Joins 3 + 8 + 7 + 8 + 7 bits, dropping the marker bits: 21 00 05 BF 21 (hex) gives 65536 +
  // 24448 + 16 = 90000, one second at 90 kHz.
  return (static_cast<int64_t>(p[0] & 0x0E) << 29) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] & 0xFE) << 14) | (static_cast<int64_t>(p[3]) << 7) | (p[4] >> 1);
}

struct CrcTable {
  uint32_t v[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      v[i] = c;
    }
  }
};

bool AcceptedStreamId(unsigned id) { return id == 0xBD || id == 0xFD || (id >= 0xC0 && id <= 0xEF); }

Kind KindOfStreamId(unsigned id) { return (id == 0xBD || (id >= 0xC0 && id <= 0xDF)) ? kAudio : kVideo; }

// Stream kind of a PMT entry; false when the entry is not taken.
bool KindOfStreamType(int type, bool hdmv, bool dirac, Kind* kind) {
  switch (type) {
    case 0x01: case 0x02: case 0x10: case 0x1B: case 0xEA:
      *kind = kVideo;
      return true;
    case 0x03: case 0x04: case 0x0F: case 0x81: case 0x8A:
      *kind = kAudio;
      return true;
    case 0x82:
      *kind = kAudio;
      return hdmv;
    case 0xD1:
      *kind = kVideo;
      return dirac;
    // No type byte in a PMT can hold 0x100; OnPmt assigns it to type 0x06 entries with a
    // descriptor 0x59.
    case 0x100:
      *kind = kOther;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Run over a section with its trailing CRC it yields 0 when the data is intact, which is the test
// SectionInput makes.
uint32_t Crc32Mpeg2(const unsigned char* data, int length) {
  static const CrcTable table;
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < length; ++i) crc = (crc << 8) ^ table.v[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

Programme& Directory::FindOrAdd(int number) {
  for (auto& p : programmes)
    if (p.number == number) return p;
  programmes.emplace_back();
  programmes.back().number = number;
  return programmes.back();
}

// The index is the position in streams, and PES filters and programmes store it, so entries must
// not be removed or reordered. Returns -1 when full.
int Directory::Add(int pid, Kind kind, int streamType) {
  if (static_cast<int>(streams.size()) >= kMaxStreams) return -1;
  Stream s;
  s.index = static_cast<int>(streams.size());
  s.pid = pid;
  s.codec.kind = kind;
  s.codec.streamType = streamType;
  streams.push_back(s);
  return s.index;
}

}  // namespace ts

using namespace ts;

TTS::TTS(const DEMUXERPARAMS& params)
    : m_videoCallback(params.videoCallback),
      m_videoUser(params.videoUser),
      m_audioCallback(params.audioCallback),
      m_audioUser(params.audioUser),
      m_reserved5(params.reserved5),
      m_reserved6(params.reserved6) {}

// Opens the two PIDs that are fixed by the standards; the PMT PIDs follow from the PAT. Returns
// null unless directory and output slot exist, since later code uses them unchecked.
TTS* TTS::Create(const DEMUXERPARAMS& params) {
  TTS* t = new (std::nothrow) TTS(params);
  if (t == nullptr) return nullptr;
  t->m_directory = new (std::nothrow) Directory;
  t->m_output = new (std::nothrow) OutputSlot;
  if (t->m_directory == nullptr || t->m_output == nullptr) {
    delete t;
    return nullptr;
  }
  t->OpenSection(0x0011, Handler::kSdt);
  t->OpenSection(0x0000, Handler::kPat);
  return t;
}

TTS::~TTS() {
  for (int pid = 0; pid < kPidCount; ++pid) CloseFilter(pid);
  delete m_directory;
  delete m_output;
}

void TTS::OpenSection(int pid, Handler handler) {
  CloseFilter(pid);
  m_filters[pid] = new (std::nothrow) SectionFilter(pid, handler, true);
}

void TTS::CloseFilter(int pid) {
  delete m_filters[pid];
  m_filters[pid] = nullptr;
}

int TTS::StreamDemux(DATAPACKET* packet) {
  if (packet == nullptr || packet->data == nullptr) return 0;
  const unsigned char* p = packet->data;
  const unsigned char* const end = p + packet->size;
  for (;;) {
    while (p < end && *p != 0x47) ++p;
    if (end - p < kPacketSize) return 0;
    // A 0x47 among the four bytes before a packet is no sync byte: where the
    // next unit is in the buffer and does not confirm p, take the position
    // within those four bytes that it does confirm.
    if (end - p > kUnitSize && p[kUnitSize] != 0x47) {
      // If p rests on a 0x47 two bytes before the packet, k = 2 finds one sync byte there and
      // another a unit later. With no match p stays.
      for (int k = 1; k <= 4 && end - (p + k) > kUnitSize; ++k) {
        if (p[k] == 0x47 && p[k + kUnitSize] == 0x47) {
          p += k;
          break;
        }
      }
    }
    try {
      HandlePacket(p);
    } catch (const std::bad_alloc&) {
      // the packet is dropped; the state so far stays
    }
    // The last unit may lack its four trailing bytes: never step past end.
    p = end - p > kUnitSize ? p + kUnitSize : end;
    // Has to follow each packet, as the slot holds one payload and the next would overwrite it.
    Deliver();
  }
}

void TTS::Deliver() {
  OutputSlot& o = *m_output;
  if (o.length <= 0 || o.stream < 0 || o.stream >= static_cast<int>(m_directory->streams.size())) return;
  const Kind kind = m_directory->streams[static_cast<size_t>(o.stream)].codec.kind;
  if (kind != kVideo && kind != kAudio) return;
  DEMUXEDPACKET d = {};
  const uint64_t pts = static_cast<uint64_t>(o.pts);
  // 324000000 is one hour of 90 kHz ticks. A pts of 330345000 gives 3670 whole seconds, split into
  // 1 h, 1 min and 10 s, and 45000 ticks left over, which are 500 ms.
  d.hours = static_cast<uint16_t>(pts / 324000000u);
  d.seconds = static_cast<uint16_t>((pts / 90000u) % 60u);
  d.minutes = static_cast<uint16_t>(((pts / 90000u) % 3600u) / 60u);
  d.milliseconds = static_cast<uint16_t>((pts % 90000u) / 90u);
  // Points into the slot, so the callback must copy what it wants to keep.
  d.payload = o.payload;
  d.length = o.length;
  if (kind == kVideo) {
    if (m_videoCallback) m_videoCallback(m_videoUser, &d);
  } else if (m_audioCallback) {
    m_audioCallback(m_audioUser, &d);
  }
  // Without this a following packet with no payload would deliver the same data again.
  o.length = 0;
}

void TTS::HandlePacket(const unsigned char* pkt) {
  const int pid = static_cast<int>(Be16(pkt + 1) & 0x1FFF);
  const bool start = (pkt[1] & 0x40) != 0;
  Filter* f = m_filters[pid];
  // A PID with no filter gets a PES filter at a payload start, so streams can be delivered before
  // a PMT names them; PesInput then picks the kind from the stream id.
  if (f == nullptr && start) f = m_filters[pid] = new (std::nothrow) PesFilter(pid, -1, -1);
  if (f == nullptr) return;

  const int cc = pkt[3] & 0x0F;
  // The counter has 4 bits, so 0 follows 15. A gap stops a section from being continued, while PES
  // data is passed on regardless.
  const bool inOrder = f->lastCc < 0 || cc == ((f->lastCc + 1) & 0x0F);
  f->lastCc = cc;

  const int afc = (pkt[3] >> 4) & 3;
  if (!(afc & 1)) return;
  // With afc 3 the byte at 4 gives the adaptation field length: 7 puts the payload at 12. A field
  // that fills the packet is caught below.
  const int offset = afc == 3 ? 5 + pkt[4] : 4;
  if (offset >= kPacketSize) return;
  const unsigned char* payload = pkt + offset;
  const int length = kPacketSize - offset;

  if (f->type == Filter::kPes) {
    PesInput(static_cast<PesFilter*>(f), payload, length, start);
    return;
  }
  auto* s = static_cast<SectionFilter*>(f);
  if (!start) {
    // True asks for the filter to be closed, which deletes s, so nothing may touch it afterwards.
    if (inOrder && SectionInput(s, payload, length, false)) CloseFilter(pid);
    return;
  }
  // Counts the bytes that still belong to the previous section: with 5, payload bytes 1 to 5
  // finish that one and a new one begins at byte 6.
  const int pointer = payload[0];
  if (pointer > length - 1) return;
  if (pointer > 0 && inOrder && SectionInput(s, payload + 1, pointer, false)) {
    CloseFilter(pid);
    return;
  }
  const int rest = length - 1 - pointer;
  if (rest > 0 && SectionInput(s, payload + 1 + pointer, rest, true)) CloseFilter(pid);
}

// Gathers one section across packets. endReached makes it ignore further bytes until the next
// start, such as the stuffing after a section.
bool TTS::SectionInput(SectionFilter* f, const unsigned char* data, int length, bool start) {
  if (start) {
    f->held = 0;
    f->sectionLength = 0;
    f->endReached = false;
  } else if (f->endReached) {
    return false;
  }
  const int take = std::min(length, kMaxSectionSize - f->held);
  std::memcpy(f->buffer + f->held, data, static_cast<size_t>(take));
  f->held += take;
  if (f->sectionLength == 0 && f->held >= 3) {
    // The 12-bit length counts from byte 3 on, so B0 0D (hex) means 13 + 3 = 16 bytes in all, CRC
    // included.
    const int n = static_cast<int>(Be16(f->buffer + 1) & 0x0FFF) + 3;
    if (n > kMaxSectionSize) {
      f->endReached = true;  // too long: dropped
      return false;
    }
    f->sectionLength = n;
  }
  if (f->sectionLength == 0 || f->held < f->sectionLength) return false;
  f->endReached = true;
  if (f->checkCrc && Crc32Mpeg2(f->buffer, f->sectionLength) != 0) return false;
  return OnSection(f, f->buffer, f->sectionLength);
}

// The PAT and PMT handlers return true once a table is read, which closes their filter; the SDT
// filter stays open and takes repeats.
bool TTS::OnSection(SectionFilter* f, const unsigned char* section, int length) {
  switch (f->handler) {
    case Handler::kPat:
      return OnPat(section, length);
    case Handler::kPmt:
      return OnPmt(f->pid, section, length);
    case Handler::kSdt:
      OnSdt(section, length);
      return false;
  }
  return false;
}

// Long section header: table_id, length, id, version, section numbers.
constexpr int kSectionHeader = 8;
constexpr int kCrcSize = 4;

bool TTS::OnPat(const unsigned char* s, int length) {
  if (length < kSectionHeader + kCrcSize || s[0] != 0x00) return false;
  const int end = length - kCrcSize;
  for (int i = kSectionHeader; i + 4 <= end; i += 4) {
    const int number = static_cast<int>(Be16(s + i));
    const int pid = static_cast<int>(Be16(s + i + 2) & 0x1FFF);
    // Number 0 gives the PID of the network table, not of a programme.
    if (number == 0) continue;
    m_directory->FindOrAdd(number).pmtPid = pid;
    if (m_filters[pid] == nullptr) m_filters[pid] = new (std::nothrow) SectionFilter(pid, Handler::kPmt, true);
  }
  return true;
}

bool TTS::OnPmt(int pmtPid, const unsigned char* s, int length) {
  if (length < kSectionHeader + 4 + kCrcSize || s[0] != 0x02) return false;
  const int end = length - kCrcSize;
  const int number = static_cast<int>(Be16(s + 3));
  const int pcrPid = static_cast<int>(Be16(s + 8) & 0x1FFF);
  const int infoLength = static_cast<int>(Be16(s + 10) & 0x0FFF);
  int p = kSectionHeader + 4;
  if (p + infoLength > end) return false;

  Programme& prog = m_directory->FindOrAdd(number);
  prog.pmtPid = pmtPid;
  prog.pcrPid = pcrPid;
  for (int q = p; q + 2 <= p + infoLength && q + 2 + s[q + 1] <= p + infoLength; q += 2 + s[q + 1]) {
    if (s[q] == 0x05 && s[q + 1] >= 4 && std::memcmp(s + q + 2, "HDMV", 4) == 0) prog.hdmv = true;
  }
  p += infoLength;

  while (p + 5 <= end) {
    int type = s[p];
    const int pid = static_cast<int>(Be16(s + p + 1) & 0x1FFF);
    const int esLength = static_cast<int>(Be16(s + p + 3) & 0x0FFF);
    p += 5;
    if (p + esLength > end) break;
    Codec codec;
    const int descEnd = p + esLength;
    for (int q = p; q + 2 <= descEnd && q + 2 + s[q + 1] <= descEnd; q += 2 + s[q + 1]) {
      const int tag = s[q];
      const int len = s[q + 1];
      const unsigned char* d = s + q + 2;
      // Type 0x06 is private data, so the descriptor tells the codec: 0x6A or 0x7A (AC-3 family)
      // becomes 0x81 and 0x7B (DTS) 0x8A, which KindOfStreamType takes as audio.
      if (type == 0x06 && (tag == 0x6A || tag == 0x7A)) type = 0x81;
      else if (type == 0x06 && tag == 0x7B) type = 0x8A;
      if (tag == 0x0A && len >= 4) {
        std::memcpy(codec.language, d, 3);
        codec.audioType = d[3];
      } else if (tag == 0x59) {
        if (type == 0x06) type = 0x100;
        if (len >= 8) {
          codec.compositionPageId = static_cast<int>(Be16(d + 4));
          codec.ancillaryPageId = static_cast<int>(Be16(d + 6));
        }
      } else if (tag == 0x05 && len >= 4 && std::memcmp(d, "drac", 4) == 0) {
        codec.dirac = true;
      }
    }
    p = descEnd;

    Kind kind;
    if (!KindOfStreamType(type, prog.hdmv, codec.dirac, &kind)) continue;
    if (pid == pmtPid) continue;  // would replace the filter being read
    Filter* f = m_filters[pid];
    if (f != nullptr && f->type == Filter::kSection) {
      CloseFilter(pid);
      f = nullptr;
    }
    PesFilter* pes = static_cast<PesFilter*>(f);
    if (pes == nullptr) {
      pes = new (std::nothrow) PesFilter(pid, pcrPid, type);
      if (pes == nullptr) continue;
      m_filters[pid] = pes;
    }
    // PesInput may have added the stream before this PMT came; it then keeps its index and codec
    // data, and just gets linked to the programme.
    if (pes->stream >= 0) {  // an existing stream stays
      if (std::find(prog.streams.begin(), prog.streams.end(), pes->stream) == prog.streams.end())
        prog.streams.push_back(pes->stream);
      continue;
    }
    pes->pcrPid = pcrPid;
    pes->streamType = type;
    pes->stream = m_directory->Add(pid, kind, type);
    if (pes->stream < 0) continue;
    Stream& st = m_directory->streams[static_cast<size_t>(pes->stream)];
    std::memcpy(st.codec.language, codec.language, sizeof codec.language);
    st.codec.audioType = codec.audioType;
    st.codec.compositionPageId = codec.compositionPageId;
    st.codec.ancillaryPageId = codec.ancillaryPageId;
    st.codec.dirac = codec.dirac;
    prog.streams.push_back(pes->stream);
  }
  return true;
}

void TTS::OnSdt(const unsigned char* s, int length) {
  // table_id, length, transport_stream_id, version, section numbers,
  // original_network_id and a reserved byte.
  constexpr int kSdtHeader = 11;
  if (length < kSdtHeader + kCrcSize || s[0] != 0x42) return;
  const int end = length - kCrcSize;
  int p = kSdtHeader;
  while (p + 5 <= end) {
    const int serviceId = static_cast<int>(Be16(s + p));
    const int loopLength = static_cast<int>(Be16(s + p + 3) & 0x0FFF);
    p += 5;
    if (p + loopLength > end) break;
    const int descEnd = p + loopLength;
    for (int q = p; q + 2 <= descEnd && q + 2 + s[q + 1] <= descEnd; q += 2 + s[q + 1]) {
      if (s[q] != 0x48) continue;
      const unsigned char* d = s + q + 2;
      const int len = s[q + 1];
      if (len < 2) continue;
      const int providerLength = d[1];
      // Ensures that the name length byte lies inside the descriptor; the second test does so for
      // the name. With a 3-byte provider and a 6-byte name, len must be at least 12.
      if (2 + providerLength + 1 > len) continue;
      const int nameLength = d[2 + providerLength];
      if (3 + providerLength + nameLength > len) continue;
      // The service id is looked up as a programme number, so the names join the entry made from
      // the PAT or PMT, or create it if the SDT comes first.
      Programme& prog = m_directory->FindOrAdd(serviceId);
      prog.serviceId = serviceId;
      prog.provider.assign(reinterpret_cast<const char*>(d + 2), static_cast<size_t>(providerLength));
      prog.service.assign(reinterpret_cast<const char*>(d + 3 + providerLength), static_cast<size_t>(nameLength));
    }
    p = descEnd;
  }
}

// Runs as a state machine: one call may pass from kHeader through kHeaderFill to kPayload, and a
// header split between packets goes on where headerHeld stopped. kSkip lasts until the next start.
void TTS::PesInput(PesFilter* f, const unsigned char* data, int length, bool start) {
  if (start) {
    f->state = PesFilter::kHeader;
    f->headerHeld = 0;
  }
  if (f->state == PesFilter::kSkip) return;
  if (f->state == PesFilter::kHeader) {
    const int take = std::min(length, 9 - f->headerHeld);
    std::memcpy(f->header + f->headerHeld, data, static_cast<size_t>(take));
    f->headerHeld += take;
    data += take;
    length -= take;
    if (f->headerHeld < 9) return;
    const unsigned id = f->header[3];
    if (f->header[0] != 0 || f->header[1] != 0 || f->header[2] != 1 || !AcceptedStreamId(id)) {
      f->state = PesFilter::kSkip;
      return;
    }
    if (f->stream < 0) f->stream = m_directory->Add(f->pid, KindOfStreamId(id), f->streamType);
    const int pesLength = static_cast<int>(Be16(f->header + 4));
    // The length field counts what follows the first 6 bytes; 0 means not given and is kept as 0
    // for no limit.
    f->totalSize = pesLength ? pesLength + 6 : 0;
    // At most 9 + 255 = 264 bytes, which the header array must hold.
    f->headerSize = 9 + f->header[8];
    f->state = PesFilter::kHeaderFill;
  }
  if (f->state == PesFilter::kHeaderFill) {
    const int take = std::min(length, f->headerSize - f->headerHeld);
    std::memcpy(f->header + f->headerHeld, data, static_cast<size_t>(take));
    f->headerHeld += take;
    data += take;
    length -= take;
    if (f->headerHeld < f->headerSize) return;
    f->pts = f->dts = kNoPts;
    // 2 means a PTS alone, 3 a PTS and a DTS. Each takes 5 bytes from byte 9 on, so they end at 14
    // and 19.
    const int flags = f->header[7] >> 6;
    // Time stamps only where the header holds them.
    if ((flags == 2 || flags == 3) && f->headerSize >= 14) f->pts = ReadTimestamp(f->header + 9);
    if (flags == 3 && f->headerSize >= 19) f->dts = ReadTimestamp(f->header + 14);
    f->state = PesFilter::kPayload;
  }
  if (f->totalSize != 0) length = std::min(length, f->totalSize - f->headerSize);
  if (length <= 0 || f->stream < 0) return;
  OutputSlot& o = *m_output;
  std::memcpy(o.payload, data, static_cast<size_t>(length));
  o.length = length;
  o.pts = f->pts;
  o.dts = f->dts;
  o.stream = f->stream;
}
