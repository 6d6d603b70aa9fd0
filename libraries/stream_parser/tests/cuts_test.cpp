// Every NAL unit and header of real streams cut at every length, and the
// JPEG and MxPEG segment lengths rewritten: each read gets a heap copy of
// exactly the bytes it may read (so the sanitizer build catches any read
// outside), and a watchdog ends the program if one read does not return.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "h263parser.h"
#include "h264parser.h"
#include "h265parser.h"
#include "jpegparser.h"
#include "mpeg4parser.h"
#include "mxpegparser.h"
#include "test_streams.h"

using namespace korparser;
using teststreams::Clip;

namespace {

// Global because a signal handler gets no argument but the signal number; Guarded fills it before
// arming the alarm, so the handler formats nothing.
char g_case[256];

void OnAlarm(int) {
  // Only write and _exit are used for output and exit: the interrupted read may be inside malloc
  // or stdio, where printf or exit could deadlock.
  const char msg[] = "read did not return: ";
  (void)!write(2, msg, sizeof msg - 1);
  (void)!write(2, g_case, strnlen(g_case, sizeof g_case));
  (void)!write(2, "\n", 1);
  // Ends the whole test program, so no later test runs after a hang.
  _exit(3);
}

// Runs read on a heap copy of the first n bytes of data, under a 10 s alarm.
int Guarded(const char* what, const std::vector<unsigned char>& data, size_t n,
            const std::function<int(unsigned char*, int)>& read) {
  snprintf(g_case, sizeof g_case, "%s, %zu of %zu bytes", what, n, data.size());
  // For n = 0 this is still a non-null pointer, but to an array with no readable byte.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[n]);
  if (n) memcpy(copy.get(), data.data(), n);
  signal(SIGALRM, OnAlarm);
  alarm(10);
  const int r = read(copy.get(), static_cast<int>(n));
  // Cancels the pending alarm, so each read gets its own ten seconds and the time between reads
  // does not count.
  alarm(0);
  return r;
}

// Callers keep the address of the result, so the clip must outlive this call.
const Clip& Need(const char* name, int w, int h, int frames, std::vector<std::string> args, const char* fmt) {
  return teststreams::Make(name, w, h, frames, args, fmt);
}

// Bounds the number of cuts for long units, since every length is a separate read and a separate
// copy.
size_t Limit(size_t len, size_t cap) { return len < cap ? len : cap; }

TEST(Cuts, H264NalUnitsAtEveryLength) {
  const Clip* clips[] = {
      &Need("h264_cut_bframes", 320, 240, 5, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p"}, "h264"),
      &Need("h264_cut_interlaced", 720, 576, 2,
            {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264-params",
             "interlaced=1"},
            "h264"),
      &Need("h264_cut_444", 320, 240, 2, {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p"}, "h264"),
  };
  for (const Clip* clip : clips) {
    ASSERT_TRUE(clip->ok) << clip->error;
    // Made anew for each clip, so the parameter sets of one clip cannot serve the slices of
    // another.
    h264parser ready;  // holds the stream's whole parameter sets
    for (const auto& pkt : clip->packets) {
      for (auto nal : teststreams::SplitNalUnits(pkt.data)) {
        // The type sits in the low five bits of the first byte; the H.264 reads below get the unit
        // without that byte.
        std::vector<unsigned char> body(nal.begin() + 1, nal.end());
        const int type = nal[0] & 0x1F;
        if (type == 7) {
          for (size_t n = 0; n <= body.size(); ++n) {
            // A new parser for each cut, so nothing kept from a shorter SPS can influence the next
            // length.
            h264parser p;
            Guarded("h264 sps", body, n, [&](unsigned char* b, int s) {
              return p.decode_seq_parameter_set(b, s, nullptr);
            });
          }
          // The PPS and slice reads that follow rely on this SPS, so a failure stops the test
          // here.
          ASSERT_EQ(ready.decode_seq_parameter_set(body.data(), static_cast<int>(body.size()), nullptr), 1);
        } else if (type == 8) {
          for (size_t n = 0; n <= body.size(); ++n)
            Guarded("h264 pps", body, n, [&](unsigned char* b, int s) { return ready.decode_picture_parameter_set(b, s); });
          // The cuts above ran on the same parser, so the whole PPS is read once more to leave it
          // complete for the slices.
          ASSERT_EQ(ready.decode_picture_parameter_set(body.data(), static_cast<int>(body.size())), 1);
        } else if (type == 1 || type == 5) {
          int ok = 0;
          for (size_t n = 0; n <= Limit(body.size(), 512); ++n) {
            int c, f, m;
            ok = Guarded("h264 slice", body, n,
                         [&](unsigned char* b, int s) { return ready.decode_slice_header(b, s, &c, &f, &m); });
          }
          // Holds the result of the last and longest cut only; shorter cuts may succeed or fail,
          // as long as they stay in bounds and return.
          EXPECT_EQ(ok, 1) << "a long enough slice is read";
        }
      }
    }
  }
}

TEST(Cuts, H265NalUnitsAtEveryLength) {
  const Clip& clip = Need("hevc_cut", 1366, 768, 2,
                          {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"}, "hevc");
  ASSERT_TRUE(clip.ok) << clip.error;
  h265parser p;
  for (const auto& pkt : clip.packets) {
    for (auto nal : teststreams::SplitNalUnits(pkt.data)) {
      // Each unit goes whole, header included, to both functions whatever its type, so they also
      // meet data of the wrong kind. Results are not checked.
      for (size_t n = 0; n <= Limit(nal.size(), 512); ++n) {
        Guarded("h265 vps", nal, n, [&](unsigned char* b, int s) { return p.decode_video_parameter_set(b, s); });
        Guarded("h265 sps", nal, n, [&](unsigned char* b, int s) { return p.decode_seq_parameter_set(b, s); });
      }
    }
  }
}

TEST(Cuts, H263AndMpeg4HeadersAtEveryLength) {
  const Clip* h263[] = {
      &Need("h263_cut", 176, 144, 2, {"-c:v", "h263", "-r", "30000/1001"}, "h263"),
      &Need("h263p_cut", 320, 240, 2, {"-c:v", "h263p", "-umv", "1", "-structured_slices", "1"}, "h263"),
  };
  for (const Clip* clip : h263) {
    ASSERT_TRUE(clip->ok) << clip->error;
    // One parser takes all cuts of a clip in turn, so state left by a cut header is carried into
    // the next read.
    h263parser p;
    for (const auto& pkt : clip->packets)
      for (size_t n = 0; n <= Limit(pkt.data.size(), 96); ++n)
        Guarded("h263", pkt.data, n, [&](unsigned char* b, int s) { return p.h263_decode_picture_header(b, s); });
  }
  const Clip* mpeg4[] = {
      &Need("mpeg4_cut", 320, 240, 4, {"-c:v", "mpeg4", "-bf", "1"}, "m4v"),
      &Need("mpeg4_cut_qpel", 176, 144, 2, {"-c:v", "mpeg4", "-flags", "+qpel", "-mpeg_quant", "1"}, "m4v"),
  };
  for (const Clip* clip : mpeg4) {
    ASSERT_TRUE(clip->ok) << clip->error;
    mpeg4parser p;
    for (const auto& pkt : clip->packets)
      for (size_t n = 0; n <= Limit(pkt.data.size(), 256); ++n)
        Guarded("mpeg4", pkt.data, n, [&](unsigned char* b, int s) { return p.Decode(b, s, 0); });
  }
}

// Offsets of the length words of the segments before the scan data.
std::vector<size_t> LengthWords(const std::vector<unsigned char>& j) {
  std::vector<size_t> at;
  // Skips the two-byte start-of-image marker, which has no length word.
  size_t pos = 2;
  while (pos + 4 <= j.size() && j[pos] == 0xFF) {
    const unsigned code = j[pos + 1];
    at.push_back(pos + 2);
    // The scan header's own length word is already recorded; entropy-coded data follows it, which
    // cannot be walked by lengths.
    if (code == 0xDA) break;
    // The length counts its own two bytes but not the marker: a marker at 2 with length 16 puts
    // the next one at 20.
    pos += 2 + ((j[pos + 2] << 8) | j[pos + 3]);
  }
  return at;
}

TEST(Cuts, JpegAndMxPegSegmentWalks) {
  const Clip& clip = teststreams::MakeJpegs("mjpeg_cut", 64, 48, 1, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
  ASSERT_TRUE(clip.ok) << clip.error;
  const auto& frame = clip.packets[0].data;
  jpegparser j;
  auto jpeg = [&](unsigned char* b, int s) {
    int w, h;
    return j.GetJpgWidthHeight(b, s, w, h);
  };
  for (size_t n = 0; n <= frame.size(); ++n) {
    Guarded("jpeg cut", frame, n, jpeg);
    mxpegparser m;
    Guarded("mxpeg cut", frame, n, [&](unsigned char* b, int s) { return m.parser(b, s); });
  }

  const auto words = LengthWords(frame);
  // Makes sure the loops below have several segments to bend.
  ASSERT_GE(words.size(), 4u);
  std::vector<unsigned> values;
  for (unsigned v = 0; v <= 600; ++v) values.push_back(v);
  // Together with 0 to 600 this gives 857 values: too small, plausible, and far past the end of so
  // small a frame.
  for (unsigned v = 0xFF00; v <= 0xFFFF; ++v) values.push_back(v);
  int refused = 0;
  for (size_t at : words) {
    for (unsigned v : values) {
      // A fresh copy each time, so exactly one length word differs from the real frame.
      auto bent = frame;
      bent[at] = static_cast<unsigned char>(v >> 8);
      bent[at + 1] = static_cast<unsigned char>(v);
      const int jr = Guarded("jpeg length", bent, bent.size(), jpeg);
      mxpegparser m;
      const int mr = Guarded("mxpeg length", bent, bent.size(), [&](unsigned char* b, int s) { return m.parser(b, s); });
      // A length below 2 cannot even cover its own word. The MxPEG parser must return 0 for each
      // of these, while JPEG refusals are only counted.
      if (v < 2) {
        EXPECT_EQ(mr, 0) << "length " << v << " at " << at;
        refused += jr == 0;
      }
    }
  }
  // The JPEG reader has to refuse at least one such length, not all of them.
  EXPECT_GT(refused, 0);
}

}  // namespace
