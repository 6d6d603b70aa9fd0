// The server core in this process, PC clients over loopback TCP.
#include "ssvr_test_host.h"

#include <KorXHandshake.h>
#include <KorXMessageIO.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using testproc::ManualClock;
using ssvrtest::TestHost;

const char kHost[] = "127.0.0.1";
const uint16_t kPort = 10000;

// Counts destroyed CountedBuffers. Tests set it to 0 before the frames they want to count; it is
// atomic because a release can happen while the test is polling.
std::atomic<int> g_released{0};

// The protected destructor keeps tests from deleting a buffer directly or putting one on the
// stack, so the count reflects what the transport's releases did.
class CountedBuffer : public VsBuffer {
 public:
  explicit CountedBuffer(unsigned size) : VsBuffer(size) {}

 protected:
  ~CountedBuffer() override { ++g_released; }
};

// Builds a 168-byte frame with just the fields these tests need: three leading words, then the
// serial at byte 16, where WaitFrameSerial's match comes from. The payload is not filled in, as no
// test looks at it.
IVS_BUFFER* CountedFrame(uint32_t serial) {
  IVS_BUFFER* b = new CountedBuffer(68 + 100);
  unsigned n;
  uint8_t* p = static_cast<uint8_t*>(b->GetPointer(n));
  uint32_t w[3] = {KORX_FRAME_SYNC, 68 + 100, KORX_FRAME_STREAM_DATA};
  std::memcpy(p, w, sizeof(w));
  std::memcpy(p + 16, &serial, 4);
  p[32] = 0xFF;
  return b;
}

// Each test gets its own transport and host on the same fixed port, so client ids start at 1 again
// and two tests must not run at the same time. Commands and frames travel in real time over
// loopback, but the server's timers move only when a test advances the clock.
class TransportTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(host.Start(kPort)); }
  void TearDown() override { host.Stop(); }

  // Returns only after probes came through on the status and data sockets, so a test may send at
  // once. The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
  // a failed login still returns the object.
  std::unique_ptr<pcutil::Client> LoggedIn() {
    auto c = std::make_unique<pcutil::Client>();
    EXPECT_EQ(ERR_OK, c->Login(kHost, kPort, "admin", "secret"));
    EXPECT_TRUE(ssvrtest::WaitAttached(host.transport(), *c)) << "status and data sockets attached";
    return c;
  }



  // Sends one frame to [ch][st] and tells whether the client got it.
  bool Receives(pcutil::Client& c, int ch, int st, uint32_t serial) {
    // Sending must succeed even when nobody watches the stream; only the client's side tells the
    // cases apart. A false result costs the full wait, and each call needs a fresh serial so that
    // a match can only be this frame.
    IVS_BUFFER* f = ssvrtest::MakeVideoFrame(uint16_t(ch), serial, false, "x", 1, uint32_t(st));
    EXPECT_EQ(SSVR_OK, libssvr_input_vs_buffer_stream(host.transport(), ch, st, f, SSVR_VIDEO, 0));
    return c.WaitFrameSerial(serial, 300);
  }

  // Declared before host, which keeps a reference to it, so the clock is built first and destroyed
  // last.
  ManualClock clock;
  TestHost host{clock};
};

TEST_F(TransportTest, EveryAcceptedSocketIsGreeted) {
  const uint8_t expected[16] = {'K', 'o', 'R', 'v', 16, 0, 0, 0, 0x1E, 0x0C, 0, 0, 0x00, 0x50, 0x01, 0x00};
  // All three connections are opened before any is read, and none sends anything: the greeting
  // must come unasked on each.
  int socks[3];
  for (int& s : socks) {
    s = pcutil::ConnectTcp(kHost, kPort);
    ASSERT_GE(s, 0);
  }
  for (int s : socks) {
    uint8_t got[16];
    ASSERT_TRUE(pcutil::RecvExactly(s, got, sizeof(got), 20000));
    EXPECT_EQ(0, std::memcmp(expected, got, sizeof(got)));
    close(s);
  }
}

TEST_F(TransportTest, ThreeSocketsPairIntoOneClient) {
  auto c = LoggedIn();
  uint32_t id = c->ClientId();
  EXPECT_EQ(1u, id);
  EXPECT_EQ(0, std::memcmp(ssvrtest::TestServerKey(), c->ServerKey(), 16));
  // Starts at 99 so that the expected 0, the value the host gave libssvr_new_client, proves the
  // call wrote it.
  uintptr_t data = 99;
  EXPECT_EQ(SSVR_OK, libssvr_get_client(host.transport(), id, &data));
  EXPECT_EQ(0u, data);
  ASSERT_EQ(size_t(KORX_OPENING_BLOCK_SIZE), c->OpeningBlock().size());

  // Commands on the command socket, status on the status socket, frames on the data socket.
  std::vector<uint8_t> reply;
  ASSERT_TRUE(c->Command(CMD_KEEP_ALIVE, nullptr, 0, &reply));
  // A 16-byte header plus the 4-byte result.
  ASSERT_EQ(20u, reply.size());
  uint32_t result;
  std::memcpy(&result, reply.data() + 16, 4);
  EXPECT_EQ(ERR_OK, result);

  // The client word is sent as 0 and must arrive as the client's id, which shows that the
  // transport fills it in per recipient.
  uint32_t sta[5] = {KORX_REPLY_SYNC, 20, 0x8003, 0, ERR_OK};
  EXPECT_EQ(SSVR_OK, libssvr_send_sta(host.transport(), sta, sizeof(sta), id));
  ASSERT_TRUE(c->WaitStatusCount(0x8003, 1, 20000));
  uint32_t got[5];
  std::memcpy(got, c->Statuses().back().data(), sizeof(got));
  EXPECT_EQ(id, got[3]);

  // Cameras count from 1 here and channels from 0 when a frame is put in: camera 1 is channel 0.
  EXPECT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 1, 0, id, 1));
  EXPECT_TRUE(Receives(*c, 0, 0, 77));
  EXPECT_EQ(SSVR_ERR_NO_CLIENT, libssvr_get_client(host.transport(), id + 1, nullptr));
}

TEST_F(TransportTest, KeepAlivesOnStatusAndDataSockets) {
  auto c = LoggedIn();
  uint32_t id = c->ClientId();
  // Passes go by while the clock stands still, so a keep-alive tied to passes rather than to time
  // would show up here.
  ASSERT_TRUE(host.WaitPasses(3));
  EXPECT_EQ(0u, c->StatusCount(STA_KEEP_ALIVE));
  EXPECT_EQ(0u, c->KeepAliveCount());

  clock.advance_s(SSVR_KEEP_ALIVE_SECONDS);
  ASSERT_TRUE(c->WaitStatusCount(STA_KEEP_ALIVE, 1, 20000));
  ASSERT_TRUE(c->WaitKeepAlives(1, 20000));
  for (const auto& m : c->Statuses()) {
    uint32_t w[4];
    std::memcpy(w, m.data(), sizeof(w));
    // The list also holds the probe messages from WaitAttached.
    if (w[2] != STA_KEEP_ALIVE) continue;
    EXPECT_EQ(16u, m.size());
    EXPECT_EQ(KORX_REPLY_SYNC, w[0]);
    EXPECT_EQ(16u, w[1]);
    EXPECT_EQ(id, w[3]);
  }
  // The next ones come with the next interval, not before.
  ASSERT_TRUE(host.WaitPasses(3));
  EXPECT_EQ(1u, c->StatusCount(STA_KEEP_ALIVE));
  clock.advance_s(SSVR_KEEP_ALIVE_SECONDS);
  EXPECT_TRUE(c->WaitStatusCount(STA_KEEP_ALIVE, 2, 20000));
  EXPECT_TRUE(c->WaitKeepAlives(2, 20000));
}

TEST_F(TransportTest, DataKeepAliveFrameBytes) {
  pcutil::Client c;
  pcutil::Options o;
  // No receiver threads, so the test itself reads the raw bytes of the data socket and nothing
  // else consumes them.
  o.start_receivers = false;
  ASSERT_EQ(ERR_OK, c.Login(kHost, kPort, "admin", "secret", o));
  uint8_t opening[KORX_OPENING_BLOCK_SIZE];
  // The opening block is the first thing after the login answer and must be read off before frames
  // can be told apart.
  ASSERT_TRUE(pcutil::RecvExactly(c.DataSocket(), opening, sizeof(opening), 20000));
  bool attached = false;
  // WaitAttached needs the receivers, so the probing is done by hand: a frame is sent until a
  // whole 68-byte one arrives.
  for (uint32_t probe = 1; probe < 200 && !attached; ++probe) {
    IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, probe, false, nullptr, 0);
    libssvr_input_vs_buffer_stream(host.transport(), 0, 0, f, SSVR_ALL_CLIENTS, 0);
    uint8_t frame[68];
    attached = pcutil::RecvExactly(c.DataSocket(), frame, sizeof(frame), 25);
  }
  ASSERT_TRUE(attached);
  // A probe that came late may still lie behind the one just read; the next bytes must be the
  // start of the keep-alive.
  ASSERT_TRUE(KorxDrainSocket(c.DataSocket(), 100));
  ASSERT_TRUE(host.WaitPasses(3));
  clock.advance_s(SSVR_KEEP_ALIVE_SECONDS + 1);
  uint8_t got[36];
  ASSERT_TRUE(pcutil::RecvExactly(c.DataSocket(), got, sizeof(got), 20000));
  // Bytes not listed are zero, so the comparison also checks that the rest of the frame is zero.
  uint8_t expected[36] = {'e', 'S', 'o', 'R', 36, 0, 0, 0, 0x00, 0xD0, 0, 0};
  expected[14] = 11;
  EXPECT_EQ(0, std::memcmp(expected, got, sizeof(got)));
}

TEST_F(TransportTest, SecondStatusSocketDropsTheClient) {
  auto c = LoggedIn();
  uint32_t id = c->ClientId();
  int extra = pcutil::ConnectTcp(kHost, kPort);
  ASSERT_GE(extra, 0);
  pcutil::SetTimeouts(extra, 20000);
  KorxSession session;
  KorxLoginStage stage;
  // The login result is not checked: the host answers OK first, and the drop follows from the
  // attachment after it.
  KorxClientLogin(extra, "admin", "secret", true, KORX_CONN_STATUS, id, &session, &stage);
  EXPECT_TRUE(pcutil::WaitClosed(extra, 20000));
  EXPECT_TRUE(pcutil::WaitClosed(c->CommandSocket(), 20000));
  // Polled, because the sockets may be seen closed before the client is removed.
  EXPECT_TRUE(
      testproc::WaitFor([&] { return libssvr_get_client(host.transport(), id, nullptr) == SSVR_ERR_NO_CLIENT; }));
  close(extra);
}

TEST_F(TransportTest, IdleConnectionsAreDroppedAfterSixtySeconds) {
  auto busy = LoggedIn();
  auto quiet = LoggedIn();
  // This connection never logs in, so the idle limit is tested on a bare socket as well as on a
  // client.
  int pending = pcutil::ConnectTcp(kHost, kPort);
  ASSERT_GE(pending, 0);
  uint8_t greeting[16];
  ASSERT_TRUE(pcutil::RecvExactly(pending, greeting, sizeof(greeting), 20000));
  ASSERT_TRUE(host.WaitPasses(2));

  // Time line: busy sends a command at 30 s, everything is checked at 60 s, and one more second
  // makes 61. By then pending and quiet have been idle for 61 s, over the limit, and busy for only
  // 31 s.
  clock.advance_s(30);
  ASSERT_TRUE(busy->Command(CMD_KEEP_ALIVE, nullptr, 0, nullptr));
  clock.advance_s(SSVR_IDLE_SECONDS - 30);
  ASSERT_TRUE(host.WaitPasses(3));
  // A wait of 0 only looks at the present state; the passes before it gave the purge its chance to
  // run.
  EXPECT_FALSE(pcutil::WaitClosed(pending, 0)) << "60 s idle is still in time";
  EXPECT_EQ(SSVR_OK, libssvr_get_client(host.transport(), quiet->ClientId(), nullptr));

  clock.advance_s(1);
  EXPECT_TRUE(pcutil::WaitClosed(pending, 20000));
  EXPECT_TRUE(pcutil::WaitClosed(quiet->CommandSocket(), 20000));
  EXPECT_EQ(SSVR_ERR_NO_CLIENT, libssvr_get_client(host.transport(), quiet->ClientId(), nullptr));
  EXPECT_EQ(SSVR_OK, libssvr_get_client(host.transport(), busy->ClientId(), nullptr));
  EXPECT_TRUE(busy->Command(CMD_KEEP_ALIVE, nullptr, 0, nullptr));
  close(pending);
}

TEST_F(TransportTest, OneFrameToThreeViewersIsReleasedOnce) {
  std::vector<std::unique_ptr<pcutil::Client>> viewers;
  for (int i = 0; i < 3; ++i) {
    viewers.push_back(LoggedIn());
    ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 2, 1, viewers.back()->ClientId(), 1));
  }
  // Reset after the logins and enables, so only the frames below count.
  g_released = 0;
  ASSERT_EQ(SSVR_OK, libssvr_input_vs_buffer_stream(host.transport(), 1, 1, CountedFrame(5), SSVR_VIDEO, 1));
  for (auto& v : viewers) EXPECT_TRUE(v->WaitFrameSerial(5, 20000));
  EXPECT_TRUE(testproc::WaitFor([] { return g_released.load() == 1; }));
  // Read again after the wait, so a further release that has happened by then fails the test.
  EXPECT_EQ(1, g_released.load());

  // Audio reaches the audience only; all-clients frames reach everyone.
  ASSERT_EQ(SSVR_OK, libssvr_audio_stream_enable(host.transport(), 2, 1, viewers[0]->ClientId(), 1));
  // All three watch this camera's video, but only the first viewer enabled its audio.
  ASSERT_EQ(SSVR_OK, libssvr_input_vs_buffer_stream(host.transport(), 1, 1, CountedFrame(6), SSVR_AUDIO, 0));
  EXPECT_TRUE(viewers[0]->WaitFrameSerial(6, 20000));
  // Nobody selected channel 9, so arrival at every viewer is due to SSVR_ALL_CLIENTS alone.
  ASSERT_EQ(SSVR_OK, libssvr_input_vs_buffer_stream(host.transport(), 9, 1, CountedFrame(8), SSVR_ALL_CLIENTS, 0));
  for (auto& v : viewers) EXPECT_TRUE(v->WaitFrameSerial(8, 20000));
  // Checked after frame 8 arrived: frame 6 was put in earlier, so a copy for this viewer should
  // already be there and a short wait is enough.
  EXPECT_FALSE(viewers[1]->WaitFrameSerial(6, 100));
  // Frames 5, 6 and 8 make three releases, one per buffer however many viewers it reached.
  EXPECT_TRUE(testproc::WaitFor([] { return g_released.load() == 3; }));
}

TEST_F(TransportTest, SubscriptionFollowsTheSelectedChannelAndStream) {
  auto c = LoggedIn();
  uint32_t id = c->ClientId();
  uint32_t serial = 100;
  // The first enable picks the stream; frames of the other stream stay away.
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 1, 1, id, 1));
  // Every check takes a new serial, so a frame from an earlier step cannot satisfy a later one.
  EXPECT_TRUE(Receives(*c, 0, 1, ++serial));
  EXPECT_FALSE(Receives(*c, 0, 0, ++serial));
  // Another camera moves the client there and keeps the stream; the stream argument no longer counts.
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 3, 0, id, 1));
  EXPECT_TRUE(Receives(*c, 2, 1, ++serial));
  // The old camera's frames must stop as well: a client is on one channel at a time.
  EXPECT_FALSE(Receives(*c, 0, 1, ++serial));
  EXPECT_FALSE(Receives(*c, 2, 0, ++serial));
  // A specified stream takes effect with the next enable.
  ASSERT_EQ(SSVR_OK, libssvr_specify_stream(host.transport(), id, 2, 0));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 3, 1, id, 1));
  EXPECT_TRUE(Receives(*c, 2, 0, ++serial));
  EXPECT_FALSE(Receives(*c, 2, 1, ++serial));
  // Camera 0 or enable 0 leaves every list.
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 0, 0, id, 1));
  EXPECT_FALSE(Receives(*c, 2, 0, ++serial));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 3, 0, id, 1));
  EXPECT_TRUE(Receives(*c, 2, 0, ++serial));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 3, 0, id, 0));
  EXPECT_FALSE(Receives(*c, 2, 0, ++serial));
}

TEST_F(TransportTest, IndexesOutsideTheListsAreRefused) {
  auto c = LoggedIn();
  uint32_t id = c->ClientId();
  // The values sit just outside the ranges: cameras 1 to 16, with 0 meaning leave, channels 0 to
  // 15, and streams 0 and 1. Stream 2 must be tried before any selection, because afterwards the
  // stream argument no longer counts.
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"camera 17", [&] { return libssvr_video_stream_enable(host.transport(), 17, 0, id, 1); }},
      {"camera -1", [&] { return libssvr_video_stream_enable(host.transport(), -1, 0, id, 1); }},
      {"stream 2 before any selection", [&] { return libssvr_video_stream_enable(host.transport(), 1, 2, id, 1); }},
      {"specify channel 16", [&] { return libssvr_specify_stream(host.transport(), id, 16, 0); }},
      {"specify channel -1", [&] { return libssvr_specify_stream(host.transport(), id, -1, 0); }},
      {"specify stream 2", [&] { return libssvr_specify_stream(host.transport(), id, 0, 2); }},
      {"audio camera 17", [&] { return libssvr_audio_stream_enable(host.transport(), 17, 0, id, 1); }},
      {"audio stream -1", [&] { return libssvr_audio_stream_enable(host.transport(), 1, -1, id, 1); }},
  };
  for (const Case& k : cases) EXPECT_EQ(SSVR_ERR_RANGE, k.call()) << k.what;

  g_released = 0;
  EXPECT_EQ(SSVR_ERR_RANGE, libssvr_input_vs_buffer_stream(host.transport(), 16, 0, CountedFrame(1), SSVR_VIDEO, 1));
  EXPECT_EQ(SSVR_ERR_RANGE, libssvr_input_vs_buffer_stream(host.transport(), 0, 2, CountedFrame(2), SSVR_AUDIO, 0));
  EXPECT_EQ(SSVR_ERR_RANGE, libssvr_send_vs_buffer_sta(host.transport(), -1, 0, CountedFrame(3)));
  // Read without waiting: a refused call takes ownership too and must have released the buffer
  // before it returns.
  EXPECT_EQ(3, g_released.load()) << "refused buffers are released";

  // Nothing was selected by the refused calls.
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 1, 0, id, 1));
  EXPECT_TRUE(Receives(*c, 0, 0, 9));
}

TEST_F(TransportTest, EntryPointsRefuseWhenNotRunning) {
  // Joins the command thread as well, so TearDown's Stop will do nothing and the test must itself
  // stop what it starts below.
  host.Stop();
  uint8_t buf[16];
  unsigned len;
  int sock;
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_wait_cmd(host.transport(), buf, &len, 10, &sock));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_reply_cmd(host.transport(), buf, 1, 0));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_new_client(host.transport(), 1, 3, 0));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_get_client(host.transport(), 1, nullptr));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_kick_socket(host.transport(), 3));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_send_sta(host.transport(), buf, 16, 1));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_send_sta_global(host.transport(), buf, 16));
  g_released = 0;
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING,
            libssvr_input_vs_buffer_stream(host.transport(), 0, 0, CountedFrame(1), SSVR_VIDEO, 0));
  // The buffer is released even though the server is stopped, so callers never free it themselves.
  EXPECT_EQ(1, g_released.load());
  EXPECT_EQ(SSVR_OK, libssvr_stop(host.transport())) << "stopping a stopped server returns at once";
  // A stopped server is initialised again, and its port free.
  EXPECT_EQ(SSVR_STATE_INIT, libssvr_state(host.transport()));
  // Starting without another init works because stop leaves the initialised state; success also
  // shows that the port was given up.
  EXPECT_EQ(SSVR_OK, libssvr_start(host.transport(), kPort));
  EXPECT_EQ(SSVR_ERR_NOT_RUNNING, libssvr_init(host.transport())) << "no init while running";
  EXPECT_EQ(SSVR_OK, libssvr_stop(host.transport()));
  EXPECT_EQ(SSVR_OK, libssvr_init(host.transport()));
}

TEST_F(TransportTest, CommandLengthWordAgainstTheBuffer) {
  // Shared with the handler, which the host keeps until its stop.
  auto delivered = std::make_shared<std::atomic<unsigned>>(0);
  Ssvr_Transport* t = host.transport();
  host.SetHandler([delivered, t](const uint8_t* cmd, unsigned len, int sock) {
    uint32_t id;
    std::memcpy(&id, cmd + 8, 4);
    // Other commands fall through to the host's own answers.
    if (id != 0x7777) return false;
    *delivered = len;
    REP_STANDARD r = {{KORX_REPLY_SYNC, 20, id, 0}, ERR_OK};
    libssvr_reply_cmd(t, &r, sizeof(r), sock);
    return true;
  });
  // Accepted cases send exactly length - 16 bytes behind the header, up to a command that just
  // fills the buffer. Refused ones announce more than fits but send only 64 bytes, so the server
  // must decide from the length word, not after waiting for the body. The last value would be -1
  // if read as signed.
  struct Case {
    uint32_t length;
    size_t sent;  // bytes behind the header
    bool kept;
  } cases[] = {
      {16, 0, true}, {17, 1, true}, {4096, 4080, true}, {SSVR_CMD_BUFFER_SIZE, SSVR_CMD_BUFFER_SIZE - 16, true},
      {SSVR_CMD_BUFFER_SIZE + 1, 64, false}, {0x7FFFFFFF, 64, false}, {0xFFFFFFFF, 64, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    int s = pcutil::ConnectTcp(kHost, kPort);
    ASSERT_GE(s, 0);
    uint8_t greeting[16];
    // Taken off first, so that the next bytes on the socket are the reply.
    ASSERT_TRUE(pcutil::RecvExactly(s, greeting, 16, 20000));
    std::vector<uint8_t> msg(16 + k.sent, 0xAB);
    CMD_HEADER h = KorxRequestHeader(0x7777, k.length, 0);
    std::memcpy(msg.data(), &h, sizeof(h));
    *delivered = 0;
    ASSERT_TRUE(_Rsend(s, msg.data(), int(msg.size()), 0));
    if (k.kept) {
      std::vector<uint8_t> reply;
      EXPECT_TRUE(pcutil::RecvReply(s, &reply, 20000));
      // The handler stores the length before it replies, so the value is there once the reply has
      // arrived.
      EXPECT_EQ(k.length, delivered->load());
    } else {
      EXPECT_TRUE(pcutil::WaitClosed(s, 20000));
      EXPECT_EQ(0u, delivered->load());
    }
    close(s);
  }
}

}  // namespace

// A call made for a connection after a wait on another thread (the GUI's
// answer to its login) names the connection: once it has gone and a newer
// connection holds its socket's number, the call leaves the newer one
// alone. (A data login's answer carried out after the PC had closed its
// session sent the opening block to the next connection, attached it to the
// old client, or kicked it: the next login failed at once.)
TEST_F(TransportTest, ACallForAConnectionThatWentLeavesTheNextOnItsSocketAlone) {
  auto c = LoggedIn();
  std::mutex mu;
  std::vector<int> versions;  // the server's sockets of the version requests, in order
  // Only listens: it notes the server's socket number of each version request and returns false,
  // so the host still answers. It runs on the host's thread, hence mu.
  host.SetHandler([&](const uint8_t* cmd, unsigned len, int sock) {
    CMD_HEADER h;
    if (len >= sizeof(h)) std::memcpy(&h, cmd, sizeof(h));
    std::lock_guard<std::mutex> l(mu);
    if (len >= sizeof(h) && h.id == CMD_GET_VERSION) versions.push_back(sock);
    return false;
  });
  auto exchange = [](int s, uint32_t id, std::vector<uint8_t>* reply) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    const CMD_HEADER h = KorxRequestHeader(id, sizeof(CMD_HEADER), 0);
    return send(s, &h, sizeof(h), MSG_NOSIGNAL) == ssize_t(sizeof(h)) && pcutil::RecvReply(s, reply, 20000);
  };
  // The server's socket of a new connection, once it asked for the version.
  auto open = [&](int* server_sock) {
    const int s = pcutil::ConnectTcp(kHost, kPort);
    uint8_t greeting[16];
    if (s < 0 || !pcutil::RecvExactly(s, greeting, sizeof(greeting), 20000)) return -1;
    size_t seen;
    {
      std::lock_guard<std::mutex> l(mu);
      // Only an entry added after this point counts as this connection's. The host calls the
      // handler before it answers, so the entry is there when the reply arrives.
      seen = versions.size();
    }
    std::vector<uint8_t> reply;
    if (!exchange(s, CMD_GET_VERSION, &reply)) return -1;
    std::lock_guard<std::mutex> l(mu);
    *server_sock = versions.size() > seen ? versions.back() : -1;
    return s;
  };
  int gone_sock = -1;
  const int gone = open(&gone_sock);
  ASSERT_GE(gone, 0);
  ASSERT_GE(gone_sock, 0);
  uint64_t gone_serial = 0;
  // For a connection that has not logged in, the call reports SSVR_ERR_NOT_PENDING but still fills
  // in the serial, which identifies the connection beyond its reusable socket number.
  ASSERT_EQ(SSVR_ERR_NOT_PENDING, libssvr_socket_owner(host.transport(), gone_sock, &gone_serial, nullptr));
  close(gone);
  ASSERT_TRUE(testproc::WaitFor([&] {
    // Starts from 0 on each poll, so the wait also ends if the call leaves it untouched because
    // the socket has no owner.
    uint64_t serial = 0;
    libssvr_socket_owner(host.transport(), gone_sock, &serial, nullptr);
    return serial != gone_serial;
  })) << "the server kept the closed connection";
  // Newer connections, until one has the number the first had.
  std::vector<int> newer;
  uint64_t next_serial = 0;
  // The connections stay open, so each takes another number until one gets the old one. The loop
  // stops there, which makes that connection the last entry of newer.
  for (int i = 0; i < 16 && !next_serial; ++i) {
    int server_sock = -1;
    const int s = open(&server_sock);
    ASSERT_GE(s, 0);
    newer.push_back(s);
    if (server_sock == gone_sock) {
      ASSERT_EQ(SSVR_ERR_NOT_PENDING, libssvr_socket_owner(host.transport(), gone_sock, &next_serial, nullptr));
    }
  }
  ASSERT_NE(0u, next_serial) << "no newer connection took the socket's number";
  const uint32_t id = c->ClientId();
  // Each call pairs the reused number with the old serial. Attaching and creating a client report
  // that the connection is not pending, a reply finds no client, and a kick returns OK because its
  // target is already gone.
  struct Call {
    const char* what;
    std::function<int()> call;
    int expected;
  } calls[] = {
      {"status socket", [&] { return libssvr_set_client_sta(host.transport(), id, gone_sock, gone_serial); },
       SSVR_ERR_NOT_PENDING},
      {"data socket", [&] { return libssvr_set_client_data(host.transport(), id, gone_sock, gone_serial); },
       SSVR_ERR_NOT_PENDING},
      {"new client", [&] { return libssvr_new_client(host.transport(), id + 1, gone_sock, 0, gone_serial); },
       SSVR_ERR_NOT_PENDING},
      {"kick", [&] { return libssvr_kick_socket(host.transport(), gone_sock, gone_serial); }, SSVR_OK},
      {"reply", [&] {
         const REP_STANDARD r = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), CMD_LOGIN, id}, ERR_OK};
         return libssvr_reply_cmd(host.transport(), &r, sizeof(r), gone_sock, gone_serial);
       },
       SSVR_ERR_NO_CLIENT},
  };
  for (const Call& k : calls) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.expected, k.call());
    // Checked after every call, so a failure names the call that disturbed the newer connection.
    uint64_t serial = 0;
    EXPECT_EQ(SSVR_ERR_NOT_PENDING, libssvr_socket_owner(host.transport(), gone_sock, &serial, nullptr));
    EXPECT_EQ(next_serial, serial) << "the newer connection left its socket";
  }
  // It is still served as it was, and the client keeps its own sockets.
  std::vector<uint8_t> reply;
  EXPECT_TRUE(exchange(newer.back(), CMD_KEEP_ALIVE, &reply)) << "the newer connection was kicked";
  CMD_HEADER got{};
  // A short or missing reply leaves the id at 0, so the check below fails instead of reading past
  // the end.
  if (reply.size() >= sizeof(got)) std::memcpy(&got, reply.data(), sizeof(got));
  EXPECT_EQ(uint32_t(CMD_KEEP_ALIVE), got.id) << "the newer connection got bytes meant for the one that went";
  // The refused libssvr_new_client must not have left a client behind under id + 1.
  EXPECT_EQ(SSVR_ERR_NO_CLIENT, libssvr_get_client(host.transport(), id + 1, nullptr));
  // Had the stale data-socket call replaced the client's own socket, frame 78 would not reach it.
  EXPECT_EQ(SSVR_OK, libssvr_video_stream_enable(host.transport(), 1, 0, id, 1));
  EXPECT_TRUE(Receives(*c, 0, 0, 78)) << "the client's data socket";
  for (int s : newer) close(s);
}
