// The frame writers: the records they build, what they refuse, and frames
// through the real stream center (the box's host and the player peer).
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cam_Connect_Client_Pool.h"
#include "CameraConnectGroup.h"
#include "Camera_Stream_Writers.h"
#include "OXA_Client_CB_Ctrl.h"
#include "Stream_Status_Writer.h"
#include "group_test_support.h"
#include "vessant.h"

namespace grouptest {
namespace {

// Passed as the page size of most contexts below: a frame of 4096 bytes is taken, one of 4097
// refused.
constexpr int kPage = 4096;

// Registered with glog from construction to destruction, so it has to exist before the write whose
// log line is checked. glog calls send on whichever thread logs, hence the lock around the lines.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored as the severity number, a blank and the text. ERROR is 2 in glog, so a refused frame
    // is looked up as "2 VIDEO ...".
    m_lines.push_back(std::to_string(severity) + " " + std::string(message, length));
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The whole line must match, so a changed severity, size or blank in the writers' text makes
    // the check fail.
    for (const auto& l : m_lines)
      if (l == line) return true;
    return false;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

std::string Bytes(size_t n, int seed) {
  std::string s(n, '\0');
  // 131 is odd, so 256 bytes in a row are all different, and a shifted or cut payload shows up.
  // With seed 3 the bytes begin 3, 134, 9 (265 & 0xff). Another seed gives other bytes at each
  // position, so two frames cannot be mistaken for each other.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xff);
  return s;
}

// A video record together with the bytes it points to. info.data points into this object's own
// string, so a Video has to outlive its writes, and a copy's info would still point at the first
// object's bytes.
struct Video {
  std::string data;
  tagVR_CODE_CALLBACK_INFO info{};
  Video(size_t length, uint32_t key, const char* fourcc, int seed = 1, int width = 320, int height = 240,
        uint32_t serial = 0)
      : data(Bytes(length, seed)) {
    info.data = reinterpret_cast<const uint8_t*>(data.data());
    info.length = static_cast<uint32_t>(length);
    info.header.biSize = 40;
    info.header.biWidth = width;
    info.header.biHeight = height;
    // The four characters are taken by index and not as a C string, which is what lets a code of
    // four zero bytes through.
    info.header.biCompression = IPCamXFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    info.key_frame = key;
    info.serial = serial;
  }
  int write(UserStreamDistributor& ctx, bool need_key = false) {
    return camera_video_stream_write(&ctx, &info, info.length, need_key);
  }
};

// As with Video, info points into the object itself, here at both data and codec, so use it in
// place and do not copy it.
struct Audio {
  std::string data;
  VR_AUD_CODEC_INFO codec{};
  tagVR_AUD_CALLBACK_INFO info{};
  Audio(size_t length, uint32_t one, uint32_t codec_number, bool with_codec = true) : data(Bytes(length, 7)) {
    info.data = reinterpret_cast<const uint8_t*>(data.data());
    info.length = static_cast<uint32_t>(length);
    info.one = one;
    codec.codec = codec_number;
    // A null codec stands for a record that came without codec information; the number stored in
    // codec then cannot reach the writer.
    info.codec = with_codec ? &codec : nullptr;
  }
  int write(UserStreamDistributor& ctx) { return camera_audio_stream_write(&ctx, &info, info.length, false); }
};

// A camera's event-data message: value at 16, seconds at 20, kind at 32.
struct Event {
  std::string message;
  tagVR_STA_CALLBACK_INFO info{};
  Event(uint32_t id, size_t length, uint32_t value = 0, uint16_t seconds = 0, uint32_t kind = 0)
      : message(length, '\0') {
    // Fields are stored only when the message has room for them. One of 24 to 35 bytes carries
    // value and seconds but no kind, and a shorter one is all zeros.
    if (length >= 24) {
      std::memcpy(&message[16], &value, 4);
      std::memcpy(&message[20], &seconds, 2);
    }
    if (length >= 36) std::memcpy(&message[32], &kind, 4);
    info.status = id;
    // An empty message is passed as a null pointer with length 0, not as a pointer to an empty
    // string.
    info.message = length ? reinterpret_cast<const uint8_t*>(message.data()) : nullptr;
    info.length = static_cast<uint32_t>(length);
  }
  int write(UserStreamDistributor& ctx) { return camera_event_stream_write(&ctx, &info, info.length, false); }
};

// The 128-byte header a writer is expected to build; every byte not named is 0.
std::string Header(int channel, int stream, uint32_t type, uint32_t length, uint32_t at20, int32_t at24 = 0,
                   int32_t at28 = 0, uint32_t serial = 0, uint32_t codec = 0) {
  STREAM_FRAME_FORMAT f;
  // Clears padding and unnamed fields too, since the result is compared byte for byte with the
  // header the writer built.
  std::memset(&f, 0, sizeof(f));
  f.channel = channel;
  f.stream = stream;
  f.frame_type = type;
  f.length = length;
  // The three words from offset 20 depend on the frame type. The tests pass key flag, width and
  // height for video, the format alone for audio, and event code, value and milliseconds for
  // events.
  f.audio_format = at20;
  f.width = at24;
  f.height = at28;
  f.serial = serial;
  f.codec_id = codec;
  // Cut at the header size, so whatever the struct holds after it, such as the payload pointer,
  // stays out of the comparison.
  return std::string(reinterpret_cast<const char*>(&f), SHM_FRAME_HEADER_SIZE);
}

// The contexts hold the addresses of capture and status, so those two are declared first: they are
// built before the contexts and destroyed after them.
class Writers : public ::testing::Test {
 protected:
  // Takes the single frame written since the last call and clears the capture, so that calls can
  // follow one another in a test. With no frame it returns an empty string, which also fails the
  // caller's comparison with Header.
  std::string Only() {
    auto frames = capture.frames();
    EXPECT_EQ(frames.size(), 1u);
    capture.clear();
    return frames.empty() ? std::string() : frames[0].header.substr(0, SHM_FRAME_HEADER_SIZE);
  }
  Capture_Distributor capture;
  Stream_Status_Writer status;  // the key frames' stream files
  UserStreamDistributor main3 = Context(&capture, 3, 0, kPage, &status);
  UserStreamDistributor sub3 = Context(&capture, 3, 1, kPage, &status);
};

TEST_F(Writers, VideoRecordAndItsOneCopy) {
  Video v(1000, 1, "KAVC", 3, 640, 360, 4242);
  ASSERT_EQ(v.write(sub3), 0);
  auto frames = capture.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].header.substr(0, 128), Header(3, 1, 0, 1000, 1, 640, 360, 4242, 0xAF0002));
  EXPECT_EQ(frames[0].payload, v.data);
  // Equal bytes at a different address: the distributor was given the writer's copy, not the
  // camera's own buffer.
  EXPECT_NE(frames[0].payload_at, reinterpret_cast<const unsigned char*>(v.data.data()));
  // A key frame updates the stream's status file.
  std::string status = ReadText("/tmp/CH03_Stream1_Info");
  EXPECT_NE(status.find("Width=640"), std::string::npos) << status;
  EXPECT_NE(status.find("Height=360"), std::string::npos) << status;
  EXPECT_NE(status.find("H264"), std::string::npos) << status;
}

struct CodecCase {
  const char* fourcc;
  uint32_t codec;
};

// KAVC and X264 share one id and HEVC has its own. K264 gets the same id as KJPG and an all-zero
// code, so a name ending in 264 is not enough to be taken as H.264.
TEST_F(Writers, CodecIdsFromFourCC) {
  for (const CodecCase& c : {CodecCase{"KAVC", 0xAF0002}, CodecCase{"X264", 0xAF0002}, CodecCase{"HEVC", 0xAF0004},
                             CodecCase{"K264", 0xAF0001}, CodecCase{"KJPG", 0xAF0001}, CodecCase{"\0\0\0\0", 0xAF0001}}) {
    // Key flag 0 in every case, which the check for a missing status file at the end depends on.
    Video v(10, 0, c.fourcc);
    ASSERT_EQ(v.write(main3), 0) << c.fourcc;
    EXPECT_EQ(Only(), Header(3, 0, 0, 10, 0, 320, 240, 0, c.codec)) << c.fourcc;
  }
  // Non-key frames leave the status file alone.
  EXPECT_FALSE(FileExists("/tmp/CH03_Stream0_Info"));
}

// The capture is not cleared in this test, so its count grows only with accepted frames: 1 after
// the exact page, still 1 after three refusals, 3 at the end.
TEST_F(Writers, PageSizeAndTheKeyFrameGate) {
  LogCapture log;
  Video exact(kPage, 0, "HEVC");
  EXPECT_EQ(exact.write(main3), 0);
  EXPECT_EQ(capture.frames().size(), 1u);
  // Marked as a key frame, so only its size can be the reason for the refusal.
  Video over(kPage + 1, 1, "HEVC");
  EXPECT_EQ(over.write(main3), -1);
  EXPECT_TRUE(log.has("2 VIDEO FREAME  *** SIZE IS TOO BIGGER 4097 ***"));
  Video plain(100, 0, "HEVC");
  EXPECT_EQ(plain.write(main3, true), -1);
  Video odd_key(100, 2, "HEVC");  // not exactly 1: no key frame for the gate
  EXPECT_EQ(odd_key.write(main3, true), -1);
  EXPECT_EQ(capture.frames().size(), 1u);
  Video key(100, 1, "HEVC");
  EXPECT_EQ(key.write(main3, true), 0);
  // Without the gate any non-zero field marks a key frame.
  EXPECT_EQ(odd_key.write(main3, false), 0);
  auto frames = capture.frames();
  ASSERT_EQ(frames.size(), 3u);
  // frames[2] is odd_key, whose field was 2. The header carries 1, so the flag is normalised and
  // not copied through.
  EXPECT_EQ(frames[2].frame().key_frame, 1);
  // Audio has the same limit.
  Audio big(kPage + 1, 0, 0);
  EXPECT_EQ(big.write(main3), -1);
  EXPECT_TRUE(log.has("2 AUDIO FREAME  *** SIZE IS TOO BIGGER 4097 ***"));
}

TEST_F(Writers, AudioFormats) {
  struct Case {
    size_t length;
    uint32_t one;
    uint32_t codec;
    bool with_codec;
    uint32_t format;
  };
  // The codec's number is used only when one is exactly 1 and a codec is present: 12 gives 12, and
  // 0 gives 0. Otherwise the length decides: 320 bytes give 7, while 640 and 321 give 0xFFFFFFFF.
  // The fifth case has one at 2, so its codec 5 is ignored and 320 bytes give 7 again.
  for (const Case& c : {Case{320, 0, 9, true, 7}, Case{640, 0, 9, true, 0xFFFFFFFF}, Case{320, 1, 12, true, 12},
                        Case{640, 1, 0, true, 0}, Case{320, 2, 5, true, 7}, Case{321, 1, 5, false, 0xFFFFFFFF}}) {
    Audio a(c.length, c.one, c.codec, c.with_codec);
    ASSERT_EQ(a.write(sub3), 0);
    auto frames = capture.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.substr(0, 128), Header(3, 1, 1, static_cast<uint32_t>(c.length), c.format))
        << c.length << " " << c.one;
    EXPECT_EQ(frames[0].payload, a.data);
    capture.clear();
  }
}

TEST_F(Writers, EventCodesValuesAndTimes) {
  // Kind 1 turns status 0x8051 into 0xEE02, and kind 0 turns it into 0xEE03. The value 77 is
  // passed on as it is, and 3 seconds become 3000 milliseconds.
  Event data_on(0x8051, 40, 77, 3, 1);
  ASSERT_EQ(data_on.write(main3), 0);
  EXPECT_EQ(Only(), Header(3, 0, 2, 40, 0xEE02, 77, 3000));
  // 36 bytes is the shortest message that still holds the kind, at 32 to 35. The seconds are at
  // the 16-bit maximum: they must be read as unsigned, and 65,535,000 still fits the signed 32-bit
  // field.
  Event data_off(0x8051, 36, 5, 65535, 0);
  ASSERT_EQ(data_off.write(main3), 0);
  EXPECT_EQ(Only(), Header(3, 0, 2, 36, 0xEE03, 5, 65535 * 1000));
  // A status other than event data becomes 0xEE00, and it needs no message: the frame goes out
  // with length 0.
  Event other(0x8008, 0);
  ASSERT_EQ(other.write(main3), 0);
  EXPECT_EQ(Only(), Header(3, 0, 2, 0, 0xEE00));
  // The switch record is written through the same event writer as a camera's own events, and comes
  // out as 0xEE01 with 52 bytes.
  Cam_Switch_Event_Record sw;
  ASSERT_EQ(camera_event_stream_write(&sub3, &sw, Cam_Switch_Event_Record::kLength, false), 0);
  EXPECT_EQ(Only(), Header(3, 1, 2, 52, 0xEE01));
  EXPECT_EQ(capture.frames().size(), 0u);
  // Event data without a message is taken and writes nothing.
  Event empty(0x8051, 0);
  EXPECT_EQ(empty.write(main3), 0);
  EXPECT_TRUE(capture.frames().empty());
}

// The camera supplies the message and its length: nothing is read past it,
// and the frame never claims more than the page.
TEST_F(Writers, EventLengthsAreBounded) {
  // One byte short of the end of the kind field. This is refused with -1, unlike event data with
  // no message at all, which returns 0 and writes nothing.
  Event short_data(0x8051, 35, 1, 1, 1);
  EXPECT_EQ(short_data.write(main3), -1);
  EXPECT_TRUE(capture.frames().empty());
  Event claims_more(0x8051, 40, 9, 1, 1);
  // The length argument claims 1 GiB while the message has 40 bytes. The fields are still read
  // from the message, and the frame's length is cut to the page, 4096.
  EXPECT_EQ(camera_event_stream_write(&main3, &claims_more.info, 1 << 30, false), 0);
  EXPECT_EQ(Only(), Header(3, 0, 2, kPage, 0xEE02, 9, 1000));
  Event huge(0x9000, 0);
  // The largest unsigned length, which would be -1 if it were handled as a signed int. It too must
  // end up as the page size, here with a null message.
  EXPECT_EQ(camera_event_stream_write(&main3, &huge.info, 0xFFFFFFFFu, false), 0);
  EXPECT_EQ(Only(), Header(3, 0, 2, kPage, 0xEE00));
}

TEST_F(Writers, RefusedWithoutRecordContextOrDistributor) {
  Video v(10, 1, "KAVC");
  Audio a(320, 0, 0);
  Event e(0x8008, 0);
  UserStreamDistributor none = Context(nullptr, 1, 0, kPage);
  // Two ways of having nowhere to write: no context at all, and a context whose distributor is
  // null. The cast gives both list elements one type, without which the loop does not compile.
  for (UserStreamDistributor* ctx : {static_cast<UserStreamDistributor*>(nullptr), &none}) {
    EXPECT_EQ(camera_video_stream_write(ctx, &v.info, 10, false), -1);
    EXPECT_EQ(camera_audio_stream_write(ctx, &a.info, 320, false), -1);
    EXPECT_EQ(camera_event_stream_write(ctx, &e.info, 0, false), -1);
  }
  EXPECT_EQ(camera_video_stream_write(&main3, nullptr, 10, false), -1);
  EXPECT_EQ(camera_audio_stream_write(&main3, nullptr, 320, false), -1);
  EXPECT_EQ(camera_event_stream_write(&main3, nullptr, 0, false), -1);
  // Audio of length 0 is refused, whereas an event of length 0 is a valid frame.
  EXPECT_EQ(camera_audio_stream_write(&main3, &a.info, 0, false), -1);
  EXPECT_TRUE(capture.frames().empty());
}

// The writer's one copy is handed off: a distributor that writes at once
// and a queue that still holds the frame each release it exactly once, and
// the camera library's buffer is never taken.
TEST(WriterCopy, ReleasedOnceThroughEitherDistributor) {
  const uint32_t length = static_cast<uint32_t>(SHM_Frame_Buffer_Pool::kSmallest);  // a pool buffer
  Video v(length, 0, "X264", 21, 1280, 720, 7);
  // A baseline rather than an expected 0, because the pool's counts are static and other code may
  // hold buffers.
  const long before = SHM_Frame_Buffer_Pool::counts().in_use;

  Capture_Distributor direct;
  UserStreamDistributor to_direct = Context(&direct, 2, 0, 1 << 20);
  ASSERT_EQ(v.write(to_direct), 0);
  ASSERT_EQ(direct.frames().size(), 1u);
  EXPECT_EQ(direct.frames()[0].payload, v.data);
  // The capturing distributor is still alive here, so the count is back because the buffer was
  // released after the write, not because the distributor went away.
  EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, before) << "released once written";

  // On the heap so that the test can delete it before its end and look at the count afterwards.
  auto* queue = new OXA_SHM_Stream_Queue_Distributor;  // no page: the frame stays queued
  UserStreamDistributor to_queue = Context(queue, 2, 0, 1 << 20);
  ASSERT_EQ(v.write(to_queue), 0);
  EXPECT_EQ(queue->get_frame_queue()->size(), 1);
  EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, before + 1) << "held by the queued frame";
  delete queue;
  EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, before) << "released with the queue";
  EXPECT_EQ(v.data, Bytes(length, 21)) << "the camera library's buffer is left as it was";
}

// ---- through the real stream center ---------------------------------------

struct Dumped {
  std::string header;
  std::string payload;
};

// Splits the player's dump into frames, each a header followed directly by its payload, whose
// length is at offset 16. A first frame of 1500 bytes fills 0 to 1627 (128 + 1500), so the next
// header starts at 1628.
std::vector<Dumped> ParseDump(const std::string& dump) {
  std::vector<Dumped> out;
  size_t at = 0;
  // Stops when less than a header is left. For a payload cut short, substr returns what there is
  // and the position moves past the end, so the caller sees a short last frame and not an
  // exception.
  while (at + SHM_FRAME_HEADER_SIZE <= dump.size()) {
    Dumped d;
    d.header = dump.substr(at, SHM_FRAME_HEADER_SIZE);
    uint32_t length;
    std::memcpy(&length, d.header.data() + 16, 4);
    at += SHM_FRAME_HEADER_SIZE;
    d.payload = dump.substr(at, length);
    at += length;
    out.push_back(d);
  }
  return out;
}

class StreamCenter : public ::testing::Test {
 protected:
  // Taken down from the user to the used: the group points to the contexts, the contexts'
  // distributors were created on loop, and loop talks to the host, which is stopped last. What
  // loop prints as it goes is captured and dropped.
  void TearDown() override {
    group.reset();
    main4.release();
    sub4.release();
    testing::internal::CaptureStdout();
    delete loop;
    testing::internal::GetCapturedStdout();
    // Only when the test ended early; a test that ran through has reaped the player itself and set
    // it to -1.
    if (player > 0) Reap(player, 5);
    if (host > 0) {
      kill(host, SIGTERM);
      EXPECT_EQ(Reap(host, 20), 0) << ReadText("/tmp/host.log");
    }
  }

  // Waits until the queue distributor has written everything into the page.
  void Drain() {
    // The context knows only the base type. A null result fails the check instead of being
    // dereferenced in the wait. A failed ASSERT leaves Drain alone; the calling test goes on.
    auto* q = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(main4.distributor);
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(WaitFor([q] { return q->get_frame_queue()->size() == 0; }, 20));
  }

  pid_t host = -1;
  pid_t player = -1;
  OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* loop = nullptr;
  UserStreamDistributor main4, sub4;
  // Declared before group, which is built on *ctx, so that group is destroyed first.
  std::unique_ptr<Viewer_Context> ctx = TestContext();
  std::unique_ptr<CameraConnectGroup> group;
};

TEST_F(StreamCenter, FramesArriveExactAndTheSwitchEventClosesTheStreams) {
  // A ready file left by an earlier run would end the wait for the player at once, and an old dump
  // could be taken for this run's.
  for (const char* left : {"/tmp/ready", "/tmp/dump.bin"}) std::remove(left);
  host = StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, "/tmp/host.log");
  ASSERT_GT(host, 0);
  // The player is told to expect this many frames. Adding or dropping an accepted write below
  // means changing this number as well, and the got[] checks with it.
  const int frames_expected = 7;
  player = StartLogged({SHMPLAYER_PROGRAM, "--name", "PLAYER", "--pair", "LOOP", "--frames",
                        std::to_string(frames_expected), "--dump", "/tmp/dump.bin", "--ready", "/tmp/ready",
                        "--reply-timeout-ms", "500", "--reply-tries", "30"},
                       "/tmp/player.log");
  ASSERT_GT(player, 0);
  OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
  testing::internal::CaptureStdout();
  loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
  main4.create_q_distributor(loop, 4, 0);
  sub4.create_q_distributor(loop, 4, 1);
  main4.status = sub4.status = &ctx->status();  // key frames write the stream files
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(main4.distributor, nullptr) << out << ReadText("/tmp/host.log");
  const int page = main4.page_size;
  ASSERT_EQ(page, 4194304);
  // No frame is written until the player has reported ready, so that the first one is not missed.
  ASSERT_TRUE(WaitFor([] { return !ReadText("/tmp/ready").empty(); }, 30)) << ReadText("/tmp/player.log");

  // 1: a key frame; 2: exactly a page.
  Video first(1500, 1, "KAVC", 11, 320, 240, 100);
  ASSERT_EQ(first.write(main4), 0);
  Drain();
  std::string status = ReadText("/tmp/CH04_Stream0_Info");
  EXPECT_NE(status.find("Width=320"), std::string::npos) << status;
  Video whole(static_cast<size_t>(page), 0, "HEVC", 12, 1920, 1080, 101);
  ASSERT_EQ(whole.write(main4), 0);
  Drain();

  // One byte more is dropped; then the client's call-back waits for a key frame.
  OXA_Client_CB_Ctrl video(TestClock());
  video.AssignStreamCB(camera_video_stream_write, &main4);
  // Turns the gate off first, so that the refusal of the plain frame below can only come from the
  // failed write in between.
  video.SetNeedKeyFrame(false);
  // A key frame, one byte over the page. Being a key frame does not help it, and its failure is
  // what closes the gate.
  Video over(static_cast<size_t>(page) + 1, 1, "HEVC", 13, 1920, 1080, 102);
  EXPECT_EQ(video.Write(&over.info, over.info.length), -1);
  Video after(200, 0, "HEVC", 14, 1920, 1080, 103);
  EXPECT_EQ(video.Write(&after.info, after.info.length), -1);
  // 3: the key frame passes.
  Video key(300, 1, "X264", 15, 1280, 720, 104);
  EXPECT_EQ(video.Write(&key.info, key.info.length), 0);
  Drain();

  // 4, 5: audio on the sub stream; 6: camera event data.
  Audio g711(320, 0, 0);
  ASSERT_EQ(g711.write(sub4), 0);
  Drain();
  Audio coded(100, 1, 12);
  ASSERT_EQ(coded.write(sub4), 0);
  Drain();
  Event data(0x8051, 40, 77, 3, 1);
  ASSERT_EQ(data.write(main4), 0);
  Drain();

  // 7: the window moves to its next camera.
  group.reset(new CameraConnectGroup(4, *ctx));
  group->Set_User_Main_Stream_Distributor(&main4);
  group->Set_User_Sub_Stream_Distributor(&sub4);
  group->add_cam_info(Record("10.0.0.41"));
  group->add_cam_info(Record("10.0.0.42"));
  group->create_cam_conn_client();
  group->start_first_cam();
  // No video was written to the sub stream, so its status file is made by hand; otherwise its
  // absence after the switch would prove nothing.
  ASSERT_EQ(ctx->status().update_ch_stream_info(4, 1, 640, 480, OXA_CODEC_H264), 1);
  ASSERT_TRUE(FileExists("/tmp/CH04_Stream0_Info"));
  ASSERT_TRUE(FileExists("/tmp/CH04_Stream1_Info"));
  ASSERT_TRUE(group->next_cam());
  EXPECT_EQ(group->get_cam_list_cursor(), 1);
  EXPECT_FALSE(FileExists("/tmp/CH04_Stream0_Info"));
  EXPECT_FALSE(FileExists("/tmp/CH04_Stream1_Info"));
  Drain();

  // The dump is read only after the player has exited with 0, so it is no longer being written.
  ASSERT_EQ(Reap(player, 30), 0) << ReadText("/tmp/player.log");
  player = -1;
  std::vector<Dumped> got = ParseDump(ReadText("/tmp/dump.bin"));
  ASSERT_EQ(got.size(), static_cast<size_t>(frames_expected));
  EXPECT_EQ(got[0].header, Header(4, 0, 0, 1500, 1, 320, 240, 100, 0xAF0002));
  EXPECT_EQ(got[0].payload, first.data);
  EXPECT_EQ(got[1].header, Header(4, 0, 0, static_cast<uint32_t>(page), 0, 1920, 1080, 101, 0xAF0004));
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 4 MiB.
  EXPECT_TRUE(got[1].payload == whole.data);
  // Serial 104 directly after 101: the oversized frame 102 and the plain frame 103 never reached
  // the player.
  EXPECT_EQ(got[2].header, Header(4, 0, 0, 300, 1, 1280, 720, 104, 0xAF0002));
  EXPECT_EQ(got[2].payload, key.data);
  EXPECT_EQ(got[3].header, Header(4, 1, 1, 320, 7));
  EXPECT_EQ(got[3].payload, g711.data);
  EXPECT_EQ(got[4].header, Header(4, 1, 1, 100, 12));
  EXPECT_EQ(got[4].payload, coded.data);
  EXPECT_EQ(got[5].header, Header(4, 0, 2, 40, 0xEE02, 77, 3000));
  // The switch event comes once, on the main stream, since both cameras of the list are single
  // ones.
  EXPECT_EQ(got[6].header, Header(4, 0, 2, 52, 0xEE01));
}

}  // namespace
}  // namespace grouptest
