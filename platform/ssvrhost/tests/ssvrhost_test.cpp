// The host process with the real library from the box image; the test plays
// the event service on /tmp/sd_event2streamserver and the PC utility on TCP.
#include <KorXProtocol.h>
#include <gtest/gtest.h>
#include <ipc_message/IPC_Header.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>
#include <vessant.h>

#include <signal.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <device_info.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kLog[] = "/tmp/ssvrhost.log";

// Returns a connected socket the caller owns, or -1. A failed attempt closes its socket, so the
// tests can call this in a polling loop until the host listens without using up descriptors.
int ConnectHost() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, "/tmp/sd_event2streamserver", sizeof(a.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The event service with a GUI that approves admin/secret.
class EventService {
 public:
  // Takes over the descriptor and closes it in the destructor. The thread starts in the body, when
  // all the members, including the counter declared after it, are ready.
  explicit EventService(int fd) : fd_(fd) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~EventService() {
    // The order matters: shutdown wakes the thread from its read, the join waits for it, and only
    // then is the descriptor closed. Closing first could give the number to another socket while
    // the thread still uses it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int Logins() const { return logins_; }
  // A notice is a bare header whose value carries the argument. MSG_NOSIGNAL keeps a host that has
  // gone away from killing the test with SIGPIPE.
  void Notice(uint32_t code, uint32_t value) {
    IPC_Header h = IpcHeaderMake(code, value);
    send(fd_, &h, sizeof(h), MSG_NOSIGNAL);
  }

 private:
  // Reads one message after another and answers login requests; it ends when a read fails, through
  // the shutdown, a lost connection or a time-out.
  void Loop() {
    for (;;) {
      IPC_Header h;
      if (!pcutil::RecvExactly(fd_, &h, sizeof(h), 60000)) return;
      std::vector<char> payload(h.payload_length);
      // The payload is read before the code is looked at, so that a message of no interest is
      // skipped whole and the next read starts at a header.
      if (!payload.empty() && !pcutil::RecvExactly(fd_, payload.data(), payload.size(), 20000)) return;
      if (h.code != 0xF0903 || payload.size() != 64) continue;
      ++logins_;
      // The name is at offset 0 and the password at offset 32, each ended by a zero byte.
      uint32_t ok = std::string(payload.data()) == "admin" && std::string(payload.data() + 32) == "secret";
      IPC_Header a = IpcHeaderMake(0xF0903, h.value, 4);  // the request's number back, as the GUI does
      // Header of 24 bytes and a result of 4, put together so that the answer leaves in a single
      // send.
      char answer[28];
      std::memcpy(answer, &a, sizeof(a));
      std::memcpy(answer + 24, &ok, 4);
      send(fd_, answer, sizeof(answer), MSG_NOSIGNAL);
    }
  }
  int fd_;
  std::thread thread_;
  // Raised on the service thread and read by the test, hence atomic.
  std::atomic<int> logins_{0};
};

// Goes from a host without an event service to one with it: the same login first fails and then
// succeeds, after which notices travel to the PC and a property travels back to the host's event
// side.
TEST(SsvrHostTest, RelaysLoginsAndNoticesWithTheEventService) {
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }))
      << testproc::ReadAll(kLog);

  // No event service: the request comes back and the login fails.
  {
    pcutil::Client c;
    EXPECT_EQ(ERR_FAILURE, c.Login("127.0.0.1", 10000, "admin", "secret"));
  }

  int fd = -1;
  // The host's socket may not be there yet, so connecting is repeated. The descriptor then belongs
  // to EventService.
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  {
    EventService events(fd);
    ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    pcutil::Client bad;
    EXPECT_EQ(ERR_FAILURE, bad.Login("127.0.0.1", 10000, "admin", "wrong"));
    pcutil::Client c;
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
    // The refused login makes one request and the admitted one three, so 1 + 3 = 4. The attempt
    // before the service was connected is not in the count.
    EXPECT_EQ(4, events.Logins());

    // Display status of a window reaches the PC as its channel status.
    // The status socket is attached just after its login answer: repeat until one arrives.
    bool got = false;
    // At most 200 rounds of 100 ms, about 20 seconds. Several notices may be sent, which is fine
    // because each one carries the same channel.
    for (int i = 0; i < 200 && !got; ++i) {
      events.Notice(0xF0810, 2);
      got = c.WaitStatusCount(36873, 1, 100);
    }
    ASSERT_TRUE(got);
    std::vector<uint8_t> sta = c.Statuses().back();
    ASSERT_EQ(92u, sta.size());
    uint32_t channel;
    // The channel is at offset 20 of the 92-byte message and must be the 2 that was sent as the
    // notice's value.
    std::memcpy(&channel, sta.data() + 20, 4);
    EXPECT_EQ(2u, channel);
    events.Notice(0xF0811, 0xFFFF);
    EXPECT_TRUE(c.WaitStatusCount(36874, 1, 20000));

    // A window property reaches the host's event side as its text.
    uint32_t property[4] = {0, 2, 4, 90};  // channel 2, rotate, 90
    std::vector<uint8_t> reply;
    // The channel 2 and the value 90 put in here must come out in the log line as ch=2 and
    // value=90, with the 4 turned into the word rotate.
    ASSERT_TRUE(c.Command(1548, property, sizeof(property), &reply));
    EXPECT_TRUE(testproc::WaitFor(
        [] { return testproc::ReadAll(kLog).find("ssvrhost: event action=rotate&ch=2&value=90\n") != std::string::npos; }))
        << testproc::ReadAll(kLog);
  }

  kill(pid, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
}

// A port held by another program at the start: the host tries again and
// serves it once it is free.
TEST(SsvrHostTest, StartsOnceThePortIsFree) {
  // Without the close-on-exec flag the host would inherit this listening socket, and the port
  // would stay taken after the test had closed its own copy.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not the host's
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(10000);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  ASSERT_EQ(0, listen(holder, 1));
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  // Makes sure the host has met the occupied port before it is released; otherwise the test might
  // pass without a retry.
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("port 10000 not served yet") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  close(holder);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }, 30))
      << testproc::ReadAll(kLog);
  int s = pcutil::ConnectTcp("127.0.0.1", 10000);
  uint8_t greeting[16];
  // Reading 16 bytes without sending anything shows that the port is really being served, beyond
  // what the log says. A failed connect is caught first, so no read is tried on a bad descriptor.
  EXPECT_TRUE(s >= 0 && pcutil::RecvExactly(s, greeting, sizeof(greeting), 20000));
  close(s);
  kill(pid, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
}

// With the GUI gone (no event service) the defaults fail; an accepted image
// is still reported received, the PC goes to the progress program and the
// host ends, although no GUI was asked to flash it.
TEST(SsvrHostTest, WithoutTheGuiDefaultsFailAndAnImageEndsTheHost) {
  pid_t progress = testproc::StartLogged({PROGRESS_PATH, "--marker", "flashing 7%", "--ready", "/tmp/progress.ready"},
                                         "/tmp/progress.log");
  // The progress program must be ready before the image is sent, because the host passes the PC's
  // connection on to it.
  ASSERT_TRUE(testproc::WaitFor([] { return !testproc::ReadAll("/tmp/progress.ready").empty(); }));
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  int fd = -1;
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  // Declared outside the block below, so the PC stays logged in after the event service has gone.
  pcutil::Client c;
  {
    EventService events(fd);
    ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
  }
  // Leaving the block closed the connection. The host has to have noticed this before the next
  // command, or the request might still count as sent to a GUI.
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service gone") != std::string::npos; }));

  std::vector<uint8_t> reply;
  ASSERT_TRUE(c.Command(464, nullptr, 0, &reply));
  ASSERT_EQ(20u, reply.size());
  uint32_t result;
  // The result is the last four bytes of the 20-byte reply.
  std::memcpy(&result, reply.data() + 16, 4);
  EXPECT_EQ(ERR_FAILURE, result) << "defaults reported taken with no GUI";

  std::vector<uint8_t> image(200000);
  // The pattern wraps at 256: index 24 gives 264, stored as 8. The magic number then replaces
  // bytes 8 to 11, so it must be written after the fill.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 11);
  const uint32_t magic = uint32_t(getFirmwareMagicNumber());
  std::memcpy(image.data() + 8, &magic, 4);
  std::vector<uint8_t> ack, sta;
  ASSERT_TRUE(c.Upload(image, uint32_t(image.size()), &ack));
  // A second message follows the upload's acknowledgement on the same socket: the report that the
  // image was received, with its id at offset 8.
  ASSERT_TRUE(pcutil::RecvReply(c.CommandSocket(), &sta, 40000)) << testproc::ReadAll(kLog);
  ASSERT_EQ(28u, sta.size());
  uint32_t id;
  std::memcpy(&id, sta.data() + 8, 4);
  EXPECT_EQ(0xF001u, id);
  char marker[12] = {};
  // Still the same socket, but these 11 bytes come from the progress program, which shows that the
  // connection was handed over. The twelfth byte stays zero and ends the string.
  ASSERT_TRUE(pcutil::RecvExactly(c.CommandSocket(), marker, 11, 20000)) << testproc::ReadAll("/tmp/progress.log");
  EXPECT_STREQ("flashing 7%", marker);
  // No signal is sent to the host: it has to end by itself, with status 0.
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
  EXPECT_EQ(0, testproc::Reap(progress, 20)) << testproc::ReadAll("/tmp/progress.log");
  const std::string log = testproc::ReadAll(kLog);
  EXPECT_NE(std::string::npos, log.find("request 0xF090B (0 bytes) returned, no event service")) << log;
}

// Frames written to the stream center by the camera viewer's distributor
// reach a PC client that chose their window.
TEST(SsvrHostTest, FeedsFramesFromTheStreamCenter) {
  // The stream object is a temporary, so the file is flushed and closed at the end of this
  // statement, before the center is started on it. The names LOOP and SSVR must match the options
  // given to the host and the distributor opened below.
  std::ofstream("/tmp/center.json") << R"({
    "System" : { "ROOT_PATH" : "/dev/shm", "SHM_PATH" : "shm", "SEM_PATH" : "sem", "kick_idle" : false },
    "Stream" : [ { "index" : 0, "page_size" : 1048576 }, { "index" : 1, "page_size" : 1048576 } ],
    "Distributor" : [ { "name" : "LOOP", "channel" : 9, "stream" : [ 0, 1 ] } ],
    "Receiver" : [ { "name" : "PLAYER", "channel" : 9, "stream" : [ 0, 1 ] },
                   { "name" : "SSVR", "channel" : 9, "stream" : [ 0, 1 ] } ]
  })";
  pid_t center = testproc::StartLogged({"/opt/box/bin/shmhost", "/tmp/center.json"}, "/tmp/center.log");
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll("/tmp/center.log").find("serving") != std::string::npos; }, 30))
      << testproc::ReadAll("/tmp/center.log");
  // The center must already be serving, since the host attaches to it as the receiver SSVR.
  pid_t host = testproc::StartLogged({SSVRHOST_PATH, "--receiver", "SSVR", "--pair", "LOOP"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("receiving SSVR") != std::string::npos; }, 30))
      << testproc::ReadAll(kLog);
  int fd = -1;
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  {
    EventService events(fd);
    ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    pcutil::Client c;
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
    std::vector<uint8_t> body(12, 0), reply;
    body[0] = 1 << 3;  // camera 4 (window 3), main stream
    ASSERT_TRUE(c.Command(100, body.data(), body.size(), &reply));

    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
    auto* loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    auto* writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
    // The cast gives null if the distributor is of another kind, and the test stops before using
    // it.
    ASSERT_NE(writer, nullptr);
    // The data socket may still be attaching: keep writing until frames arrive, then count.
    uint32_t serial = 0;
    // Each call raises serial and puts the number into the payload too, so header and contents of
    // a received frame can be matched.
    auto write = [&](int ch) {
      std::string payload = "frame " + std::to_string(++serial);
      STREAM_FRAME_FORMAT f;
      std::memset(&f, 0, sizeof(f));
      f.channel = ch;
      f.stream = 0;
      f.frame_type = OXA_FRAME_TYPE_VIDEO;
      f.length = uint32_t(payload.size());
      f.key_frame = 1;
      f.width = 320;
      f.height = 240;
      f.serial = serial;
      f.codec_id = OXA_CODEC_H264;
      f.payload = new unsigned char[payload.size()];
      std::memcpy(f.payload, payload.data(), payload.size());
      // This assertion leaves only the lambda, not the test, which is why the lambda returns
      // nothing. The wait after it keeps at most two frames in the queue, so the test does not
      // outrun the center.
      ASSERT_EQ(1, writer->distribute_frame(&f));
      while (writer->get_frame_queue()->size() > 2) usleep(500);
    };
    for (int i = 0; i < 300 && c.FrameCount() == 0; ++i) {
      write(3);
      usleep(10 * 1000);
    }
    ASSERT_GT(c.FrameCount(), 0u);
    // If the loop stopped at serial 5, this frame gets 6 and the next one 7. Waiting for 7 first
    // gives 6 its chance to arrive, and then 6 must be absent.
    write(1);  // another window: not chosen
    write(3);
    uint32_t last = serial;
    ASSERT_TRUE(c.WaitFrameSerial(last, 20000));
    EXPECT_FALSE(c.WaitFrameSerial(last - 1, 100));
    pcutil::Frame f = c.Frames().back();
    EXPECT_EQ(3, f.info.header.channel);
    EXPECT_EQ(25, f.info.header.data_type);
    EXPECT_EQ(320u, f.info.extension.width);
    EXPECT_EQ("frame " + std::to_string(last), std::string(f.payload.begin(), f.payload.end()));
    // The distributor is given up while the center is still running; host and center are stopped
    // afterwards.
    delete loop;
  }
  kill(host, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(host, 20)) << testproc::ReadAll(kLog);
  kill(center, SIGTERM);
  testproc::Reap(center, 20);
}

// The feed sleeps on its queue without a time-out; SIGTERM wakes it, so an
// idle host (no frame ever written) ends by itself, and so does the center.
TEST(SsvrHostTest, AnIdleFeedEndsOnSigterm) {
  std::ofstream("/tmp/center.json") << R"({
    "System" : { "ROOT_PATH" : "/dev/shm", "SHM_PATH" : "shm", "SEM_PATH" : "sem", "kick_idle" : false },
    "Stream" : [ { "index" : 0, "page_size" : 65536 } ],
    "Distributor" : [ { "name" : "LOOP", "channel" : 9, "stream" : [ 0 ] } ],
    "Receiver" : [ { "name" : "SSVR", "channel" : 9, "stream" : [ 0 ] } ]
  })";
  pid_t center = testproc::StartLogged({"/opt/box/bin/shmhost", "/tmp/center.json"}, "/tmp/center.log");
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll("/tmp/center.log").find("serving") != std::string::npos; }, 30))
      << testproc::ReadAll("/tmp/center.log");
  pid_t host = testproc::StartLogged({SSVRHOST_PATH, "--receiver", "SSVR", "--pair", "LOOP"}, kLog);
  // An expectation, so that a failure here still reaches the signals below and leaves neither
  // process running.
  EXPECT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("receiving SSVR") != std::string::npos; }, 30))
      << testproc::ReadAll(kLog);
  kill(host, SIGTERM);
  // No frame was ever written, so only the signal can have woken the feed; a feed that slept on
  // would run into this 60-second limit.
  EXPECT_EQ(0, testproc::Reap(host, 60)) << testproc::ReadAll(kLog);
  // The log line shows that the host went through its own ending, which the exit status alone
  // would not tell.
  EXPECT_NE(testproc::ReadAll(kLog).find("ssvrhost: stopped"), std::string::npos) << testproc::ReadAll(kLog);
  kill(center, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(center, 60)) << testproc::ReadAll("/tmp/center.log");
  EXPECT_EQ(testproc::ReadAll("/tmp/center.log").find("cancel"), std::string::npos)
      << testproc::ReadAll("/tmp/center.log");
}

}  // namespace
