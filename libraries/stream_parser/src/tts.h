#pragma once
// MPEG-TS demultiplexer over 192-byte units (a 188-byte transport packet and
// four bytes not read): PAT, PMT and SDT section filters, one PES filter per
// elementary stream, and one call-back per transport packet carrying PES
// payload.

#include <cstdint>
#include <string>
#include <vector>

#include "KorStreamParser.h"

namespace ts {

constexpr int kPacketSize = 188;
constexpr int kUnitSize = 192;
constexpr int kPidCount = 8192;
constexpr int kMaxSectionSize = 4096;
constexpr int kMaxStreams = 20;
constexpr int kPesHeaderRoom = 264;  // 9 + a 255-byte PES header extension
constexpr int64_t kNoPts = 0x800000;

enum Kind { kVideo = 0, kAudio = 1, kOther = 2 };

struct Codec {
  Kind kind = kOther;
  int streamType = -1;
  char language[4] = {};
  int audioType = -1;
  int compositionPageId = -1;
  int ancillaryPageId = -1;
  bool dirac = false;
};

struct Stream {
  int index = 0;
  int pid = 0;
  Codec codec;
};

struct Programme {
  int number = 0;
  int pmtPid = -1;
  int pcrPid = -1;
  bool hdmv = false;
  std::vector<int> streams;  // indexes into Directory::streams
  int serviceId = -1;
  std::string provider;
  std::string service;
};

struct Directory {
  std::vector<Programme> programmes;
  std::vector<Stream> streams;  // at most kMaxStreams

  Programme& FindOrAdd(int number);
  // The new stream's index, or -1 when kMaxStreams exist.
  int Add(int pid, Kind kind, int streamType);
};

struct OutputSlot {
  int64_t pts = kNoPts;
  int64_t dts = kNoPts;
  unsigned char payload[kUnitSize] = {};
  int length = 0;  // 0 when nothing is waiting
  int stream = -1;
};

enum class Handler { kPat, kPmt, kSdt };

struct Filter {
  enum Type { kSection, kPes };
  Filter(int pid_, Type type_) : pid(pid_), type(type_) {}
  virtual ~Filter() = default;
  int pid;
  int lastCc = -1;
  Type type;
};

struct SectionFilter : Filter {
  SectionFilter(int pid_, Handler handler_, bool checkCrc_)
      : Filter(pid_, kSection), checkCrc(checkCrc_), handler(handler_) {}
  unsigned char buffer[kMaxSectionSize];
  int held = 0;
  int sectionLength = 0;  // 0 until 3 bytes are held
  bool checkCrc;
  bool endReached = true;  // no section in progress
  Handler handler;
};

struct PesFilter : Filter {
  enum State { kHeader, kHeaderFill, kPayload, kSkip };
  PesFilter(int pid_, int pcrPid_, int streamType_)
      : Filter(pid_, kPes), pcrPid(pcrPid_), streamType(streamType_) {}
  int pcrPid;
  int streamType;  // -1 for a stream found without a PMT
  int stream = -1;
  State state = kSkip;  // until the first unit start
  int headerHeld = 0;
  int totalSize = 0;   // 0: unbounded
  int headerSize = 0;
  int64_t pts = kNoPts;
  int64_t dts = kNoPts;
  unsigned char header[kPesHeaderRoom];
};

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no
// reflection); 0 over a whole section including its CRC field.
uint32_t Crc32Mpeg2(const unsigned char* data, int length);

}  // namespace ts

class TTS : public IStreamDemux {
 public:
  // Null when an allocation fails.
  static TTS* Create(const DEMUXERPARAMS& params);
  ~TTS() override;
  int StreamDemux(DATAPACKET* packet) override;

  TTS(const TTS&) = delete;
  TTS& operator=(const TTS&) = delete;

 private:
  explicit TTS(const DEMUXERPARAMS& params);

  void HandlePacket(const unsigned char* packet);
  void Deliver();
  void OpenSection(int pid, ts::Handler handler);
  void CloseFilter(int pid);
  // A new section (start) or a continuation; true when the handler closed
  // the filter, which is then deleted.
  bool SectionInput(ts::SectionFilter* f, const unsigned char* data, int length, bool start);
  bool OnSection(ts::SectionFilter* f, const unsigned char* section, int length);
  bool OnPat(const unsigned char* s, int length);
  bool OnPmt(int pid, const unsigned char* s, int length);
  void OnSdt(const unsigned char* s, int length);
  void PesInput(ts::PesFilter* f, const unsigned char* data, int length, bool start);

  DemuxCallback m_videoCallback;
  void* m_videoUser;
  DemuxCallback m_audioCallback;
  void* m_audioUser;
  [[maybe_unused]] uintptr_t m_reserved5;  // copied, not read
  [[maybe_unused]] uintptr_t m_reserved6;
  ts::Directory* m_directory = nullptr;
  ts::OutputSlot* m_output = nullptr;
  ts::Filter* m_filters[ts::kPidCount] = {};
};
