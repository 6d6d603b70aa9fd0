// Real UNIX-domain sockets; runs in the sandbox (fresh /tmp).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc_message/ipc_message.h"
#include "log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char kPlayerPath[] = "/tmp/IPC_STREAM_MEDIA_PLAYER";
const char kStreamPath[] = "/tmp/sd_event2cameraloop";

// The sender's process ignores SIGPIPE, as the box's programs do.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, writing to a closed peer could end the test process instead of returning
    // EPIPE.
    signal(SIGPIPE, SIG_IGN);
    // The window is static and would otherwise carry over from an earlier test.
    UiMessage::event_flag_ptz_ = IPC_ALL_WINDOWS;
  }
  // A new capture for each test, so the line counts below start from zero.
  LogCapture log_;
};

// Also true when the peer has closed or, on a listener, when a connection is waiting. A timeout
// and a poll error both give false.
bool WaitReadable(int fd, int ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Reads exactly n bytes from a blocking or non-blocking stream descriptor.
bool ReadFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  // A stream may deliver a frame in pieces, so short reads are added up. The 5 seconds apply to
  // each wait, not to the whole read; an end of stream before n bytes gives false.
  while (got < n) {
    if (!WaitReadable(fd, 5000)) return false;
    ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A listening stream server on path.
std::unique_ptr<UStreamSocket> Listener(const std::string& path) {
  // The caller must keep the returned pointer: destroying it closes the listener but leaves the
  // socket file behind.
  auto s = std::make_unique<UStreamSocket>();
  EXPECT_GE(s->Create(path), 0);
  EXPECT_TRUE(s->Listen(5));
  return s;
}

std::unique_ptr<UStreamSocket> AcceptOne(UStreamSocket& listener) {
  // Waits first, so that Accept finds a connection. The result is owned by the caller and may be
  // null, which is why the tests assert on it.
  EXPECT_TRUE(WaitReadable(listener.GetFd()));
  return std::unique_ptr<UStreamSocket>(listener.Accept());
}

TEST_F(SocketTest, BindChecksTheFdAndThePathLength) {
  UDgramSocket s;
  testing::internal::CaptureStderr();
  // No descriptor has been opened yet, and that is reported ahead of any check of the path.
  EXPECT_FALSE(s.Bind("/tmp/x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The fd is invalid\n");

  ASSERT_GE(s.Socket(), 0);
  // 5 + 102 = 107 characters, the longest path that fits Linux's 108-byte sun_path with its NUL.
  // One more must be refused.
  const std::string p107 = "/tmp/" + std::string(102, 'a');
  const std::string p108 = p107 + "b";
  ASSERT_EQ(p107.size(), 107u);
  for (const std::string& bad : {std::string(), p108}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.Bind(bad));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The pathname is invalid\n");
  }
  // Uses the same socket, showing that the refused binds left it usable.
  EXPECT_TRUE(s.Bind(p107));
  EXPECT_EQ(s.GetLocalPath(), p107);
  struct stat st;
  EXPECT_EQ(stat(p107.c_str(), &st), 0);
}

TEST_F(SocketTest, CreateReplacesAStaleSocketFile) {
  {
    UStreamSocket old;
    ASSERT_GE(old.Create("/tmp/stale.sock"), 0);
  }  // closed; the file stays behind
  struct stat st;
  ASSERT_EQ(stat("/tmp/stale.sock", &st), 0);
  // bind fails on an existing path, so Create has to remove the old file for this to work.
  auto server = Listener("/tmp/stale.sock");
  UStreamSocket client;
  EXPECT_TRUE(client.RemoteConnect("/tmp/stale.sock", ""));
  EXPECT_TRUE(client.IsConnected());

  UStreamSocket bad;
  testing::internal::CaptureStderr();
  EXPECT_EQ(bad.Create("/tmp/" + std::string(200, 'x')), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The pathname is invalid\n");
  // A failed Create must not leave an open descriptor behind.
  EXPECT_EQ(bad.GetFd(), -1);

  UDomainSocket unknown(static_cast<UDomainSocket::SockType>(5));
  testing::internal::CaptureStderr();
  EXPECT_EQ(unknown.Create("/tmp/unknown.sock"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Create Socket fail\n"), std::string::npos);
}

TEST_F(SocketTest, AcceptGivesThePeersPathAndReadableSeesTheClose) {
  auto server = Listener("/tmp/srv.sock");
  UStreamSocket unnamed, named;
  // The order of the two connects matters: connections are accepted in turn, so a is the unnamed
  // client and b the named one.
  ASSERT_TRUE(unnamed.RemoteConnect("/tmp/srv.sock", ""));
  ASSERT_TRUE(named.RemoteConnect("/tmp/srv.sock", "/tmp/client.sock"));
  EXPECT_EQ(named.GetLocalPath(), "/tmp/client.sock");
  EXPECT_EQ(named.GetRemotePath(), "/tmp/srv.sock");

  auto a = AcceptOne(*server);
  auto b = AcceptOne(*server);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->IsConnected());
  EXPECT_EQ(a->GetRemotePath(), "");
  EXPECT_EQ(b->GetRemotePath(), "/tmp/client.sock");

  ASSERT_EQ(unnamed.UDomainSocket::Send("abc", 3), 3);
  ASSERT_TRUE(WaitReadable(a->GetFd()));
  EXPECT_EQ(a->Readable(), 3);
  char buf[8];
  EXPECT_EQ(a->Recv(buf, sizeof(buf)), 3);
  // The three bytes are gone, and the accepted socket does not block: an empty one gives -1 with
  // EAGAIN, which differs from the 0 of a closed peer.
  EXPECT_EQ(a->Recv(buf, sizeof(buf)), -1);
  EXPECT_EQ(errno, EAGAIN);
  unnamed.Close();
  EXPECT_EQ(unnamed.GetFd(), -1);
  EXPECT_FALSE(unnamed.IsConnected());
  ASSERT_TRUE(WaitReadable(a->GetFd()));
  // Readable by poll yet holding no bytes is how a close by the peer shows.
  EXPECT_EQ(a->Readable(), 0);
  EXPECT_EQ(a->Recv(buf, sizeof(buf)), 0);

  // A socket that was never opened fails each call with an error value.
  UStreamSocket closed;
  testing::internal::CaptureStderr();
  EXPECT_EQ(closed.Readable(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl failed fd:-1\n"), std::string::npos);
  EXPECT_FALSE(closed.NonBlock(true));
  EXPECT_EQ(closed.UDomainSocket::Send("x", 1), -1);
  EXPECT_EQ(closed.Recv(buf, 1), -1);
}

TEST_F(SocketTest, DatagramSendToAndRecvFrom) {
  UDgramSocket server, client;
  ASSERT_GE(server.Create("/tmp/dgram.sock"), 0);
  ASSERT_GE(client.Create("/tmp/dgram_client.sock"), 0);
  EXPECT_EQ(client.SendTo("hello", 5, "/tmp/dgram.sock"), 5);
  char buf[32];
  std::string from;
  ASSERT_TRUE(WaitReadable(server.GetFd()));
  EXPECT_EQ(server.RecvFrom(buf, sizeof(buf), &from), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(from, "/tmp/dgram_client.sock");

  UDgramSocket unnamed;
  // Opened but never bound, so its datagrams carry no sender path.
  ASSERT_GE(unnamed.Socket(), 0);
  EXPECT_EQ(unnamed.SendTo("x", 1, "/tmp/dgram.sock"), 1);
  EXPECT_EQ(server.RecvFrom(buf, sizeof(buf), &from), 1);
  // The sender's path from the first datagram must be overwritten, not kept.
  EXPECT_EQ(from, "");

  // A path the address cannot hold is refused, not cut to another name.
  EXPECT_EQ(unnamed.SendTo("x", 1, "/tmp/" + std::string(120, 'd')), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(SocketTest, ReConnectWithoutRemotePath) {
  UStreamSocket s;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.ReConnect());
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 matches only at the start. The text that follows the file name is left
  // open, so the message may move in its source.
  EXPECT_EQ(err.rfind("L UDomainSocket.cpp:", 0), 0u) << err;
  EXPECT_NE(err.find(" The remote pathname is empty\n"), std::string::npos);

  IpcMessageSocket ipc;
  testing::internal::CaptureStderr();
  // Having no remote path counts as an absent peer: -100, not -1.
  EXPECT_EQ(ipc.Send(0xF0206, 0xFFFF), -100);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("The remote pathname is empty"),
            std::string::npos);
  // The two blanks in a row surround the empty path.
  EXPECT_TRUE(log_.HasExactly(google::GLOG_INFO, "fd:-1 RemoteTarget  not exist."));
}

// Header, display status and UiMessage forms on one connection.
TEST_F(SocketTest, FramedSendsArriveWhole) {
  auto server = Listener(kStreamPath);
  IpcMessageSocket client(kStreamPath);

  // Connects by itself. The send succeeds before anyone accepts, because the connection waits in
  // the listener's queue.
  EXPECT_EQ(client.Send(0xF0206, 0xFFFF), 24);
  auto peer = AcceptOne(*server);
  ASSERT_TRUE(peer);
  IPC_Header h;
  ASSERT_TRUE(ReadFull(peer->GetFd(), &h, sizeof(h)));
  EXPECT_EQ(h.sync, 0x0061586Fu);
  EXPECT_EQ(h.total_length, 24u);
  EXPECT_EQ(h.payload_length, 0u);
  EXPECT_EQ(h.code, 0xF0206u);
  EXPECT_EQ(h.source, 0x1001u);
  EXPECT_EQ(h.value, 0xFFFFu);

  _DisplayStatusTag tag;
  // Clears any padding too, so that the memcmp of the whole struct below is meaningful.
  memset(&tag, 0, sizeof(tag));
  tag.channel = 7;
  tag.camera_hash = 0xDEADBEEF;
  strcpy(tag.name, "NONE");
  strcpy(tag.ip_address, "0.0.0.0");
  tag.status = 0xC000;
  tag.extend_screen = 1;
  // 24 header bytes and 524 of payload. The header's value is expected to be the tag's channel, 7.
  EXPECT_EQ(client.Send(tag), 548);
  unsigned char msg[548];
  ASSERT_TRUE(ReadFull(peer->GetFd(), msg, sizeof(msg)));
  memcpy(&h, msg, sizeof(h));
  EXPECT_EQ(h.sync, 0x0061586Fu);
  EXPECT_EQ(h.total_length, 548u);
  EXPECT_EQ(h.payload_length, 524u);
  EXPECT_EQ(h.code, 0xC0001u);
  EXPECT_EQ(h.source, 0x1001u);
  EXPECT_EQ(h.value, 7u);
  EXPECT_EQ(0, memcmp(msg + 24, &tag, sizeof(tag)));
  // Only extend_screen was set to 1, so this pins its place in the payload at offset 268.
  EXPECT_EQ(msg[24 + 268], 1);

  // Two little-endian words, 2 and 4. This socket sends the message as its binary frame of 24 + 8
  // bytes, not as text.
  Bytes payload = {2, 0, 0, 0, 4, 0, 0, 0};
  UiMessage layout(IpcHeaderMake(0xF0002, 0xFFFF, 8), payload.data());
  EXPECT_EQ(client.Send(layout), 32);
  unsigned char frame[32];
  ASSERT_TRUE(ReadFull(peer->GetFd(), frame, sizeof(frame)));
  EXPECT_EQ(0, memcmp(frame, layout.Frame(), 32));

  // A refused message sends nothing.
  unsigned char junk[24] = {1, 2, 3};
  // Long enough for a header, but its sync word is wrong.
  UiMessage refused(junk, sizeof(junk));
  EXPECT_EQ(client.Send(refused), -1);
  EXPECT_FALSE(WaitReadable(peer->GetFd(), 50));
  // The refusal must not have harmed the connection: the next header arrives on the same one.
  EXPECT_EQ(client.Send(0xF0405, 20), 24);
  ASSERT_TRUE(ReadFull(peer->GetFd(), &h, sizeof(h)));
  EXPECT_EQ(h.code, 0xF0405u);
}

// After the peer closes, the send fails, the socket is closed, and the next
// send connects to the new listener.
TEST_F(SocketTest, SendAfterPeerClosedReconnects) {
  auto server = Listener(kStreamPath);
  IpcMessageSocket client(kStreamPath);
  ASSERT_EQ(client.Send(0xF0206, 1), 24);
  auto peer = AcceptOne(*server);
  ASSERT_TRUE(peer);
  // Both ends go: the accepted socket, so the next send fails, and the listener, so reconnecting
  // fails too.
  peer.reset();
  server.reset();

  _DisplayStatusTag tag{};
  int r = client.Send(tag);
  // -1 means an existing connection broke, while the -100 below means that no connection could be
  // made.
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << strerror(errno);
  EXPECT_EQ(client.GetFd(), -1);
  EXPECT_TRUE(log_.Has(google::GLOG_ERROR, "send failed"));

  // Nobody listens: the peer is absent, said once at info level while it
  // stays away.
  const std::string absent = std::string(" RemoteTarget ") + kStreamPath + " not exist.";
  EXPECT_EQ(client.Send(tag), -100);
  EXPECT_EQ(client.Send(tag), -100);
  EXPECT_EQ(log_.Count(google::GLOG_INFO, absent), 1);
  EXPECT_EQ(log_.Count(google::GLOG_ERROR, absent), 0);

  server = Listener(kStreamPath);
  tag.channel = 3;
  EXPECT_EQ(client.Send(tag), 548);
  peer = AcceptOne(*server);
  ASSERT_TRUE(peer);
  unsigned char msg[548];
  ASSERT_TRUE(ReadFull(peer->GetFd(), msg, sizeof(msg)));
  IPC_Header h;
  memcpy(&h, msg, sizeof(h));
  EXPECT_EQ(h.value, 3u);

  // Reached and gone again: the new absence is said once more.
  peer.reset();
  server.reset();
  // The result is left open: this send only has to find the old connection broken and close it.
  // The next two then meet an absent peer.
  client.Send(tag);
  EXPECT_EQ(client.Send(tag), -100);
  EXPECT_EQ(client.Send(tag), -100);
  // The total for the whole test: one line from the first absence and one from the second.
  EXPECT_EQ(log_.Count(google::GLOG_INFO, absent), 2);
}

TEST_F(SocketTest, AdoptedSocketWithoutPathGivesMinus100AfterTheClose) {
  auto server = Listener(kStreamPath);
  UStreamSocket c;
  ASSERT_TRUE(c.RemoteConnect(kStreamPath, ""));
  auto accepted = AcceptOne(*server);
  ASSERT_TRUE(accepted);
  IpcMessageSocket reply;
  // Two objects hold the same descriptor until the next line lets go of it; otherwise both would
  // close it.
  reply.Attach(accepted->GetFd());
  accepted->Attach(-1);  // the reply socket owns it now
  EXPECT_EQ(reply.Send(0xF0206, 0xFFFF), 24);
  c.Close();
  // This failure closes the socket. With no remote path to reconnect to, the next send can only
  // give -100.
  EXPECT_EQ(reply.Send(0xF0207, 0xFFFF), -1);
  // Captured just to keep the message out of the test output; the text is not checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(reply.Send(0xF0207, 0xFFFF), -100);
  testing::internal::GetCapturedStderr();
}

// A refused connect leaves the client able to connect later.
TEST_F(SocketTest, RefusedConnectRecovers) {
  // A socket file nobody listens on: connect is refused.
  UStreamSocket bound;
  // Create binds without listening, so the file exists but connects are refused.
  ASSERT_GE(bound.Create(kStreamPath), 0);
  IpcMessageSocket client(kStreamPath);
  EXPECT_EQ(client.Send(0xF0206, 1), -100);
  EXPECT_EQ(client.GetFd(), -1);

  // The same through the plain connect, which keeps the descriptor open.
  IpcMessageSocket manual(kStreamPath);
  ASSERT_GE(manual.Socket(), 0);
  EXPECT_FALSE(manual.Connect(kStreamPath));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_GE(manual.GetFd(), 0);
  EXPECT_EQ(manual.Send(0xF0206, 2), -1);  // not connected: closed for the next try
  EXPECT_EQ(manual.GetFd(), -1);

  // The same socket starts to listen, so both clients succeed without being rebuilt.
  ASSERT_TRUE(bound.Listen(5));
  EXPECT_EQ(client.Send(0xF0206, 1), 24);
  EXPECT_EQ(manual.Send(0xF0206, 2), 24);
  // One round for each client. Only the code is compared, not the value.
  for (uint32_t want : {1u, 2u}) {
    (void)want;
    auto peer = AcceptOne(bound);
    ASSERT_TRUE(peer);
    IPC_Header h;
    ASSERT_TRUE(ReadFull(peer->GetFd(), &h, sizeof(h)));
    EXPECT_EQ(h.code, 0xF0206u);
  }
}

Bytes BigFrame(uint32_t code, uint32_t value, size_t payload, unsigned char fill) {
  IPC_Header h = IpcHeaderMake(code, value, static_cast<uint32_t>(payload));
  // Every byte gets the fill first, then the header overwrites the start; a reader can thus check
  // the payload against a single byte.
  Bytes f(sizeof(h) + payload, fill);
  memcpy(f.data(), &h, sizeof(h));
  return f;
}

// A frame larger than the socket buffer is completed while the peer reads.
TEST_F(SocketTest, LargeFrameIsSentWhole) {
  auto server = Listener(kStreamPath);
  IpcMessageSocket client(kStreamPath);
  // Connects ahead of the send so that the peer can be accepted, and its reader started, before
  // the large frame goes out.
  ASSERT_TRUE(client.ReConnect());
  auto peer = AcceptOne(*server);
  ASSERT_TRUE(peer);

  const Bytes frame = BigFrame(0xF0901, 0, 1 << 20, 0x5A);
  Bytes got(frame.size());
  // Needs its own thread, because Send cannot finish until someone makes room in the socket
  // buffer. On a failure it just stops, and the comparison after the join reports it.
  std::thread reader([&] {
    size_t n = 0;
    while (n < got.size()) {
      if (!WaitReadable(peer->GetFd(), 5000)) break;
      // Small reads make the sender wait again and again; the minimum keeps the last one inside
      // got.
      ssize_t r = ::recv(peer->GetFd(), got.data() + n, std::min<size_t>(4096, got.size() - n), 0);
      if (r <= 0) break;
      n += static_cast<size_t>(r);
    }
  });
  EXPECT_EQ(client.Send(frame.data(), static_cast<unsigned>(frame.size())),
            static_cast<int>(frame.size()));
  reader.join();
  EXPECT_EQ(got, frame);
}

// A peer that takes nothing: the send gives up after its bounded wait and
// closes, so the peer sees the end of the stream instead of a torn frame
// followed by the next one.
TEST_F(SocketTest, StalledPeerGetsTheEndOfTheStream) {
  auto server = Listener(kStreamPath);
  IpcMessageSocket client(kStreamPath);
  ASSERT_TRUE(client.ReConnect());
  auto peer = AcceptOne(*server);
  ASSERT_TRUE(peer);

  // 4 MiB, meant to be far more than the socket buffers hold, as nobody reads until Send has
  // returned.
  const Bytes frame = BigFrame(0xF0901, 0, 4 << 20, 0x11);
  EXPECT_EQ(client.Send(frame.data(), static_cast<unsigned>(frame.size())), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(client.GetFd(), -1);
  std::vector<unsigned char> buf(1 << 16);
  size_t total = 0;
  ssize_t r;
  // Takes out whatever was buffered before the sender gave up.
  while (WaitReadable(peer->GetFd()) && (r = ::recv(peer->GetFd(), buf.data(), buf.size(), 0)) > 0) {
    total += static_cast<size_t>(r);
  }
  EXPECT_LT(total, frame.size());
  // Tells a true end of stream from a loop that stopped because poll timed out.
  EXPECT_EQ(::recv(peer->GetFd(), buf.data(), buf.size(), 0), 0);
}

// Two threads share one client: every frame arrives whole and unmixed.
TEST_F(SocketTest, ConcurrentSendersDoNotInterleave) {
  auto server = Listener(kStreamPath);
  IpcMessageSocket client(kStreamPath);
  ASSERT_TRUE(client.ReConnect());
  auto peer = AcceptOne(*server);
  ASSERT_TRUE(peer);

  constexpr int kFrames = 150;
  std::atomic<int> frames_ok{0}, frames_bad{0};
  std::thread reader([&] {
    for (int i = 0; i < 2 * kFrames; ++i) {
      IPC_Header h;
      if (!ReadFull(peer->GetFd(), &h, sizeof(h))) break;
      // A torn or mixed frame shows up as a wrong header here. Frame boundaries are lost after
      // that, so the reader stops.
      if (h.sync != IPC_HEADER_SYNC || h.total_length != 24 + h.payload_length ||
          h.payload_length > (1 << 20)) {
        ++frames_bad;
        break;
      }
      Bytes body(h.payload_length);
      if (!ReadFull(peer->GetFd(), body.data(), body.size())) break;
      bool same = true;
      // The sender's fill is also the header's value, so bytes of one thread inside the other's
      // frame count as bad.
      for (unsigned char b : body) same = same && b == static_cast<unsigned char>(h.value);
      ++(same ? frames_ok : frames_bad);
    }
  });
  auto writer = [&](unsigned char fill, size_t size) {
    const Bytes frame = BigFrame(0xF0901, fill, size, fill);
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(client.Send(frame.data(), static_cast<unsigned>(frame.size())),
                static_cast<int>(frame.size()));
    }
  };
  // Very different sizes, so short frames have the chance to land in the middle of long ones.
  std::thread a(writer, 0xA1, 70000);
  std::thread b(writer, 0xB2, 3000);
  a.join();
  b.join();
  reader.join();
  // Checked along with the bad count, since a reader that stops early could otherwise pass with no
  // bad frames.
  EXPECT_EQ(frames_ok, 2 * kFrames);
  EXPECT_EQ(frames_bad, 0);
}

// The media player's peer: one datagram per text.
class MediaPlayerTest : public SocketTest {
 protected:
  void SetUp() override {
    // Called explicitly, because overriding SetUp would otherwise skip the SIGPIPE and PTZ window
    // setup.
    SocketTest::SetUp();
    ASSERT_GE(player_.Create(kPlayerPath), 0);
  }
  // The next datagram, or "<none>".
  std::string Next() {
    if (!WaitReadable(player_.GetFd(), 1000)) return "<none>";
    char buf[4096];
    int n = player_.RecvFrom(buf, sizeof(buf));
    return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
  }
  bool Empty() { return !WaitReadable(player_.GetFd(), 20); }
  UDgramSocket player_;
};

TEST_F(MediaPlayerTest, EachTextIsOneDatagramWithoutNul) {
  VideoCommandSocket video(kPlayerPath);
  // Each case sends through another overload or message form and names the exact datagram
  // expected.
  struct Case {
    std::function<int()> send;
    std::string text;
  } cases[] = {
      {[&] { return video.Send(std::string("action=start")); }, "action=start"},
      {[&] { return video.Send(0xF0005, 2); }, "action=fullscreen&type=enable&channel=2"},
      {[&] { return video.Send(IpcHeaderMake(0xF0802, 9)); },
       "action=extendscreen&type=enable&channel=-1"},
      {[&] {
         // Layout 3 selects "six_3x2"; the second word, 6, does not appear in the text.
         Bytes p = {3, 0, 0, 0, 6, 0, 0, 0};
         return video.Send(UiMessage(IpcHeaderMake(0xF0002, 0xFFFF, 8), p.data()));
       },
       "action=layout&type=six_3x2"},
      {[&] {
         // The NUL is added to the string itself so that path.size(), here 17, includes it in the
         // payload; without it the capture is refused.
         std::string path = std::string("/mnt/usb/cap.jpg") + '\0';
         return video.Send(UiMessage(IpcHeaderMake(0xF0009, 4, path.size()), path.data()));
       },
       "action=capture&channel=4&path=/mnt/usb/cap.jpg"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.send(), static_cast<int>(c.text.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Send to MediaPlayer [" + c.text + "] ret:" + std::to_string(c.text.size()) + "\n");
    EXPECT_EQ(video.GetFd(), -1);  // a fresh connection per message
    EXPECT_EQ(Next(), c.text);
    EXPECT_TRUE(Empty());
  }
}

TEST_F(MediaPlayerTest, MissingPeerAndEmptyText) {
  VideoCommandSocket video(kPlayerPath);
  testing::internal::CaptureStdout();
  // Refused before the player is contacted, which is why nothing is printed to standard output.
  EXPECT_EQ(video.Send(std::string()), -1);
  // Header-only layout: no text.
  EXPECT_EQ(video.Send(0xF0002, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(log_.HasExactly(google::GLOG_WARNING, "VidoeCommand The Message is empyt."));
  EXPECT_TRUE(Empty());

  player_.Close();
  // Closing leaves the socket file, so it is removed to make the player truly absent.
  unlink(kPlayerPath);
  // An absent player is said once until it is back, whatever the retries.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(video.Send(std::string("action=stop")), -100);
  EXPECT_EQ(video.Send(std::string("action=stop")), -100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("fd:-1 RemoteTarget ") + kPlayerPath + " not exist.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A new object keeps its own record of absence, so it prints its own line.
  VideoCommandSocket nowhere;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(nowhere.Send(std::string("action=stop")), -100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fd:-1 RemoteTarget  not exist.");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("The remote pathname is empty"),
            std::string::npos);
}

// A peer whose queue stays full: four tries with pauses, then -1.
TEST_F(MediaPlayerTest, FullPeerGivesMinusOneAfterFourTries) {
  // Fills the player's queue until a non-blocking send reports EAGAIN; the limit of 100000 keeps
  // the loop finite.
  UDgramSocket filler(kPlayerPath);
  ASSERT_TRUE(filler.ReConnect());
  int sent = 0;
  while (filler.UDomainSocket::Send("fill", 4) == 4 && sent < 100000) ++sent;
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_GT(sent, 0);

  VideoCommandSocket video(kPlayerPath);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Takes about 400 ms, as each of the four tries is followed by a 100 ms pause.
  EXPECT_EQ(video.Send(std::string("action=stop")), -1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Send to MediaPlayer [action=stop] ret:-1\n");
  // Counts the tries by the line each one prints. EAGAIN is 11 on Linux.
  size_t tries = 0;
  for (size_t at = err.find("err 11 string:action=stop\t"); at != std::string::npos;
       at = err.find("err 11 string:action=stop\t", at + 1)) {
    ++tries;
  }
  EXPECT_EQ(tries, 4u) << err;
  EXPECT_NE(err.find("EAGIN"), std::string::npos);
  EXPECT_EQ(video.GetFd(), -1);
}

}  // namespace
