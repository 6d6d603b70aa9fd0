// Hostile peers while a good client keeps receiving frames and getting its
// commands answered.
#include "ssvr_test_host.h"

#include <KorXHandshake.h>
#include <KorXMessageIO.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Runs the server host on loopback with one logged-in client, then lets other sockets misbehave
// beside it. The fixture starts the host, logs the good client in and leaves a thread feeding
// frames until teardown. Each test disturbs the server, waits for the offending sockets to close,
// and then asks the good client for fresh frames and a command reply. Deadlines run on a clock
// moved by hand, while socket waits use real time.
const char kHost[] = "127.0.0.1";
const uint16_t kPort = 10000;

class HostileTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, so teardown has to cope
  // with a half-built fixture.
  void SetUp() override {
    ASSERT_TRUE(host.Start(kPort));
    pcutil::Options o;
    o.keep_payloads = false;
    ASSERT_EQ(ERR_OK, good.Login(kHost, kPort, "admin", "secret", o));
    ASSERT_TRUE(ssvrtest::WaitAttached(host.transport(), good));
    ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 1, 0, good.ClientId(), 1));
    feeder = std::thread([this] {
      uint32_t serial = 0;
      while (!stop) {
        ++serial;
        // Serials 1, 31, 61 and so on are key frames, so the very first frame is one.
        bool key = serial % 30 == 1;
        IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, key, "frame", 5);
        libssvr_input_vs_buffer_stream(host.transport(), 0, 0, f, SSVR_VIDEO, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void TearDown() override {
    stop = true;
    // The feeder uses the host's transport, so it must end before host.Stop(). It was never
    // started if SetUp failed early, and joining such a thread would throw.
    if (feeder.joinable()) feeder.join();
    good.Close();
    host.Stop();
  }

  // The good client still gets frames and answers.
  void ExpectGoodClientServed() {
    // Counts from now, so frames received before the disturbance prove nothing: with 100 already
    // in, it waits for 120.
    size_t before = good.FrameCount();
    EXPECT_TRUE(good.WaitFrames(before + 20, 10000)) << "frames stopped";
    std::vector<uint8_t> reply;
    EXPECT_TRUE(good.Command(CMD_KEEP_ALIVE, nullptr, 0, &reply, 10000)) << "commands stopped";
  }

  int Greeted() {
    int s = pcutil::ConnectTcp(kHost, kPort);
    uint8_t greeting[16];
    EXPECT_TRUE(s >= 0 && pcutil::RecvExactly(s, greeting, sizeof(greeting), 20000));
    return s;
  }

  testproc::ManualClock clock;
  // Built with a reference to the clock, so the clock has to stay declared above it.
  ssvrtest::TestHost host{clock};
  pcutil::Client good;
  std::thread feeder;
  std::atomic<bool> stop{false};
};

TEST_F(HostileTest, BadBytesDropOnlyTheirPeer) {
  // The first row has a valid sync word and fails on its length alone; the others already fail on
  // the sync word. The text row is exactly 16 bytes, one whole header.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool read_greeting;
  } cases[] = {
      {"length 0xFFFFFFFF", {'k', 'O', 'r', 'V', 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}, true},
      {"garbage before the greeting", std::vector<uint8_t>(64, 'G'), false},
      {"zeros before the greeting", std::vector<uint8_t>(16, 0), false},
      {"text", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int s = pcutil::ConnectTcp(kHost, kPort);
    ASSERT_GE(s, 0);
    if (k.read_greeting) {
      uint8_t greeting[16];
      ASSERT_TRUE(pcutil::RecvExactly(s, greeting, sizeof(greeting), 20000));
    }
    ASSERT_TRUE(_Rsend(s, k.bytes.data(), int(k.bytes.size()), 0));
    EXPECT_TRUE(pcutil::WaitClosed(s, 20000));
    close(s);
    ExpectGoodClientServed();
  }
}

TEST_F(HostileTest, HugeLengthAfterLoginDropsThatClient) {
  pcutil::Client bad;
  ASSERT_EQ(ERR_OK, bad.Login(kHost, kPort, "admin", "secret"));
  // The id and client are valid, so only the announced length can get this client dropped.
  CMD_HEADER h = KorxRequestHeader(CMD_KEEP_ALIVE, 0xFFFFFFFF, bad.ClientId());
  ASSERT_TRUE(_Rsend(bad.CommandSocket(), &h, sizeof(h), 0));
  EXPECT_TRUE(pcutil::WaitClosed(bad.CommandSocket(), 20000));
  uint32_t id = bad.ClientId();
  Ssvr_Transport* t = host.transport();
  // Polled, because the peer may see its socket close before the server's client record is gone.
  EXPECT_TRUE(testproc::WaitFor([t, id] { return libssvr_get_client(t, id, nullptr) == SSVR_ERR_NO_CLIENT; }));
  ExpectGoodClientServed();
}

TEST_F(HostileTest, StalledCommandDoesNotHoldOthersAndIsDropped) {
  int half_header = Greeted();
  int half_body = Greeted();
  // Six of a header's 16 bytes: the sync word and the low half of the length.
  ASSERT_TRUE(_Rsend(half_header, "kOrV\x20\x00", 6, 0));
  // Announces 200 bytes, but only this header and 50 more follow, so the command stays incomplete.
  CMD_HEADER h = KorxRequestHeader(0x7777, 200, 0);
  ASSERT_TRUE(_Rsend(half_body, &h, sizeof(h), 0));
  ASSERT_TRUE(_Rsend(half_body, std::string(50, 'b').data(), 50, 0));
  ASSERT_TRUE(host.WaitPasses(3));
  ExpectGoodClientServed();
  // The manual clock has not moved yet, so a zero wait must find the connection still open.
  EXPECT_FALSE(pcutil::WaitClosed(half_header, 0));

  clock.advance_s(SSVR_READ_DEADLINE_SECONDS);
  EXPECT_TRUE(pcutil::WaitClosed(half_header, 20000));
  EXPECT_TRUE(pcutil::WaitClosed(half_body, 20000));
  ExpectGoodClientServed();
  close(half_header);
  close(half_body);
}

TEST_F(HostileTest, ThousandConnectionsAreBounded) {
  rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 4096 && lim.rlim_max >= 4096) {
    lim.rlim_cur = 4096;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  getrlimit(RLIMIT_NOFILE, &lim);
  // Both ends of 1100 connections live in this process and take 2200 descriptors; the remainder is
  // for everything else.
  ASSERT_GE(lim.rlim_cur, 2600u) << "the test needs descriptors for both ends";

  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  inet_pton(AF_INET, kHost, &addr.sin_addr);

  const int total = 1100, batch = 50;
  std::vector<int> socks;
  int greeted = 0, refused = 0;
  for (int start = 0; start < total; start += batch) {
    std::vector<pollfd> fds;
    for (int i = 0; i < batch; ++i) {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ASSERT_GE(s, 0);
      // A non-blocking connect returns before it completes, so its result is ignored and poll
      // reports the outcome.
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
      socks.push_back(s);
      fds.push_back({s, POLLIN, 0});
    }
    // Each connection is greeted or closed before the next batch.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t settled = 0;
    std::vector<bool> done(fds.size(), false);
    while (settled < fds.size() && std::chrono::steady_clock::now() < end) {
      poll(fds.data(), fds.size(), 100);
      for (size_t i = 0; i < fds.size(); ++i) {
        if (done[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t greeting[16];
        ssize_t n = recv(fds[i].fd, greeting, sizeof(greeting), 0);
        if (n == 16) ++greeted;
        else ++refused;
        done[i] = true;
        // Stops poll waking for input on a settled socket. Hang-ups and errors are reported
        // regardless, which is why done[] is checked too.
        fds[i].events = 0;
        ++settled;
      }
    }
    ASSERT_EQ(fds.size(), settled);
  }
  // Every newcomer is greeted; the oldest that have not logged in give way,
  // so that no more than an address's share stay open.
  EXPECT_EQ(total, greeted + refused);
  EXPECT_EQ(total, greeted);
  int gone = 0;
  // socks is in connect order, so this visits the oldest ones: with a share of S, indexes 0 to
  // 1099 - S. Adding on the left avoids an unsigned underflow.
  for (size_t i = 0; i + SSVR_MAX_PENDING_PER_ADDRESS < socks.size(); ++i)
    if (pcutil::WaitClosed(socks[i], 20000)) ++gone;
  EXPECT_EQ(total - int(SSVR_MAX_PENDING_PER_ADDRESS), gone);
  ExpectGoodClientServed();

  // The rest go when their time to log in is over; the good client stays
  // and others can log in again.
  clock.advance_s(SSVR_LOGIN_SECONDS / 2);
  ExpectGoodClientServed();
  // The remainder, not a second half, makes the sum exact for odd values too: 15 would give 7 + 8.
  // The split lets the good client send a keep-alive in between.
  clock.advance_s(SSVR_LOGIN_SECONDS - SSVR_LOGIN_SECONDS / 2);
  int closed = 0;
  for (int s : socks) {
    if (pcutil::WaitClosed(s, 20000)) ++closed;
    close(s);
  }
  EXPECT_EQ(total, closed);
  ExpectGoodClientServed();
  pcutil::Client late;
  EXPECT_EQ(ERR_OK, late.Login(kHost, kPort, "admin", "secret"));
}

}  // namespace
