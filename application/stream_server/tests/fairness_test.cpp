// One client must not cost another its service: answers of the GUI reach
// the request they answer, a peer that does not read or does not log in or
// trickles an upload cannot hold the command thread, wrong passwords are
// slowed, and a client busy elsewhere is not dropped. The real library with
// a GUI stand-in, a clock the tests move, PC clients over loopback TCP.
#include "bridge_fixture.h"

#include "KOR_SSVR.h"

#include <flashview_msg/flashview_msg.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

namespace {

const uint32_t kStaUprFailed = 0xF003;

class FairnessTest : public ClockedBridgeTest {
 protected:
  bool Alive(pcutil::Client& c) {
    std::vector<uint8_t> reply;
    return c.Command(CMD_KEEP_ALIVE, nullptr, 0, &reply, 20000) && ResultOf(reply) == ERR_OK;
  }
};

// The GUI never answers the first login (killed meanwhile); the next two are
// a wrong and a right password. Each answer must reach its own request.
TEST_F(FairnessTest, LostAnswerDoesNotShiftLaterAnswers) {
  std::atomic<int> logins{0};
  gui->SetPolicy([&](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_LOGIN && logins++ == 0) return std::nullopt;
    return AccountPolicy(r);
  });
  int lost = SendLogin("admin", "secret");
  ASSERT_TRUE(testproc::WaitFor([&] { return gui->Seen().size() == 1; }, 20));
  int wrong = SendLogin("admin", "guess");
  ASSERT_TRUE(testproc::WaitFor([&] { return gui->Seen().size() == 2; }, 20));
  int right = SendLogin("admin", "secret");
  EXPECT_EQ(ERR_FAILURE, LoginResult(wrong)) << "the wrong password was approved";
  EXPECT_EQ(ERR_OK, LoginResult(right));
  std::vector<uint8_t> reply;
  EXPECT_FALSE(pcutil::RecvReply(lost, &reply, 300)) << "the lost request got another's answer";
  // Untagged answers are taken only when one request of the code waits.
  gui->Answer(UTILITY_UPDATE_LOGIN, U32(1));
  EXPECT_EQ(ERR_OK, LoginResult(lost));
  for (int s : {lost, wrong, right}) close(s);

  // A full round through clients after the lost answer.
  pcutil::Client c;
  EXPECT_EQ(ERR_OK, c.Login(kHost, kPort, "admin", "secret"));
  // (From an address without refusals on record: its refusal comes at once.)
  pcutil::Client bad;
  pcutil::Options elsewhere;
  elsewhere.source = "127.0.0.2";
  EXPECT_EQ(ERR_FAILURE, bad.Login(kHost, kPort, "admin", "guess", elsewhere));
}

// A peer that sends version requests and never reads the replies: once its
// socket is full the replies wait in its queue, and when that overflows the
// peer is dropped; logins go on meanwhile.
TEST_F(FairnessTest, PeerThatDoesNotReadIsDropped) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, kHost, &a.sin_addr);
  ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  fcntl(s, F_SETFL, O_NONBLOCK);
  std::atomic<bool> stalled{false}, ended{false}, stop{false};
  std::thread flood([&] {
    std::vector<uint8_t> m = Message(CMD_GET_VERSION, 0);
    std::vector<uint8_t> batch;
    for (int i = 0; i < 256; ++i) batch.insert(batch.end(), m.begin(), m.end());
    if (FloodUnread(s, batch, stop, 2000, [&] { stalled = true; })) ended = true;
  });
  ASSERT_TRUE(testproc::WaitFor([&] { return stalled || ended; }, 120)) << "the flood never filled its socket";
  int ok = 0;
  for (int i = 0; i < 3; ++i) {
    pcutil::Client c;
    if (c.Login(kHost, kPort, "admin", "secret") == ERR_OK) ++ok;
  }
  EXPECT_EQ(3, ok) << "logins while a peer does not read";
  EXPECT_TRUE(testproc::WaitFor([&] { return ended.load(); }, 120)) << "the peer was not dropped";
  stop = true;
  shutdown(s, SHUT_RDWR);
  flood.join();
  close(s);
}

// Connections that never log in: the newest are served, the oldest give way,
// and each goes when its time to log in is over.
TEST_F(FairnessTest, IdleConnectionsDoNotLockLoginsOut) {
  for (int idle : {int(SSVR_MAX_PENDING), 200}) {
    SCOPED_TRACE(idle);
    std::vector<int> socks;
    for (int i = 0; i < idle; ++i) socks.push_back(Greeted());
    int ok = 0;
    for (int i = 0; i < 3; ++i) {
      pcutil::Client c;
      if (c.Login(kHost, kPort, "admin", "secret") == ERR_OK) ++ok;
    }
    EXPECT_EQ(3, ok) << "logins while " << idle << " connections idle";
    for (int s : socks) close(s);
    clock.advance_s(SSVR_LOGIN_SECONDS);
  }
  int s = Greeted();
  clock.advance_s(SSVR_LOGIN_SECONDS - 1);
  std::vector<uint8_t> reply;
  ASSERT_TRUE(Exchange(s, Message(CMD_KEEP_ALIVE, 0), &reply)) << "kept within its time";
  // Activity does not lengthen the time to log in.
  clock.advance_s(1);
  EXPECT_TRUE(pcutil::WaitClosed(s, 20000));
  close(s);
}

// Upload request (241, all at once) announcing `size` bytes; the ack read.
void StartUpload(pcutil::Client& c, uint32_t size) {
  std::vector<uint8_t> ack;
  ASSERT_TRUE(c.Upload({}, size, &ack));
  ASSERT_EQ(92u, ack.size());
}

// Bytes of the upload the server has written so far.
size_t ImageBytesWritten() {
  struct stat st;
  return stat("/tmp/tmpUpdateImg", &st) == 0 ? size_t(st.st_size) : size_t(0);
}

uint32_t StatusId(int sock, int timeout_ms) {
  std::vector<uint8_t> sta;
  if (!pcutil::RecvReply(sock, &sta, timeout_ms) || sta.size() < 12) return 0;
  uint32_t id;
  std::memcpy(&id, sta.data() + 8, 4);
  return id;
}

// One byte every 20 s never stalls 30 s, but falls far below the least rate.
TEST_F(FairnessTest, TrickledUploadIsCut) {
  auto up = LoggedIn();
  StartUpload(*up, 1 << 20);
  const uint8_t byte = 0x5A;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(_Rsend(up->CommandSocket(), &byte, 1, 0) || i > 0);
    clock.advance_s(20);
  }
  EXPECT_EQ(kStaUprFailed, StatusId(up->CommandSocket(), 20000)) << "the trickle still holds the command thread";
  pcutil::Client c;
  EXPECT_EQ(ERR_OK, c.Login(kHost, kPort, "admin", "secret")) << "login after a trickled upload";
}

// Uploads on the server's clock: each step sends its bytes, waits until the
// server has written all of them (so it waits on the clock again), then
// moves the clock. A slow real link gets its image through; a trickle is
// cut within its first minute.
TEST_F(FairnessTest, UploadRatesOnTheServerClock) {
  SetUtilityFdRetryWaitMs(0);  // no progress program here: the hand-off fails at once
  gui->SetPolicy([](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_FW_RECEIVED) return std::vector<uint8_t>();
    return AccountPolicy(r);
  });
  struct Case {
    const char* what;
    size_t per_step;
    int64_t step_s;
    int steps;
    uint32_t status;  // the upload's status STA
  } cases[] = {
      {"8 KiB/s for a minute and a half", 8192, 1, 90, 0xF001},
      {"a byte every 20 s", 1, 20, 6, kStaUprFailed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto up = LoggedIn();
    std::vector<uint8_t> image(k.per_step * size_t(k.steps), 0x42);
    const uint32_t magic = uint32_t(Server().config().getFwMagicNum());
    if (image.size() >= 12) std::memcpy(image.data() + 8, &magic, 4);
    StartUpload(*up, uint32_t(image.size()));
    // The status comes when the upload is over (whole, or cut).
    auto over = [&] {
      pollfd p = {up->CommandSocket(), POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    };
    size_t sent = 0;
    for (int step = 0; step < k.steps && !over(); ++step) {
      if (!_Rsend(up->CommandSocket(), image.data() + sent, int(k.per_step), 0)) break;
      sent += k.per_step;
      ASSERT_TRUE(testproc::WaitFor([&] { return ImageBytesWritten() == sent || over(); }, 20)) << "step " << step;
      clock.advance_s(k.step_s);
    }
    EXPECT_EQ(k.status, StatusId(up->CommandSocket(), 20000));
  }
  SetUtilityFdRetryWaitMs(500);
}

// Nothing for 30 s: the upload is given up (by the server clock).
TEST_F(FairnessTest, StalledUploadIsGivenUp) {
  auto up = LoggedIn();
  StartUpload(*up, 4096);
  std::vector<uint8_t> part(1000, 1);
  ASSERT_TRUE(_Rsend(up->CommandSocket(), part.data(), int(part.size()), 0));
  // The server has written the part: it waits for more on the clock.
  ASSERT_TRUE(testproc::WaitFor([] { return ImageBytesWritten() == 1000; }, 20));
  clock.advance_s(31);
  EXPECT_EQ(kStaUprFailed, StatusId(up->CommandSocket(), 20000));
  EXPECT_TRUE(pcutil::WaitClosed(up->CommandSocket(), 20000)) << "its remaining bytes cannot be told from commands";
}

// While one client's upload holds the command thread past the idle time,
// another's keep-alive waits in its socket: that client stays.
TEST_F(FairnessTest, ClientWaitingForTheCommandThreadStays) {
  auto other = LoggedIn();
  auto up = LoggedIn();
  StartUpload(*up, 1 << 20);
  std::vector<uint8_t> part(1000, 1);
  ASSERT_TRUE(_Rsend(up->CommandSocket(), part.data(), int(part.size()), 0));
  std::vector<uint8_t> ka = Message(CMD_KEEP_ALIVE, other->ClientId());
  ASSERT_TRUE(_Rsend(other->CommandSocket(), ka.data(), int(ka.size()), 0));
  clock.advance_s(SSVR_IDLE_SECONDS + 5);
  EXPECT_EQ(kStaUprFailed, StatusId(up->CommandSocket(), 40000));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(pcutil::RecvReply(other->CommandSocket(), &reply, 20000)) << "the waiting client was dropped";
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  EXPECT_EQ(SSVR_OK, libssvr_get_client(Transport(), other->ClientId(), nullptr));
  EXPECT_TRUE(Alive(*other));
}

// Each further wrong password from an address is answered later; a right
// password after a refusal is answered at once.
TEST_F(FairnessTest, WrongPasswordsAreSlowedNotTheRightOne) {
  auto logins = [&] {
    size_t n = 0;
    for (const Request& r : gui->Seen()) n += r.code == UTILITY_UPDATE_LOGIN;
    return n;
  };
  int first = SendLogin("admin", "guess1");
  EXPECT_EQ(ERR_FAILURE, LoginResult(first)) << "the first refusal comes at once";
  int right = SendLogin("admin", "secret");
  EXPECT_EQ(ERR_OK, LoginResult(right)) << "the right password after a refusal";
  close(first);
  close(right);

  // The approved login leaves the address's record as it was: the next
  // refusal is its second, answered after 1 s.
  int wrong2 = SendLogin("admin", "guess2");
  ASSERT_TRUE(testproc::WaitFor([&] { return logins() == 3; }, 20));
  EXPECT_EQ(ERR_LOCAL_FAILURE, LoginResult(wrong2, 500)) << "the second refusal was not delayed";
  int64_t waited = 0;
  EXPECT_EQ(ERR_FAILURE, AnswerAfterDelay(wrong2, 1, &waited));
  EXPECT_GE(waited, 1);
  // Guesses in parallel all reach the GUI at once; each refusal is answered
  // after its own delay from when it was refused: 2, 4 and 8 s.
  std::vector<int> parallel;
  for (int i = 0; i < 3; ++i) parallel.push_back(SendLogin("admin", "guess3"));
  ASSERT_TRUE(testproc::WaitFor([&] { return RefusalsOnRecord("127.0.0.1") == 5; }, 20));
  EXPECT_EQ(6u, logins());
  const int64_t delays[] = {2, 4, 8};
  std::vector<int64_t> answered;
  std::vector<bool> done(parallel.size(), false);
  for (int64_t second = 1; second <= 12 && answered.size() < parallel.size(); ++second) {
    clock.advance_s(1);
    size_t due = 0;
    for (int64_t d : delays) due += d <= second ? 1 : 0;
    // A short look, or until the answers due by now have come.
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<size_t> which;
      for (size_t i = 0; i < parallel.size(); ++i)
        if (!done[i]) {
          fds.push_back({parallel[i], POLLIN, 0});
          which.push_back(i);
        }
      if (fds.empty() || poll(fds.data(), fds.size(), answered.size() < due ? 5000 : 200) <= 0) break;
      for (size_t k = 0; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        EXPECT_EQ(ERR_FAILURE, LoginResult(parallel[which[k]]));
        done[which[k]] = true;
        answered.push_back(second);
      }
    }
  }
  ASSERT_EQ(parallel.size(), answered.size()) << "refusals not answered";
  for (size_t i = 0; i < answered.size(); ++i) EXPECT_GE(answered[i], delays[i]) << "refusal answered before its delay";
  for (int s : parallel) close(s);
  close(wrong2);
}

// The GUI answers the firmware check later than the usual request limit:
// the PC still hears that its image was received.
TEST_F(FairnessTest, SlowFirmwareAnswerStillReachesThePc) {
  SetUtilityFdRetryWaitMs(0);
  auto up = LoggedIn();
  auto other = LoggedIn();
  std::vector<uint8_t> image(4096, 0x42);
  const uint32_t magic = uint32_t(Server().config().getFwMagicNum());
  std::memcpy(image.data() + 8, &magic, 4);
  std::vector<uint8_t> ack;
  ASSERT_TRUE(up->Upload(image, uint32_t(image.size()), &ack));
  uint32_t tag = 0;
  ASSERT_TRUE(testproc::WaitFor([&] {
    for (const Request& r : gui->Seen())
      if (r.code == UTILITY_UPDATE_FW_RECEIVED) tag = r.tag;
    return tag != 0;
  }, 20));
  // Both clients stay active while the GUI works; the request ages past 60 s.
  clock.advance_s(40);
  ASSERT_TRUE(Alive(*up));
  ASSERT_TRUE(Alive(*other));
  clock.advance_s(KOR_SSVR::PENDING_REQUEST_SECONDS - 40 + 5);
  // Two commands answered: the command thread has been through its
  // purge of unanswered requests since.
  ASSERT_TRUE(Alive(*other));
  ASSERT_TRUE(Alive(*other));
  gui->Answer(UTILITY_UPDATE_FW_RECEIVED, {}, tag);
  EXPECT_EQ(0xF001u, StatusId(up->CommandSocket(), 20000)) << "the slow answer was dropped";
  SetUtilityFdRetryWaitMs(500);
}

// Requests before login leave a bounded log, not lines per request.
TEST_F(FairnessTest, RequestsBeforeLoginLogBounded) {
  int s = Greeted();
  testing::internal::CaptureStdout();
  const int requests = 500;
  std::vector<uint8_t> reply;
  for (int i = 0; i < requests; ++i) {
    ASSERT_TRUE(Exchange(s, Message(CMD_GET_VERSION, 0), &reply));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  size_t lines = size_t(std::count(out.begin(), out.end(), '\n'));
  EXPECT_LE(lines, 4u) << out.substr(0, 2000);
  close(s);
}

}  // namespace
