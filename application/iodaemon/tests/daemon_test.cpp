// The real iodaemon in the sandbox, reached through libplugwire. No board
// drivers exist here: the device root is an empty folder.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "fake_tree.h"
#include "hotplug_records.h"
#include "plugwire.h"
#include "testproc/ChildProcess.h"

namespace {

using iodaemon_test::Change;
using iodaemon_test::Daemon;
using iodaemon_test::DaemonOptions;
using iodaemon_test::Describe;
using iodaemon_test::FakeTree;
using iodaemon_test::kMountLog;
using iodaemon_test::kRouteSock;
using iodaemon_test::LinkMessage;
using iodaemon_test::SendDatagram;
using iodaemon_test::SendUevent;
using testproc::CountOf;
using testproc::ReadAll;
using testproc::WaitFor;

const char kStubLog[] = "/tmp/hwclock.log";

using hotplug_builders::Head;

// The all-status reply of a unit with nothing plugged: six records, port
// indices 0 to 5, action 0, kind 9, empty texts.
std::vector<char> EmptyUnitStatus() { return hotplug_builders::EmptyAllStatus(); }

// Takes the first four bytes in host byte order as the message code, so m must hold at least four.
// memcpy is used because a char buffer need not be aligned for a uint32_t.
uint32_t CodeOf(const std::vector<char>& m) {
  uint32_t c = 0;
  std::memcpy(&c, m.data(), 4);
  return c;
}

// Messages on this client's connection up to and including the first with
// the given code.
std::vector<std::vector<char>> ReadUntil(Hotplug_Sock_Observer& o, uint32_t code) {
  std::vector<std::vector<char>> got;
  char buf[1024];
  // The limit ends the loop even if other messages keep coming. After that, or after a failed
  // receive, the code is not in the result, so callers check the last element or the count.
  for (int i = 0; i < 64; ++i) {
    int n = o.broadcast_recv(buf, sizeof buf);
    if (n < 0) break;
    got.emplace_back(buf, buf + n);
    if (CodeOf(got.back()) == code) break;
  }
  return got;
}

TEST(IodaemonCommands, EveryCodeGetsItsReplyOrNone) {
  Daemon daemon;
  ASSERT_TRUE(daemon.Start());
  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  struct Case {
    uint32_t code;
    std::vector<char> reply;  // empty: none
  };
  // Where a bare head is expected, its code is the request's plus 0x100, as 0x1620 gives 0x1720.
  // 0x1704 lies in the number range of the replies and gets no answer as a request.
  const std::vector<Case> cases = {
      {0x1601, EmptyUnitStatus()}, {0x1605, {}},           {0x1620, Head(0x1720)},
      {0x1621, Head(0x1721)},      {0x1623, {}},           {0x1631, Head(0x1731)},
      {0x1640, {}},                {0x1641, {}},           {0x1650, {}},
      {0x1651, {}},                {0x16F0, Head(0x17F0)}, {0x1234, {}},
      {0xFFFFFFFF, {}},            {0x1704, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    // 0x1630 follows as a marker: what comes before it is this code's reply.
    ASSERT_EQ(query.do_io_cmd(c.code), 0);
    ASSERT_EQ(query.do_io_cmd(0x1630), 0);
    auto got = ReadUntil(observer, 0x1730);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Head(0x1730));
    // With the marker taken off, got holds this code's replies alone. A reply that came after its
    // marker would turn up in the next round and fail there.
    got.pop_back();
    if (c.reply.empty()) {
      EXPECT_TRUE(got.empty()) << got.size() << " replies";
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.reply);
    }
  }

  // The query of its own connection gets the same status.
  char buf[1024];
  // A byte that the query leaves unwritten shows up as 0x55 in the comparison. The status is 472
  // bytes long: a head of 16 and six records of 76.
  std::memset(buf, 0x55, sizeof buf);
  ASSERT_EQ(query.query_io_status(buf), 0);
  EXPECT_EQ(std::vector<char>(buf, buf + 472), EmptyUnitStatus());
  EXPECT_EQ(daemon.Stop(), 0);
  // One status reply belongs to 0x1601 in the table, the other to query_io_status.
  EXPECT_EQ(CountOf(Daemon::Log(), "========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS ======="), 2u);
}

TEST(IodaemonCommands, ClockWriteRunsTheToolAndAnswersEvenWhenItFails) {
  for (const char* rc : {"0", "1"}) {
    SCOPED_TRACE(rc);
    ::unlink(kStubLog);
    // Declared inside the loop, so each exit code of the stub gets a new process with its own
    // environment. If an ASSERT leaves the test early, the destructor kills the process.
    Daemon daemon;
    DaemonOptions options;
    options.stub_rc = rc;
    ASSERT_TRUE(daemon.Start(options));
    Hotplug_Sock_Observer observer;
    Hotplug_Query query(&observer);
    ASSERT_EQ(query.do_io_cmd(0x1631), 0);
    auto got = ReadUntil(observer, 0x1731);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Head(0x1731));
    // The whole file is compared, so a second run of the tool would fail the test. kStubLog has to
    // stay equal to the default stub_log of DaemonOptions, which is not set here.
    EXPECT_EQ(ReadAll(kStubLog), "hwclock --systohc\n");
    EXPECT_EQ(daemon.Stop(), 0);
    std::string log = Daemon::Log();
    EXPECT_NE(log.find("RTC WRITE DONE"), std::string::npos);
    EXPECT_NE(log.find("run: /sbin/hwclock --systohc"), std::string::npos) << log;
  }
}

// A plain stream connection without the client library, for writes that cut or join requests.
// Returns -1 when the connect fails; otherwise the caller has to close the descriptor.
int RawConnect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, PLUGWIRE_SOCKET_PATH);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // After 20 seconds without data recv gives up, so a missing reply fails the test and does not
  // hang it.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Requests that arrive together are all served; a client that stays
// connected, sends half a request or leaves holds nobody.
TEST(IodaemonCommands, EveryRequestIsServedAndNoClientHoldsTheOthers) {
  Daemon daemon;
  ASSERT_TRUE(daemon.Start());
  int idle = RawConnect();  // connected, never sends
  ASSERT_GE(idle, 0);
  int half = RawConnect();
  ASSERT_EQ(::write(half, "\x20\x16", 2), 2);  // half a request, then silence
  int leaving = RawConnect();
  // The bytes are 0x1601 in little-endian order, then the first byte of a request that is never
  // finished.
  ASSERT_EQ(::write(leaving, "\x01\x16\x00\x00\x21", 5), 5);
  ::close(leaving);

  int both = RawConnect();
  // Both go out in one write of 8 bytes, so the daemon has to split them by length and answer in
  // order.
  uint32_t two[2] = {0x1620, 0x1621};
  ASSERT_EQ(::write(both, two, sizeof two), 8);
  std::vector<char> m(16);
  ASSERT_EQ(::recv(both, m.data(), 16, MSG_WAITALL), 16);
  EXPECT_EQ(m, Head(0x1720));
  ASSERT_EQ(::recv(both, m.data(), 16, MSG_WAITALL), 16);
  EXPECT_EQ(m, Head(0x1721));

  Hotplug_Sock_Observer observer;
  Hotplug_Query query(&observer);
  char buf[1024];
  ASSERT_EQ(query.query_io_status(buf), 0);
  EXPECT_EQ(std::vector<char>(buf, buf + 472), EmptyUnitStatus());

  // The half request completes later and is served then.
  ASSERT_EQ(::write(half, "\x00\x00", 2), 2);
  // The pieces 20 16 and 00 00 join to 0x1620, so a partial request has to be kept per connection
  // while others are served.
  ASSERT_EQ(::recv(half, m.data(), 16, MSG_WAITALL), 16);
  EXPECT_EQ(m, Head(0x1720));
  for (int fd : {idle, half, both}) ::close(fd);
  EXPECT_EQ(daemon.Stop(), 0);
  // The leaving client's whole request was served, its cut one dropped.
  EXPECT_EQ(CountOf(Daemon::Log(), "========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS ======="), 2u);
}

TEST(IodaemonLifecycle, SignalsEndItAtTheNextPollWithoutLeavingTheSocket) {
  for (int sig : {SIGTERM, SIGINT, SIGILL}) {
    SCOPED_TRACE(sig);
    Daemon daemon;
    ASSERT_TRUE(daemon.Start());
    Hotplug_Sock_Observer observer;  // connected while it stops
    Hotplug_Query query(&observer);
    ASSERT_EQ(query.do_io_cmd(0x1630), 0);
    // The reply shows that the daemon has taken up this connection, so the stop happens with a
    // live client.
    ASSERT_EQ(ReadUntil(observer, 0x1730).size(), 1u);
    EXPECT_EQ(daemon.Stop(sig), 0);
    struct stat st;
    EXPECT_NE(::stat(PLUGWIRE_SOCKET_PATH, &st), 0) << "socket file left behind";
    char buf[1024];
    // Cleared so that a value left by an earlier call cannot pass the ECONNRESET check.
    errno = 0;
    EXPECT_EQ(observer.broadcast_recv(buf, sizeof buf), -1);
    EXPECT_EQ(errno, ECONNRESET);

    std::string log = Daemon::Log();
    // rfind from position 0 can match at the start of the log only, so this text must be the first
    // output.
    EXPECT_EQ(log.rfind("Vantrel Trevik!!\n", 0), 0u) << log;
    EXPECT_NE(log.find("Recv Sig " + std::to_string(sig) + "\nExit\n"), std::string::npos) << log;
    // Missing drivers are reported once, and the button never counts as held.
    EXPECT_EQ(CountOf(log, "Open /dev/rs_gpio Fail\n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "Open /dev/i2c-1 Failed"), 1u) << log;
    EXPECT_LE(CountOf(log, "Get Status failed"), 1u) << log;
    EXPECT_NE(log.find("HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF"), std::string::npos) << "LED not off at stop";
  }
}

// Takes one message. An empty vector stands for a closed connection or a failed receive, and
// equals no expected message.
std::vector<char> Next(Hotplug_Sock_Observer& o) {
  char buf[1024];
  int n = o.broadcast_recv(buf, sizeof buf);
  return n > 0 ? std::vector<char>(buf, buf + n) : std::vector<char>();
}

// The DEVPATH of interface 0 on hub port 3 of host 1, without the leading /sys. It has to name the
// folder that AddStick(1, 3) fills.
const char kFrontLower[] = "/devices/platform/f9100000.u2host/usb1/1-1/1-1.3/1-1.3:1.0";

// A stick in the front lower port, then out; the Ethernet cable in and out.
TEST(IodaemonHotplug, StickAndCableReachEveryObserver) {
  // Made before the daemon because the constructor empties the device root, and so destroyed after
  // it: the tree stays in place while the process runs.
  FakeTree tree("/tmp/devroot");
  Daemon daemon;
  ASSERT_TRUE(daemon.Start());
  Hotplug_Sock_Observer gui, iotest;
  Hotplug_Query query(&gui);
  // Both connected before anything happens.
  ASSERT_EQ(query.do_io_cmd(0x1630), 0);
  ASSERT_EQ(Next(gui), Head(0x1730));
  char buf[1024];
  ASSERT_EQ(Hotplug_Query(&iotest).query_io_status(buf), 0);

  // The files come first, since the daemon may look at them as soon as the uevent is out.
  tree.AddStick(1, 3);
  ASSERT_TRUE(SendUevent("add", kFrontLower));
  const std::vector<char> added = Change(2, 0, 0, "/dev/sda1", "/mnt/USB1");
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    EXPECT_EQ(m, added) << Describe(m);
  }
  EXPECT_EQ(ReadAll(kMountLog), "mount /dev/sda1 /mnt/USB1 vfat\n");
  EXPECT_TRUE(std::filesystem::is_directory("/tmp/devroot/mnt/USB1"));
  ASSERT_EQ(query.query_io_status(buf), 0);
  // Record 2 of the status, bytes 168 to 243, must equal the record that the change message
  // carries after its 16-byte head.
  EXPECT_EQ(std::vector<char>(buf + 16 + 76 * 2, buf + 16 + 76 * 3),
            std::vector<char>(added.begin() + 16, added.end()));

  // Another interface of the same device is no port's.
  ASSERT_TRUE(SendUevent("add", "/devices/platform/f9100000.u2host/usb1/1-1/1-1.3/1-1.3:1.1"));
  ASSERT_TRUE(SendUevent("remove", kFrontLower));
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    // As this is the next message, the add for interface 1.1 sent nothing to either observer.
    EXPECT_EQ(m, Change(2, 1, 9)) << Describe(m);
  }
  EXPECT_EQ(ReadAll(kMountLog), "mount /dev/sda1 /mnt/USB1 vfat\numount /mnt/USB1\n");

  tree.SetCarrier("1");
  const unsigned up = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
  // A message for another interface and one of 5 bytes, too short for the 16-byte netlink header,
  // go first. An event caused by either would arrive ahead of the one for eth0.
  std::vector<char> other = LinkMessage("eth1", up | IFF_RUNNING);
  ASSERT_TRUE(SendDatagram(kRouteSock, other.data(), other.size()));
  ASSERT_TRUE(SendDatagram(kRouteSock, "short", 5));
  std::vector<char> in = LinkMessage("eth0", up | IFF_RUNNING);
  ASSERT_TRUE(SendDatagram(kRouteSock, in.data(), in.size()));
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    EXPECT_EQ(m, Change(5, 0, 8, "eth0")) << Describe(m);
  }
  tree.SetCarrier("0");
  // Without IFF_RUNNING the interface is still enabled but has no link, which agrees with the
  // carrier file.
  std::vector<char> out = LinkMessage("eth0", up);
  ASSERT_TRUE(SendDatagram(kRouteSock, out.data(), out.size()));
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    EXPECT_EQ(m, Change(5, 1, 9)) << Describe(m);
  }
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
