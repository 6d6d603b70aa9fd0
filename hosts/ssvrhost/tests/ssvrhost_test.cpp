// The host process with the real library from the box image; the test plays
// the event service on /tmp/sd_event2streamserver and the PC utility on TCP.
#include <KorXHandshake.h>
#include <KorXMessageIO.h>
#include <KorXProtocol.h>
#include <doorpeer/doorpeer.h>
#include <gtest/gtest.h>
#include <ipc_message/IPC_Header.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>
#include <vessant.h>
#include <vessant_test/frame_with_payload.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <device_info.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <fstream>
#include <memory>
#include <sstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kLog[] = "/tmp/ssvrhost.log";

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
  explicit EventService(int fd) : fd_(fd) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~EventService() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int Logins() const { return logins_; }
  void Notice(uint32_t code, uint32_t value) {
    IPC_Header h = IpcHeaderMake(code, value);
    std::lock_guard<std::mutex> l(mu_);
    send(fd_, &h, sizeof(h), MSG_NOSIGNAL);
  }
  // The GUI's answers to logins wait from now on until Release.
  void Hold() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = false;
    for (const std::vector<char>& a : held_) send(fd_, a.data(), a.size(), MSG_NOSIGNAL);
    held_.clear();
  }

 private:
  void Loop() {
    for (;;) {
      IPC_Header h;
      if (!pcutil::RecvExactly(fd_, &h, sizeof(h), 60000)) return;
      std::vector<char> payload(h.payload_length);
      if (!payload.empty() && !pcutil::RecvExactly(fd_, payload.data(), payload.size(), 20000)) return;
      if (h.code != 0xF0903 || payload.size() != 64) continue;
      ++logins_;
      uint32_t ok = std::string(payload.data()) == "admin" && std::string(payload.data() + 32) == "secret";
      IPC_Header a = IpcHeaderMake(0xF0903, h.value, 4);  // the request's number back, as the GUI does
      std::vector<char> answer(28);
      std::memcpy(answer.data(), &a, sizeof(a));
      std::memcpy(answer.data() + 24, &ok, 4);
      std::lock_guard<std::mutex> l(mu_);
      if (hold_)
        held_.push_back(answer);
      else
        send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }
  int fd_;
  std::thread thread_;
  std::atomic<int> logins_{0};
  std::mutex mu_;
  bool hold_ = false;
  std::vector<std::vector<char>> held_;
};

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
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  {
    EventService events(fd);
    ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    pcutil::Client bad;
    EXPECT_EQ(ERR_FAILURE, bad.Login("127.0.0.1", 10000, "admin", "wrong"));
    pcutil::Client c;
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
    EXPECT_EQ(4, events.Logins());

    // Display status of a window reaches the PC as its channel status.
    // The status socket is attached just after its login answer: repeat until one arrives.
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
      events.Notice(0xF0810, 2);
      got = c.WaitStatusCount(36873, 1, 100);
    }
    ASSERT_TRUE(got);
    std::vector<uint8_t> sta = c.Statuses().back();
    ASSERT_EQ(92u, sta.size());
    uint32_t channel;
    std::memcpy(&channel, sta.data() + 20, 4);
    EXPECT_EQ(2u, channel);
    events.Notice(0xF0811, 0xFFFF);
    EXPECT_TRUE(c.WaitStatusCount(36874, 1, 20000));

    // A window property reaches the host's event side as its text.
    uint32_t property[4] = {0, 2, 4, 90};  // channel 2, rotate, 90
    std::vector<uint8_t> reply;
    ASSERT_TRUE(c.Command(1548, property, sizeof(property), &reply));
    EXPECT_TRUE(testproc::WaitFor(
        [] { return testproc::ReadAll(kLog).find("ssvrhost: event action=rotate&ch=2&value=90\n") != std::string::npos; }))
        << testproc::ReadAll(kLog);
  }

  kill(pid, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
}

// The host may open 109 descriptors; 20 addresses each hold 16 connections
// that never log in (greeted, held, renewed as soon as they are closed). A
// right login still gets in, each within 10 s: the host keeps its pending
// connections within its descriptors, and one gives way to the newcomer.
// The holders fill what the door lets them hold: its list's cap less the 20
// places kept for addresses the GUI approved (some 57 here), and the host
// turns the rest away.
TEST(SsvrHostTest, ARightLoginGetsInWhileSilentConnectionsHoldTheDescriptors) {
  pid_t pid =
      testproc::StartLogged({"/bin/sh", "-c", "ulimit -n 109 && exec \"$0\" --port 10000", SSVRHOST_PATH}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  int fd = -1;
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  {
    EventService events(fd);
    ASSERT_TRUE(
        testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    doorpeer::Holders::Options o;
    o.sources = doorpeer::Addresses("127.0.5.", 1, 20);
    o.per_source = 16;
    doorpeer::Holders holders(o);
    ASSERT_TRUE(holders.WaitHolding(50, 60000) && holders.WaitClosedMore(1, 60000))
        << "the holders were greeted " << holders.Greeted() << " times, closed " << holders.Closed()
        << " times, hold " << holders.Holding() << "; the host said last:\n"
        << [] {
             const std::string log = testproc::ReadAll(kLog);
             return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
           }();
    int in = 0;
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      pcutil::Client c;
      const uint32_t r = c.Login("127.0.0.1", 10000, "admin", "secret");
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("login %d: %s after %.2f s\n", i + 1, r == ERR_OK ? "in" : "not in", took);
      if (r == ERR_OK && took <= 10) ++in;
    }
    std::printf("3 right logins: %d in within 10 s; the holders were greeted %llu times, closed %llu times\n", in,
                static_cast<unsigned long long>(holders.Greeted()), static_cast<unsigned long long>(holders.Closed()));
    if (in != 3) {
      // What the host said of its door meanwhile.
      std::istringstream log(testproc::ReadAll(kLog));
      std::string line;
      while (std::getline(log, line))
        if (line.find("127.0.0.1") != std::string::npos || line.find("descriptors") != std::string::npos)
          std::printf("%s\n", line.c_str());
    }
    EXPECT_EQ(3, in);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
}

// Connections the host has not accepted yet on its listening port.
size_t NotAccepted(uint16_t port) {
  for (const doorpeer::TcpEntry& e : doorpeer::TcpTable())
    if (e.local_port == port && e.state == 10) return size_t(e.rx_queue);
  return 0;
}

// One address, no password: 20 connections greeted (the address's share),
// the key and a wrong login on the newest, then 6 more connections, which
// wait ungreeted (the address holds its share and a login of it is under
// way). The GUI's refusal, the address's first, is answered at once, and
// the refused connection gives way to the first that waits. The host lives
// on, and a right login from another address gets in. (The door read the
// refused connection's record after dropping it for the one that waited and
// dropped it again: the host died of SIGSEGV at the first try in 5 of 6
// runs, and a right login met a closed port.)
TEST(SsvrHostTest, AnAddressWithoutAPasswordLeavesTheHostServing) {
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  int fd = -1;
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  bool alive = true;
  {
    EventService events(fd);
    ASSERT_TRUE(
        testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    events.Hold();  // until the six wait
    const std::string address = "127.0.50.1";
    std::vector<int> greeted;
    for (int i = 0; i < 20; ++i) {
      greeted.push_back(pcutil::ConnectTcp("127.0.0.1", 10000, 20000, address));
      uint8_t greeting[16];
      ASSERT_TRUE(greeted.back() >= 0 && pcutil::RecvExactly(greeted.back(), greeting, sizeof(greeting), 20000));
    }
    const int guess = greeted.back();
    const CMD_HEADER ask = KorxRequestHeader(CMD_GET_VERSION, sizeof(CMD_HEADER), 0);
    std::vector<uint8_t> version;
    CMD_LOGIN_STRU login;
    ASSERT_TRUE(_Rsend(guess, &ask, sizeof(ask), 0) && pcutil::RecvReply(guess, &version, 20000) &&
                version.size() >= 16 + KORX_SESSION_KEY_SIZE);
    ASSERT_TRUE(KorxBuildLogin(&login, version.data() + 16, "admin", "guess", true, KORX_CONN_COMMAND, 0));
    ASSERT_TRUE(_Rsend(guess, &login, sizeof(login), 0));
    ASSERT_TRUE(testproc::WaitFor([&] { return events.Logins() == 1; })) << "the login did not reach the GUI";
    std::vector<int> waiting;
    for (int i = 0; i < 6; ++i) waiting.push_back(pcutil::ConnectTcp("127.0.0.1", 10000, 20000, address));
    for (int s : waiting) ASSERT_GE(s, 0);
    ASSERT_TRUE(testproc::WaitFor([] { return NotAccepted(10000) == 0; })) << "the host did not take the six";
    events.Release();
    std::vector<uint8_t> reply;
    EXPECT_TRUE(pcutil::RecvReply(guess, &reply, 20000) && reply.size() == 20) << "no refusal";
    uint8_t greeting[16];
    EXPECT_TRUE(pcutil::RecvExactly(waiting.front(), greeting, sizeof(greeting), 20000)) << "the first that waited";
    const auto start = std::chrono::steady_clock::now();
    pcutil::Client c;
    const uint32_t r = c.Login("127.0.0.1", 10000, "admin", "secret");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    alive = waitpid(pid, &status, WNOHANG) == 0;
    std::printf("after the refusal: the host %s, a right login %s after %.2f s\n",
                alive                  ? "alive"
                : WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                      : "ended",
                r == ERR_OK ? "in" : "not in", took);
    EXPECT_TRUE(alive);
    EXPECT_EQ(ERR_OK, r);
    for (int s : greeted) close(s);
    for (int s : waiting) close(s);
  }
  if (!alive) return;
  kill(pid, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
}

// A port held by another program at the start: the host tries again and
// serves it once it is free.
TEST(SsvrHostTest, StartsOnceThePortIsFree) {
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not the host's
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(10000);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  ASSERT_EQ(0, listen(holder, 1));
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("port 10000 not served yet") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  close(holder);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }, 30))
      << testproc::ReadAll(kLog);
  int s = pcutil::ConnectTcp("127.0.0.1", 10000);
  uint8_t greeting[16];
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
  ASSERT_TRUE(testproc::WaitFor([] { return !testproc::ReadAll("/tmp/progress.ready").empty(); }));
  pid_t pid = testproc::StartLogged({SSVRHOST_PATH, "--port", "10000"}, kLog);
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("serving port 10000") != std::string::npos; }))
      << testproc::ReadAll(kLog);
  int fd = -1;
  ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
  pcutil::Client c;
  {
    EventService events(fd);
    ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service connected") != std::string::npos; }));
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
  }
  ASSERT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("event service gone") != std::string::npos; }));

  std::vector<uint8_t> reply;
  ASSERT_TRUE(c.Command(464, nullptr, 0, &reply));
  ASSERT_EQ(20u, reply.size());
  uint32_t result;
  std::memcpy(&result, reply.data() + 16, 4);
  EXPECT_EQ(ERR_FAILURE, result) << "defaults reported taken with no GUI";

  std::vector<uint8_t> image(200000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 11);
  const uint32_t magic = uint32_t(getFirmwareMagicNumber());
  std::memcpy(image.data() + 8, &magic, 4);
  std::vector<uint8_t> ack, sta;
  ASSERT_TRUE(c.Upload(image, uint32_t(image.size()), &ack));
  ASSERT_TRUE(pcutil::RecvReply(c.CommandSocket(), &sta, 40000)) << testproc::ReadAll(kLog);
  ASSERT_EQ(28u, sta.size());
  uint32_t id;
  std::memcpy(&id, sta.data() + 8, 4);
  EXPECT_EQ(0xF001u, id);
  char marker[12] = {};
  ASSERT_TRUE(pcutil::RecvExactly(c.CommandSocket(), marker, 11, 20000)) << testproc::ReadAll("/tmp/progress.log");
  EXPECT_STREQ("flashing 7%", marker);
  EXPECT_EQ(0, testproc::Reap(pid, 20)) << testproc::ReadAll(kLog);
  EXPECT_EQ(0, testproc::Reap(progress, 20)) << testproc::ReadAll("/tmp/progress.log");
  const std::string log = testproc::ReadAll(kLog);
  EXPECT_NE(std::string::npos, log.find("request 0xF090B (0 bytes) returned, no event service")) << log;
}

// The /proc folders of a process's threads, of those named comm alone when
// comm is given.
std::vector<std::string> Tasks(pid_t pid, const std::string& comm = "") {
  std::vector<std::string> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string task = tasks + e->d_name;
      if (e->d_name[0] != '.' && (comm.empty() || testproc::ReadAll(task + "/comm") == comm + "\n"))
        out.push_back(task);
    }
    closedir(d);
  }
  return out;
}

// Context switches (voluntary and not) of those threads.
long Switches(pid_t pid, const std::string& comm = "") {
  long sum = 0;
  for (const std::string& task : Tasks(pid, comm)) {
    std::istringstream status(testproc::ReadAll(task + "/status"));
    std::string key;
    long value;
    while (status >> key) {
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") && status >> value) sum += value;
    }
  }
  return sum;
}

bool HasThread(pid_t pid, const std::string& comm) { return !Tasks(pid, comm).empty(); }

// The stream center with the viewer's source "LOOP" and two readers of it,
// the player "PLAYER" and the host's "SSVR"; the host with its event
// service; the viewer's distributor written from the test.
class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream("/tmp/center.json") << R"({
      "System" : { "ROOT_PATH" : "/dev/shm", "SHM_PATH" : "shm", "SEM_PATH" : "sem", "kick_idle" : false },
      "Stream" : [ { "index" : 0, "page_size" : 1048576 }, { "index" : 1, "page_size" : 1048576 } ],
      "Distributor" : [ { "name" : "LOOP", "channel" : 9, "stream" : [ 0, 1 ] } ],
      "Receiver" : [ { "name" : "PLAYER", "channel" : 9, "stream" : [ 0, 1 ] },
                     { "name" : "SSVR", "channel" : 9, "stream" : [ 0, 1 ] } ]
    })";
    StartCenter("/tmp/center.log");
    host_ = testproc::StartLogged({SSVRHOST_PATH, "--receiver", "SSVR", "--pair", "LOOP"}, kLog);
    ASSERT_TRUE(testproc::WaitFor([] { return HostSaid("frames for SSVR from LOOP"); }, 30)) << HostLog();
    int fd = -1;
    ASSERT_TRUE(testproc::WaitFor([&] { return (fd = ConnectHost()) >= 0; }));
    events_.reset(new EventService(fd));
    ASSERT_TRUE(testproc::WaitFor([] { return HostSaid("event service connected"); }));
    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
    loop_ = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    writer_ = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop_->get_distributor());
    ASSERT_NE(writer_, nullptr);
  }

  void TearDown() override {
    delete player_;
    delete loop_;
    events_.reset();
    if (host_ > 0) {
      kill(host_, SIGTERM);
      EXPECT_EQ(0, testproc::Reap(host_, 60)) << HostLog();
    }
    StopCenter();
  }

  void StartCenter(const std::string& log) {
    center_log_ = log;
    center_ = testproc::StartLogged({"/opt/box/bin/shmhost", "/tmp/center.json"}, log);
    ASSERT_TRUE(testproc::WaitFor([&] { return testproc::ReadAll(log).find("serving") != std::string::npos; }, 30))
        << testproc::ReadAll(log);
  }

  // Stops the center; its frame counts are in its log then.
  std::string StopCenter(int signal = SIGTERM) {
    if (center_ <= 0) return "";
    kill(center_, signal);
    testproc::Reap(center_, 60);
    center_ = -1;
    return testproc::ReadAll(center_log_);
  }

  static bool HostSaid(const std::string& text) { return HostLog().find(text) != std::string::npos; }
  static std::string HostLog() { return testproc::ReadAll(kLog); }

  // One frame of window ch into "LOOP"; its payload names its serial.
  void Write(int ch) {
    std::string payload = "frame " + std::to_string(++serial_);
    vessant_test::TestFrame f = vessant_test::FrameWithPayload(ch, 0, uint32_t(payload.size()));
    f.frame.key_frame = 1;
    f.frame.width = 320;
    f.frame.height = 240;
    f.frame.serial = serial_;
    f.frame.codec_id = OXA_CODEC_H264;
    std::memcpy(f.bytes(), payload.data(), payload.size());
    ASSERT_EQ(1, f.hand_to(*writer_));
    while (writer_->get_frame_queue()->size() > 2) usleep(500);
  }

  // A PC client that logs in and receives window 3's main stream.
  void Watch(pcutil::Client& c) {
    ASSERT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
    std::vector<uint8_t> body(12, 0), reply;
    body[0] = 1 << 3;  // camera 4 (window 3), main stream
    ASSERT_TRUE(c.Command(100, body.data(), body.size(), &reply));
  }

  // Writes window 3 until the client has one frame more than before.
  void WriteUntilFrames(pcutil::Client& c) {
    const size_t before = c.FrameCount();
    for (int i = 0; i < 3000 && c.FrameCount() == before; ++i) {
      Write(3);
      if (::testing::Test::HasFatalFailure()) return;
      c.WaitFrames(before + 1, 10);
    }
  }

  // The client watches window 3, the host starts reading, and frames reach
  // the client (its data socket may still be attaching at first).
  void WatchUntilFrames(pcutil::Client& c) {
    Watch(c);
    ASSERT_TRUE(testproc::WaitFor([] { return HostSaid("receiving SSVR from LOOP"); }, 30)) << HostLog();
    WriteUntilFrames(c);
    ASSERT_GT(c.FrameCount(), 0u);
  }

  pid_t center_ = -1;
  pid_t host_ = -1;
  std::string center_log_;
  std::unique_ptr<EventService> events_;
  OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* loop_ = nullptr;
  OXA_SHM_Stream_Queue_Distributor* writer_ = nullptr;
  OXA_SHM_SINGLE_CLIENT_RECEIVER* player_ = nullptr;
  uint32_t serial_ = 0;
};

// Frames written to the stream center by the camera viewer's distributor
// reach a PC client that chose their window, from the first the host reads
// once the client watches; when it leaves, the host stops reading.
TEST_F(Feed, FeedsFramesFromTheStreamCenter) {
  {
    pcutil::Client c;
    WatchUntilFrames(c);
    Write(1);  // another window: not chosen
    Write(3);
    uint32_t last = serial_;
    ASSERT_TRUE(c.WaitFrameSerial(last, 20000));
    EXPECT_FALSE(c.WaitFrameSerial(last - 1, 100));
    pcutil::Frame f = c.Frames().back();
    EXPECT_EQ(3, f.info.header.channel);
    EXPECT_EQ(25, f.info.header.data_type);
    EXPECT_EQ(320u, f.info.extension.width);
    EXPECT_EQ("frame " + std::to_string(last), std::string(f.payload.begin(), f.payload.end()));
  }
  EXPECT_TRUE(testproc::WaitFor([] { return HostSaid("SSVR idle, no PC client receives"); }, 30)) << HostLog();
}

// With no PC client the host is not the center's reader: while frames pass
// the center to its player, the center writes none for the host and keeps
// none queued for it, and the host's feed does not wake once; the whole host
// wakes far less often than a frame passes. A client that then starts
// watching gets frames.
TEST_F(Feed, WithoutAPcClientNoFrameIsRead) {
  player_ = new OXA_SHM_SINGLE_CLIENT_RECEIVER("PLAYER", "LOOP");
  auto* player = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(player_->get_receiver());
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(testproc::WaitFor([&] { return HasThread(host_, "ssvr-feed"); })) << "the feed thread is named";
  const int frames = 200;
  const long feed_before = Switches(host_, "ssvr-feed");
  const long host_before = Switches(host_);
  int read = 0;
  for (int i = 0; i < frames; ++i) {
    Write(i % 9);
    SHM_FRAME_NODE* node = nullptr;
    ASSERT_TRUE(testproc::WaitFor([&] { return (node = player->receive_frame_node()) != nullptr; }, 30)) << i;
    node->DecRef();
    ++read;
  }
  const long feed_wakeups = Switches(host_, "ssvr-feed") - feed_before;
  const long host_wakeups = Switches(host_) - host_before;
  std::printf("%d frames passed the center; the host woke %ld times, its feed %ld\n", read, host_wakeups,
              feed_wakeups);
  EXPECT_EQ(read, frames);
  EXPECT_EQ(0, feed_wakeups);
  EXPECT_LT(host_wakeups, frames / 4) << "the host woke " << host_wakeups << " times while " << frames
                                      << " frames passed";
  EXPECT_FALSE(HostSaid("receiving SSVR"));
  delete player_;
  player_ = nullptr;
  // The center's own count of what it wrote, dropped and holds for the host.
  const std::string counts = StopCenter();
  EXPECT_NE(counts.find("wrote shmSSVR_100_100 frames 0 dropped 0 queued 0"), std::string::npos) << counts;
  EXPECT_NE(counts.find("wrote shmPLAYER_100_100 frames " + std::to_string(frames) + " "), std::string::npos) << counts;

  // The center back, a client starts watching: the host registers on its
  // word and the client gets the frames that follow.
  StartCenter("/tmp/center2.log");
  pcutil::Client c;
  WatchUntilFrames(c);
  Write(3);
  EXPECT_TRUE(c.WaitFrameSerial(serial_, 20000)) << HostLog();
}

// The center dies and comes back while a PC client watches: the host's
// reader takes up the new page and the client gets frames again.
TEST_F(Feed, FramesComeBackAfterTheCenterRestarts) {
  pcutil::Client c;
  WatchUntilFrames(c);
  StopCenter(SIGKILL);
  StartCenter("/tmp/center2.log");
  const size_t before = c.FrameCount();
  WriteUntilFrames(c);
  EXPECT_GT(c.FrameCount(), before) << HostLog() << testproc::ReadAll("/tmp/center2.log");
}

// The feed sleeps without a time-out while nobody watches; SIGTERM wakes it,
// so an idle host ends by itself, and so does the center.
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
  EXPECT_TRUE(testproc::WaitFor([] { return testproc::ReadAll(kLog).find("frames for SSVR") != std::string::npos; }, 30))
      << testproc::ReadAll(kLog);
  kill(host, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(host, 60)) << testproc::ReadAll(kLog);
  EXPECT_NE(testproc::ReadAll(kLog).find("ssvrhost: stopped"), std::string::npos) << testproc::ReadAll(kLog);
  kill(center, SIGTERM);
  EXPECT_EQ(0, testproc::Reap(center, 60)) << testproc::ReadAll("/tmp/center.log");
  EXPECT_EQ(testproc::ReadAll("/tmp/center.log").find("cancel"), std::string::npos)
      << testproc::ReadAll("/tmp/center.log");
}

}  // namespace
