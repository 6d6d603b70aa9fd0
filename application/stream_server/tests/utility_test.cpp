// The PC utility's management commands against the real library, a GUI
// stand-in behind the host call-backs and the backup script's stand-in at
// /opt/box/bin/cfgsave.sh.
#include "bridge_fixture.h"

#include <Stream_Status_Writer.h>
#include <flashview_msg/flashview_msg.h>
#include <testproc/RecordingRunner.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using record_builders::BodyBytes;
using record_builders::ChannelRequest;
using record_builders::ChannelStatusRequest;
using record_builders::CodecQuery;
using record_builders::ResolutionQuery;
using record_builders::RestoreBody;
using record_builders::RestoreHead;
using record_builders::WindowProperty;

const uint32_t STA_UPR_RECEIVED_ID = 0xF001, STA_UPR_FAILED_ID = 0xF003;

// Fixture for the tests below: one logged-in client c, a GUI that answers by the policy in SetUp,
// and helpers that look at what the GUI was asked. A test whose connection the server closes has
// to reset c and log in again before its next command.
class UtilityTest : public LoggedInBridgeTest {
 protected:
  // Calls BridgeTest::SetUp by name, passing over the direct base's version, so that the login
  // below is made with this class's own policy. Any code the policy does not list falls through to
  // nullopt.
  void SetUp() override {
    BridgeTest::SetUp();
    // The GUI answers logins, the defaults with 1 (taken, before its reboot)
    // and the firmware with a bare header.
    LogIn([](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
      if (r.code == UTILITY_UPDATE_LOAD_DEFAULT) return U32(1);
      if (r.code == UTILITY_UPDATE_FW_RECEIVED) return std::vector<uint8_t>();
      return std::nullopt;
    });
  }
  // The connection still serves: a keep-alive is answered.
  bool Serving() { return ResultOf(Call(CMD_KEEP_ALIVE)) == ERR_OK; }
  // Takes a fresh snapshot on each call and keeps duplicates, which lets the restore test count
  // how many reboots were asked for.
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (const Request& r : gui->Seen()) codes.push_back(r.code);
    return codes;
  }
  // Polls, because the server may raise the request after the PC's side has already moved on. It
  // looks through everything seen so far, so an earlier request with the same code also satisfies
  // it.
  bool Raised(uint32_t code) {
    return testproc::WaitFor([&] {
      for (uint32_t k : Codes())
        if (k == code) return true;
      return false;
    });
  }
};

// Gives 0 when the two bytes do not fit, so a short buffer is never read past its end. The memcpy
// allows odd offsets, and the result is widened to compare directly with Field::value.
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST_F(UtilityTest, FixedRepliesAtTheirOffsets) {
  // One expected number, with its offset counted from the start of the whole reply. The first 16
  // bytes are the header: size at 4, command id at 8, client id at 12.
  struct Field {
    size_t at;
    int width;  // 1, 2 or 4 bytes
    uint32_t value;
  };
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<uint8_t> body;
    size_t size;
    std::vector<Field> fields;
  };
  const uint32_t fw = uint32_t(getFirmwareVersion()), type = uint32_t(getDeviceType());
  const uint32_t magic = uint32_t(getFirmwareMagicNumber());
  const size_t r = 16;  // capabilities record
  // Channel entries in the capabilities are 44 bytes apart. For channel 3 the index is at 16 + 28
  // + 132 = 176 and the word after it holds 8, which is 1 << 3; channel 15 holds 0x8000 in the
  // same way. Sixteen entries end at r + 732, where the next group starts. A 20-byte reply is the
  // header and one result word: some out-of-range channels get ERR_OK there, so the size is what
  // tells them from a full answer.
  const Case cases[] = {
      {"capabilities", 8, {}, 2664,
       {{r + 0, 4, fw}, {r + 4, 4, type}, {r + 8, 2, 16}, {r + 10, 2, 2}, {r + 22, 1, 5},
        {r + 28 + 44 * 3, 4, 3}, {r + 32 + 44 * 3, 4, 8}, {r + 28 + 44 * 15, 4, 15}, {r + 32 + 44 * 15, 4, 0x8000},
        {r + 732 + 20, 4, 1}, {r + 740 + 20, 1, 0xFF}, {r + 744 + 20, 1, 7}, {r + 748 + 20, 1, 2},
        {r + 2520, 2, 10000}, {r + 2524, 1, 7}, {r + 2536, 4, 80}, {r + 2552, 1, 1}, {r + 2557, 1, 7},
        {r + 2559, 1, 7}, {r + 2584, 1, 1}, {r + 2592, 1, 0x14}, {r + 2594, 1, 0x3E}, {r + 2595, 1, 0x0B},
        {r + 2596, 4, magic}, {r + 2606, 1, 2}, {r + 2609, 1, 0x20}, {r + 2611, 1, 1}, {r + 2612, 1, 0}}},
      {"permission", 13, {}, 208, {{16, 1, 255}, {17, 1, 0}, {207, 1, 0}}},
      {"video settings", 16, BodyBytes(ChannelRequest(3)), 68,
       {{8, 4, 16}, {16, 4, 3}, {20, 1, 2}, {21, 1, 4}, {22, 1, 1}, {23, 1, 0}, {24, 1, 3}, {25, 1, 128},
        {30, 1, 126}, {32, 2, 352}, {34, 2, 240}, {36, 4, 1024000}, {40, 4, 1024000}, {44, 4, 65548},
        {48, 4, 12}, {52, 1, 3}, {53, 1, 30}, {54, 1, 8}, {55, 1, 3}, {56, 4, 8000}, {60, 4, 128000}}},
      {"video settings of channel 9", 16, BodyBytes(ChannelRequest(9)), 20, {{16, 4, ERR_OUT_OF_RANGE}}},
      {"connect video", 18, {}, 24, {{16, 4, 10000}, {20, 4, ERR_OK}}},
      {"connect status", 176, {}, 24, {{16, 4, 10000}, {20, 4, ERR_OK}}},
      {"dome", 56, BodyBytes(ChannelRequest(5)), 84, {{16, 4, 5}}},
      {"codec detail", 131, {}, 1812, {{8, 4, 131}, {16, 4, 0}}},
      {"codec detail 3", 133, BodyBytes(CodecQuery(2, 1)), 392, {{16, 4, 1}, {20, 4, 2}, {24, 4, 1}, {56, 2, 640}, {58, 2, 360}}},
      {"codec detail 3, camera 16", 133, BodyBytes(CodecQuery(16, 0)), 20, {{16, 4, ERR_OUT_OF_RANGE}}},
      {"codec detail 3, stream 2", 133, BodyBytes(CodecQuery(0, 2)), 20, {{16, 4, ERR_OUT_OF_RANGE}}},
      {"config gmap", 231, {}, 552, {{8, 4, 231}}},
      {"resolution", 289, BodyBytes(ResolutionQuery(4, 1)), 64, {{16, 2, 4}, {20, 2, 640}, {22, 2, 360}, {48, 2, 4}}},
      {"resolution of a channel far out", 289, BodyBytes(ResolutionQuery(0xFFFF, 1)), 64, {{16, 2, 0xFFFF}, {20, 2, 640}, {48, 2, 0xFFFF}}},
      {"stream codec info", 439, BodyBytes(CodecQuery(1, 0)), 88, {{8, 4, 439}, {16, 4, 1}, {22, 1, 2}}},
      {"stream codec info, channel 9", 439, BodyBytes(CodecQuery(9, 0)), 20, {{16, 4, ERR_OK}}},
      {"channel status", 1549, BodyBytes(ChannelStatusRequest(2)), 96, {{16, 4, ERR_OK}, {24, 4, 2}}},
      {"channel status, channel 9", 1549, BodyBytes(ChannelStatusRequest(9)), 20, {{16, 4, ERR_OK}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> reply = Call(k.id, k.body);
    // Has to be fatal: the one-byte fields below index the reply directly, without a bounds check.
    ASSERT_EQ(k.size, reply.size());
    EXPECT_EQ(k.size, U32At(reply, 4));
    EXPECT_EQ(c->ClientId(), U32At(reply, 12));
    for (const Field& f : k.fields) {
      // The width picks the reader, and narrower values are widened without sign, so 0xFF compares
      // as 255.
      uint32_t got = f.width == 4 ? U32At(reply, f.at) : f.width == 2 ? U16At(reply, f.at) : reply[f.at];
      EXPECT_EQ(f.value, got) << "at " << f.at;
    }
  }
  // The texts need a comparison of their own. A channel's name starts 12 bytes into its 44-byte
  // entry, hence 40 where the index was at 28.
  std::vector<uint8_t> caps = Call(8);
  EXPECT_EQ("Vantrel_CH03", Text(caps, r + 40 + 44 * 3, 32));
  // The field is 32 bytes, so a long device name is expected cut to 31 characters, leaving room
  // for the closing zero.
  EXPECT_EQ(std::string(getDeviceName()).substr(0, 31), Text(caps, r + 2428, 32));
  EXPECT_TRUE(Serving());
}

// Actions 1, 2, 4, 5 and 7 each become one host text. Actions 0 and 8 send nothing, yet the PC
// still gets ERR_OK, so only the event count shows the difference.
TEST_F(UtilityTest, WindowPropertiesBecomeHostTexts) {
  struct Case {
    uint32_t ch, action, value;
    const char* text;  // nullptr: nothing sent
  };
  const Case cases[] = {
      {2, 4, 90, "action=rotate&ch=2&value=90"}, {0, 1, 1, "action=speak_out&ch=0&value=1"},
      {8, 2, 0, "action=full_screen&ch=8&value=0"}, {1, 5, 35, "action=volume&ch=1&value=35"},
      {3, 7, 1, "action=extend_ch&ch=3&value=1"}, {3, 0, 1, nullptr}, {3, 8, 1, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    // The event list grows over the cases, so each one is measured against the count before it.
    // The list is read right after the reply without polling, which means the text must reach the
    // host before the PC is answered.
    size_t before = gui->Events().size();
    EXPECT_EQ(ERR_OK, ResultOf(Call(1548, BodyBytes(WindowProperty(k.ch, k.action, k.value)))));
    std::vector<std::string> events = gui->Events();
    if (k.text) {
      ASSERT_EQ(before + 1, events.size());
      EXPECT_EQ(k.text, events.back());
    } else {
      EXPECT_EQ(before, events.size());
    }
  }
}

TEST_F(UtilityTest, DispatcherLogsTheIdInHexAndLeavesTheLogDecimal) {
  testing::internal::CaptureStdout();
  // 1548 is 0x60c, the form expected in the log. Action 0 is used because it raises no host text.
  EXPECT_EQ(ERR_OK, ResultOf(Call(1548, BodyBytes(WindowProperty(1, 0, 0)))));
  // Server and test share std::cout. Had the dispatcher left the stream in hex, this would print
  // ff and the search for 255 on a line of its own would fail.
  std::cout << 255 << std::endl;
  EXPECT_EQ(ERR_NOT_SUPPORTED, ResultOf(Call(4000)));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Recv Cmd ID 60c\nRecv CMD_SET_VANTREL_HW_PROPERTY\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Cmd 4000 is not supported...")) << out;
  EXPECT_NE(std::string::npos, out.find("\n255\n")) << out;
}

// The mask 0x5 | 0x100 selects windows 0, 2 and 8. With the division at 4 only windows below 4
// count, so statuses for 0 and 2 are expected and 8 is dropped.
TEST_F(UtilityTest, ChannelQuerySendsTheSelectedWindowsBelowTheDivision) {
  Stream_Status_Writer writer;
  writer.clear();
  writer.update_screen_division(4);
  ASSERT_EQ(ERR_OK, ResultOf(Call(1550, BodyBytes(ChannelStatusRequest(0x5 | 0x100)))));
  ASSERT_TRUE(c->WaitStatusCount(36873, 2, 20000));
  // Having two statuses does not prove there is no third, so a short extra wait gives a wrong one
  // for window 8 time to show up.
  EXPECT_FALSE(c->WaitStatusCount(36873, 3, 200));
  std::vector<uint32_t> channels;
  for (const auto& sta : c->Statuses()) {
    if (U32At(sta, 8) != 36873) continue;
    EXPECT_EQ(92u, sta.size());
    EXPECT_EQ(c->ClientId(), U32At(sta, 12));
    channels.push_back(U32At(sta, 20));
  }
  // Compares the order as well as the set: the lower window is sent first.
  EXPECT_EQ((std::vector<uint32_t>{0, 2}), channels);
}

TEST_F(UtilityTest, RebootRaisedWithoutReplyDefaultsAnsweredByTheGui) {
  std::vector<uint8_t> m = Message(14, c->ClientId());
  // Sent by hand, since Call would wait for a reply and this command has none.
  ASSERT_TRUE(_Rsend(c->CommandSocket(), m.data(), int(m.size()), 0));
  ASSERT_TRUE(Raised(UTILITY_UPDATE_REBOOT));
  // No reply of its own: the next reply is the keep-alive's.
  std::vector<uint8_t> reply = Call(CMD_KEEP_ALIVE);
  EXPECT_EQ(uint32_t(CMD_KEEP_ALIVE), U32At(reply, 8));

  // The GUI's answer of 1 reaches the PC as ERR_OK in a plain 20-byte reply.
  std::vector<uint8_t> defaults = Call(464);
  EXPECT_EQ(20u, defaults.size());
  EXPECT_EQ(464u, U32At(defaults, 8));
  EXPECT_EQ(ERR_OK, ResultOf(defaults));
  for (const Request& r : gui->Seen())
    if (r.code == UTILITY_UPDATE_LOAD_DEFAULT) { EXPECT_EQ(148u, r.request.size()); }
}

// Backup and restore through the script's stand-in.

std::string ReadText(const std::string& path) { return testproc::ReadAll(path); }

TEST_F(UtilityTest, BackupSendsTheScriptsFileInChunks) {
  std::string data;
  // Numbered lines make the data differ along its length, so a lost, repeated or swapped chunk
  // breaks the comparison below. The resize cuts the last line to land on exactly 2500 bytes.
  for (int i = 0; data.size() < 2500; ++i) data += "line " + std::to_string(i) + "\n";
  data.resize(2500);
  std::ofstream("/tmp/backup.src", std::ios::binary) << data;
  setenv("OXA_CFGSAVE_DATA", "/tmp/backup.src", 1);
  std::vector<uint8_t> head = Call(227);
  unsetenv("OXA_CFGSAVE_DATA");
  ASSERT_EQ(44u + 2500u, head.size());
  EXPECT_EQ(227u, U32At(head, 8));
  EXPECT_EQ(uint32_t(getFirmwareVersion()), U32At(head, 16));
  EXPECT_EQ(2500u, U32At(head, 20));
  EXPECT_EQ(data, std::string(head.begin() + 44, head.end()));
  std::vector<uint8_t> result;
  // A good backup is answered twice: the 44-byte head with the file, then a separate result. The
  // second must be read here, or the next Call would take it for its own reply.
  ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &result, 20000));
  EXPECT_EQ(20u, result.size());
  EXPECT_EQ(ERR_OK, ResultOf(result));
  EXPECT_EQ("-e /tmp/ConfigBackUp\n", ReadText("/tmp/cfgsave.log"));

  // A failing script, and one that leaves an empty file: the failure alone.
  setenv("OXA_CFGSAVE_RC", "1", 1);
  EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(Call(227)));
  unsetenv("OXA_CFGSAVE_RC");
  // Opening the stream is enough to create the file with no content.
  std::ofstream("/tmp/empty.src");
  setenv("OXA_CFGSAVE_DATA", "/tmp/empty.src", 1);
  std::vector<uint8_t> empty = Call(227);
  unsetenv("OXA_CFGSAVE_DATA");
  EXPECT_EQ(20u, empty.size());
  EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(empty));
  EXPECT_TRUE(Serving());
}

TEST_F(UtilityTest, RestoreRunsTheScriptWithTheChosenOptions) {
  const std::string file = "restored settings\n";
  struct Case {
    const char* what;
    uint32_t version_delta;
    uint32_t options, valid;
    const char* rc;
    uint32_t result;
    const char* args;  // the script's line, "" when it must not run
    bool reboot, kept;
  };
  // Option 4 becomes -a and 8 becomes -n, so 12 gives both; bit 1 adds nothing, and with valid at
  // 0 all of them are ignored. A failing script and a different firmware version return the same
  // code, but only the version difference closes the connection, and there the script is not run.
  const Case cases[] = {
      {"both options", 0, 12, 1, "0", ERR_OK, "-i /tmp/ConfigBackUp -a -n", true, true},
      {"options not valid", 0, 12, 0, "0", ERR_OK, "-i /tmp/ConfigBackUp", true, true},
      {"-a only", 0, 4 | 1, 1, "0", ERR_OK, "-i /tmp/ConfigBackUp -a", true, true},
      {"-n only", 0, 8, 1, "0", ERR_OK, "-i /tmp/ConfigBackUp -n", true, true},
      {"script fails", 0, 0, 1, "3", ERR_VERSION_MISMATCH, "-i /tmp/ConfigBackUp", false, true},
      {"another firmware", 1, 0, 1, "0", ERR_VERSION_MISMATCH, "", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!c) c = LoggedIn();
    // Removed before each case, so that what is read afterwards was written by this run alone.
    unlink("/tmp/cfgsave.log");
    unlink("/tmp/cfgsave.restored");
    size_t reboots_before = 0;
    // The GUI's record covers all earlier cases too, so a reboot shows as a difference of one
    // between two counts.
    for (uint32_t code : Codes()) reboots_before += code == UTILITY_UPDATE_REBOOT;
    const std::vector<uint8_t> body = RestoreBody(uint32_t(getFirmwareVersion()) + k.version_delta, k.options, k.valid, file);
    setenv("OXA_CFGSAVE_RC", k.rc, 1);
    std::vector<uint8_t> reply = Call(228, body);
    unsetenv("OXA_CFGSAVE_RC");
    EXPECT_EQ(k.result, ResultOf(reply));
    std::string log = ReadText("/tmp/cfgsave.log");
    EXPECT_EQ(k.args[0] ? std::string(k.args) + "\n" : std::string(), log);
    if (k.args[0]) { EXPECT_EQ(file, ReadText("/tmp/cfgsave.restored")); }
    // Once the next command is answered (or the connection is dropped) the
    // handler is done.
    if (k.kept) {
      EXPECT_TRUE(Serving());
    } else {
      EXPECT_TRUE(pcutil::WaitClosed(c->CommandSocket(), 20000));
      c.reset();
    }
    size_t reboots = 0;
    for (uint32_t code : Codes()) reboots += code == UTILITY_UPDATE_REBOOT;
    EXPECT_EQ(reboots_before + (k.reboot ? 1 : 0), reboots);
  }
}

// The server runs the script through the runner it was given: what that
// runner answers is what the PC gets, and the stand-in script stays unrun.
class UtilityRunnerTest : public UtilityTest {
 protected:
  // gtest calls SetUp once the whole object is built, so a runner asked for from there already
  // exists.
  oxa::ProgramRunner& ServerRunner() override { return runner; }
  testproc::RecordingRunner runner;
};

TEST_F(UtilityRunnerTest, BackupAndRestoreGoThroughTheServersRunner) {
  unlink("/tmp/cfgsave.log");
  // The same exit code 1 serves both commands: backup reports it as ERR_INVALID_REQUEST, restore
  // as ERR_VERSION_MISMATCH. The restore sends the matching firmware version, so its error can
  // only come from the runner's answer.
  runner.Answer("cfgsave.sh", 1);
  EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(Call(227)));
  EXPECT_EQ(ERR_VERSION_MISMATCH, ResultOf(Call(228, RestoreBody(uint32_t(getFirmwareVersion()), 12, 1, ""))));
  EXPECT_EQ((std::vector<std::string>{"/opt/box/bin/cfgsave.sh -e /tmp/ConfigBackUp",
                                      "/opt/box/bin/cfgsave.sh -i /tmp/ConfigBackUp -a -n"}),
            runner.Lines());
  struct stat st;
  EXPECT_NE(0, stat("/tmp/cfgsave.log", &st)) << "the stand-in script ran";
  EXPECT_TRUE(Serving());
}

TEST_F(UtilityTest, RestoreWithABadLengthWordIsRefused) {
  // A length word under the 44-byte head is refused before the handler
  // reads it: five of its words, and one byte short of it. Nothing is
  // written and the script does not run.
  const std::vector<uint8_t> head = record_builders::RecordBytes(RestoreHead(uint32_t(getFirmwareVersion()), 0, 0));
  // The first length is the 16-byte header plus five 4-byte words, 36; the second is 44 - 1 = 43.
  for (size_t length : {size_t(36), sizeof(KORX_MESSAGE<UTILITY_CONFIG_DATA>) - 1}) {
    SCOPED_TRACE(length);
    // Message puts its own 16-byte header in front, so only the bytes from 16 up to the length are
    // passed on.
    std::vector<uint8_t> m = Message(228, c->ClientId(), std::vector<uint8_t>(head.begin() + 16, head.begin() + long(length)));
    ASSERT_EQ(length, m.size());
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(c->CommandSocket(), m, &reply));
    EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(reply));
    struct stat st;
    EXPECT_NE(0, stat("/tmp/ConfigBackUp", &st));
    EXPECT_NE(0, stat("/tmp/cfgsave.log", &st));
    EXPECT_TRUE(Serving());
  }
}

// Firmware upload: what is refused stays in this process (an accepted image
// ends the host; see the host's own tests).

std::vector<uint8_t> Image(size_t size, uint32_t magic) {
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; ++i) img[i] = uint8_t(i * 7);
  if (size >= 12) std::memcpy(img.data() + 8, &magic, 4);
  return img;
}

// A failed ASSERT leaves only this helper, not the test that called it; the callers check the
// ack's size next.
void Upload(pcutil::Client& c, const std::vector<uint8_t>& img, uint32_t announced, std::vector<uint8_t>* ack) {
  ASSERT_TRUE(c.Upload(img, announced, ack));
}

TEST_F(UtilityTest, RefusedUploadsAnswerFailedAndLeaveNoFile) {
  const uint32_t magic = uint32_t(getFirmwareMagicNumber());
  struct Case {
    const char* what;
    size_t size;
    uint32_t magic;
    uint32_t announced;  // more than size: the PC stops sending
  };
  const Case cases[] = {
      {"another device's magic", 4096, magic + 1, 4096},
      {"under 32 bytes", 20, magic, 20},
      {"short transfer", 600000, magic, 1000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!c) c = LoggedIn();
    std::vector<uint8_t> ack;
    testing::internal::CaptureStdout();
    Upload(*c, Image(k.size, k.magic), k.announced, &ack);
    ASSERT_EQ(92u, ack.size());
    EXPECT_EQ(242u, U32At(ack, 8));
    EXPECT_EQ(k.announced, U32At(ack, 64));
    const bool short_transfer = k.announced > k.size;
    // The server still expects 400000 of the announced 1000000 bytes. Closing only the sending
    // half ends its read while the failure status can still come back.
    if (short_transfer) shutdown(c->CommandSocket(), SHUT_WR);
    std::vector<uint8_t> sta;
    const bool got = pcutil::RecvReply(c->CommandSocket(), &sta, 40000);
    // The capture is ended before got is asserted, so a status that never came does not leave
    // stdout captured.
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got);
    ASSERT_EQ(28u, sta.size());
    EXPECT_EQ(uint32_t(STA_UPR_FAILED_ID), U32At(sta, 8));
    // The message must appear for the wrong magic and stay away in the other two cases, which
    // shows they are refused on other grounds.
    EXPECT_EQ(k.magic != magic, log.find("Magic ID is Different, Stop Update!!!") != std::string::npos) << log;
    EXPECT_EQ(uint32_t(STA_UPR_FAILED_ID), U32At(sta, 16));
    EXPECT_EQ(c->ClientId(), U32At(sta, 12));
    struct stat st;
    EXPECT_NE(0, stat("/tmp/tmpUpdateImg", &st));
    if (short_transfer) {
      EXPECT_TRUE(pcutil::WaitClosed(c->CommandSocket(), 20000));
      c.reset();
    } else {
      EXPECT_TRUE(Serving());
    }
  }
  for (const Request& r : gui->Seen()) EXPECT_NE(uint32_t(UTILITY_UPDATE_FW_RECEIVED), r.code);
}

TEST_F(UtilityTest, EmptyUploadIsAcknowledgedOnly) {
  std::vector<uint8_t> ack;
  // Nothing announced means no upload status follows the ack. If one did, it would be read in
  // place of the keep-alive's reply below.
  Upload(*c, {}, 0, &ack);
  ASSERT_EQ(92u, ack.size());
  EXPECT_EQ(0u, U32At(ack, 64));
  std::vector<uint8_t> reply = Call(CMD_KEEP_ALIVE);
  EXPECT_EQ(uint32_t(CMD_KEEP_ALIVE), U32At(reply, 8));
}

TEST_F(UtilityTest, AcceptedUploadWithoutProgressProgramKeepsServing) {
  // Set to 0 so the failing hand-off does not hold up the test; the last line puts 500 back for
  // the tests that follow.
  SetUtilityFdRetryWaitMs(0);
  std::vector<uint8_t> ack;
  Upload(*c, Image(100000, uint32_t(getFirmwareMagicNumber())), 100000, &ack);
  ASSERT_EQ(92u, ack.size());
  std::vector<uint8_t> sta;
  ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &sta, 40000));
  ASSERT_EQ(28u, sta.size());
  EXPECT_EQ(uint32_t(STA_UPR_RECEIVED_ID), U32At(sta, 8));
  EXPECT_TRUE(Raised(UTILITY_UPDATE_FW_RECEIVED));
  // Unlike a refused upload, an accepted one leaves its file in place at full size.
  std::string img = testproc::ReadAll("/tmp/tmpUpdateImg");
  EXPECT_EQ(100000u, img.size());
  // The hand-off failed: this process goes on and the PC's socket with it.
  EXPECT_TRUE(Serving());
  SetUtilityFdRetryWaitMs(500);
}

}  // namespace
