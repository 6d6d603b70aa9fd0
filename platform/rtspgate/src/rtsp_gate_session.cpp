/*
 * Runs one RTSP connection through libavformat and passes its packets to a call-back. Open
 * connects and starts a reader thread, whose loop hands each packet to the video or audio delivery
 * and reports a lost stream before it ends. op_mutex_ serializes Open, Stop and Close; the reader
 * never takes it, as they hold it while joining. Stop and Close raise abort_ before locking, so
 * that Interrupt breaks off blocked network calls. deadline_us_ is the other way out, and each
 * phase sets it anew: connecting, reading, closing.
 */
#include "rtsp_gate_session.h"

#include <glog/logging.h>
#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

#include "Camera_Failure.h"
#include "rtsp_url.h"

namespace rtspgate {

namespace {

// Longest wait for the TEARDOWN of a closing session.
constexpr int64_t kTeardownUs = 1000000;
// A running stream is lost after this much silence beyond the caller's
// time-out: the caller's own rule on the same time-out decides first.
constexpr int64_t kSilenceGraceUs = 5000000;

std::string AvError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void LocalTime(_SYSTEMTIME* out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  out->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  out->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  out->wDay = static_cast<uint16_t>(tm.tm_mday);
  out->wHour = static_cast<uint16_t>(tm.tm_hour);
  out->wMinute = static_cast<uint16_t>(tm.tm_min);
  out->wSecond = static_cast<uint16_t>(tm.tm_sec);
  out->wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

// Milliseconds of a clock that wall-time changes do not move. The 32-bit value wraps after about
// 49.7 days, so compare ticks by unsigned difference.
uint32_t TickMs() { return static_cast<uint32_t>(av_gettime_relative() / 1000); }

// Index into the cameras' audio format table (channels, rate, bits), 0 when
// the stream's format is not in it.
uint32_t AudioFormatIndex(uint32_t channels, uint32_t rate, uint32_t bits) {
  // The result is the row's position counted from 1, so rows must not be reordered: mono 8000 Hz
  // gives 1 with 8 bits and 14 with 16 bits.
  static const uint32_t kTable[][3] = {
      {1, 8000, 8},   {1, 32000, 8},  {1, 44100, 8},  {1, 48000, 8},  {1, 8000, 3},
      {1, 32000, 16}, {1, 44100, 16}, {1, 48000, 16}, {1, 8000, 4},   {1, 8000, 5},
      {1, 8000, 6},   {1, 8000, 7},   {1, 8000, 2},   {1, 8000, 16},  {1, 16000, 8},
      {1, 16000, 16}, {2, 44100, 8},  {2, 44100, 16}, {2, 16000, 8},  {2, 16000, 16},
      {2, 8000, 8},   {2, 8000, 16},  {2, 8000, 3}};
  for (uint32_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i) {
    if (kTable[i][0] == channels && kTable[i][1] == rate && kTable[i][2] == bits) return i + 1;
  }
  return 0;
}

}  // namespace

// One entry per libavformat stream, in the same order, owned by the session and used by the reader
// thread while it runs.
struct RtspGateSession::Stream {
  int index = -1;
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  // Video
  std::unique_ptr<AccessUnitBuilder> builder;  // H.264 and H.265 only
  AVCodecContext* parser_ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  bool sized = false;        // width and height come from the parser
  uint32_t sized_sets = 0;   // the builder's sets_changes() they were parsed at
  bool started = false;  // a key frame went out
  // Audio
  VR_AUD_CODEC_INFO codec{};
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bits = 0;

  ~Stream() {
    if (parser) av_parser_close(parser);
    avcodec_free_context(&parser_ctx);
  }
};

RtspGateSession::RtspGateSession() = default;
RtspGateSession::~RtspGateSession() { Close(); }

// libavformat polls this during blocking calls; nonzero makes the call fail. Static, because the C
// interface takes a plain function, with the session passed as opaque.
int RtspGateSession::Interrupt(void* opaque) {
  auto* self = static_cast<RtspGateSession*>(opaque);
  return self->abort_.load(std::memory_order_relaxed) ||
         av_gettime_relative() > self->deadline_us_.load(std::memory_order_relaxed);
}

// Tells calls made from inside a call-back, which must not join: the thread would wait for itself.
bool RtspGateSession::OnReaderThread() const {
  return reader_id_.load() == std::this_thread::get_id();
}

int RtspGateSession::Open(const char* url, const char* user, const char* password, int mode,
                          int /*reserved1*/, int /*reserved2*/, CIPCamXObjectCallback* callback,
                          int timeout_s) {
  if (OnReaderThread()) {
    LOG(ERROR) << "RTSP Open called from a call-back; refused";
    return 0;
  }
  std::lock_guard<std::mutex> lock(op_mutex_);
  // The reader uses ctx_, so it has to end before the input is closed. abort_ is cleared only
  // after both, since a flag left set by Close would make Interrupt end the new connection at
  // once.
  StopReaderLocked();
  CloseInputLocked();
  abort_ = false;
  if (!url) return 0;

  const char* transport = nullptr;
  switch (mode) {
    case RTSPGATE_TRANSPORT_UDP: transport = "udp"; break;
    case RTSPGATE_TRANSPORT_TCP: transport = "tcp"; break;
    case RTSPGATE_TRANSPORT_HTTP: transport = "http"; break;
    default:
      LOG(ERROR) << "RTSP transport mode " << mode << " unknown";
      return 0;
  }
  // Zero or negative means 30 seconds. A timeout_s of 30 gives 30,000,000 us for the open and
  // 35,000,000 us of allowed silence.
  timeout_us_ = int64_t(timeout_s > 0 ? timeout_s : 30) * 1000000;
  silence_us_ = timeout_us_ + kSilenceGraceUs;
  log_url_ = UrlForLog(url);
  std::string full = UrlWithCredentials(url, user ? user : "", password ? password : "");

  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", transport, 0);
  // Socket reads may wait as long as a stream may be silent; the open itself
  // ends at timeout_us_ through the interrupt.
  av_dict_set_int(&options, "timeout", silence_us_, 0);
  // With no call-back nobody reads, so the session is set up without starting play.
  if (!callback) av_dict_set(&options, "initial_pause", "1", 0);

  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) {
    av_dict_free(&options);
    return 0;
  }
  ctx->interrupt_callback.callback = &RtspGateSession::Interrupt;
  ctx->interrupt_callback.opaque = this;
  // Must be set before the open, as Interrupt would otherwise measure against the deadline of an
  // earlier phase.
  deadline_us_ = av_gettime_relative() + timeout_us_;
  // On failure libavformat frees the context itself and nulls ctx, so the error path has nothing
  // to release.
  int ret = avformat_open_input(&ctx, full.c_str(), nullptr, &options);
  av_dict_free(&options);
  // The string may contain the password, so it is overwritten once the open no longer needs it.
  std::fill(full.begin(), full.end(), '\0');
  if (ret < 0) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kRtspOpen>(oxa::RtspSubject(log_url_),
                                           AvError(ret) + " (" + transport + ")");
    return 0;
  }
  // The context keeps the URL with the credentials: it is never logged.
  ctx_ = ctx;
  VLOG(1) << "RTSP open " << log_url_ << " (" << transport << ")";
  // The bare connection stays open until the next Open, Close or the destructor.
  if (!callback) return 1;

  callback_ = callback;
  SetupStreams();
  serial_ = 0;
  // Started last: the reader uses callback_, streams_ and serial_ without a lock, so they must be
  // complete by now.
  reader_ = std::thread(&RtspGateSession::ReaderLoop, this);
  return 1;
}

void RtspGateSession::SetupStreams() {
  streams_.clear();
  for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
    AVStream* st = ctx_->streams[i];
    const AVCodecParameters* par = st->codecpar;
    auto s = std::make_unique<Stream>();
    s->index = static_cast<int>(i);
    s->type = par->codec_type;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Either may be 0 when the stream description gives no size; for H.264 and H.265
      // DeliverVideo replaces them with the parser's values.
      s->width = par->width;
      s->height = par->height;
      if (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) {
        bool h264 = par->codec_id == AV_CODEC_ID_H264;
        s->fourcc = h264 ? IPCamXFourCC('X', '2', '6', '4') : IPCamXFourCC('H', 'E', 'V', 'C');
        s->builder = std::make_unique<AccessUnitBuilder>(h264 ? VideoCodec::kH264
                                                              : VideoCodec::kH265);
        // Not fatal: the builder can still pick up parameter sets from the packets.
        if (!s->builder->SetExtradata(par->extradata, par->extradata_size)) {
          LOG(WARNING) << "RTSP " << log_url_ << ": stream " << i
                       << " has a malformed decoder configuration";
        }
        s->parser = av_parser_init(par->codec_id);
        s->parser_ctx = avcodec_alloc_context3(nullptr);
        if (s->parser && s->parser_ctx) {
          // Each call passes one whole access unit, so the parser need not buffer data to look for
          // frame ends.
          s->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        }
      } else {
        s->fourcc = par->codec_tag;
        if (!s->fourcc) {
          const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
          s->fourcc = av_codec_get_tag(tags, par->codec_id);
        }
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      s->channels = static_cast<uint32_t>(std::max(0, par->ch_layout.nb_channels));
      s->sample_rate = static_cast<uint32_t>(std::max(0, par->sample_rate));
      // Zero for codecs without a fixed sample size, such as AAC; then the stream's own value is
      // used. Mono G.711 at 8000 Hz has 8 bits and gets format index 1.
      int bits = av_get_bits_per_sample(par->codec_id);
      if (bits <= 0) bits = par->bits_per_coded_sample;
      s->bits = static_cast<uint32_t>(std::max(0, bits));
      s->codec.format_index = AudioFormatIndex(s->channels, s->sample_rate, s->bits);
    } else {
      st->discard = AVDISCARD_ALL;
    }
    // Added even for ignored kinds, because ReaderLoop uses a packet's stream_index as the
    // position in streams_.
    streams_.push_back(std::move(s));
  }
}

// Needs op_mutex_ held. Waits for a running call-back to return, which is why no call-back follows
// Stop or Close.
void RtspGateSession::StopReaderLocked() {
  if (reader_.joinable()) {
    abort_ = true;
    reader_.join();
  }
  // The system may reuse the id of a finished thread, and its new owner would be mistaken for the
  // reader.
  reader_id_ = std::thread::id();
}

void RtspGateSession::CloseInputLocked() {
  if (ctx_) {
    // Let the TEARDOWN out, briefly.
    abort_ = false;
    // abort_, still set from stopping the reader, had to be cleared or Interrupt would cut the
    // TEARDOWN off. Now only this deadline limits it: one second, or the time-out if shorter.
    deadline_us_ = av_gettime_relative() + std::min(timeout_us_, kTeardownUs);
    avformat_close_input(&ctx_);
    VLOG(1) << "RTSP close " << log_url_;
  }
  streams_.clear();
  callback_ = nullptr;
}

int RtspGateSession::Stop(int /*reserved*/) {
  abort_ = true;  // ends a blocked read, or an Open in progress, at once
  // On the reader thread the flag is all that can be set; the loop ends after the call-back
  // returns, and a later call from another thread does the join.
  if (OnReaderThread()) return 1;
  std::lock_guard<std::mutex> lock(op_mutex_);
  StopReaderLocked();
  return 1;
}

int RtspGateSession::Close() {
  abort_ = true;
  if (OnReaderThread()) return 1;
  std::lock_guard<std::mutex> lock(op_mutex_);
  StopReaderLocked();
  CloseInputLocked();
  // CloseInputLocked cleared the flag for the TEARDOWN; it is raised again so the session counts
  // as stopped until the next Open.
  abort_ = true;
  return 1;
}

void RtspGateSession::ReaderLoop() {
  // Set before any call-back can run, so that OnReaderThread recognizes calls made from one.
  reader_id_ = std::this_thread::get_id();
  pthread_setname_np(pthread_self(), "rtspgate");
  AVPacket* packet = av_packet_alloc();
  if (!packet) {
    ReportLost(AVERROR(ENOMEM));
    return;
  }
  deadline_us_ = av_gettime_relative() + silence_us_;
  while (!abort_.load()) {
    int ret = av_read_frame(ctx_, packet);
    // Judged before the deadline is renewed below, so it tells whether this read outlasted the
    // allowed silence.
    const bool overdue = av_gettime_relative() > deadline_us_.load();
    if (ret == AVERROR(EAGAIN)) {
      if (overdue) {
        ReportLost(AVERROR(ETIMEDOUT));
        break;
      }
      // Nothing to read yet: waits 10 ms without renewing the deadline, so the silence keeps
      // adding up.
      av_usleep(10000);
      continue;
    }
    if (ret >= 0 && overdue) {
      // The read timed out and libavformat flushed its parser: the packet is
      // the last one held back from before the silence, no sign of life.
      av_packet_unref(packet);
      ReportLost(AVERROR(ETIMEDOUT));
      break;
    }
    // The end of the stream arrives here as an error too. A read broken off by Stop also does, but
    // ReportLost stays quiet then.
    if (ret < 0) {
      ReportLost(ret);
      break;
    }
    // A packet of any stream counts as a sign of life, also one that is not delivered.
    deadline_us_ = av_gettime_relative() + silence_us_;
    if (packet->stream_index >= 0 && size_t(packet->stream_index) < streams_.size()) {
      Stream& s = *streams_[packet->stream_index];
      if (s.type == AVMEDIA_TYPE_VIDEO) {
        DeliverVideo(s, *packet);
      } else if (s.type == AVMEDIA_TYPE_AUDIO) {
        DeliverAudio(s, *packet);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

void RtspGateSession::DeliverVideo(Stream& s, AVPacket& packet) {
  // The call-back may change the frame in place: the packet's buffer must
  // be this packet's alone (it is, as the demuxer hands it out).
  if (av_packet_make_writable(&packet) < 0) {
    LOG_EVERY_N(WARNING, 100) << "RTSP " << log_url_ << ": video packet dropped, out of memory";
    return;
  }
  const uint8_t* data = packet.data;
  size_t size = packet.size;
  bool key;
  if (s.builder) {
    // Built in the packet when it is an access unit already: no copy.
    if (!s.builder->Build(packet.data, packet.size)) {
      LOG_EVERY_N(WARNING, 100) << "RTSP " << log_url_ << ": malformed video packet dropped";
      return;
    }
    data = s.builder->data();
    size = s.builder->size();
    key = s.builder->key_frame();
    if (key && s.parser && s.parser_ctx && !(s.sized && s.sized_sets == s.builder->sets_changes())) {
      // The size comes from the sequence parameter set in front of the frame;
      // parsed again only when the sets changed (the parser reads the whole
      // frame, the dearest step of a key frame).
      uint8_t* out = nullptr;
      int out_size = 0;
      av_parser_parse2(s.parser, s.parser_ctx, &out, &out_size, data, static_cast<int>(size),
                       AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      // Without a size the old values stay and sized_sets is not updated, so the next key frame is
      // parsed again.
      if (s.parser->width > 0 && s.parser->height > 0) {
        s.width = s.parser->width;
        s.height = s.parser->height;
        s.sized = true;
        s.sized_sets = s.builder->sets_changes();
      }
    }
  } else {
    // For other codecs the demuxer's flag is the only sign of a key frame.
    key = packet.flags & AV_PKT_FLAG_KEY;
  }
  if (!s.started) {
    if (!key) return;  // start at a key frame
    s.started = true;
  }
  tagVR_CODE_CALLBACK_INFO info{};
  info.object = nullptr;
  info.channel = 0;
  // Points into the packet or the builder's buffer. Both are reused for later packets, so a
  // receiver that needs the frame after the call-back must copy it.
  info.data = data;
  info.length = static_cast<uint32_t>(size);
  info.header.biSize = sizeof(VR_BITMAPINFOHEADER);
  info.header.biWidth = s.width;
  info.header.biHeight = s.height;
  info.header.biCompression = s.fourcc;
  info.header.biSizeImage = info.length;
  info.key_frame = key ? 1 : 0;
  // Shared by all video streams and set to 0 by Open, so the first frame delivered is number 1.
  info.serial = ++serial_;
  // Stop may have been called while the frame was being built; this keeps the frame from going out
  // after that.
  if (abort_.load()) return;
  callback_->VideoRawCallback(&info, nullptr);
}

// Passes the bytes on undecoded and, unlike video, does not wait for a key frame.
void RtspGateSession::DeliverAudio(Stream& s, const AVPacket& packet) {
  if (packet.size <= 0) return;
  tagVR_AUD_CALLBACK_INFO info{};
  info.object = nullptr;
  info.channel = 0;
  info.data = packet.data;
  info.length = static_cast<uint32_t>(packet.size);
  info.channels = s.channels;
  info.sample_rate = s.sample_rate;
  info.bits_per_sample = s.bits;
  // The local time of delivery, not the stream's own timestamp.
  LocalTime(&info.time);
  info.tick = TickMs();
  info.one = 1;
  // Points into the Stream entry, which lives until CloseInputLocked clears streams_.
  info.codec = &s.codec;
  if (abort_.load()) return;
  callback_->AudioRawCallback(&info, nullptr);
}

// Runs on the reader thread, and ReaderLoop ends after each call, so one connection reports at
// most one loss. The input stays open until the next Open or Close.
void RtspGateSession::ReportLost(int error) {
  if (abort_.load()) return;  // stopped on purpose
  LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kRtspLost>(oxa::RtspSubject(log_url_),
                                         AvError(error));
  tagVR_STA_CALLBACK_INFO info{};
  info.object = nullptr;
  info.channel = 0;
  info.status = IPCAMX_STA_RECEIVE_ERROR;
  info.message = nullptr;
  info.length = 0;
  LocalTime(&info.time);
  callback_->EventCallback(&info, nullptr);
}

}  // namespace rtspgate
