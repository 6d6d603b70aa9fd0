// The library as the viewer loads it (/opt/box/lib/librtspgate.so), against
// the RTSP test camera on loopback.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "decode_check.h"
#include "rtsp_camera.h"
#include "rtspgate/rtsp_gate_client.h"
#include "testproc/AtExit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a case waits for what the camera and the library do (frames, a
// reported loss): only there to end a hung case on a loaded machine.
constexpr auto kEventWait = 60s;

// A null create means the load failed or the symbol is missing. Client checks it before it makes
// anything.
struct Library {
  void* handle = nullptr;
  PFN_CreateKSR create = nullptr;
  PFN_ReleaseKSR release = nullptr;
};

// The static is filled on the first call and shared by the whole process, so the library is loaded
// once and stays loaded. If loading fails, the test that made the first call gets the failure, and
// later callers get the same null pointers without another attempt.
const Library& Lib() {
  static Library lib = [] {
    Library l;
    l.handle = dlopen("/opt/box/lib/librtspgate.so", RTLD_NOW);
    if (!l.handle) {
      ADD_FAILURE() << dlerror();
      return l;
    }
    l.create = reinterpret_cast<PFN_CreateKSR>(dlsym(l.handle, "CreateKSR"));
    l.release = reinterpret_cast<PFN_ReleaseKSR>(dlsym(l.handle, "ReleaseKSR"));
    return l;
  }();
  return lib;
}

// Owns one client object for a scope. The tests declare their Recorder before the Client, so the
// Client is destroyed first and the library lets go of the recorder while it still exists.
struct Client {
  RtspGateClient* p = nullptr;
  Client() {
    // Without the library p stays null, and the destructor then skips the release. A test must
    // check p, or let Open's result stop it, before it relies on the arrow operator.
    if (Lib().create) p = Lib().create();
  }
  ~Client() {
    if (p) Lib().release(p);
  }
  RtspGateClient* operator->() { return p; }
};

// A copy of one delivered frame, bytes included, so that the test can examine it long after the
// call-back has returned.
struct Frame {
  std::vector<uint8_t> data;
  int width, height;
  uint32_t fourcc, key, serial, length;
};

// Records what the library delivers; every call-back after `closed` is set
// is a fault.
class Recorder : public CIPCamXObjectCallback {
 public:
  // Check touches only atomics, so it runs before the lock is taken. The copy, the header check
  // and the notify happen under mutex_, which WaitFor also holds while it evaluates its condition.
  int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void* user) override {
    Check(user);
    std::lock_guard<std::mutex> lock(mutex_);
    frames.push_back({std::vector<uint8_t>(info->data, info->data + info->length),
                      info->header.biWidth, info->header.biHeight, info->header.biCompression,
                      info->key_frame, info->serial, info->length});
    // Sticky: one frame with a wrong header size or image size leaves this false for the rest of
    // the recording, so a test needs to look at it just once, at the end.
    header_ok = header_ok && info->header.biSize == 40 && info->header.biSizeImage == info->length;
    cv_.notify_all();
    return 1;
  }
  int AudioRawCallback(tagVR_AUD_CALLBACK_INFO* info, void* user) override {
    Check(user);
    std::lock_guard<std::mutex> lock(mutex_);
    audio.push_back(*info);
    // The audio bytes are not copied. Clearing the pointer in the stored copy keeps a test from
    // reading the library's buffer after the call-back.
    audio.back().data = nullptr;
    // The codec description is copied by value because info is only at hand during the call. With
    // no description the 99s are stored, which fail the test's comparison with format 1.
    audio_codec = info->codec ? *info->codec : VR_AUD_CODEC_INFO{99, 99, {}};
    cv_.notify_all();
    return 1;
  }
  int EventCallback(tagVR_STA_CALLBACK_INFO* info, void* user) override {
    Check(user);
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(info->status);
    // Sticky like header_ok: a single event with a message or a length other than 0 clears it for
    // good.
    event_message_null = event_message_null && info->message == nullptr && info->length == 0;
    cv_.notify_all();
    return 1;
  }

  // Waits until pred holds or the limit runs out, and returns pred's last result. pred runs with
  // mutex_ held, so it must read the vectors directly: calling FrameCount or CallCount from it
  // would lock the same non-recursive mutex twice.
  template <typename Pred>
  bool WaitFor(std::chrono::milliseconds limit, Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return pred(*this); });
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames.size();
  }
  // Counts video, audio and events together, so a test can show that nothing at all was delivered
  // over a period.
  size_t CallCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames.size() + audio.size() + events.size();
  }

  // Set by the test once Stop or Close has returned. It is atomic because the call-backs read it
  // without taking mutex_.
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  std::vector<Frame> frames;
  std::vector<tagVR_AUD_CALLBACK_INFO> audio;
  VR_AUD_CODEC_INFO audio_codec{};
  std::vector<uint32_t> events;
  bool header_ok = true;
  bool event_message_null = true;

 private:
  // One call can add two to late, once for coming after closed and once for a user pointer that is
  // not null. The tests therefore compare late with 0 and do not use it as a number of calls.
  void Check(void* user) {
    if (closed.load()) ++late;
    if (user) ++late;  // the second argument is always null
  }
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Open with the library's own time limit, which also bounds how long a
// running stream may be silent. A short limit may run out on a loaded
// machine before the camera has answered: a failed open is tried again
// (no call-back comes from a failed one) until one succeeds or a minute
// has passed; 1 on success.
int OpenRetrying(Client& client, const std::string& url, int mode, Recorder* rec, int timeout_s) {
  const auto end = Clock::now() + kEventWait;
  for (;;) {
    // The deadline is looked at only after an attempt has failed, so there is at least one
    // attempt, and the last may run past the minute by its own time limit.
    if (client->Open(url.c_str(), "", "", mode, 0, 0, rec, timeout_s) == 1) return 1;
    if (Clock::now() >= end) return 0;
  }
}

// ---------------------------------------------------------------------------

struct StreamCase {
  const char* name;
  const char* path;
  int mode;
  std::vector<std::string> camera;  // extra camera options
  // Besides being the expected value in each frame, this picks the codec for the checks: HEVC
  // selects the H.265 unit types, anything else those of H.264.
  uint32_t fourcc;
  int width, height;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streaming : public ::testing::TestWithParam<StreamCase> {};

// Records a stream until it holds two key frames, closes the client, then checks the recording in
// three ways: the header fields of each frame, the order of the units inside it, and whether a
// decoder can turn the whole sequence into pictures.
TEST_P(Streaming, DeliversDecodableAccessUnitsFromAKeyFrame) {
  const StreamCase& c = GetParam();
  RtspCamera camera(c.camera);
  ASSERT_TRUE(camera.ready());
  Recorder rec;
  Client client;
  ASSERT_NE(client.p, nullptr);
  ASSERT_EQ(client->Open(camera.Url(c.path).c_str(), "", "", c.mode, 0, 0, &rec, 30), 1);
  // Key frames come every 10 frames: wait for two of them.
  bool enough = rec.WaitFor(kEventWait, [](Recorder& r) {
    int keys = 0;
    for (const auto& f : r.frames) keys += f.key;
    // With a key frame first and one every 10 frames, the second key frame is the 11th frame.
    // Twelve frames thus hold one full group, the next key frame and a frame that depends on it.
    return keys >= 2 && r.frames.size() >= 12;
  });
  // Closing comes before the result of the wait is asserted and before the frames are read. The
  // checks below go through rec.frames without the lock, which relies on no call-back running
  // after Close has returned.
  EXPECT_EQ(client->Close(), 1);
  rec.closed = true;
  ASSERT_TRUE(enough) << "frames: " << rec.frames.size();
  // Leaves time for a stray call-back to arrive and be counted in late before the check.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rec.late.load(), 0);
  EXPECT_TRUE(rec.header_ok);

  const bool h265 = c.fourcc == IPCamXFourCC('H', 'E', 'V', 'C');
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    const Frame& f = rec.frames[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.fourcc, c.fourcc);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    // The first serial may be any number, but from there each frame must be one higher: starting
    // at 7, the frame at index 3 must carry 10. A dropped, repeated or reordered frame breaks the
    // run.
    EXPECT_EQ(f.serial, rec.frames[0].serial + i);
    auto types = NalTypes(f.data, h265);
    ASSERT_FALSE(types.empty());
    bool idr = false;
    // H.265 unit types 16 to 21 are the random access pictures (BLA, IDR and CRA), and type 5 is
    // the H.264 IDR slice. The key flag has to agree with the bytes in both directions, so a plain
    // frame marked as key fails too.
    for (int t : types) idr = idr || (h265 ? (t >= 16 && t <= 21) : t == 5);
    EXPECT_EQ(f.key != 0, idr);
    if (f.key) {
      // Parameter sets lead the key frame: (VPS,) SPS, PPS before any slice.
      std::vector<int> want = h265 ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
      size_t first = (types[0] == (h265 ? 35 : 9)) ? 1 : 0;  // after a delimiter
      // Guards the range built below and asks for at least one unit after the sets. For H.264
      // units 9, 7, 8, 5 the delimiter makes first 1, two sets are wanted, and the four units
      // present are just enough.
      ASSERT_GE(types.size(), first + want.size() + 1);
      EXPECT_EQ(std::vector<int>(types.begin() + first, types.begin() + first + want.size()),
                want);
    }
  }
  // A decoder can't start in the middle of a group, so delivery has to begin with a key frame even
  // if the client joined between two of them.
  EXPECT_EQ(rec.frames[0].key, 1u);
  int pictures = Decode(rec.frames, h265, c.width, c.height);
  // Up to four frames may yield no picture: a recording of 12 frames passes with 8 pictures or
  // more.
  EXPECT_GE(pictures, int(rec.frames.size()) - 4);
}

// Each row pairs a camera path with the format it must produce. Where extra options set a picture
// size, the row's width and height must be changed along with them, as in 352x288 with 352 and
// 288. The name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    RtspGate, Streaming,
    ::testing::Values(
        StreamCase{"H264MainTcp", "/h264/main", RTSPGATE_TRANSPORT_TCP, {},
                   IPCamXFourCC('X', '2', '6', '4'), 640, 360},
        StreamCase{"H264SubUdp", "/h264/sub", RTSPGATE_TRANSPORT_UDP, {},
                   IPCamXFourCC('X', '2', '6', '4'), 320, 180},
        StreamCase{"H265MainUdp", "/h265/main", RTSPGATE_TRANSPORT_UDP, {},
                   IPCamXFourCC('H', 'E', 'V', 'C'), 640, 360},
        StreamCase{"H265SubTcp", "/h265/sub", RTSPGATE_TRANSPORT_TCP, {},
                   IPCamXFourCC('H', 'E', 'V', 'C'), 320, 180},
        StreamCase{"H264HttpTunnel", "/main", RTSPGATE_TRANSPORT_HTTP, {},
                   IPCamXFourCC('X', '2', '6', '4'), 640, 360},
        // Parameter sets only in the session description.
        StreamCase{"H264SetsFromSdp", "/h264/sub", RTSPGATE_TRANSPORT_TCP,
                   {"--sets", "sdp", "--sub", "352x288"},
                   IPCamXFourCC('X', '2', '6', '4'), 352, 288},
        StreamCase{"H265SetsFromSdp", "/h265/main", RTSPGATE_TRANSPORT_UDP,
                   {"--sets", "sdp", "--main", "480x272"},
                   IPCamXFourCC('H', 'E', 'V', 'C'), 480, 272}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST(RtspGate, DeliversAudio) {
  // Unlike the video cases, this one passes null for user and password, so both null and empty
  // strings are exercised as "no credentials".
  RtspCamera camera({"--audio"});
  ASSERT_TRUE(camera.ready());
  Recorder rec;
  Client client;
  ASSERT_EQ(client->Open(camera.Url("/main").c_str(), nullptr, nullptr, RTSPGATE_TRANSPORT_TCP,
                         0, 0, &rec, 30),
            1);
  bool got = rec.WaitFor(kEventWait, [](Recorder& r) { return r.audio.size() >= 5; });
  client->Close();
  rec.closed = true;
  // Has to stop the test here, because back() on an empty vector is undefined.
  ASSERT_TRUE(got);
  const auto& a = rec.audio.back();
  EXPECT_EQ(a.sample_rate, 8000u);
  EXPECT_EQ(a.channels, 1u);
  EXPECT_EQ(a.bits_per_sample, 8u);
  EXPECT_EQ(a.one, 1u);
  EXPECT_GT(a.length, 0u);
  // A time stamp left at zero would fail this, while the exact clock of the machine does not
  // matter.
  EXPECT_GE(a.time.wYear, 2000);
  EXPECT_EQ(rec.audio_codec.format_index, 1u);  // 1 channel, 8000 Hz, 8 bits
  EXPECT_EQ(rec.late.load(), 0);
}

// One attempt to log in; ok says whether Open must succeed with it.
struct AuthCase {
  const char* method;
  const char* user;
  const char* password;
  bool ok;
};

TEST(RtspGate, AuthenticatesWithBasicAndDigest) {
  // The password has an at sign, a colon, a per cent sign, a space and a hash, which all have a
  // meaning or need escaping in a URL. It goes in as a separate argument and must reach the camera
  // unchanged, under both methods.
  const char* secret = "p@ss:w%rd #1";
  for (const char* method : {"basic", "digest"}) {
    RtspCamera camera({"--user", "admin", "--password", secret, "--auth", method});
    ASSERT_TRUE(camera.ready());
    const AuthCase cases[] = {
        {method, "admin", secret, true},
        {method, "admin", "p@ss:w%rd #2", false},
        {method, "root", secret, false},
        {method, "", "", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.user + " / " + c.password);
      Client client;
      // No recorder is given: only the outcome of the open counts here. The second row differs
      // from the right password in its last character alone, so a password cut short at a special
      // character would show up.
      EXPECT_EQ(client->Open(camera.Url("/sub").c_str(), c.user, c.password,
                             RTSPGATE_TRANSPORT_TCP, 0, 0, nullptr, 10),
                c.ok ? 1 : 0);
      // Close is called whatever Open returned, so it also has to cope with a client whose open
      // failed.
      client->Close();
    }
    // Streaming with the right credentials.
    Recorder rec;
    Client client;
    ASSERT_EQ(client->Open(camera.Url("/sub").c_str(), "admin", secret, RTSPGATE_TRANSPORT_UDP, 0,
                           0, &rec, 10),
              1);
    EXPECT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return !r.frames.empty(); }));
    client->Close();
    rec.closed = true;
    EXPECT_EQ(rec.late.load(), 0);
  }
}

// Each camera offers a single transport. Asking for the other one must fail: an open that quietly
// fell back to the transport on offer would return 1 where 0 is wanted.
TEST(RtspGate, TransportModeIsTheOneAskedFor) {
  struct Case {
    const char* camera;
    int mode;
    int want;
  } cases[] = {
      {"tcp", RTSPGATE_TRANSPORT_TCP, 1},
      {"tcp", RTSPGATE_TRANSPORT_UDP, 0},
      {"udp", RTSPGATE_TRANSPORT_UDP, 1},
      {"udp", RTSPGATE_TRANSPORT_TCP, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " mode " + std::to_string(c.mode));
    RtspCamera camera({"--protocols", c.camera});
    ASSERT_TRUE(camera.ready());
    Client client;
    EXPECT_EQ(client->Open(camera.Url("/sub").c_str(), "", "", c.mode, 0, 0, nullptr, 10), c.want);
    client->Close();
  }
  Client client;
  EXPECT_EQ(client->Open("rtsp://127.0.0.1:9/x", "", "", 3, 0, 0, nullptr, 10), 0);
}

TEST(RtspGate, ProbeLeavesNoSessionOpen) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  {
    Client client;
    ASSERT_EQ(client->Open(camera.Url("/main").c_str(), "", "", RTSPGATE_TRANSPORT_TCP, 0, 0,
                           nullptr, 30),
              1);
    // A null recorder still makes a real session, which the camera counts.
    EXPECT_EQ(camera.Cue("sessions"), "SESSIONS 1");
    client->Close();
    std::string sessions;
    // The camera may notice the end of a session some time after Close has returned, so the count
    // is polled: 3000 rounds of 20 ms, about a minute, ending early once it reads 0.
    for (int i = 0; i < 3000 && sessions != "SESSIONS 0"; ++i) {
      sessions = camera.Cue("sessions");
      if (sessions != "SESSIONS 0") std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(sessions, "SESSIONS 0");
  }
  // Nobody listening: refused at once.
  EXPECT_EQ(camera.Cue("stop"), "STOPPED");
  Client client;
  EXPECT_EQ(client->Open(camera.Url("/main").c_str(), "", "", RTSPGATE_TRANSPORT_TCP, 0, 0,
                         nullptr, 30),
            0);
  EXPECT_EQ(camera.Cue("start"), "STARTED");
  // The client that was just refused is used again, so a failed open must leave it fit for another
  // one.
  EXPECT_EQ(client->Open(camera.Url("/main").c_str(), "", "", RTSPGATE_TRANSPORT_TCP, 0, 0,
                         nullptr, 30),
            1);
}

// The parameter is the transport mode handed to Open.
class CameraGone : public ::testing::TestWithParam<int> {};

// Lets a few frames through, stops the camera and expects exactly one event, whichever transport
// carried the stream.
TEST_P(CameraGone, ReportsALostConnectionOnce) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Recorder rec;
  Client client;
  // Kept short because this limit also bounds the silence of a running stream, so a loss that
  // shows only as silence is still reported well within kEventWait.
  const int timeout_s = 3;
  ASSERT_EQ(OpenRetrying(client, camera.Url("/sub"), GetParam(), &rec, timeout_s), 1);
  ASSERT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return r.frames.size() >= 3; }));
  EXPECT_EQ(camera.Cue("stop"), "STOPPED");
  EXPECT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return !r.events.empty(); }));
  // Time for a second report of the same loss to arrive; the count is checked after Close.
  std::this_thread::sleep_for(300ms);
  client->Close();
  rec.closed = true;
  // An assertion and not an expectation, because the next line reads events[0].
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0], uint32_t(IPCAMX_STA_RECEIVE_ERROR));
  EXPECT_TRUE(rec.event_message_null);
  EXPECT_EQ(rec.late.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(RtspGate, CameraGone,
                         ::testing::Values(RTSPGATE_TRANSPORT_TCP, RTSPGATE_TRANSPORT_UDP,
                                           RTSPGATE_TRANSPORT_HTTP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0   ? "Udp"
                                              : info.param == 1 ? "Tcp"
                                                                : "Http");
                         });

// How a camera goes silent with its connection left up: its media stops
// (the stall cue), or the whole process is frozen.
struct SilentCase {
  const char* name;
  int mode;
  bool freeze;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class CameraSilent : public ::testing::TestWithParam<SilentCase> {};

// Once frames have run, the camera is made silent and the number of frames is noted. Exactly one
// loss must then be reported, without the number having grown.
TEST_P(CameraSilent, IsReportedAsLostWithoutAStaleFrame) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Recorder rec;
  Client client;
  // Here that makes 2 + 5 = 7 seconds, far below the minute the wait for the event allows.
  const int timeout_s = 2;  // a running stream may be silent timeout_s + 5 s
  ASSERT_EQ(OpenRetrying(client, camera.Url("/sub"), GetParam().mode, &rec, timeout_s), 1);
  ASSERT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return r.frames.size() >= 3; }));
  if (GetParam().freeze) {
    // A stopped process keeps its sockets, so the connection is not closed and the library can
    // learn of the loss only from its own time limit.
    ASSERT_EQ(kill(camera.pid(), SIGSTOP), 0);
  } else {
    ASSERT_EQ(camera.Cue("stall"), "STALLED");
  }
  // What was on its way when the camera went quiet has come in after a
  // second; later on, a frame would be one the library held back and handed
  // out as new when its read timed out.
  std::this_thread::sleep_for(1s);
  const size_t settled = rec.FrameCount();
  EXPECT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return !r.events.empty(); }));
  EXPECT_EQ(rec.FrameCount(), settled) << "a frame came out of the silence";
  // Resumed before Close and before the camera object goes, since a stopped process can answer
  // neither. The checks since the freeze are expectations, so a failing one still gets here.
  if (GetParam().freeze) kill(camera.pid(), SIGCONT);
  client->Close();
  rec.closed = true;
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0], uint32_t(IPCAMX_STA_RECEIVE_ERROR));
  EXPECT_EQ(rec.late.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(RtspGate, CameraSilent,
                         ::testing::Values(SilentCase{"TcpStalled", RTSPGATE_TRANSPORT_TCP, false},
                                           SilentCase{"UdpStalled", RTSPGATE_TRANSPORT_UDP, false},
                                           SilentCase{"TcpFrozen", RTSPGATE_TRANSPORT_TCP, true},
                                           SilentCase{"UdpFrozen", RTSPGATE_TRANSPORT_UDP, true}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                           return std::string(info.param.name);
                         });

// Runs op on another thread and waits up to limit for it; a call stuck in a
// blocked read would wait for the 30 s socket time-out instead.
bool ReturnsWithin(std::chrono::seconds limit, std::function<void()> op) {
  // The explicit launch policy matters: under the default one the call might be deferred, and
  // wait_for would then report that at once without having run it.
  auto done = std::async(std::launch::async, std::move(op));
  bool ok = done.wait_for(limit) == std::future_status::ready;
  // Waits for op even when it is late, because op refers to the caller's local variables. The
  // result was fixed before this, so a late end still counts as a failure.
  done.wait();
  return ok;
}

TEST(RtspGate, StopAndCloseEndABlockedRead) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  for (bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "Stop, then Close" : "Close");
    Recorder rec;
    Client client;
    ASSERT_EQ(client->Open(camera.Url("/sub").c_str(), "", "", RTSPGATE_TRANSPORT_TCP, 0, 0, &rec,
                           30),
              1);
    ASSERT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return r.frames.size() >= 2; }));
    EXPECT_EQ(camera.Cue("stall"), "STALLED");
    // Wait until the frames stop: the reader now blocks in its read.
    size_t before;
    // Ends when 300 ms pass without a new frame. If 14 frames become 15 during the sleep, it goes
    // round again; 15 before and 15 after ends it.
    do {
      before = rec.FrameCount();
      std::this_thread::sleep_for(300ms);
    } while (rec.FrameCount() != before);
    if (stop_first) {
      // Stop must already guarantee the silence by itself, so closed is set as soon as it returns
      // and not only after Close.
      EXPECT_TRUE(ReturnsWithin(15s, [&] { client->Stop(0); }));
      rec.closed = true;
    }
    EXPECT_TRUE(ReturnsWithin(15s, [&] { client->Close(); }));
    rec.closed = true;
    // Serves two ends: a reader that survived Close would now get frames and raise late, and the
    // next round needs a camera that sends.
    EXPECT_EQ(camera.Cue("flow"), "FLOWING");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.late.load(), 0);
    EXPECT_TRUE(rec.events.empty());  // stopping is no lost connection
  }
}

// The box opens a camera again when it falls silent, so a viewer may open
// one whose video has stopped: the open succeeds, and once the camera sends
// again the video reaches that viewer and the one watching all along.
TEST(RtspGate, AViewerThatOpensDuringASilenceGetsTheVideoWhenItReturns) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  // Both recorders come before both clients, so each outlives the client that delivers to it.
  Recorder watching, joining;
  Client first, second;
  ASSERT_EQ(OpenRetrying(first, camera.Url("/sub"), RTSPGATE_TRANSPORT_UDP, &watching, 30), 1);
  ASSERT_TRUE(watching.WaitFor(kEventWait, [](Recorder& r) { return r.frames.size() >= 3; }));
  ASSERT_EQ(camera.Cue("stall"), "STALLED");
  EXPECT_EQ(OpenRetrying(second, camera.Url("/sub"), RTSPGATE_TRANSPORT_UDP, &joining, 30), 1);
  // Taken while the camera is stalled. The first viewer must get three frames beyond this number,
  // so the ones it had before the silence do not count.
  const size_t watched = watching.FrameCount();
  ASSERT_EQ(camera.Cue("flow"), "FLOWING");
  EXPECT_TRUE(joining.WaitFor(kEventWait, [](Recorder& r) { return r.frames.size() >= 3; }));
  EXPECT_TRUE(watching.WaitFor(kEventWait, [&](Recorder& r) { return r.frames.size() >= watched + 3; }));
  // The viewer that joined leaves first, while the other is still receiving.
  second->Close();
  joining.closed = true;
  first->Close();
  watching.closed = true;
  EXPECT_EQ(joining.late.load() + watching.late.load(), 0);
}

TEST(RtspGate, CloseEndsAnOpenInProgress) {
  // A server that takes the connection and never answers.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one; getsockname reads it back for the URL.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections from the backlog without an accept, so the client connects
  // and then waits for an answer that does not come.
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/main";

  Recorder rec;
  Client client;
  // Starts at -1, which is neither result of Open, so a call that never stored its result can't
  // pass for a refusal.
  std::atomic<int> result{-1};
  std::thread opener([&] {
    result = client->Open(url.c_str(), "u", "p", RTSPGATE_TRANSPORT_TCP, 0, 0, &rec, 30);
  });
  // Gives the opener time to connect and wait for the reply before Close comes from this thread.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(ReturnsWithin(15s, [&] { client->Close(); }));
  // Open itself was given 30 seconds, so returning within 15 shows that Close ended it and not the
  // time limit. The join also makes sure the result is stored before it is read.
  EXPECT_TRUE(ReturnsWithin(15s, [&] { opener.join(); }));
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(rec.CallCount(), 0u);
  close(s);
}

TEST(RtspGate, NoCallbackAfterCloseAcrossReopens) {
  RtspCamera camera({"--audio"});
  ASSERT_TRUE(camera.ready());
  // One client serves all four rounds and outlives each round's recorder, unlike in the other
  // tests. Even rounds use H.264 over TCP and odd ones H.265 over UDP, so each reopen changes both
  // codec and transport.
  Client client;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Recorder rec;
    // In a round that passes, the client is already closed when this runs, so a second Close in a
    // row must do no harm.
    testproc::AtExit closed([&] { client->Close(); });  // before rec goes, whatever fails
    ASSERT_EQ(client->Open(camera.Url(round % 2 ? "/h265/sub" : "/h264/sub").c_str(), "", "",
                           round % 2 ? RTSPGATE_TRANSPORT_UDP : RTSPGATE_TRANSPORT_TCP, 0, 0,
                           &rec, 30),
              1);
    ASSERT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return !r.frames.empty(); }));
    // Only the last round stops before it closes, which adds the Stop path to the three plain
    // ones.
    if (round == 3) {
      client->Stop(0);
      rec.closed = true;
    }
    client->Close();
    rec.closed = true;
    // The total must stand still for 200 ms. This catches a late call-back of any kind, apart from
    // the late counter.
    size_t calls = rec.CallCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rec.CallCount(), calls);
    EXPECT_EQ(rec.late.load(), 0);
    EXPECT_EQ(rec.frames[0].key, 1u);
  }
}

// Stop from inside a call-back only marks the client; the call-backs end.
class StopInside : public Recorder {
 public:
  RtspGateClient* client = nullptr;
  int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void* user) override {
    // The base class has released its lock by the time it returns, so Stop is called without
    // mutex_ held and can't block a test thread that is waiting on the recorder.
    Recorder::VideoRawCallback(info, user);
    client->Stop(0);
    return 1;
  }
};

TEST(RtspGate, StopFromInsideACallbackEndsDelivery) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  StopInside rec;
  Client client;
  // Set before Open, because the first frame may arrive while Open is still running and the
  // call-back uses this pointer.
  rec.client = client.p;
  ASSERT_EQ(client->Open(camera.Url("/sub").c_str(), "", "", RTSPGATE_TRANSPORT_TCP, 0, 0, &rec,
                         30),
            1);
  ASSERT_TRUE(rec.WaitFor(kEventWait, [](Recorder& r) { return !r.frames.empty(); }));
  std::this_thread::sleep_for(500ms);
  // Exactly one frame: the call-back that called Stop must also be the last, although the camera
  // went on sending for half a second.
  EXPECT_EQ(rec.FrameCount(), 1u);
  client->Close();
}

}  // namespace
