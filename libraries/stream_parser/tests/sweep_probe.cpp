// Fills the stream table and watches the idle sweep free it. Run under
// libfaketime with FAKETIME_TIMESTAMP_FILE and FAKETIME_NO_CACHE=1: the
// program moves the clock itself by rewriting that file, so every step sees
// an exact time.
//
// usage: sweep_probe <libKorStreamParser.so> <timestamp file>
// Prints "ok" and exits 0 when every step went as expected.

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "kor_library.h"
#include "oxa/atomic_file.h"

namespace {

const char* g_stampFile = nullptr;
int g_failures = 0;

// A small Exif JPEG (320x240): recognised by the JPEG check.
const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x11, 0x08,
                               0x00, 0xF0, 0x01, 0x40, 0x03, 0x01, 0x22, 0x00, 0xFF, 0xD9};

void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

// Sets the frozen clock to base + seconds and checks that it took.
void SetClock(long seconds) {
  const time_t t = 1767268800 + seconds;  // 2026-01-01 12:00:00 UTC
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &tm);
  if (!oxa::WriteFileAtomic(g_stampFile, text, 0644)) {
    Check(false, std::string("cannot write ") + g_stampFile);
    return;
  }
  Check(time(nullptr) == t, "the clock follows the timestamp file (is libfaketime preloaded?)");
}

struct Streams {
  // One receive buffer per stream; its address is the stream.
  std::vector<std::vector<unsigned char>> buffers;
  explicit Streams(size_t n) : buffers(n, std::vector<unsigned char>(kJpeg, kJpeg + sizeof kJpeg)) {}
};

// 1: recognised (a context exists or was made); 0 with out untouched:
// refused for want of a slot.
int Call(const kortest::KorLibrary& lib, std::vector<unsigned char>& buf, bool* refused) {
  StreamInfo out;
  memset(&out, 0x5A, sizeof out);
  const int r = lib.StreamParser(buf.data(), static_cast<unsigned>(buf.size()), &out);
  StreamInfo untouched;
  memset(&untouched, 0x5A, sizeof untouched);
  *refused = r == 0 && memcmp(&out, &untouched, sizeof out) == 0;
  if (r == 1) Check(out.width == 320 && out.height == 240 && out.codec == 3, "JPEG result");
  return r;
}

void ExpectAccepted(const kortest::KorLibrary& lib, Streams& s, size_t from, size_t to, const char* step) {
  int accepted = 0;
  for (size_t i = from; i < to; ++i) {
    bool refused = false;
    accepted += Call(lib, s.buffers[i], &refused) == 1;
  }
  Check(accepted == static_cast<int>(to - from),
        std::string(step) + ": " + std::to_string(accepted) + " of " + std::to_string(to - from) + " accepted");
}

void ExpectRefused(const kortest::KorLibrary& lib, std::vector<unsigned char>& buf, const char* step) {
  bool refused = false;
  const int r = Call(lib, buf, &refused);
  Check(r == 0 && refused, std::string(step) + ": refused with the record untouched");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <library> <timestamp file>\n", argv[0]);
    return 2;
  }
  g_stampFile = argv[2];
  SetClock(0);
  if (g_failures) return 1;
  kortest::KorLibrary lib(argv[1]);
  if (!lib.ok()) {
    fprintf(stderr, "%s\n", lib.error.c_str());
    return 1;
  }

  // A = 0..255 and B = 256..511 fill the table at t = 0; then C and D.
  Streams s(512 + 256 + 2);
  const size_t A = 0, B = 256, C = 512, X = 768, Y = 769;
  ExpectAccepted(lib, s, A, C, "t=0 fill");
  ExpectRefused(lib, s.buffers[X], "t=0 the 513th");
  {
    // Buffers of 4 bytes or less never take a slot, even when full.
    StreamInfo out;
    Check(lib.StreamParser(s.buffers[Y].data(), 4, &out) == 0, "4 bytes are not examined");
  }
  ExpectAccepted(lib, s, A, A + 1, "t=0 a known address is served when full");

  SetClock(100);  // B refreshed; nothing is idle long enough
  ExpectAccepted(lib, s, B, C, "t=100 refresh B");
  ExpectRefused(lib, s.buffers[X], "t=100 still full");

  SetClock(350);  // A idle 350 s (above 300 s): swept by this call's sweep
  ExpectAccepted(lib, s, X, X + 1, "t=350 a new stream after the sweep");
  ExpectAccepted(lib, s, C, C + 255, "t=350 the rest of A's slots");
  ExpectRefused(lib, s.buffers[Y], "t=350 full again");

  SetClock(405);  // B idle 305 s, but the last sweep was only 55 s ago
  ExpectRefused(lib, s.buffers[Y], "t=405 no sweep within 60 s of the last");

  SetClock(411);  // 61 s since the last sweep: B goes, the newer ones stay
  ExpectAccepted(lib, s, Y, Y + 1, "t=411 B swept");
  ExpectAccepted(lib, s, X, X + 1, "t=411 X kept");
  ExpectAccepted(lib, s, C, C + 255, "t=411 C kept");
  ExpectAccepted(lib, s, B, B + 255, "t=411 B's slots are free again");
  ExpectRefused(lib, s.buffers[B + 255], "t=411 full once more");

  if (g_failures) return 1;
  printf("ok\n");
  return 0;
}
