// Every byte of the messages the server builds for the PC utility, pinned
// whole: the replies of the command table, the status messages, the data
// connection's opening block, the frames, the upload's answers and the
// filler records of the configuration. Fields that come from the box (its
// firmware, name, the time) are checked elsewhere and masked here.
#include "bridge_fixture.h"

#include <Stream_Status_Writer.h>

#include <sys/socket.h>

#include <cstdio>
#include <string>

namespace {

// The client id word of a reply, checked and then masked: ids depend on the
// order the tests run in.
const Mask kClient = {12, 4};

class WireTest : public LoggedInBridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Stream_Status_Writer writer;
    writer.clear();
    writer.update_screen_division(4);
    LogIn([](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
      return std::nullopt;
    });
  }

  // The reply, checked for the client's id.
  std::vector<uint8_t> Call(uint32_t id, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> reply = LoggedInBridgeTest::Call(id, std::move(body));
    EXPECT_EQ(c->ClientId(), U32At(reply, 12));
    return reply;
  }
};

// The volume of a window's status in the channel-status reply (the box's
// setting); 4 bytes earlier in the status message.
const Mask kVolume = {48, 4};

// The record of the capabilities reply starts at 16: the firmware version
// (16), the device type (20), the host name (2444) and the firmware magic
// (2612) are the box's.
const Mask kCapabilityMasks[] = {{16, 4}, {20, 4}, {16 + 2428, 32}, {16 + 2596, 4}};

TEST_F(WireTest, CommandRepliesByteForByte) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<uint8_t> body;
    const char* golden;
    Mask box = {0, 0};  // the box's own word, if any
  };
  const Case cases[] = {
      {"permission", 13, {}, "4b6f5276d00000000d(7)ff(191)"},
      {"video settings", 16, Words({3}),
          "4b6f52764400000010(7)03000000020401000380(4)7e006001f00000a00f0000a00f000c0001000c000000031e0803"
          "401f000000f401(5)"},
      {"video settings of channel 9", 16, Words({9}), "4b6f52761400000010(7)160000f0"},
      {"connect video", 18, {}, "4b6f52761800000012(7)1027(5)f0"},
      {"connect status", 176, {}, "4b6f527618000000b0(7)1027(5)f0"},
      {"dome", 56, Words({5}), "4b6f52765400000038(7)05(67)"},
      {"codec detail", 131, {}, "4b6f52761407000083(1803)"},
      {"codec detail 3", 133, Words({2, 1}), "4b6f52768801000085(7)010000000200000001(31)80026801(44)35(4)01(282)"},
      {"codec detail 3, camera 16", 133, Words({16, 0}), "4b6f52761400000085(7)160000f0"},
      {"config gmap", 231, {}, "4b6f527628020000e7(543)"},
      {"resolution", 289, Words({0x00010004}), "4b6f5276400000002101(6)0400040080026801(12)01(11)04(15)"},
      {"stream codec info", 439, Words({1}), "4b6f527658000000b701(6)010000000100020004(15)010001(45)"},
      {"stream codec info, channel 9", 439, Words({9}), "4b6f527614000000b701(9)f0"},
      {"channel status", 1549, Words({0, 2}), "4b6f5276600000000d06(9)f0(4)0200000001(7)01(59)", kVolume},
      {"channel status, channel 9", 1549, Words({0, 9}), "4b6f5276140000000d06(9)f0"},
      {"window property", 1548, Words({0, 1, 9, 1}), "4b6f5276140000000c06(9)f0"},
      {"client save information", 226, {}, "4b6f527654000000e2(75)"},
      {"keep-alive", CMD_KEEP_ALIVE, {}, "4b6f527614000000c1(10)f0"},
      {"start video", 19, {}, "4b6f52761400000013(10)f0"},
      {"unsupported", 4000, {}, "4b6f527614000000a00f(6)170000f0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.golden, Masked(Call(k.id, k.body), {kClient, k.box}));
  }
  std::vector<uint8_t> caps = Call(8);
  ASSERT_EQ(2664u, caps.size());
  for (const Mask& m : kCapabilityMasks)
    for (size_t i = m.at; i < m.at + m.n; ++i) caps[i] = 0;
  EXPECT_EQ(
      "4b6f5276680a000008(15)100002(11)05(9)01(7)56616e7472656c5f43483030(20)0100000002(7)56616e7472656"
      "c5f43483031(20)0200000004(7)56616e7472656c5f43483032(20)0300000008(7)56616e7472656c5f43483033(20"
      ")0400000010(7)56616e7472656c5f43483034(20)0500000020(7)56616e7472656c5f43483035(20)0600000040(7)"
      "56616e7472656c5f43483036(20)0700000080(7)56616e7472656c5f43483037(20)08(4)01(6)56616e7472656c5f4"
      "3483038(20)09(4)02(6)56616e7472656c5f43483039(20)0a(4)04(6)56616e7472656c5f43483130(20)0b(4)08(6"
      ")56616e7472656c5f43483131(20)0c(4)10(6)56616e7472656c5f43483132(20)0d(4)20(6)56616e7472656c5f434"
      "83133(20)0e(4)40(6)56616e7472656c5f43483134(20)0f(4)80(6)56616e7472656c5f43483135(28)ff000000070"
      "000000200000001(7)ff0000000700000002(1751)1027000007(11)50(15)010000000107010701(7)01(11)0100000"
      "001(7)14003e0b(10)020000200001(36)", Masked(caps, {kClient}));
}

// The status of a window, sent for the channel query, and the two the host
// raises with its text commands.
TEST_F(WireTest, StatusMessagesByteForByte) {
  ASSERT_EQ(ERR_OK, U32At(Call(1550, Words({0, 0x4})), 16));
  ASSERT_TRUE(c->WaitStatusCount(36873, 1, 20000));
  EXPECT_EQ(0, server->write_cmd("action=update_status&ch=3&value=1"));
  ASSERT_TRUE(c->WaitStatusCount(36873, 2, 20000));
  EXPECT_EQ(0, server->write_cmd("action=update_list"));
  ASSERT_TRUE(c->WaitStatusCount(36874, 1, 20000));
  std::vector<std::string> got;
  for (const auto& sta : c->Statuses()) {
    if (U32At(sta, 8) != 36873 && U32At(sta, 8) != 36874) continue;
    EXPECT_EQ(c->ClientId(), U32At(sta, 12));
    got.push_back(Masked(sta, {kClient, {kVolume.at - 4, kVolume.n}}));
  }
  EXPECT_EQ((std::vector<std::string>{
                "4b6f52765c0000000990(9)f00200000001(7)01(59)",
                "4b6f52765c0000000990(9)f00300000001(7)01(59)",
                "4b6f5276340000000a90(9)f0(32)"}),
            got);
}

// The data connection's opening block: the time record (24..33) and the
// host name (96..127) are the box's.
TEST_F(WireTest, OpeningBlockByteForByte) {
  EXPECT_EQ("65536f52b004000001d0(4)0a(47)10(1137)", Masked(c->OpeningBlock(), {{24, 10}, {96, 32}}));
}

// A video frame with its extension, an audio frame, and the camera switch
// on the status socket, as read from the sockets; the time words (20..25)
// are the box's.
TEST_F(WireTest, FramesByteForByte) {
  pcutil::Options o;
  o.start_receivers = false;
  pcutil::Client raw;
  ASSERT_EQ(ERR_OK, raw.Login(kHost, kPort, "admin", "secret", o));
  std::vector<uint8_t> opening;
  ASSERT_TRUE(pcutil::RecvReply(raw.DataSocket(), &opening, 20000));
  ASSERT_EQ(size_t(KORX_OPENING_BLOCK_SIZE), opening.size());
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(Transport(), 1, 0, raw.ClientId(), 1));
  ASSERT_EQ(SSVR_OK, libssvr_audio_stream_enable(Transport(), 1, 0, raw.ClientId(), 1));
  // The host attaches the sockets after their logins' replies: write until
  // one arrives.
  auto next = [](int sock, const std::function<void()>& write) {
    std::vector<uint8_t> m;
    for (int i = 0; i < 400; ++i) {
      write();
      if (pcutil::RecvReply(sock, &m, 50)) return m;
    }
    return std::vector<uint8_t>();
  };
  std::vector<uint8_t> video = next(raw.DataSocket(), [&] {
    EXPECT_EQ(0, WriteFrame(OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H265, true, 0, 0, "abcd", 41));
  });
  std::vector<uint8_t> audio = next(raw.DataSocket(), [&] {
    EXPECT_EQ(0, WriteFrame(OXA_FRAME_TYPE_AUDIO, 0, false, 0, 0, "xy", 42));
  });
  std::vector<uint8_t> event = next(raw.StatusSocket(), [&] {
    EXPECT_EQ(0, WriteFrame(OXA_FRAME_TYPE_EVENT, 0, false, 0, 0, "", 0, OXA_EVENT_CODE_1));
  });
  EXPECT_EQ("65536f5248(4)d0(4)1d0029(15)ff(4)050000d002(26)61626364", Masked(video, {{20, 6}}));
  EXPECT_EQ("65536f5226(4)d0(4)07(18)0104007879", Masked(audio, {{20, 6}}));
  EXPECT_EQ(raw.ClientId(), U32At(event, 12));
  EXPECT_EQ("4b6f5276140000000380(9)f0", Masked(event, {kClient}));
}

// The upload's acknowledgement and its failure status.
TEST_F(WireTest, UploadAnswersByteForByte) {
  std::vector<uint8_t> image(64, 0x5A);
  std::vector<uint8_t> ack;
  ASSERT_TRUE(c->Upload(image, uint32_t(image.size()), &ack));
  EXPECT_EQ(c->ClientId(), U32At(ack, 12));
  EXPECT_EQ("4b6f52765c000000f2(55)40(27)", Masked(ack, {kClient}));
  std::vector<uint8_t> sta;
  ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &sta, 40000));
  EXPECT_EQ(c->ClientId(), U32At(sta, 12));
  EXPECT_EQ("4b6f52761c00000003f0(6)03f0(10)", Masked(sta, {kClient}));
}

// The configuration's filler records.
TEST(WireRecordsTest, ConfigurationFillersByteForByte) {
  Stream_Status_Writer writer;
  writer.clear();
  SSVRConfig config;
  std::vector<uint8_t> net(SSVR_NETWORK_SETTING_SIZE, 0xEE), video(SSVR_VIDEO_SETTING_SIZE, 0xEE),
      audio(SSVR_AUDIO_SETTING_SIZE, 0xEE);
  config.getNetworkSetting(net.data());
  config.getVideoSetting(video.data());
  config.getAudioSetting(audio.data());
  EXPECT_EQ("0100000001(107)", Hex(net));
  EXPECT_EQ(
      "0100000080073804040000000100000080073804(44)04(4)01(1786)010000008007380404000000010000008007380"
      "4(44)04(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010000008007380404000"
      "0000100000080073804(44)04(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010"
      "0000080073804040000000100000080073804(44)04(4)01(1786)0100000080073804040000000100000080073804(4"
      "4)04(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010000008007380404000000"
      "0100000080073804(44)04(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010000"
      "0080073804040000000100000080073804(44)04(4)01(1786)0100000080073804040000000100000080073804(44)0"
      "4(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010000008007380404000000010"
      "0000080073804(44)04(4)01(1786)0100000080073804040000000100000080073804(44)04(4)01(1786)010000008"
      "0073804040000000100000080073804(44)04(4)01(1786)", Hex(video));
  EXPECT_EQ("01000000070000000100000010000000803e0000007d000032(423)", Hex(audio));
}

}  // namespace
