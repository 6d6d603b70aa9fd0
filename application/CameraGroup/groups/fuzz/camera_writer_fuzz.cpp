// The frame writers on records built from fuzz input: camera-supplied
// lengths, event messages of any size, audio records with or without codec.
// Key frames are left out: they write status files under /tmp.
#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Camera_Stream_Writers.h"
#include "UserStreamDistributor.h"
#include "vessant/SHM_Stream_Distributor.h"

namespace {

// Reads every byte it is handed, keeps nothing.
class Touch_Distributor : public OXA_SHM_Stream_Distributor {
 public:
  static constexpr bool kStandIn = true;
  Touch_Distributor() : SHM_Payload_Owner_Seal(this) {}
  using OXA_SHM_Stream_Distributor::distribute_frame;
  int distribute_frame(STREAM_FRAME_FORMAT* frame) override {
    if (frame->payload)
      for (uint32_t i = 0; i < frame->length; ++i) sum += frame->payload[i];
    return 1;
  }
  unsigned sum = 0;
};

}  // namespace

// The writers log a line for most refused records.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static Touch_Distributor distributor;
  UserStreamDistributor ctx;
  ctx.distributor = &distributor;
  ctx.channel = 2;
  ctx.stream = 1;
  ctx.page_size = 512;
  const uint8_t kind = data[0] % 3;
  uint32_t claimed;
  std::memcpy(&claimed, data + 1, 4);
  const uint8_t flags = data[5];
  std::vector<uint8_t> rest(data + 6, data + size);  // exactly the bytes the camera gave
  const uint32_t have = static_cast<uint32_t>(rest.size());
  if (kind == 0) {
    tagVR_CODE_CALLBACK_INFO info{};
    info.data = rest.empty() ? nullptr : rest.data();
    info.length = have;
    info.key_frame = 0;
    std::memcpy(&info.header.biCompression, data + 1, 4);
    camera_video_stream_write(&ctx, &info, have ? claimed % (have + 1) : 0, flags & 1);
  } else if (kind == 1) {
    VR_AUD_CODEC_INFO codec{};
    codec.codec = claimed;
    tagVR_AUD_CALLBACK_INFO info{};
    info.data = rest.empty() ? nullptr : rest.data();
    info.length = have;
    info.one = flags & 1;
    info.codec = (flags & 2) ? &codec : nullptr;
    camera_audio_stream_write(&ctx, &info, have ? claimed % (have + 1) : 0, false);
  } else {
    tagVR_STA_CALLBACK_INFO info{};
    info.status = (flags & 1) ? 0x8051 : (flags & 2 ? 0xEE01 : flags);
    info.message = rest.empty() ? nullptr : rest.data();
    info.length = have;
    camera_event_stream_write(&ctx, &info, claimed, false);
  }
  return 0;
}
