#pragma once
// The client object behind CreateKSR: one RTSP session on libavformat and
// the reader thread that hands its frames to the IPCamX call-back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_unit_builder.h"
#include "rtspgate/rtsp_gate_client.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;

namespace rtspgate {

class RtspGateSession final : public RtspGateClient {
 public:
  RtspGateSession();
  ~RtspGateSession() override;
  RtspGateSession(const RtspGateSession&) = delete;
  RtspGateSession& operator=(const RtspGateSession&) = delete;

  int Open(const char* url, const char* user, const char* password, int mode, int reserved1,
           int reserved2, CIPCamXObjectCallback* callback, int timeout_s) override;
  int Close() override;
  int Stop(int reserved) override;

 private:
  struct Stream;

  static int Interrupt(void* opaque);
  bool OnReaderThread() const;
  void SetupStreams();
  void StopReaderLocked();
  void CloseInputLocked();
  void ReaderLoop();
  void DeliverVideo(Stream& stream, AVPacket& packet);
  void DeliverAudio(Stream& stream, const AVPacket& packet);
  void ReportLost(int error);

  std::mutex op_mutex_;                  // Open, Stop and Close one at a time
  std::atomic<bool> abort_{false};       // ends blocking libavformat calls
  std::atomic<int64_t> deadline_us_{0};  // monotonic; blocking calls end after it
  int64_t timeout_us_ = 30000000;  // open
  int64_t silence_us_ = 35000000;  // longest silence of a running stream
  AVFormatContext* ctx_ = nullptr;
  CIPCamXObjectCallback* callback_ = nullptr;
  std::string log_url_;
  std::vector<std::unique_ptr<Stream>> streams_;
  uint32_t serial_ = 0;
  std::thread reader_;
  std::atomic<std::thread::id> reader_id_{};
};

}  // namespace rtspgate
