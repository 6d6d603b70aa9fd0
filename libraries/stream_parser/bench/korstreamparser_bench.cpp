// The library's entry points as a caller sees them: StreamParser calls per
// second with 512 live streams, and the demultiplexer's MB/s on an M2TS file
// next to libavformat's mpegts demuxer on the same bytes. Run by hand:
//   build/libraries/stream_parser/bench/korstreamparser_bench

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KorStreamParser.h"
#include "oxa/atomic_file.h"
#include "test_streams.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Without B-frames the packets come in display order, so index 0 can serve as the IDR unit and
// index 1 as the P unit.
const teststreams::Clip& H264() {
  return teststreams::Make("kb_h264", 1920, 1080, 2,
                           {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt", "yuv420p"}, "h264");
}
const teststreams::Clip& Jpeg() {
  return teststreams::MakeJpegs("kb_mjpeg", 1280, 720, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
}

// The receive buffers of 512 streams, kept for the whole run: the library
// keeps a stream's context for five minutes after its last call, so every
// benchmark (and every repetition the harness makes) reuses these addresses.
constexpr size_t kBufferSize = 1 << 20;
// The first call allocates the whole pool and later calls only index it, so an address stays the
// same for the rest of the run. There is no bounds check: i must be below 512, which the
// registered arguments 512 and 1 keep.
unsigned char* Buffer(size_t i) {
  static std::vector<std::unique_ptr<unsigned char[]>> pool = [] {
    std::vector<std::unique_ptr<unsigned char[]>> p;
    for (int k = 0; k < 512; ++k) p.emplace_back(new unsigned char[kBufferSize]);
    return p;
  }();
  return pool[i].get();
}

// live streams; every call goes to the next one.
void CallsWithLiveStreams(benchmark::State& state, const teststreams::Clip& clip, size_t index) {
  const size_t live = static_cast<size_t>(state.range(0));
  // A packet count above index also covers the read of packet 0 below, since index is never
  // negative.
  if (!clip.ok || clip.packets.size() <= index) {
    state.SkipWithError(("no test stream: " + clip.error).c_str());
    return;
  }
  const Bytes& first = clip.packets[0].data;
  const Bytes& data = clip.packets[index].data;
  // Both packets are copied into fixed buffers of 1,048,576 bytes, so either one being larger
  // would overrun them.
  if (first.size() > kBufferSize || data.size() > kBufferSize) {
    state.SkipWithError("buffer too small");
    return;
  }
  StreamInfo info;
  for (size_t i = 0; i < live; ++i) {
    // Each stream is shown the first packet before timing starts, so that its context exists and
    // its parser has seen whatever headers that packet carries. The measured packet then replaces
    // it at the same address, which keeps it part of the same stream. For index 0 the two packets
    // are the same one.
    memcpy(Buffer(i), first.data(), first.size());
    if (StreamParser(Buffer(i), static_cast<unsigned>(first.size()), &info) != 1) {
      state.SkipWithError("the first buffer was not recognised");
      return;
    }
    memcpy(Buffer(i), data.data(), data.size());
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(StreamParser(Buffer(next), static_cast<unsigned>(data.size()), &info));
    // With 512 streams next runs from 0 to 511 and wraps to 0; with one stream it stays at 0.
    if (++next == live) next = 0;
  }
  // One iteration is one call, so the item rate is calls per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_StreamParser_H264_P(benchmark::State& s) { CallsWithLiveStreams(s, H264(), 1); }
void BM_StreamParser_H264_IDR(benchmark::State& s) { CallsWithLiveStreams(s, H264(), 0); }
void BM_StreamParser_JPEG(benchmark::State& s) { CallsWithLiveStreams(s, Jpeg(), 0); }
// With 512 live streams every call scans the whole key table for the
// later streams; with one stream the key is found at once.
BENCHMARK(BM_StreamParser_H264_P)->Arg(512)->Arg(1);
BENCHMARK(BM_StreamParser_H264_IDR)->Arg(512)->Arg(1);
BENCHMARK(BM_StreamParser_JPEG)->Arg(512)->Arg(1);

// Both demultiplexer benchmarks share this file, which is made on first use. A failure gives an
// empty vector that is kept too, so the tool is not run again and every caller must check for
// empty.
const Bytes& M2ts() {
  static Bytes file = [] {
    Bytes b;
    const std::string path = teststreams::TempPath("bench.m2ts");
    // The M2TS mode of the muxer puts four bytes before each 188-byte transport packet, which
    // gives the 192-byte units the demultiplexer takes. Video and audio are both present so that
    // both call-backs get work.
    if (path.empty() ||
        !teststreams::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t", "-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.5", "-t",
                               "10", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "2M", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "192k", "-f", "mpegts", "-mpegts_m2ts_mode", "1", path}))
      return b;
    std::string s;
    if (oxa::ReadFile(path, &s)) b.assign(s.begin(), s.end());
    return b;
  }();
  return file;
}

// Video and audio both pass the address of the same counter as user, so it ends up holding the
// payload total of the two.
int Count(void* user, DEMUXEDPACKET* p) {
  *static_cast<int64_t*>(user) += p->length;
  return 0;
}

void BM_Demux_TTS(benchmark::State& state) {
  const Bytes& file = M2ts();
  if (file.empty()) {
    state.SkipWithError("no M2TS file");
    return;
  }
  // The argument counts units, so no call ends inside one: 64 gives 12,288 bytes and 8192 gives
  // 1,572,864. A chunk that split a unit would lose data, because partial units at the end of a
  // buffer are dropped.
  const size_t chunk = static_cast<size_t>(state.range(0)) * 192;
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new demultiplexer for each pass means that no state carries over from the previous one.
    // Creating and releasing it is part of the measured time.
    DEMUXERPARAMS params = {};
    params.structVersion = 3;
    params.videoCallback = Count;
    params.videoUser = &bytes;
    params.audioCallback = Count;
    params.audioUser = &bytes;
    IStreamDemux* d = CreateDemuxer(&params, KSP_DEMUXER_VERSION);
    for (size_t pos = 0; pos < file.size(); pos += chunk) {
      // The last chunk is cut to what is left of the file.
      DATAPACKET p{file.data() + pos, static_cast<uint32_t>(std::min(chunk, file.size() - pos))};
      d->StreamDemux(&p);
    }
    ReleaseDemuxer(d, &params, KSP_DEMUXER_VERSION);
  }
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["file_bytes"] = static_cast<double>(file.size());
  // The byte counter runs on over all iterations, so it is divided by iterations times file size:
  // 2700 payload bytes from 3 passes over 1000 bytes give 0.9.
  state.counters["payload_share"] =
      static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * static_cast<double>(file.size()));
}
BENCHMARK(BM_Demux_TTS)->Arg(1)->Arg(64)->Arg(8192);

// Read position over a borrowed file, with the read function AVIO calls. Reads get shorter near
// the end, and the end itself is reported as AVERROR_EOF rather than as 0 bytes.
struct MemoryReader {
  const Bytes* file;
  size_t pos;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const size_t n = std::min(static_cast<size_t>(size), r->file->size() - r->pos);
    if (n == 0) return AVERROR_EOF;
    memcpy(buf, r->file->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
  }
};

// libavformat's mpegts demuxer on the same bytes from memory; with noParse
// its packets are the PES payloads as they stand (no parser splitting).
void BM_Demux_Libavformat(benchmark::State& state) {
  const Bytes& file = M2ts();
  if (file.empty()) {
    state.SkipWithError("no M2TS file");
    return;
  }
  const bool noParse = state.range(0) != 0;
  av_log_set_level(AV_LOG_QUIET);
  const AVInputFormat* mpegts = av_find_input_format("mpegts");
  int64_t bytes = 0;
  for (auto _ : state) {
    MemoryReader reader{&file, 0};
    // This is 12,288 bytes, the same as a chunk of BM_Demux_TTS with argument 64.
    const int ioSize = 192 * 64;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioSize));
    AVIOContext* io = avio_alloc_context(ioBuffer, ioSize, 0, &reader, MemoryReader::Read, nullptr, nullptr);
    AVFormatContext* ctx = avformat_alloc_context();
    // Setting pb before opening makes libavformat read through this context, which is why the URL
    // can be null. It also leaves the I/O context for the caller to free.
    ctx->pb = io;
    if (noParse) ctx->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (avformat_open_input(&ctx, nullptr, mpegts, nullptr) != 0) {
      state.SkipWithError("avformat_open_input failed");
      return;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
      bytes += pkt->size;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    // libavformat may have replaced the buffer it was given, so the current one is freed through
    // io and not through ioBuffer. This has to come before io itself is freed.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["payload_share"] =
      static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * static_cast<double>(file.size()));
}
BENCHMARK(BM_Demux_Libavformat)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
