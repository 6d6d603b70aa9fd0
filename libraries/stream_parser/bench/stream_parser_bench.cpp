// Each reader on real 1080p I and P access units, next to FFmpeg's parser
// (av_parser_parse2, given whole units) on the same buffers. Run by hand:
//   build/libraries/stream_parser/bench/stream_parser_bench

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <functional>

#include "h263parser.h"
#include "h264parser.h"
#include "h265parser.h"
#include "jpegparser.h"
#include "mpeg4parser.h"
#include "mxpegparser.h"
#include "test_streams.h"

using namespace korparser;

namespace {

// Any name other than the four tested gets the JPEG clip, which is how "mjpeg" is served. B-frames
// are turned off for the H.264, HEVC and MPEG-4 clips, so that packet 1 can stand for a P picture.
const teststreams::Clip& Clip(const std::string& codec) {
  static const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt", "yuv420p"};
  static const std::vector<std::string> x265 = {"-c:v", "libx265", "-preset", "ultrafast", "-bf", "0", "-pix_fmt", "yuv420p",
                                                "-x265-params", "log-level=error"};
  static const std::vector<std::string> m4v = {"-c:v", "mpeg4", "-bf", "0", "-q:v", "4"};
  static const std::vector<std::string> h263 = {"-c:v", "h263p", "-q:v", "4"};
  static const std::vector<std::string> mjpeg = {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "4"};
  if (codec == "h264") return teststreams::Make("b_h264", 1920, 1080, 2, x264, "h264");
  if (codec == "hevc") return teststreams::Make("b_hevc", 1920, 1080, 2, x265, "hevc");
  if (codec == "mpeg4") return teststreams::Make("b_mpeg4", 1920, 1080, 2, m4v, "m4v");
  if (codec == "h263") return teststreams::Make("b_h263", 1920, 1080, 2, h263, "h263");
  return teststreams::MakeJpegs("b_mjpeg", 1920, 1080, 1, mjpeg);
}

// The reader as its check in the library drives it.
struct H264Check {
  h264parser p;
  int operator()(unsigned char* d, int len) {
    // n stays four below the number of bytes left from q, because both always move together. While
    // n is positive, q[3] is therefore inside the buffer.
    int n = len - 4;
    unsigned char* q = d;
    int r = 0;
    while (n > 0) {
      if (q[0] == 0 && q[1] == 0 && q[2] == 1) {
        const int type = q[3] & 0x1F;
        q += 4;
        n -= 4;
        if (type == 7) r = p.decode_seq_parameter_set(q, n, nullptr);
        else if (type == 8) r = p.decode_picture_parameter_set(q, n);
        else if (type == 1 || type == 2 || type == 5) {
          int c, f, m;
          // The first slice ends the scan and its result replaces that of any parameter set before
          // it. The slice data is not searched, so the time depends on the headers and not on the
          // size of the picture.
          return p.decode_slice_header(q, n, &c, &f, &m);
        }
      } else {
        ++q;
        --n;
      }
    }
    return r;
  }
};

struct H265Check {
  h265parser p;
  int operator()(unsigned char* d, int len) {
    int n = len - 4;
    unsigned char* q = d;
    int r = 0;
    while (n > 0) {
      if (q[0] == 0 && q[1] == 0 && q[2] == 1) {
        q += 3;
        n -= 3;
        // The type is in bits 1 to 6 of the first header byte: 0x40 gives 32 (VPS), 0x42 gives 33
        // (SPS) and 0x26 gives 19 (an IDR picture).
        const int type = (q[0] >> 1) & 0x3F;
        if (type == 32) r = p.decode_video_parameter_set(q, n);
        else if (type == 33) r = p.decode_seq_parameter_set(q, n);
        else if (type <= 40) r = 1;
      }
      // There is no early return as in H264Check: the scan goes on through the picture data to the
      // end, so the time grows with the size of the unit.
      ++q;
      --n;
    }
    return r;
  }
};

struct H263Check {
  h263parser p;
  int operator()(unsigned char* d, int len) {
    int n = len - 3;
    // The start code is 22 bits long, so the low two bits of the third byte belong to the next
    // field and are masked off: 0x80 to 0x83 all match. A match whose header does not decode is
    // passed over and the search continues.
    for (unsigned char* q = d; n > 0; ++q, --n)
      if (q[0] == 0 && q[1] == 0 && (q[2] & 0xFC) == 0x80 && p.h263_decode_picture_header(q, n)) return 1;
    return 0;
  }
};

struct Mpeg4Check {
  mpeg4parser p;
  int operator()(unsigned char* d, int len) { return p.Decode(d, len, 0); }
};

struct JpegCheck {
  jpegparser p;
  int operator()(unsigned char* d, int len) {
    int w, h;
    return p.GetJpgWidthHeight(d, len, w, h);
  }
};

struct MxPegCheck {
  mxpegparser p;
  int operator()(unsigned char* d, int len) { return p.parser(d, len); }
};

// The first NAL unit of this type in data, with its four-byte start code.
std::vector<unsigned char> NalOf(const std::vector<unsigned char>& data, int type) {
  // Offsets of the bytes just after each 00 00 01 are collected first, because a unit's end is
  // only known from the start of the next one.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i + 3);
  for (size_t k = 0; k < starts.size(); ++k) {
    // This mask is the H.264 header layout (0x67 gives 7), so the function suits H.264 clips only.
    if ((data[starts[k]] & 0x1F) != type) continue;
    // For 00 00 00 01 67 AA 00 00 00 01 68 the starts are 4 and 10, so end is first 7. The loop
    // below then drops the zero at 6, which leaves 67 AA.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
    while (end > starts[k] && data[end - 1] == 0) --end;  // the next start code's zero byte
    std::vector<unsigned char> nal = {0, 0, 0, 1};
    nal.insert(nal.end(), data.begin() + static_cast<long>(starts[k]), data.begin() + static_cast<long>(end));
    return nal;
  }
  return {};
}

// index -1: the I unit's SPS alone.
std::vector<unsigned char> Unit(benchmark::State& state, const std::string& codec, int index) {
  const auto& clip = Clip(codec);
  // Index -1 is taken from packet 0, so it needs one packet just as index 0 does.
  if (!clip.ok || static_cast<int>(clip.packets.size()) <= std::max(index, 0)) {
    state.SkipWithError(("no test stream: " + clip.error).c_str());
    return {};
  }
  if (index < 0) return NalOf(clip.packets[0].data, 7);
  return clip.packets[static_cast<size_t>(index)].data;
}

// The Check object is built outside the timed loop, so what its parser stores in one iteration is
// still there in the next and its construction is not measured.
template <class Check>
void BM_Reader(benchmark::State& state, const char* codec, int index) {
  auto data = Unit(state, codec, index);
  if (data.empty()) return;
  Check check;
  for (auto _ : state) {
    benchmark::DoNotOptimize(check(data.data(), static_cast<int>(data.size())));
    // The parser's fields are written but not read here; this keeps the compiler from dropping
    // those writes.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_FFmpeg(benchmark::State& state, const char* codec, AVCodecID id, int index) {
  auto data = Unit(state, codec, index);
  if (data.empty()) return;
  // FFmpeg may read past the end of its input and requires this many zeroed bytes there. They are
  // left out of size, so they are neither parsed nor counted.
  data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const int size = static_cast<int>(data.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  av_log_set_level(AV_LOG_QUIET);  // units fed alone draw warnings
  AVCodecParserContext* parser = av_parser_init(id);
  // The codec context is never opened, as the parser only needs somewhere to put stream
  // properties.
  AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
  if (!parser || !ctx) {
    state.SkipWithError("no FFmpeg parser");
    return;
  }
  // Equal work: the project's readers get whole units and never look for
  // frame boundaries or copy a unit, so FFmpeg's parser is told that each
  // buffer is a whole unit too: it parses its headers without assembling it.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  for (auto _ : state) {
    const uint8_t* in = data.data();
    int left = size;
    // The parser reports how much it took, so the call repeats until the unit is used up; a unit
    // taken whole needs one call.
    while (left > 0) {
      uint8_t* out = nullptr;
      int outSize = 0;
      const int used = av_parser_parse2(parser, ctx, &out, &outSize, in, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      benchmark::DoNotOptimize(out);
      in += used;
      left -= used;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  av_parser_close(parser);
  avcodec_free_context(&ctx);
}

// BENCHMARK_CAPTURE builds the benchmark's name from the function's, so each reader has a plain
// wrapper around the template: the first one below is listed as BM_H264/h264_SPS.
void BM_H264(benchmark::State& s, const char* c, int i) { BM_Reader<H264Check>(s, c, i); }
void BM_H265(benchmark::State& s, const char* c, int i) { BM_Reader<H265Check>(s, c, i); }
void BM_Mpeg4(benchmark::State& s, const char* c, int i) { BM_Reader<Mpeg4Check>(s, c, i); }
void BM_H263(benchmark::State& s, const char* c, int i) { BM_Reader<H263Check>(s, c, i); }
void BM_Jpeg(benchmark::State& s, const char* c, int i) { BM_Reader<JpegCheck>(s, c, i); }
void BM_MxPeg(benchmark::State& s, const char* c, int i) { BM_Reader<MxPegCheck>(s, c, i); }

// The last argument goes to Unit: -1 for the SPS alone, 0 for the first packet and 1 for the
// second.
BENCHMARK_CAPTURE(BM_H264, h264_SPS, "h264", -1);
BENCHMARK_CAPTURE(BM_H264, h264_I, "h264", 0);
BENCHMARK_CAPTURE(BM_H264, h264_P, "h264", 1);
BENCHMARK_CAPTURE(BM_H265, h265_I, "hevc", 0);
BENCHMARK_CAPTURE(BM_H265, h265_P, "hevc", 1);
BENCHMARK_CAPTURE(BM_Mpeg4, mpeg4_I, "mpeg4", 0);
BENCHMARK_CAPTURE(BM_Mpeg4, mpeg4_P, "mpeg4", 1);
BENCHMARK_CAPTURE(BM_H263, h263_I, "h263", 0);
BENCHMARK_CAPTURE(BM_H263, h263_P, "h263", 1);
BENCHMARK_CAPTURE(BM_Jpeg, jpeg_I, "mjpeg", 0);
// The MxPEG reader is given the ordinary JPEG clip.
BENCHMARK_CAPTURE(BM_MxPeg, mxpeg_I, "mjpeg", 0);

// Names and indexes repeat those above, so each line can be set against the reader's line for the
// same bytes. MxPEG has no counterpart here.
BENCHMARK_CAPTURE(BM_FFmpeg, h264_SPS, "h264", AV_CODEC_ID_H264, -1);
BENCHMARK_CAPTURE(BM_FFmpeg, h264_I, "h264", AV_CODEC_ID_H264, 0);
BENCHMARK_CAPTURE(BM_FFmpeg, h264_P, "h264", AV_CODEC_ID_H264, 1);
BENCHMARK_CAPTURE(BM_FFmpeg, h265_I, "hevc", AV_CODEC_ID_HEVC, 0);
BENCHMARK_CAPTURE(BM_FFmpeg, h265_P, "hevc", AV_CODEC_ID_HEVC, 1);
BENCHMARK_CAPTURE(BM_FFmpeg, mpeg4_I, "mpeg4", AV_CODEC_ID_MPEG4, 0);
BENCHMARK_CAPTURE(BM_FFmpeg, mpeg4_P, "mpeg4", AV_CODEC_ID_MPEG4, 1);
BENCHMARK_CAPTURE(BM_FFmpeg, h263_I, "h263", AV_CODEC_ID_H263, 0);
BENCHMARK_CAPTURE(BM_FFmpeg, h263_P, "h263", AV_CODEC_ID_H263, 1);
BENCHMARK_CAPTURE(BM_FFmpeg, jpeg_I, "mjpeg", AV_CODEC_ID_MJPEG, 0);

}  // namespace

BENCHMARK_MAIN();
