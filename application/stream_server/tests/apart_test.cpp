// Two servers in one process keep apart: the refusals one has on record do
// not slow the logins of the other, each hands out its own key, and a camera
// list sent to one does not go on the other's append sequence. Each server
// on its own port, clock and GUI stand-in; PC clients over loopback TCP.
#include "bridge_fixture.h"

#include "ssvr_login.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace rb = record_builders;

const char kList[] = "/opt/user/log/CamInfoList";

// The bridge's message helpers.
struct Bridge : BridgeTest {
  using BridgeTest::Exchange;
  using BridgeTest::LoginBody;
  using BridgeTest::LoginResult;
  using BridgeTest::Message;
};

// One server with its clock and its GUI, which approves admin/secret and
// takes camera lists into kList.
struct Door {
  explicit Door(uint16_t p) : port(p) {
    server = stream_server_create(clock, oxa::SystemRunner());
    gui = std::make_unique<GuiStub>(server);
    gui->SetPolicy([](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
      if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return rb::RecordBytes(rb::DeviceInfoRecord(0, kList));
      if (r.code == UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::vector<uint8_t>();
      return std::nullopt;
    });
    server->callback = gui.get();
    started = server->server_start(port) == 0;
  }
  ~Door() {
    gui->Stop();
    stream_server_destroy(server);
  }

  // A greeted connection from `source`.
  int Greeted(const std::string& source) const {
    int s = pcutil::ConnectTcp(kHost, port, 20000, source);
    uint8_t g[16];
    if (s >= 0 && !pcutil::RecvExactly(s, g, sizeof(g), 20000)) {
      close(s);
      return -1;
    }
    return s;
  }

  // The 36-byte version reply on a greeted connection.
  std::vector<uint8_t> Version(int s) const {
    std::vector<uint8_t> reply;
    Bridge::Exchange(s, Bridge::Message(CMD_GET_VERSION, 0), &reply);
    return reply;
  }

  // A login from `source` with these credentials; its reply is next.
  int SendLogin(const char* password, const std::string& source) const {
    int s = Greeted(source);
    if (s < 0) return -1;
    const std::vector<uint8_t> version = Version(s);
    if (version.size() != 36) return s;
    std::vector<uint8_t> m = Bridge::Message(CMD_LOGIN, 0, Bridge::LoginBody(version, "admin", password));
    _Rsend(s, m.data(), int(m.size()), 0);
    return s;
  }

  // An append of one camera from a logged-in client; the PC's result.
  uint32_t Append(pcutil::Client& c, const std::string& ip) const {
    const std::vector<uint8_t> body = rb::CameraListBody(UTILITY_LIST_MODE_APPEND, {rb::CameraRecord(ip, 0, ip)});
    std::vector<uint8_t> reply;
    if (!c.Command(CMD_SET_VANTREL_CAM_INFO, body.data(), body.size(), &reply)) return ERR_LOCAL_FAILURE;
    return ResultOf(reply);
  }

  const uint16_t port;
  testproc::ManualClock clock;
  OXA_Stream_Server_Interface* server = nullptr;
  std::unique_ptr<GuiStub> gui;
  bool started = false;
};

// The stored list's addresses, in order.
std::vector<std::string> StoredAddresses() {
  const std::string data = testproc::ReadAll(kList);
  std::vector<std::string> out;
  for (size_t at = 0; at + sizeof(VANTREL_CONNECT_STRU) <= data.size(); at += sizeof(VANTREL_CONNECT_STRU)) {
    VANTREL_CONNECT_STRU r;
    std::memcpy(&r, data.data() + at, sizeof(r));
    out.emplace_back(r.ip, strnlen(r.ip, sizeof(r.ip)));
  }
  return out;
}

class TwoServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/opt/user/log", 0755);
    ASSERT_TRUE(a.started);
    ASSERT_TRUE(b.started);
  }

  Door a{10000};
  Door b{10001};
};

// A guesser's refusals on one server: the other answers the same address's
// first wrong password at once and lets its right one in, and keeps its own
// record.
TEST_F(TwoServersTest, RefusalsOfOneDoNotDelayTheOther) {
  const std::string address = "127.0.0.30";
  std::vector<int> guesses;
  // Refusals 1 to 3 on the first server; the third is answered 2 s late.
  for (int k = 1; k <= 3; ++k) {
    guesses.push_back(a.SendLogin("guess", address));
    ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord(address) == k; }, 20)) << "refusal " << k;
  }
  std::vector<uint8_t> reply;
  EXPECT_FALSE(pcutil::RecvReply(guesses.back(), &reply, 300)) << "the first server's third refusal came at once";

  // The second server's clock stands still: only an answer without delay comes.
  int wrong = b.SendLogin("guess", address);
  EXPECT_EQ(ERR_FAILURE, Bridge::LoginResult(wrong)) << "the other server's refusals delayed this one";
  pcutil::Client c;
  pcutil::Options o;
  o.source = address;
  EXPECT_EQ(ERR_OK, c.Login(kHost, b.port, "admin", "secret", o));
  EXPECT_EQ(3, RefusalsOnRecord(address)) << "the second server wrote into the first one's record";
  struct stat st;
  EXPECT_EQ(0, stat(ssvr_login_record_path(b.port).c_str(), &st)) << "the second server keeps no record of its own";
  for (int s : guesses) close(s);
  close(wrong);
}

// Each server hands every client its own key, the same each time.
TEST_F(TwoServersTest, EachServerHasItsOwnKey) {
  std::vector<std::string> keys;
  for (Door* d : {&a, &b, &a, &b}) {
    int s = d->Greeted("");
    ASSERT_GE(s, 0);
    const std::vector<uint8_t> v = d->Version(s);
    ASSERT_EQ(36u, v.size());
    keys.emplace_back(v.begin() + 16, v.begin() + 32);
    close(s);
  }
  EXPECT_EQ(keys[0], keys[2]) << "the first server's key changed";
  EXPECT_EQ(keys[1], keys[3]) << "the second server's key changed";
  EXPECT_NE(keys[0], keys[1]) << "both servers hand out one key";
}

// Appends to the first server make an append sequence there; the first
// append to the second server starts a sequence of its own, from an empty
// list.
TEST_F(TwoServersTest, AppendSequencesKeepApart) {
  pcutil::Client ca, cb;
  ASSERT_EQ(ERR_OK, ca.Login(kHost, a.port, "admin", "secret"));
  ASSERT_EQ(ERR_OK, cb.Login(kHost, b.port, "admin", "secret"));
  ASSERT_EQ(ERR_OK, a.Append(ca, "10.3.0.1"));
  ASSERT_EQ(ERR_OK, a.Append(ca, "10.3.0.2"));
  EXPECT_EQ((std::vector<std::string>{"10.3.0.1", "10.3.0.2"}), StoredAddresses());
  ASSERT_EQ(ERR_OK, b.Append(cb, "10.3.0.3"));
  EXPECT_EQ((std::vector<std::string>{"10.3.0.3"}), StoredAddresses())
      << "the second server's first append went on the first server's sequence";
  ASSERT_EQ(ERR_OK, a.Append(ca, "10.3.0.4"));
  EXPECT_EQ((std::vector<std::string>{"10.3.0.3", "10.3.0.4"}), StoredAddresses())
      << "the first server's sequence did not go on";
}

}  // namespace
