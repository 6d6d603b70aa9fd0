// The real iodaemon on the kernel's own uevent socket (NETLINK_KOBJECT_UEVENT)
// in the sandbox's network namespace, beside the datagram stand-ins the other
// tests use. The kernel delivers what is multicast on its uevent group to
// every uevent socket of the namespace: the test's USB uevents reach the
// daemon the way the kernel's own do, and the kernel's own events for a
// network device the test creates reach it too. Skips, saying why, where the
// kernel's socket cannot be opened, bound or sent on.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "fake_tree.h"
#include "hotplug_records.h"
#include "plugwire.h"
#include "testproc/ChildProcess.h"

namespace {

using iodaemon_test::Change;
using iodaemon_test::Describe;
using iodaemon_test::FakeTree;
using testproc::ReadAll;
using testproc::WaitFor;

const char* const kLog = iodaemon_test::kDaemonLog;
const char kFrontLower[] = "/devices/platform/f9100000.u2host/usb1/1-1/1-1.3/1-1.3:1.0";

// A uevent socket of the test's own: bound to the kernel's group to see
// what the kernel sends, and able to multicast on it.
class UeventSocket {
 public:
  UeventSocket() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0) {
      error_ = std::string("socket(AF_NETLINK, NETLINK_KOBJECT_UEVENT): ") + std::strerror(errno);
      return;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error_ = std::string("bind to the kernel's uevent group: ") + std::strerror(errno);
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = addr.nl_pid;
  }
  ~UeventSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& error() const { return error_; }
  uint32_t port() const { return port_; }

  // Multicast on the kernel's group, as the kernel sends: "ACTION@PATH",
  // then KEY=VALUE texts, each ending in a NUL. 0 or the errno.
  int Send(const std::string& action, const std::string& path) {
    const std::string msg = action + "@" + path + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + path + '\0' +
                            "SUBSYSTEM=usb" + '\0' + "SEQNUM=" + std::to_string(++seq_) + '\0';
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = 1;
    if (::sendto(fd_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(msg.size())) {
      return 0;
    }
    return errno;
  }
  // The next message from the kernel itself (sender port 0); empty when none
  // comes within the time-out.
  std::string NextFromKernel(int timeout_ms = 60000) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return std::string();
      char buf[8192];
      sockaddr_nl from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) return std::string();
      if (from.nl_pid == 0) return std::string(buf, strnlen(buf, static_cast<size_t>(n)));
    }
  }

 private:
  int fd_ = -1;
  uint32_t port_ = 0;
  uint32_t seq_ = 0;
  std::string error_;
};

// Uevent sockets of the namespace other than the test's own (/proc/net/netlink:
// protocol 15 in the second column, the port in the third).
int OtherUeventSockets(uint32_t own_port) {
  std::ifstream in("/proc/net/netlink");
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string sk;
    int protocol = -1;
    long long port = -1;
    if (words >> sk >> protocol >> port && protocol == NETLINK_KOBJECT_UEVENT && port != own_port) ++count;
  }
  return count;
}

class KernelUevents : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uevents_.error().empty()) GTEST_SKIP() << "the kernel's uevent socket is not to be had here: " << uevents_.error();
    // No uevent socket of the test: the daemon opens the kernel's. Link
    // messages still come from a datagram socket of the test.
    iodaemon_test::DaemonOptions options;
    options.test_uevents = false;
    ASSERT_TRUE(daemon_.Start(options)) << ReadAll(kLog);
    // Its uevent socket is bound before anything is sent.
    ASSERT_TRUE(WaitFor([&] { return OtherUeventSockets(uevents_.port()) >= 1; }, 60)) << ReadAll(kLog);
    EXPECT_EQ(ReadAll(kLog).find("No uevent socket"), std::string::npos) << ReadAll(kLog);
  }
  void TearDown() override { daemon_.Stop(); }
  // Sends, or skips when the namespace does not let the test multicast.
  bool SendOrSkip(const std::string& action, const std::string& path) {
    const int err = uevents_.Send(action, path);
    if (err == EPERM || err == EACCES) {
      skip_reason_ = std::string("multicast on the kernel's uevent group is refused here: ") + std::strerror(err);
      return false;
    }
    EXPECT_EQ(err, 0) << std::strerror(err);
    return err == 0;
  }

  UeventSocket uevents_;
  std::string skip_reason_;
  iodaemon_test::Daemon daemon_;
};

// The ip tool; empty when there is none.
std::string IpTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return std::string();
}

std::vector<char> Next(Hotplug_Sock_Observer& o) {
  char buf[1024];
  int n = o.broadcast_recv(buf, sizeof buf);
  return n > 0 ? std::vector<char>(buf, buf + n) : std::vector<char>();
}

TEST_F(KernelUevents, StickInAndOutReachEveryObserver) {
  FakeTree tree("/tmp/devroot");
  Hotplug_Sock_Observer gui, iotest;
  char buf[1024];
  ASSERT_EQ(Hotplug_Query(&gui).query_io_status(buf), 0);
  ASSERT_EQ(Hotplug_Query(&iotest).query_io_status(buf), 0);

  tree.AddStick(1, 3);
  if (!SendOrSkip("add", kFrontLower)) {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    return;
  }
  const std::vector<char> added = Change(2, 0, 0, "/dev/sda1", "/mnt/USB1");
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    EXPECT_EQ(m, added) << Describe(m) << ReadAll(kLog);
  }
  ASSERT_TRUE(SendOrSkip("remove", kFrontLower));
  for (Hotplug_Sock_Observer* o : {&gui, &iotest}) {
    std::vector<char> m = Next(*o);
    EXPECT_EQ(m, Change(2, 1, 9)) << Describe(m);
  }
}

// The kernel's own uevents (a network device added in the sandbox's
// namespace) reach the daemon's socket and change no port: the next report
// is the stick plugged after them.
TEST_F(KernelUevents, KernelsOwnEventsChangeNoPort) {
  FakeTree tree("/tmp/devroot");
  Hotplug_Sock_Observer gui;
  char buf[1024];
  ASSERT_EQ(Hotplug_Query(&gui).query_io_status(buf), 0);

  const std::string tool = IpTool();
  if (tool.empty()) GTEST_SKIP() << "no ip tool to add a network device with";
  // Only in the sandbox's own network namespace.
  const pid_t ip = testproc::StartLogged({tool, "link", "add", "oxk0", "type", "veth", "peer", "name", "oxk1"},
                                         "/tmp/ip.log");
  if (ip <= 0 || testproc::WaitExit(ip, 60000) != 0) {
    GTEST_SKIP() << "no network device can be added in this namespace: " << ReadAll("/tmp/ip.log");
  }
  // Devices outside the namespace (a loop device of the host, ...) may speak
  // first: look for ours among the next few.
  std::string first, seen;
  for (int i = 0; i < 20; ++i) {
    first = uevents_.NextFromKernel();
    if (first.empty() || first.rfind("add@/devices/virtual/net/oxk", 0) == 0) break;
    seen += first + "\n";
  }
  ASSERT_FALSE(first.empty()) << "the kernel sent no uevent for the new device; before it:\n" << seen;
  EXPECT_EQ(first.rfind("add@/devices/virtual/net/oxk", 0), 0u) << seen;

  tree.AddStick(1, 3);
  if (!SendOrSkip("add", kFrontLower)) {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    return;
  }
  std::vector<char> m = Next(gui);
  EXPECT_EQ(m, Change(2, 0, 0, "/dev/sda1", "/mnt/USB1")) << Describe(m) << ReadAll(kLog);
  const pid_t del = testproc::StartLogged({tool, "link", "del", "oxk0"}, "/tmp/ip.log");
  EXPECT_EQ(testproc::WaitExit(del, 60000), 0);
}

}  // namespace
