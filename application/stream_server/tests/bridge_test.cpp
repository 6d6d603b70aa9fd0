// The exported server object with a GUI stand-in behind its host call-backs,
// PC clients over loopback TCP.
#include "bridge_fixture.h"
#include "ssvr_cmd.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

TEST_F(BridgeTest, LoginOnThreeSocketsThroughTheGui) {
  auto a = LoggedIn();
  auto b = LoggedIn();
  EXPECT_NE(a->ClientId(), b->ClientId());
  // One server key for every client of the server, 16 letters and digits.
  EXPECT_EQ(0, std::memcmp(a->ServerKey(), b->ServerKey(), 16));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isalnum(a->ServerKey()[i])) << i;

  auto seen = gui->Seen();
  ASSERT_EQ(6u, seen.size());
  for (const Request& r : seen) {
    EXPECT_EQ(uint32_t(UTILITY_UPDATE_LOGIN), r.code);
    ASSERT_EQ(64u, r.extra.size());
    EXPECT_EQ("admin", Text(r.extra, 0, 32));
    EXPECT_EQ("secret", Text(r.extra, 32, 32));
    EXPECT_EQ(88u, r.request.size());
  }

  const std::vector<uint8_t>& block = a->OpeningBlock();
  ASSERT_EQ(size_t(KORX_OPENING_BLOCK_SIZE), block.size());
  uint32_t w[3];
  std::memcpy(w, block.data(), sizeof(w));
  EXPECT_EQ(KORX_FRAME_OPENING, w[2]);
  EXPECT_EQ(10, block[14]);
  uint16_t cameras;
  std::memcpy(&cameras, block.data() + 62, 2);
  EXPECT_EQ(16, cameras);
  EXPECT_EQ(std::string(getDeviceName()).substr(0, 31), Text(block, 96, 32));
}

TEST_F(BridgeTest, LoginFieldsAreStandardBlowfishUnderTheServerKey) {
  int s = Greeted();
  std::vector<uint8_t> reply;
  ASSERT_TRUE(Exchange(s, Message(CMD_GET_VERSION, 0), &reply));
  ASSERT_EQ(36u, reply.size());
  const std::vector<uint8_t> body = LoginBody(reply, "admin", "secret");
  ASSERT_TRUE(Exchange(s, Message(CMD_LOGIN, 0, body), &reply));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  uint32_t id;
  std::memcpy(&id, reply.data() + 12, 4);
  EXPECT_EQ(SSVR_OK, libssvr_get_client(Transport(), id, nullptr));
  close(s);
}

TEST_F(BridgeTest, RefusedOrUnansweredLoginFails) {
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> answer;
  } cases[] = {
      {"refused", U32(0)},
      {"GUI absent: the request comes back", std::vector<uint8_t>(64, 0)},
      {"empty answer", std::vector<uint8_t>()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gui->SetPolicy([&](const Request&) { return k.answer; });
    pcutil::Client c;
    EXPECT_EQ(ERR_FAILURE, c.Login(kHost, kPort, "admin", "secret"));
  }
}

TEST_F(BridgeTest, CommandsNeedTheClientsOwnLogin) {
  // Every command of the table that needs a login, and one without a row.
  std::vector<uint32_t> ids;
  for (uint32_t id : ssvrcmd_ids())
    if (!ssvrcmd_runs_before_login(id)) ids.push_back(id);
  ids.push_back(4000);
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    int s = Greeted();
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(s, Message(id, 0, std::vector<uint8_t>(700, 0)), &reply));
    EXPECT_EQ(ERR_UNKNOWN_CLIENT, ResultOf(reply));
    EXPECT_TRUE(pcutil::WaitClosed(s, 20000));
    close(s);
  }
  // Version and keep-alive work before login.
  int s = Greeted();
  std::vector<uint8_t> reply;
  EXPECT_TRUE(Exchange(s, Message(CMD_GET_VERSION, 0), &reply));
  EXPECT_TRUE(Exchange(s, Message(CMD_KEEP_ALIVE, 0), &reply));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  close(s);

  // A client's commands run; another client's id on its socket does not.
  auto a = LoggedIn();
  auto b = LoggedIn();
  EXPECT_TRUE(a->Command(19, nullptr, 0, &reply));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  std::vector<uint8_t> spoof = Message(19, b->ClientId());
  ASSERT_TRUE(Exchange(a->CommandSocket(), spoof, &reply));
  EXPECT_EQ(ERR_UNKNOWN_CLIENT, ResultOf(reply));
  EXPECT_TRUE(pcutil::WaitClosed(a->CommandSocket(), 20000));
  EXPECT_TRUE(b->Command(19, nullptr, 0, &reply));
}

// A request one byte short of the record its handler reads (the whole
// record, or the record up to the last field read) is refused; the socket
// stays.
TEST_F(BridgeTest, ShortRequestsAreRefusedAndTheConnectionKept) {
  auto c = LoggedIn();
  using UploadRequest = KORX_MESSAGE<UTILITY_UPLOAD_REQUEST>;
  using ListRequest = KORX_MESSAGE<UTILITY_CAMERA_LIST>;
  using ExtraRequest = KORX_MESSAGE<UTILITY_EXTRA_LIST_REQUEST>;
  struct Case {
    uint32_t id;
    size_t needed;  // the whole request the handler reads
  } cases[] = {
      {CMD_SET_TRANSMITTED_CAMERA, offsetof(CMD_SET_TRANSMITTED_CAMERA_STRU, stream_mask) + 1},
      {CMD_CHOOSE_CAMERA_CODEC, offsetof(CMD_CHOOSE_CAMERA_CODEC_STRU, other) + 4},
      {CMD_SET_TRANSMIT_AUDIO, sizeof(CMD_SET_TRANSMIT_AUDIO_STRU)},
      {CMD_SEND_ENCRYPT_COMMAND, sizeof(CMD_ENCRYPT_HEADER)},
      {CMD_GET_VIDEO_SETTINGS, sizeof(CMD_CHANNEL_STRU)},
      {CMD_GET_DOME, sizeof(CMD_CHANNEL_STRU)},
      {CMD_GET_CODEC_DETAIL3, offsetof(CMD_CODEC_QUERY_STRU, stream_index) + 4},
      {CMD_GET_STREAM_CODEC_INFO, offsetof(CMD_CODEC_QUERY_STRU, channel) + 4},
      {CMD_GET_CAMERA_RESO2, offsetof(CMD_GET_CAMERA_RESO2_STRU, stream_index) + 2},
      {CMD_SET_CONFIG_DATA, sizeof(KORX_MESSAGE<UTILITY_CONFIG_DATA>)},
      {CMD_UPR_REQ, sizeof(UploadRequest)},
      {CMD_SET_VANTREL_CAM_INFO, offsetof(ListRequest, body.count) + 4},
      {CMD_GET_VANTREL_CAM_INFO, sizeof(KORX_MESSAGE<UTILITY_LIST_QUERY>)},
      {CMD_SET_VANTREL_EXTRA_INFO, offsetof(ExtraRequest, body.count) + 4},
      {CMD_GET_VANTREL_EXTRA_INFO, sizeof(KORX_MESSAGE<UTILITY_LIST_QUERY>)},
      {CMD_SET_VANTREL_HW_PROPERTY, sizeof(KORX_MESSAGE<UTILITY_HW_PROPERTY_REQUEST>)},
      {CMD_GET_VANTREL_CHANNEL_STATUS, sizeof(KORX_MESSAGE<UTILITY_CHANNEL_REQUEST>)},
      {CMD_QUERY_VANTREL_CHANNEL_STATUS, sizeof(KORX_MESSAGE<UTILITY_CHANNEL_REQUEST>)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    const size_t body = k.needed - 1 - sizeof(CMD_HEADER);
    std::vector<uint8_t> reply;
    ASSERT_TRUE(c->Command(k.id, std::vector<uint8_t>(body, 0).data(), body, &reply));
    EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(reply));
  }
  std::vector<uint8_t> reply;
  EXPECT_TRUE(c->Command(CMD_KEEP_ALIVE, nullptr, 0, &reply));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
}

TEST_F(BridgeTest, TransmitCameraChoosesWhatArrives) {
  auto c = LoggedIn();
  auto transmit = [&](uint32_t cameraMask, uint8_t streamMask) {
    std::vector<uint8_t> body = record_builders::BodyBytes(record_builders::CameraChoice(cameraMask, streamMask)), reply;
    EXPECT_TRUE(c->Command(CMD_SET_TRANSMITTED_CAMERA, body.data(), body.size(), &reply));
    return ResultOf(reply);
  };
  EXPECT_EQ(ERR_OUT_OF_RANGE, transmit(1u << 16, 0)) << "camera 17";
  EXPECT_EQ(ERR_OUT_OF_RANGE, transmit(1, 4)) << "stream bit 2";
  EXPECT_EQ(ERR_OK, transmit(1u << 2, 2)) << "camera 3, stream bit 1";
  uint32_t serial = 40;
  // Frames of a stream that is not chosen do not arrive; the chosen one does.
  ASSERT_EQ(SSVR_OK, WriteFrame(OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H264, true, 2, 0, "no", ++serial));
  ASSERT_EQ(SSVR_OK, WriteFrame(OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H264, true, 2, 1, "yes", ++serial));
  EXPECT_TRUE(c->WaitFrameSerial(serial, 20000));
  EXPECT_FALSE(c->WaitFrameSerial(serial - 1, 100));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(c->Command(20, nullptr, 0, &reply));
  ASSERT_EQ(SSVR_OK, WriteFrame(OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H264, true, 2, 1, "after stop", ++serial));
  EXPECT_FALSE(c->WaitFrameSerial(serial, 200));
}

TEST_F(BridgeTest, DataSocketHeaders) {
  auto c = LoggedIn();
  std::vector<uint8_t> body = record_builders::BodyBytes(record_builders::CameraChoice(1, 0)), reply;  // camera 1, stream 0
  ASSERT_TRUE(c->Command(CMD_SET_TRANSMITTED_CAMERA, body.data(), body.size(), &reply));
  const std::vector<uint8_t> audio = record_builders::BodyBytes(record_builders::AudioChoice(1));
  ASSERT_TRUE(c->Command(CMD_SET_TRANSMIT_AUDIO, audio.data(), audio.size(), &reply));
  struct Case {
    uint32_t type, codec;
    bool key;
    uint8_t data_type;
  } cases[] = {
      {OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H264, true, 25},
      {OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H265, false, 29},
      {OXA_FRAME_TYPE_VIDEO, OXA_CODEC_MJPEG, false, 0},
      {OXA_FRAME_TYPE_AUDIO, 0, false, 7},
  };
  uint32_t serial = 500;
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.data_type));
    size_t before = c->FrameCount();
    ASSERT_EQ(SSVR_OK, WriteFrame(k.type, k.codec, k.key, 0, 0, "payload!", ++serial));
    ASSERT_TRUE(c->WaitFrames(before + 1, 20000));
    pcutil::Frame f = c->Frames().back();
    const KORX_FRAME_HEADER& h = f.info.header;
    EXPECT_EQ(KORX_FRAME_STREAM_DATA, h.frame_id);
    EXPECT_EQ(0, h.channel);
    EXPECT_EQ(k.data_type, h.data_type);
    EXPECT_EQ("payload!", std::string(f.payload.begin(), f.payload.end()));
    if (k.type == OXA_FRAME_TYPE_VIDEO) {
      EXPECT_EQ(68u + 8u, h.length);
      EXPECT_EQ(serial, h.serial);
      EXPECT_EQ(0xFF, h.size_index);
      EXPECT_EQ(k.key ? 0 : 1, h.frame_kind);
      EXPECT_EQ(1280u, f.info.extension.width);
      EXPECT_EQ(720u, f.info.extension.height);
      EXPECT_EQ(0u, f.info.extension.stream);
    } else {
      EXPECT_EQ(36u + 8u, h.length);
      EXPECT_EQ(1, h.audio_format);
      EXPECT_EQ(4, h.frame_kind);
    }
  }
  EXPECT_EQ(0, WriteFrame(3, 0, false, 0, 0, "x"));
  // A switch-camera event reaches the viewers' status socket; other events do not.
  EXPECT_EQ(SSVR_OK, WriteFrame(OXA_FRAME_TYPE_EVENT, 0, false, 0, 0, "", 0, OXA_EVENT_CODE_1));
  EXPECT_TRUE(c->WaitStatusCount(0x8003, 1, 20000));
  EXPECT_EQ(0, WriteFrame(OXA_FRAME_TYPE_EVENT, 0, false, 0, 0, "", 0, OXA_EVENT_CODE_2));
  // A channel outside the lists is refused.
  EXPECT_EQ(SSVR_ERR_RANGE, WriteFrame(OXA_FRAME_TYPE_VIDEO, OXA_CODEC_H264, true, 16, 0, "x"));
}

TEST_F(BridgeTest, StatusTextsReachEveryClientWithItsOwnId) {
  auto a = LoggedIn();
  auto b = LoggedIn();
  for (const char* text : {"action=update_status&ch=2&value=1", "ch=2&action=update_status"}) {
    SCOPED_TRACE(text);
    size_t before = a->StatusCount(36873);
    EXPECT_EQ(0, server->write_cmd(text));
    for (auto* c : {a.get(), b.get()}) {
      ASSERT_TRUE(c->WaitStatusCount(36873, before + 1, 20000));
      std::vector<uint8_t> m;
      for (const auto& s : c->Statuses()) {
        uint32_t id;
        std::memcpy(&id, s.data() + 8, 4);
        if (id == 36873) m = s;
      }
      ASSERT_EQ(92u, m.size());
      uint32_t w[5];
      std::memcpy(w, m.data(), sizeof(w));
      EXPECT_EQ(c->ClientId(), w[3]);
      EXPECT_EQ(ERR_OK, w[4]);
      DECODER_CHANNE_INFO_STRU expected;
      Server().config().getDecoderChannelInfoStru(2, &expected);
      EXPECT_EQ(0, std::memcmp(&expected, m.data() + 20, sizeof(expected)));
    }
  }
  EXPECT_EQ(0, server->write_cmd("action=update_list"));
  EXPECT_TRUE(a->WaitStatusCount(36874, 1, 20000));
  EXPECT_TRUE(b->WaitStatusCount(36874, 1, 20000));
  EXPECT_EQ(0, server->write_cmd("action=reboot&ch=1"));
}

TEST_F(BridgeTest, AnswersGoToTheRightPendingRequest) {
  // Logins wait until the test answers them by hand.
  gui->SetPolicy([](const Request&) { return std::nullopt; });
  std::vector<int> socks;
  for (int i = 0; i < 3; ++i) {
    int s = Greeted();
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(s, Message(CMD_GET_VERSION, 0), &reply));
    const std::vector<uint8_t> login = Message(CMD_LOGIN, 0, record_builders::BodyBytes(record_builders::LoginRecord(KORX_CONN_COMMAND)));
    ASSERT_TRUE(_Rsend(s, login.data(), int(login.size()), 0));
    socks.push_back(s);
    ASSERT_TRUE(testproc::WaitFor([&] { return gui->Seen().size() == size_t(i + 1); }, 20));
  }
  // The second PC goes away before its answer.
  close(socks[1]);
  gui->Answer(0xF0999, U32(1));  // no such request: ignored
  auto seen = gui->Seen();
  for (int i = 0; i < 3; ++i) gui->Answer(UTILITY_UPDATE_LOGIN, U32(1), seen[size_t(i)].tag);
  std::vector<uint8_t> reply;
  ASSERT_TRUE(pcutil::RecvReply(socks[0], &reply, 20000));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  uint32_t first, third;
  std::memcpy(&first, reply.data() + 12, 4);
  ASSERT_TRUE(pcutil::RecvReply(socks[2], &reply, 20000));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  std::memcpy(&third, reply.data() + 12, 4);
  EXPECT_LT(first, third) << "answered in the order raised";
  close(socks[0]);
  close(socks[2]);
}

std::vector<uint8_t> SetClientKey(const std::string& key) {
  return record_builders::RecordBytes(record_builders::ClientKeyCommand(key));
}

TEST_F(BridgeTest, EncipheredCommands) {
  auto a = LoggedIn();
  auto b = LoggedIn();
  std::vector<uint8_t> inner = SetClientKey("key-of-a");

  EncReply r = SendEncrypted(*a, 1, inner.data(), inner.size(), "");
  EXPECT_EQ(ERR_DECRYPT, r.outer);
  EXPECT_TRUE(r.inner.empty());

  std::vector<uint8_t> other(32, 0);
  CMD_HEADER h = KorxRequestHeader(CMD_ENC_REGISTER_PORTAL, 32, 0);
  std::memcpy(other.data(), &h, sizeof(h));
  r = SendEncrypted(*a, 2, other.data(), other.size(), "");
  EXPECT_EQ(ERR_NOT_SUPPORTED, r.outer);

  // Without a client key mode 3 cannot be deciphered.
  r = SendEncrypted(*a, 3, inner.data(), inner.size(), "key-of-a");
  EXPECT_EQ(ERR_DECRYPT, r.outer);

  // Each connection keeps its own client key: b's key does not replace a's.
  r = SendEncrypted(*a, 2, inner.data(), inner.size(), "");
  EXPECT_EQ(ERR_OK, r.outer);
  EXPECT_EQ(ERR_OK, InnerResult(r));
  std::vector<uint8_t> innerB = SetClientKey("key-of-b");
  r = SendEncrypted(*b, 2, innerB.data(), innerB.size(), "");
  EXPECT_EQ(ERR_OK, InnerResult(r));

  // A weak new password is refused without asking the GUI.
  size_t before = gui->Seen().size();
  std::vector<uint8_t> weak = ChangeAccount("1111");
  r = SendEncrypted(*a, 3, weak.data(), weak.size(), "key-of-a");
  EXPECT_EQ(0u, r.outer);
  EXPECT_EQ(0u, InnerResult(r));
  EXPECT_EQ(before, gui->Seen().size());

  gui->SetPolicy([](const Request& q) -> std::optional<std::vector<uint8_t>> {
    if (q.code == UTILITY_UPDATE_USER_ACCOUNT) return U32(1);
    return AccountPolicy(q);
  });
  std::vector<uint8_t> strong = ChangeAccount("Str0ng-Passw0rd!");
  r = SendEncrypted(*a, 3, strong.data(), strong.size(), "key-of-a");
  EXPECT_EQ(ERR_OK, InnerResult(r));
  auto seen = gui->Seen();
  ASSERT_EQ(uint32_t(UTILITY_UPDATE_USER_ACCOUNT), seen.back().code);
  ASSERT_EQ(128u, seen.back().extra.size());
  EXPECT_EQ("admin", Text(seen.back().extra, 0, 32));
  EXPECT_EQ("secret", Text(seen.back().extra, 32, 32));
  EXPECT_EQ("Str0ng-Passw0rd!", Text(seen.back().extra, 96, 32));
}

}  // namespace

#pragma GCC diagnostic pop
