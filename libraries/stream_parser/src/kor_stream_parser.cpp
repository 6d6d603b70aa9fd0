// Exported entry points of libKorStreamParser and its two globals.

#include "KorStreamParser.h"

#include <cstring>

#include "kor_stream_parser_app.h"
#include "kv_time.h"
#include "tts.h"

// Constructed in this order at load, destroyed in reverse at unload.
korparser::KV_Mutex g_ParserLocker;
// Has to stand below g_ParserLocker: its constructor and destructor lock that mutex, so the mutex
// must be built first and outlive it.
KorStreamParserApp theApp;

namespace {


bool GoodParams(const DEMUXERPARAMS* params, unsigned long version) {
  return params != nullptr && version == KSP_DEMUXER_VERSION && params->structVersion == 3;
}

}  // namespace

// Uses the address of data as the stream's identity, so the frames of one stream must come in the
// same buffer to share a context. The lock lasts to the return, because Sweep on another thread
// could otherwise delete ctx during Parse.
extern "C" int StreamParser(unsigned char* data, unsigned int len, StreamInfo* out) {
  ParserLock lock;
  // The signed cast also turns away lengths from 0x80000000 up, which become negative.
  if (data == nullptr || static_cast<int32_t>(len) <= 4) return 0;
  try {
    const uint32_t now = korparser::GetTickCount();
    theApp.Sweep(now);
    CStreamParser* ctx = theApp.Acquire(reinterpret_cast<uintptr_t>(data), now);
    if (ctx == nullptr) return 0;
    StreamInfo info;
    if (out == nullptr) out = &info;
    out->width = -1;
    out->height = -1;
    out->frameType = 7;
    out->codec = KSP_CODEC_JPEG;
    out->reserved4 = -1;
    out->sliceRead = -1;
    out->reserved6 = -1;
    out->reserved7 = -1;
    return ctx->Parse(data, static_cast<int>(len), *out);
  } catch (...) {
    return 0;
  }
}

extern "C" int StreamParserV2(unsigned char* data, unsigned int len, StreamInfoV2* out) {
  // StreamParser locks again, which the recursive mutex allows; holding it here keeps the context
  // alive until Find and the copy below.
  ParserLock lock;
  StreamInfo info;
  if (out != nullptr) std::memcpy(&info, &out->info, sizeof info);  // words 8 to 19 stay the caller's
  else std::memset(&info, 0, sizeof info);
  const int r = StreamParser(data, len, &info);
  if (r == 0) return 0;
  const CStreamParser* ctx = theApp.Find(reinterpret_cast<uintptr_t>(data));
  if (ctx == nullptr || out == nullptr) return 0;
  std::memcpy(&out->info, &info, sizeof info);
  const korparser::mpeg4parser* m = ctx->mpeg4();
  if (info.codec == KSP_CODEC_MPEG4 && m != nullptr && m->vol_buffer_size() > 0) {
    // Points into the parser's own buffer: a later, longer VOL header or the deletion of the
    // context ends it.
    out->volHeader = m->vol_buffer();
    out->volHeaderSize = m->vol_buffer_size();
  }
  return r;
}

IStreamDemux* CreateDemuxer(DEMUXERPARAMS* params, unsigned long version) {
  if (!GoodParams(params, version)) return nullptr;
  return TTS::Create(*params);
}

int ReleaseDemuxer(void* handle, DEMUXERPARAMS* params, unsigned long version) {
  if (!GoodParams(params, version)) return 0;
  // handle must be the IStreamDemux pointer itself, as the cast from void* cannot adjust it.
  delete static_cast<IStreamDemux*>(handle);
  return 1;
}
