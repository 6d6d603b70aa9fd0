/*
 * Tests how UiMessage turns a received frame, or a header with a separate payload, into a camera
 * flag, a player flag and the exact "action=..." text, and how DisplayStatusTagShow prints a tag.
 * Small helpers build byte buffers, the UiMessage constructor checks and routes them, and ToString
 * is then compared with the expected text. LogCapture collects the log lines, which is how the
 * tests tell a quiet result from a warned or refused one. The static UiMessage::event_flag_ptz_
 * carries over from one message to the next and changes the route of 0xF0101, so the fixture
 * resets it around each test and the order of messages within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/IPC_Header.h"
#include "ipc_message/UiMessage.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Packs each number as four bytes in host byte order. The list holds int64_t so that negative
// values and values above INT32_MAX can stand in one list without a narrowing error; the cast
// wraps modulo 2^32, so -2 becomes 0xFFFFFFFE.
Bytes Words(std::initializer_list<int64_t> words) {
  Bytes b;
  for (int64_t w : words) {
    uint32_t u = static_cast<uint32_t>(w);
    const auto* p = reinterpret_cast<const unsigned char*>(&u);
    b.insert(b.end(), p, p + 4);
  }
  return b;
}

// Adds no terminating NUL. Cases that need one append '\0' themselves, and NULs inside the string
// are kept.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// A frame as a sender of this library writes it, in a buffer of its exact
// size.
Bytes Frame(uint32_t code, uint32_t value, const Bytes& payload) {
  // The payload length in the header is taken from the real payload, so these frames are
  // consistent; cases with wrong lengths use the overload that takes a finished header.
  IPC_Header h = IpcHeaderMake(code, value, static_cast<uint32_t>(payload.size()));
  Bytes f(sizeof(h));
  memcpy(f.data(), &h, sizeof(h));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Writes the header exactly as given, without matching its lengths to the payload, so that a case
// can announce more or fewer bytes than follow.
Bytes Frame(const IPC_Header& h, const Bytes& payload) {
  Bytes f(sizeof(h));
  memcpy(f.data(), &h, sizeof(h));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// n must not exceed b.size(), or the end iterator runs past the buffer.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// gtest creates a new fixture object for each test, so log_ starts anew each time. The PTZ channel
// is static and would otherwise leak from one test into the next, which is why it is reset both
// before and after.
class UiMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { UiMessage::event_flag_ptz_ = IPC_ALL_WINDOWS; }
  void TearDown() override { UiMessage::event_flag_ptz_ = IPC_ALL_WINDOWS; }
  LogCapture log_;
};

// One message and what it must give: the two route flags and the full text, where an empty string
// means that no text is produced. The default for unsupported lets the rows of supported codes
// leave it out.
struct RouteCase {
  uint32_t code;
  uint32_t value;
  Bytes payload;
  bool camera;
  bool player;
  std::string text;
  bool unsupported = false;  // warned as not supported
};

// Ends in a space because the code follows directly in hex without a prefix, as in "... Command
// f0105".
const char kNotSupported[] = "Event ui_listen NotSupport Command ";

// Rows worth knowing: a capture path ends at the first NUL or space, so the 15 bytes of
// "/mnt/x.jpg\0junk" (10 + 1 + 4) give /mnt/x.jpg. For 0xF0801 the first word picks rotate, flip
// or keep_ar and the second its value; an unknown first word leaves only the channel. 0xF0802
// passes channel 8 through but turns 9 into -1. Layout 7 keeps its route and gives no text.
std::vector<RouteCase> RouteTable() {
  std::vector<RouteCase> t = {
      {0xF0001, 3, Zeros(1024), true, false, ""},
      {0xF0002, 0xFFFF, Words({0, 1}), true, true, "action=layout&type=one"},
      {0xF0002, 0xFFFF, Words({1, 4}), true, true, "action=layout&type=quad"},
      {0xF0002, 0xFFFF, Words({2, 4}), true, true, "action=layout&type=quad_1u3l"},
      {0xF0002, 0xFFFF, Words({3, 6}), true, true, "action=layout&type=six_3x2"},
      {0xF0002, 0xFFFF, Words({4, 6}), true, true, "action=layout&type=six_2x3"},
      {0xF0002, 0xFFFF, Words({5, 8}), true, true, "action=layout&type=eight_1b7s"},
      {0xF0002, 0xFFFF, Words({6, 9}), true, true, "action=layout&type=nine"},
      {0xF0002, 0xFFFF, Words({7, 9}), true, true, ""},
      {0xF0002, 0xFFFF, {}, true, true, ""},
      {0xF0005, 2, {}, true, true, "action=fullscreen&type=enable&channel=2"},
      {0xF0005, 0xFFFFFFFF, {}, true, true, "action=fullscreen&type=enable&channel=4294967295"},
      {0xF0006, 4, {}, true, true, "action=fullscreen&type=disable&channel=4"},
      {0xF0007, 0, {}, true, true, "action=border&type=enable"},
      {0xF0008, 0, {}, true, true, "action=border&type=disable"},
      {0xF0009, 1, Text(std::string("/mnt/usb/pic_01.jpg") + '\0'), false, true,
       "action=capture&channel=1&path=/mnt/usb/pic_01.jpg"},
      {0xF0009, 1, Text(std::string("/mnt/a b.jpg") + '\0'), false, true,
       "action=capture&channel=1&path=/mnt/a"},
      {0xF0009, 1, Text(std::string("/mnt/x.jpg\0junk", 15)), false, true,
       "action=capture&channel=1&path=/mnt/x.jpg"},
      {0xF0009, 7, {}, false, true, "action=capture&channel=7"},
      {0xF000E, 1, {}, true, false, ""},
      {0xF000F, 1, {}, true, false, ""},
      {0xF0012, 1, Words({2}), true, false, ""},
      {0xF0016, 1, Zeros(384), true, false, ""},
      {0xF0101, 5, Words({1, -2, 3, -4, 5}), false, true,
       "action=dewarp&type=move&channel=5&x=1&y=-2&z=3&delta_x=-4&delta_y=5"},
      {0xF0104, 2, Words({0xABCDEF12, 2}), false, true,
       "action=dewarp&type=enable&channel=2&camerax=abcdef12"},
      {0xF0105, 2, {}, false, true, "action=dewarp&type=disable&channel=2", true},
      {0xF0106, 2, {}, false, true, "action=dewarp&type=render&channel=2", true},
      {0xF0107, 2, {}, false, true, "action=dewarp&type=render&channel=2", true},
      {0xF0108, 2, {}, false, true, "action=dewarp&mount_type=ceiling&channel=2", true},
      {0xF0109, 2, {}, false, true, "action=dewarp&mount_type=wall&channel=2", true},
      {0xF010A, 2, {}, false, true, "action=dewarp&mount_type=ground&channel=2", true},
      {0xF010B, 2, {}, false, true, "action=dewarp&view_mode=quad&channel=2", true},
      {0xF010C, 2, {}, false, true, "action=dewarp&view_mode=360&channel=2", true},
      {0xF010D, 2, {}, false, true, "action=dewarp&view_mode=180&channel=2", true},
      {0xF010E, 2, {}, false, true, "action=dewarp&view_mode=ptz&channel=2", true},
      {0xF010F, 2, {}, false, true, "action=dewarp&type=reset&channel=2", true},
      {0xF0201, 0xFFFF, {}, true, true, "action=stop"},
      {0xF0204, 9, {}, true, false, ""},
      {0xF0205, 9, {}, true, true, "action=start"},
      {0xF0208, 300, {}, true, false, ""},
      {0xF0301, 0, {}, true, false, "action=freeze&type=enable"},
      {0xF0302, 0, {}, true, false, "action=freeze&type=disable"},
      {0xF0403, 3, {}, true, true, "action=speaker&type=enable&channel=3"},
      {0xF0404, 3, {}, true, true, "action=speaker&type=disable&channel=3"},
      {0xF0405, 30, {}, true, true, "action=speaker&type=volume&value=30"},
      {0xF0509, 1, Words({2, 0x00050300}), true, false, ""},
      {0xF0603, 0xFFFF, {}, true, false, ""},
      {0xF0604, 0, {}, true, false, ""},
      {0xF0606, 0, {}, true, false, ""},
      {0xF0607, 0, {}, false, false, ""},
      {0xF0608, 0, {}, false, false, ""},
      {0xF0609, 0, {}, false, true, "action=stream_chg&source=loopvideo"},
      {0xF060A, 0, {}, false, true, "action=stream_chg&source=record"},
      {0xF0701, 1, Words({-10, 20}), false, true, "action=mouse&channel=1&move_x=-10&move_y=20"},
      {0xF0701, 1, {}, false, true, "action=mouse&channel=1"},
      {0xF0702, 1, {}, false, true, "action=mouse&channel=1&zoom=in"},
      {0xF0703, 1, {}, false, true, "action=mouse&channel=1&zoom=out"},
      {0xF0801, 3, Words({0, 1}), true, true, "action=wnd_ctrl&channel=3&type=rotate&value=90"},
      {0xF0801, 3, Words({0, 2}), true, true, "action=wnd_ctrl&channel=3&type=rotate&value=180"},
      {0xF0801, 3, Words({0, 3}), true, true, "action=wnd_ctrl&channel=3&type=rotate&value=270"},
      {0xF0801, 3, Words({0, 5}), true, true, "action=wnd_ctrl&channel=3&type=rotate&value=0"},
      {0xF0801, 3, Words({1, 0}), true, true, "action=wnd_ctrl&channel=3&type=flip&value=normal"},
      {0xF0801, 3, Words({1, 1}), true, true,
       "action=wnd_ctrl&channel=3&type=flip&value=horizontal"},
      {0xF0801, 3, Words({1, 2}), true, true, "action=wnd_ctrl&channel=3&type=flip&value=vertical"},
      {0xF0801, 3, Words({1, 3}), true, true, "action=wnd_ctrl&channel=3&type=flip&value=both"},
      {0xF0801, 3, Words({1, 9}), true, true, "action=wnd_ctrl&channel=3&type=flip&value=normal"},
      {0xF0801, 3, Words({2, 1}), true, true, "action=wnd_ctrl&channel=3&type=keep_ar&value=enable"},
      {0xF0801, 3, Words({2, 0}), true, true,
       "action=wnd_ctrl&channel=3&type=keep_ar&value=disable"},
      {0xF0801, 3, Words({2, 7}), true, true,
       "action=wnd_ctrl&channel=3&type=keep_ar&value=disable"},
      {0xF0801, 3, Words({9, 1}), true, true, "action=wnd_ctrl&channel=3"},
      {0xF0802, 8, {}, true, true, "action=extendscreen&type=enable&channel=8"},
      {0xF0802, 9, {}, true, true, "action=extendscreen&type=enable&channel=-1"},
      {0xF0802, 0xFFFF, {}, true, true, "action=extendscreen&type=enable&channel=-1"},
      {0xF0803, 0, {}, true, true, "action=extendscreen&type=disable&channel=0"},
      {0xF0804, 15, {}, true, true, "action=extendscreen_time&value=15"},
      {0xF0805, 15, {}, true, false, ""},
      // Not in the route table: to the player, with a warning.
      {0xF0003, 0, {}, false, true, "action=start", true},
      {0xF0202, 0, {}, false, true, "action=start", true},
      {0xF0601, 1, {}, false, true, "", true},
      {0xF0602, 5, {}, false, true, "", true},
      {0xF060B, 0, {}, false, true, "", true},
      {0xF0500, 0, {}, false, true, "", true},
      {0xF050B, 0, {}, false, true, "", true},
      {0xF0901, 0, Zeros(16), false, true, "", true},
      {0xC0001, 2, Zeros(524), false, true, "", true},
      {0, 0, {}, false, true, "", true},
  };
  // Adds ten camera-only codes. Their neighbours 0xF0500 and 0xF050B are in the table above as
  // unsupported player codes, so both edges of the range are checked from each side.
  for (uint32_t code = 0xF0501; code <= 0xF050A; ++code) {
    t.push_back({code, 1, {}, true, false, ""});
  }
  return t;
}

// Lower case and without "0x", to match the form in the log lines. A 32-bit value needs at most 8
// digits and a NUL, so 16 bytes are enough.
std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof(b), "%x", v);
  return b;
}

// Every route-table code, built both ways: from the received frame and from
// header and payload.
TEST_F(UiMessageTest, RouteTableGivesFlagsAndExactText) {
  for (const RouteCase& c : RouteTable()) {
    SCOPED_TRACE(Hex(c.code) + " value " + std::to_string(c.value));
    Bytes frame = Frame(c.code, c.value, c.payload);
    // All rows share one log, so a warning left by an earlier row would satisfy or spoil the check
    // for this one.
    log_.Clear();
    UiMessage received(frame.data(), static_cast<unsigned>(frame.size()));
    EXPECT_TRUE(received.IsValid());
    EXPECT_EQ(received.IsCameraCommand(), c.camera);
    EXPECT_EQ(received.IsVideoCommand(), c.player);
    EXPECT_EQ(received.ToString(), c.text);
    // Compared with c.unsupported rather than just expected, so a supported code that logs this
    // warning fails too. The check comes after ToString, so it covers lines logged by the
    // constructor and by ToString.
    EXPECT_EQ(log_.HasExactly(google::GLOG_WARNING, kNotSupported + Hex(c.code)), c.unsupported)
        << log_.All();
    // ASSERT and not EXPECT, because the memcmp that follows reads frame.size() bytes and would
    // run past a shorter frame. A failure here ends the whole test, not just this row.
    ASSERT_EQ(received.FrameLength(), frame.size());
    EXPECT_EQ(0, memcmp(received.Frame(), frame.data(), frame.size()));
    EXPECT_EQ(received.PayloadLength(), c.payload.size());
    // Payload() must be null exactly when there are no payload bytes, not a pointer to the end of
    // the header.
    EXPECT_EQ(received.Payload() == nullptr, c.payload.empty());

    IPC_Header h = IpcHeaderMake(c.code, c.value, static_cast<uint32_t>(c.payload.size()));
    // The message has to assemble the same bytes that arrive in a received frame, which the memcmp
    // below confirms. An empty payload is passed as null.
    UiMessage built(h, c.payload.empty() ? nullptr : c.payload.data());
    EXPECT_TRUE(built.IsValid());
    EXPECT_EQ(built.IsCameraCommand(), c.camera);
    EXPECT_EQ(built.IsVideoCommand(), c.player);
    EXPECT_EQ(built.ToString(), c.text);
    ASSERT_EQ(built.FrameLength(), frame.size());
    EXPECT_EQ(0, memcmp(built.Frame(), frame.data(), frame.size()));
    // The table leaves out 0xF0010 and 0xF0011, the codes that move the PTZ channel. If a row
    // changed it, the expected route of 0xF0101 could change for the rows after it.
    EXPECT_EQ(UiMessage::event_flag_ptz_, IPC_ALL_WINDOWS);
  }
}

TEST_F(UiMessageTest, PtzChannelDecidesTheMouseRoute) {
  // Five words in the order x, y, z, delta_x, delta_y.
  const Bytes mouse = Words({10, 20, 1, 0, 0});
  const std::string text2 = "action=dewarp&type=move&channel=2&x=10&y=20&z=1&delta_x=0&delta_y=0";
  // The steps form one sequence over the static PTZ channel and cannot be reordered. For example,
  // 0xF0010 with value 2 sets the channel to 2; 0xF0101 then goes to the camera for value 2 but to
  // the player for value 3, until 0xF0010 with value 3 moves the channel. The first step also
  // relies on IPC_ALL_WINDOWS being 0xFFFF.
  struct Step {
    uint32_t code;
    uint32_t value;
    bool camera;
    bool player;
    uint32_t ptz_after;
  } steps[] = {
      {0xF0101, 2, false, true, 0xFFFF},  // no window in PTZ mode
      {0xF0010, 2, true, false, 2},
      {0xF0101, 2, true, false, 2},       // the PTZ window steers the camera
      {0xF0101, 3, false, true, 2},
      {0xF0010, 3, true, false, 3},
      {0xF0101, 2, false, true, 3},
      {0xF0101, 3, true, false, 3},
      {0xF0011, 3, true, false, 0xFFFF},
      {0xF0101, 3, false, true, 0xFFFF},
      {0xF0101, 0, false, true, 0xFFFF},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(Hex(s.code) + " " + std::to_string(s.value));
    // Only 0xF0101 carries the mouse payload; the codes that set or clear the channel are sent as
    // a bare header.
    Bytes frame = Frame(s.code, s.value, s.code == 0xF0101 ? mouse : Bytes());
    UiMessage m(frame.data(), static_cast<unsigned>(frame.size()));
    EXPECT_EQ(m.IsCameraCommand(), s.camera);
    EXPECT_EQ(m.IsVideoCommand(), s.player);
    EXPECT_EQ(UiMessage::event_flag_ptz_, s.ptz_after);
    // Value 2 comes up with the player route and with the camera route, and the text must be the
    // same in both: the channel decides where the message goes, not what it says.
    if (s.code == 0xF0101 && s.value == 2) {
      log_.Clear();
      EXPECT_EQ(m.ToString(), text2);
    }
  }
  // The sender's header-only form moves the channel as well.
  UiMessage on(IpcHeaderMake(0xF0010, 6));
  // Construction alone moves the channel; no other method has been called on the message.
  EXPECT_EQ(UiMessage::event_flag_ptz_, 6u);
  UiMessage off(IpcHeaderMake(0xF0011, 0));
  // The value 0 does not match the held channel 6, yet the channel is cleared, so 0xF0011 takes
  // effect whatever window it names.
  EXPECT_EQ(UiMessage::event_flag_ptz_, 0xFFFFu);
}

TEST_F(UiMessageTest, ToStringWarnings) {
  // 0xF0301 is routed to the camera only but still has text, so ToString returns the text and
  // warns about the route.
  UiMessage freeze(IpcHeaderMake(0xF0301, 0));
  EXPECT_EQ(freeze.ToString(), "action=freeze&type=enable");
  EXPECT_TRUE(log_.HasExactly(google::GLOG_WARNING, "The Message is not video command."));
  EXPECT_FALSE(log_.Has(google::GLOG_WARNING, "The Message is empty."));

  // Without this the "not video command" warning from the freeze message would still be there and
  // fail the last check of this block.
  log_.Clear();
  Bytes layout = Words({7, 9});
  // The announced length 8 matches the two words, so the message is accepted. It is the unknown
  // layout number 7 that leaves the text empty, and since the code is also routed to the player
  // only the "empty" warning is due.
  UiMessage bad_layout(IpcHeaderMake(0xF0002, 0, 8), layout.data());
  EXPECT_EQ(bad_layout.ToString(), "");
  EXPECT_TRUE(log_.HasExactly(google::GLOG_WARNING, "The Message is empty. f0002"));
  EXPECT_FALSE(log_.Has(google::GLOG_WARNING, "not video command"));

  log_.Clear();
  UiMessage start(IpcHeaderMake(0xF0205, 4));
  EXPECT_EQ(start.ToString(), "action=start");
  // A player command with text must log no warning at all.
  EXPECT_EQ(log_.Count(google::GLOG_WARNING), 0u) << log_.All();
}

TEST_F(UiMessageTest, VolumeAndSourceSwitchAreLogged) {
  // ToString is not called in this test, so the expected lines have to come from the constructor.
  // The strings repeat the logged wording letter by letter; a change of the wording has to be made
  // in both places.
  UiMessage volume(IpcHeaderMake(0xF0405, 77));
  UiMessage live(IpcHeaderMake(0xF0609, 0));
  UiMessage record(IpcHeaderMake(0xF060A, 0));
  EXPECT_TRUE(log_.HasExactly(google::GLOG_INFO, "Setting Audio vloume:77")) << log_.All();
  EXPECT_TRUE(log_.HasExactly(google::GLOG_INFO, "Changed Strem to loopvideo."));
  EXPECT_TRUE(log_.HasExactly(google::GLOG_INFO, "Changed Strem to Record."));
}

// Frames whose header cannot be trusted are refused whole: no flag, no
// text, no frame, and the PTZ channel stays.
TEST_F(UiMessageTest, UntrustedFramesAreRefused) {
  // Fills the fields in declaration order, with the last one fixed at 4. Several cases use
  // 0xF0010, which would move the PTZ channel if the frame were accepted, so the channel check in
  // the loop can catch a late refusal.
  auto header = [](uint32_t sync, uint32_t total, uint32_t payload, uint32_t code, uint32_t source) {
    return IPC_Header{sync, total, payload, code, source, 4};
  };
  // Each case breaks one rule, with a 24-byte header. "Total disagrees" has 24 + 16 = 40 bytes as
  // announced, but its payload length 8 calls for a total of 32. In the wrapping case 24 +
  // 0xFFFFFFF0 is 8 modulo 2^32, so a 32-bit sum would agree with the total. The huge lengths add
  // up without wrapping (0xFFFFFFE7 + 24 = 0xFFFFFFFF), and only the 30 bytes really present give
  // them away.
  struct Case {
    const char* name;
    Bytes frame;
  } cases[] = {
      {"empty", {}},
      {"ten bytes", Prefix(Frame(0xF0005, 1, {}), 10)},
      {"23 bytes", Prefix(Frame(0xF0005, 1, {}), 23)},
      {"bad sync", Frame(header(0x0061586E, 24, 0, 0xF0010, 0x1001), {})},
      {"bad source", Frame(header(IPC_HEADER_SYNC, 24, 0, 0xF0010, 0x1002), {})},
      {"total below header", Frame(header(IPC_HEADER_SYNC, 20, 0, 0xF0010, 0x1001), {})},
      {"total disagrees with payload length",
       Frame(header(IPC_HEADER_SYNC, 40, 8, 0xF0002, 0x1001), Words({1, 4, 0, 0}))},
      {"more bytes than announced", Frame(header(IPC_HEADER_SYNC, 32, 8, 0xF0010, 0x1001),
                                          Words({1, 4, 5}))},
      {"fewer bytes than announced",
       Frame(header(IPC_HEADER_SYNC, 44, 20, 0xF0101, 0x1001), Words({1, 2}))},
      {"payload length wraps the total",
       Frame(header(IPC_HEADER_SYNC, 8, 0xFFFFFFF0, 0xF0010, 0x1001), {})},
      {"huge lengths", Frame(header(IPC_HEADER_SYNC, 0xFFFFFFFF, 0xFFFFFFE7, 0xF0009, 0x1001),
                             Text("/a.jpg"))},
      {"over the frame limit", Frame(0xF0010, 4, Zeros(IPC_MAX_FRAME_LENGTH))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // The empty case passes a null pointer with length 0, which must be refused without touching
    // the pointer.
    UiMessage m(c.frame.empty() ? nullptr : c.frame.data(), static_cast<unsigned>(c.frame.size()));
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.IsCameraCommand());
    EXPECT_FALSE(m.IsVideoCommand());
    EXPECT_EQ(m.FrameLength(), 0u);
    EXPECT_EQ(m.Payload(), nullptr);
    EXPECT_EQ(m.ToString(), "");
    EXPECT_TRUE(log_.Has(google::GLOG_ERROR, "UiMessage refused: ")) << log_.All();
    EXPECT_EQ(UiMessage::event_flag_ptz_, IPC_ALL_WINDOWS);
  }
  // The largest frame still taken.
  Bytes big = Frame(0xF0001, 1, Zeros(IPC_MAX_FRAME_LENGTH - IPC_HEADER_SIZE));
  // Header and payload together come to exactly IPC_MAX_FRAME_LENGTH, so the limit is inclusive.
  // The refused case above exceeds it by the size of the header.
  EXPECT_TRUE(UiMessage(big.data(), static_cast<unsigned>(big.size())).IsValid());
}

TEST_F(UiMessageTest, UntrustedHeadersAreRefusedWithoutReadingThePayload) {
  // Only 8 bytes exist behind this pointer, so a constructor that copied the announced length
  // before checking it would read far out of bounds.
  Bytes small = Words({1, 2});
  struct Case {
    const char* name;
    IPC_Header header;
    const void* payload;
  } cases[] = {
      {"payload announced but none given", IpcHeaderMake(0xF0002, 0, 8), nullptr},
      {"total disagrees", IPC_Header{IPC_HEADER_SYNC, 24, 8, 0xF0002, 0x1001, 0}, small.data()},
      {"huge payload length", IpcHeaderMake(0xF0002, 0, 0xFFFFFFF0), small.data()},
      {"payload over the limit", IpcHeaderMake(0xF0002, 0, 1u << 30), small.data()},
      {"bad sync", IPC_Header{0, 24, 0, 0xF0011, 0x1001, 0}, nullptr},
      {"bad source", IPC_Header{IPC_HEADER_SYNC, 24, 0, 0xF0011, 0, 0}, nullptr},
  };
  // Two cases carry 0xF0011, which sets the channel to IPC_ALL_WINDOWS. Starting from 5 makes such
  // a change visible; starting from the fixture's value would hide it.
  UiMessage::event_flag_ptz_ = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    UiMessage m(c.header, c.payload);
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.IsCameraCommand());
    EXPECT_FALSE(m.IsVideoCommand());
    EXPECT_EQ(m.FrameLength(), 0u);
    EXPECT_TRUE(log_.Has(google::GLOG_ERROR, "UiMessage refused: ")) << log_.All();
    EXPECT_EQ(UiMessage::event_flag_ptz_, 5u);
  }
}

// Sound frames whose payload does not fit the code's layout keep their
// route but get no media-player text.
TEST_F(UiMessageTest, BadPayloadsGiveNoText) {
  // The warning field holds just a piece of the expected log line. The sizes are whole words: 8
  // bytes for two, 20 for five, so the four mouse words fall 4 bytes short. The path cases matter
  // because the text is a list of key=value fields joined by '&': "/a.jpg&action=stop" would bring
  // in a second action.
  struct Case {
    const char* name;
    uint32_t code;
    Bytes payload;
    bool camera;
    bool player;
    const char* warning;
  } cases[] = {
      {"short layout", 0xF0002, Words({2}), true, true, "needs 8"},
      {"short mouse", 0xF0101, Words({1, 2, 3, 4}), false, true, "needs 20"},
      {"mouse without payload", 0xF0101, {}, false, true, "needs 20"},
      {"short dewarp enable", 0xF0104, Words({0x1234}), false, true, "needs 8"},
      {"dewarp enable without payload", 0xF0104, {}, false, true, "needs 8"},
      {"short PIP move", 0xF0701, Words({5}), false, true, "needs 8"},
      {"short window control", 0xF0801, Text("ab"), true, true, "needs 8"},
      {"capture path without NUL", 0xF0009, Text("/mnt/usb/a.jpg"), false, true, "without its NUL"},
      {"capture path adds a field", 0xF0009, Text(std::string("/a.jpg&action=stop") + '\0'), false,
       true, "'&' or '='"},
      {"capture path sets a field", 0xF0009, Text(std::string("/a.jpg&channel=9") + '\0'), false,
       true, "'&' or '='"},
      {"capture path with =", 0xF0009, Text(std::string("x=y") + '\0'), false, true, "'&' or '='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // The header announces the true payload size, so the frame passes the length checks and only
    // the layout demanded by the code is wrong.
    Bytes frame = Frame(c.code, 1, c.payload);
    UiMessage m(frame.data(), static_cast<unsigned>(frame.size()));
    // Unlike a refused frame, the message stays valid and keeps the flags of its code; only the
    // text is withheld.
    EXPECT_TRUE(m.IsValid());
    EXPECT_EQ(m.IsCameraCommand(), c.camera);
    EXPECT_EQ(m.IsVideoCommand(), c.player);
    EXPECT_EQ(m.ToString(), "");
    EXPECT_TRUE(log_.Has(google::GLOG_WARNING, c.warning)) << log_.All();
  }
}

TEST(DisplayStatusTag, ShowPrintsEveryFieldBounded) {
  _DisplayStatusTag tag;
  // Clears the whole struct first, so that no field holds stray bytes.
  memset(&tag, 0, sizeof(tag));
  tag.camera_hash = 0x1a2b3c;
  tag.channel = 4;
  memset(tag.name, 'N', sizeof(tag.name));  // no NUL: printed by its size
  strcpy(tag.ip_address, "10.0.0.9");
  tag.index = 2;
  tag.total = 3;
  tag.ptz = 1;
  tag.loop = 1;
  tag.audio = 0;
  tag.fish_eye = 1;
  tag.dewarp_enable = 1;
  tag.view_mode = 2;
  tag.mount_type = 3;
  // Filled without a NUL like the name, but the expected output has no alias line, so printing it
  // would fail the exact comparison.
  memset(tag.alias, 'A', sizeof(tag.alias));
  // Each capture must be closed by GetCapturedStdout before the next one starts, since gtest
  // allows only one stdout capture at a time.
  testing::internal::CaptureStdout();
  DisplayStatusTagShow(tag);
  std::string out = testing::internal::GetCapturedStdout();
  // The name must stop after 128 characters although no NUL ends it, and the camera hash appears
  // in hex without a prefix.
  EXPECT_EQ(out, "-------- Event Camera info -------------\n"
                 "DeviceName " + std::string(128, 'N') + "\n"
                 "IP Address 10.0.0.9\n"
                 "Channel 4\n"
                 "CameraHash 1a2b3c\n"
                 "index/total 2/3\n"
                 "Camera feature\tPTZ 1\tLOOP 1\tAudio 0\t\n"
                 "FishEys Support 1\n"
                 "Dewarp Enable 1\tViewMode 2\tMountType 3\t\n");

  // dewarp_enable is still 1 here, so the missing dewarp line below depends on fish_eye alone.
  tag.fish_eye = 0;
  // Writes four letters and a NUL; the rest of the array still holds 'N'. The output must
  // therefore stop at the NUL and not print the full size of the field.
  strcpy(tag.name, "NONE");
  testing::internal::CaptureStdout();
  DisplayStatusTagShow(tag);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DeviceName NONE\n"), std::string::npos);
  EXPECT_EQ(out.find("Dewarp Enable"), std::string::npos);
  EXPECT_NE(out.find("FishEys Support 0\n"), std::string::npos);
}

}  // namespace
