// Status events and video frames from a camera library, as bytes: the
// streaming call-back must read only what each record holds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glog/logging.h>

#include "CIPCamStreamingCallback.h"
#include "oxa_AbstractClient.h"

namespace {

Camera_Env& Env() {
  // Built on first use and kept for the whole process, so it outlives the client each run makes.
  static Camera_Env env(oxa::SystemClock());
  return env;
}

class Sink_Client : public oxa_AbstractClient {
 public:
  // The controllers come first: enabling or assigning without them does nothing. Events need no
  // enabling, since the event writer does not look at that flag.
  Sink_Client() : oxa_AbstractClient(Env()) {
    CreateStreamCBCtrls();
    EnableVideoStreamCB(true);
    AssignVideoStreamCB(&Sink, nullptr);
    AssignEventStreamCB(&Sink, nullptr);
    Set_Max_Stream_Reso_Quality(1920 * 1088);
  }
  ~Sink_Client() override { DeleteStreamCBCtrls(); }
  int PreConnect() override { return 0; }
  int Connect() override { return 0; }
  int Disconnect() override { return 0; }
  bool Streaming(bool) override { return true; }

 private:
  // Touches every byte handed on, so an overread shows.
  static int Sink(void*, void* record, uint32_t length, bool) {
    auto* frame = static_cast<tagVR_CODE_CALLBACK_INFO*>(record);
    volatile uint8_t sum = 0;
    if (frame->data != nullptr)
      for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + frame->data[i]);
    // One sum refuses the frame, so the writer's refused path, which sets the need-key-frame flag,
    // can be reached too.
    return sum == 0x5A ? 1 : 0;
  }
};

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// Byte 0 steers the run: bit 0 picks an event or a video frame, bit 1 gives the event its message
// or marks a key frame. Bytes 1 to 12 fill the record's fields and the rest is the body, so 13
// bytes are the least.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    FLAGS_minloglevel = 3;
    return true;
  }();
  (void)quiet;
  if (size < 13) return 0;
  Sink_Client client;
  CIPCamStreamingCallback callback(&client);
  std::vector<uint8_t> body(data + 13, data + size);  // exactly the bytes given
  if (data[0] & 1) {
    tagVR_STA_CALLBACK_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.channel = int32_t(data[1] & 3);
    info.status = Word(data + 2);
    info.message = (data[0] & 2) ? body.data() : nullptr;
    info.length = info.message != nullptr ? uint32_t(body.size()) : 0;
    callback.EventCallback(&info, nullptr);
  } else {
    tagVR_CODE_CALLBACK_INFO info;
    std::memset(&info, 0, sizeof(info));
    const uint32_t fourccs[] = {0x4356414B, 0x34363258, 0x43564548, Word(data + 2)};
    info.header.biCompression = fourccs[data[1] & 3];
    info.header.biWidth = int32_t(Word(data + 6) & 0xFFF);
    info.header.biHeight = int32_t(Word(data + 9) & 0xFFF);
    info.key_frame = data[0] & 2 ? 1 : 0;
    info.data = body.data();
    info.length = uint32_t(body.size());
    // Opens the gate, so frames not marked as key frames can reach the filter as well.
    callback.NeedFirstKeyFrame();
    callback.VideoRawCallback(&info, nullptr);
  }
  return 0;
}
