// The network and storage module's remaining functions and the link
// watcher, started here against a link of the test's own.

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <linux/rtnetlink.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devtest/LinkWatcher.h"
#include "devtest/NetworkInfo.h"
#include "testproc/RecordingRunner.h"

using namespace devtest;

namespace {

// Against the sandbox's veth eth0 (10.77.0.2/24, a4:5e:60:0a:bc:01).
TEST(NetworkModule, EthShortcutsAndFixedIdentity) {
  char ip[16] = {0}, mask[16] = {0};
  unsigned char mac[6] = {0};
  EXPECT_EQ(get_vantrel_ip(ip), 0);
  EXPECT_STREQ(ip, "10.77.0.2");
  EXPECT_EQ(get_vantrel_mask(mask), 0);
  EXPECT_STREQ(mask, "255.255.255.0");
  EXPECT_EQ(get_vantrel_mac(mac), 0);
  // The kernel hands over raw bytes; the capitals come from FormatMac.
  EXPECT_EQ(FormatMac({mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]}), "A4:5E:60:0A:BC:01");
  EXPECT_EQ(get_vantrel_ip(nullptr), 0);  // only tests

  EXPECT_EQ(getDeviceType(), 3102);
  EXPECT_EQ(getFirmwareVersion(), 100000101);
  char name[16];
  // Filling the buffer first proves that the function writes the ending null itself.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(getLanAdapter(name), name);
  EXPECT_STREQ(name, "eth0");
  EXPECT_STREQ(getLanAdapter(nullptr), "eth0");
}

TEST(NetworkModule, FreeSpaceFromDfOutput) {
  // The first two rows count to the same word, index 3, although the second listing breaks after
  // the device name. The others give 0 for different reasons: no figures after the header, no
  // header at all, or a "-" where the number should stand.
  const std::vector<std::pair<const char*, long long>> cases = {
      {"Filesystem     1K-blocks  Used Available Use% Mounted on\n"
       "/dev/sda1        7654321  1234   7653087   1% /mnt/HDD\n",
       7653087},
      // A device name too long for its column stands on a line of its own.
      {"Filesystem           1K-blocks      Used Available Use% Mounted on\n"
       "/dev/disk/by-label/factory-stick\n"
       "                        123456       456    123000   0% /mnt/USB0\n",
       123000},
      {"Filesystem     1K-blocks  Used Available Use% Mounted on\n", 0},
      {"", 0},
      {"df: /nowhere: No such file or directory\n", 0},
      {"Filesystem     1K-blocks  Used Available Use% Mounted on\nnone - - - - /proc\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StorSizeFromDf(QString::fromLatin1(c.first)), c.second) << c.first;
}

// The real df on a file system of the sandbox.
TEST(NetworkModule, FreeSpaceOfAMountPoint) {
  // The folder may be left from an earlier run, so EEXIST is accepted.
  ASSERT_EQ(::mkdir("/mnt/USB0", 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(::mount("tmpfs", "/mnt/USB0", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  oxa::ProgramRunner& runner = oxa::SystemRunner();
  // An empty file system of 1 MiB has 1024 blocks of 1K free.
  EXPECT_EQ(get_stor_size(runner, "/mnt/USB0"), 1024);
  // df ends with an error for a path that does not exist, and a status other than 0 leaves the
  // result at 0.
  EXPECT_EQ(get_stor_size(runner, "/mnt/USB0/no/such/folder"), 0);
  EXPECT_EQ(get_stor_size(runner, ""), 0);
  EXPECT_EQ(get_stor_size(runner, nullptr), 0);
  ::umount("/mnt/USB0");
}

// df through the runner it is handed: the path is one argument whatever it
// holds, and a df that failed gives 0 whatever it printed.
TEST(NetworkModule, FreeSpaceAsksDfThroughTheRunner) {
  // The words after the header are /dev/sda1, 2048, 48 and 2000, so 2000 is expected.
  const std::string listing =
      "Filesystem     1K-blocks  Used Available Use% Mounted on\n/dev/sda1 2048 48 2000 3% /mnt/USB 0\n";
  testproc::RecordingRunner runner;
  runner.Answer("df", 0, listing);
  EXPECT_EQ(get_stor_size(runner, "/mnt/USB 0;reboot"), 2000);
  // The listing is the same as before and just the status differs, so the 0 below can come from
  // nothing else.
  runner.Answer("df", 1, listing);
  EXPECT_EQ(get_stor_size(runner, "/mnt/USB 0;reboot"), 0);
  EXPECT_EQ(get_stor_size(runner, ""), 0);
  // Two lines for three calls: the empty path ran no df.
  EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"df '/mnt/USB 0;reboot'", "df '/mnt/USB 0;reboot'"}));
}

// A link of the test's own: a carrier text and a datagram socket pair in
// place of the kernel's routing socket.
class FakeLink : public LinkSource {
 public:
  FakeLink() {
    int sv[2];
    // Datagrams keep message borders as a netlink socket does, so one Send is one recv in the
    // watcher.
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) == 0) {
      kernel_ = sv[0];
      watcher_end_ = sv[1];
    }
  }
  ~FakeLink() override {
    for (int fd : {kernel_, watcher_end_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool ReadCarrier(const std::string& name, std::string* line) override {
    // The watcher thread writes this list. A test may read it after WaitFor has returned the
    // carrier's report, since the lock in Reports orders the two threads.
    names.push_back(name);
    if (!carrier_readable) return false;
    *line = carrier;
    return true;
  }
  int OpenLinkSocket() override {
    ++opened;
    if (fail_open) return -1;
    // The watcher closes the descriptor it gets, so it is given a copy. The original stays open,
    // and datagrams sent between Stop and the next start wait in its queue.
    return ::dup(watcher_end_);
  }
  bool Send(const std::vector<char>& m) {
    return ::send(kernel_, m.data(), m.size(), 0) == static_cast<ssize_t>(m.size());
  }

  std::string carrier = "1";
  bool carrier_readable = true;
  bool fail_open = false;
  int opened = 0;
  std::vector<std::string> names;

 private:
  int kernel_ = -1;
  int watcher_end_ = -1;
};

// One link message; operstate < 0 leaves the attribute out.
std::vector<char> Link(uint16_t type, const char* name, unsigned flags, int operstate = -1) {
  // The name's ending null is part of the attribute.
  const size_t name_len = RTA_LENGTH(std::strlen(name) + 1);
  const size_t oper_len = operstate >= 0 ? RTA_LENGTH(1) : 0;
  // For "eth0" that is 32 bytes of headers and 9 of attribute padded to 12, so 44; an operstate
  // adds 5 padded to 8, which makes 52.
  std::vector<char> m(NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_ALIGN(name_len) + RTA_ALIGN(oper_len), 0);
  auto* nh = reinterpret_cast<nlmsghdr*>(m.data());
  nh->nlmsg_len = static_cast<uint32_t>(m.size());
  nh->nlmsg_type = type;
  reinterpret_cast<ifinfomsg*>(NLMSG_DATA(nh))->ifi_flags = flags;
  auto* a = reinterpret_cast<rtattr*>(m.data() + NLMSG_LENGTH(sizeof(ifinfomsg)));
  a->rta_type = IFLA_IFNAME;
  // The length leaves out the padding; the reader rounds it up to find the next attribute.
  a->rta_len = static_cast<unsigned short>(name_len);
  std::strcpy(static_cast<char*>(RTA_DATA(a)), name);
  if (operstate >= 0) {
    auto* o = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(a) + RTA_ALIGN(name_len));
    o->rta_type = IFLA_OPERSTATE;
    o->rta_len = static_cast<unsigned short>(oper_len);
    *static_cast<unsigned char*>(RTA_DATA(o)) = static_cast<unsigned char>(operstate);
  }
  return m;
}

// Link pads to a multiple of four, so the second header starts where NLMSG_NEXT looks for it.
std::vector<char> Join(std::vector<char> a, const std::vector<char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Enabled but without IFF_RUNNING, which is how an interface with no cable looks.
const unsigned kUp = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;

TEST(LinkWatcher, CarrierGivesTheFirstState) {
  FakeLink link;
  // The text is compared whole, so "1 " with a trailing blank is not up.
  const std::vector<std::pair<const char*, int>> cases = {
      {"1", kLinkUp}, {"0", kLinkDown}, {"", kLinkOther}, {"2", kLinkOther}, {"1 ", kLinkOther}};
  for (const auto& c : cases) {
    link.carrier = c.first;
    EXPECT_EQ(detect_RJ45("eth0", &link), c.second) << '"' << c.first << '"';
  }
  link.carrier_readable = false;
  EXPECT_EQ(detect_RJ45("eth0", &link), kLinkOther);
  EXPECT_EQ(detect_RJ45(nullptr, &link), kLinkOther);
  // The real files: an interface that does not exist, a name that is a path.
  EXPECT_EQ(detect_RJ45("oxa-none0"), kLinkOther);
  std::string line;
  // The slash makes ReadCarrier refuse the name before it opens a file.
  EXPECT_FALSE(LinkSource().ReadCarrier("../../../proc/self/status", &line));
}

TEST(LinkWatcher, MessagesGiveTheState) {
  struct Case {
    const char* name;
    std::vector<char> data;
    int state;
  };
  // The dormant row has IFF_RUNNING set and still gives kLinkOther, so a known operstate outranks
  // the flags; with kOperUnknown the flags decide again. In the joined row the later eth1 message
  // leaves the state of eth0 as it was.
  const std::vector<Case> cases = {
      {"running", Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING), kLinkUp},
      {"up, no carrier", Link(RTM_NEWLINK, "eth0", kUp), kLinkDown},
      {"switched off", Link(RTM_NEWLINK, "eth0", IFF_BROADCAST), kLinkDown},
      {"promiscuous and running", Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING | IFF_PROMISC), kLinkUp},
      {"operstate up", Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING, kOperUp), kLinkUp},
      {"lower layer down", Link(RTM_NEWLINK, "eth0", kUp, kOperLowerLayerDown), kLinkDown},
      {"dormant", Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING, kOperDormant), kLinkOther},
      {"operstate unknown, running", Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING, kOperUnknown), kLinkUp},
      {"removed", Link(RTM_DELLINK, "eth0", 0), kLinkOther},
      {"another interface", Link(RTM_NEWLINK, "eth1", kUp | IFF_RUNNING), -1},
      {"a longer name", Link(RTM_NEWLINK, "eth0.5", kUp | IFF_RUNNING), -1},
      {"an address message", Link(RTM_NEWADDR, "eth0", kUp | IFF_RUNNING), -1},
      {"the last about eth0 decides",
       Join(Join(Link(RTM_NEWLINK, "eth0", kUp), Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING)),
            Link(RTM_NEWLINK, "eth1", kUp)),
       kLinkUp},
      {"short", std::vector<char>(5, 'x'), -1},
      {"empty", {}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkStateOf(c.data.data(), static_cast<int>(c.data.size()), "eth0"), c.state) << c.name;
  }
  // A header that claims more than the datagram holds is not read.
  std::vector<char> cut = Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING);
  // The header still says 44 bytes while 40 are left, so NLMSG_OK ends the loop before the message
  // is looked at.
  cut.resize(cut.size() - 4);
  EXPECT_EQ(LinkStateOf(cut.data(), static_cast<int>(cut.size()), "eth0"), -1);
}

class Reports {
 public:
  // Called on the watcher thread while the test waits on its own.
  void Add(int state) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
    cv_.notify_all();
  }
  // Waits for the n-th report (generous: the machine may be loaded).
  std::vector<int> WaitFor(size_t n) {
    // After a timeout it returns what has come so far, so a missing report fails the comparison
    // and does not hang the test.
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return states_.size() >= n; });
    return states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> states_;
};

TEST(LinkWatcher, StartedItReportsTheCarrierThenEveryChange) {
  FakeLink link;
  link.carrier = "0";
  Reports reports;
  NetDeviceWatcher watcher("eth0", [&](int s) { reports.Add(s); }, &link);
  EXPECT_FALSE(watcher.running());
  ASSERT_EQ(watcher.Init_Net_Device(), 0);
  EXPECT_TRUE(watcher.running());
  // The second start is refused before a socket is opened, which the count at the end of this test
  // relies on.
  EXPECT_EQ(watcher.Init_Net_Device(), -1) << "runs already";
  // Waiting here makes sure the carrier was read before any message is sent.
  EXPECT_EQ(reports.WaitFor(1), std::vector<int>({kLinkDown}));
  EXPECT_EQ(link.names, std::vector<std::string>({"eth0"}));

  // Of the five datagrams sent here the first two yield -1 and cause no callback, so the total
  // becomes four: one from the carrier and three from eth0 messages.
  ASSERT_TRUE(link.Send(Link(RTM_NEWLINK, "eth1", kUp | IFF_RUNNING)));  // not ours
  ASSERT_TRUE(link.Send(std::vector<char>(3, 'x')));                      // not a message
  ASSERT_TRUE(link.Send(Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING)));
  ASSERT_TRUE(link.Send(Link(RTM_NEWLINK, "eth0", kUp, kOperLowerLayerDown)));
  ASSERT_TRUE(link.Send(Link(RTM_DELLINK, "eth0", 0)));
  EXPECT_EQ(reports.WaitFor(4), std::vector<int>({kLinkDown, kLinkUp, kLinkDown, kLinkOther}));

  // Stop joins the thread, so the test can change the carrier below without a race.
  watcher.Stop();
  EXPECT_FALSE(watcher.running());
  // Stopped, it reports nothing; started again, the carrier first and then
  // what came meanwhile.
  ASSERT_TRUE(link.Send(Link(RTM_NEWLINK, "eth0", kUp | IFF_RUNNING)));
  // Four reports are there already, so this returns at once; with the thread joined, a fifth
  // cannot follow.
  EXPECT_EQ(reports.WaitFor(4).size(), 4u);
  link.carrier = "1";
  ASSERT_EQ(watcher.Init_Net_Device(), 0);
  // Six are the four earlier ones, the carrier now reading "1", and the message that waited in the
  // queue while the watcher was stopped.
  const std::vector<int> after = reports.WaitFor(6);
  EXPECT_EQ(after, std::vector<int>({kLinkDown, kLinkUp, kLinkDown, kLinkOther, kLinkUp, kLinkUp}));
  EXPECT_EQ(link.opened, 2);
}

TEST(LinkWatcher, NoSocketNoThread) {
  FakeLink link;
  // Init_Net_Device gives up before it creates the eventfd or the thread.
  link.fail_open = true;
  int calls = 0;
  NetDeviceWatcher watcher("eth0", [&](int) { ++calls; }, &link);
  EXPECT_EQ(watcher.Init_Net_Device(), -1);
  EXPECT_FALSE(watcher.running());
  // With no thread and both descriptors at -1, Stop has nothing to do; the destructor calls it
  // once more.
  watcher.Stop();
  // A plain int is enough for the count, since no second thread was started.
  EXPECT_EQ(calls, 0);
}

}  // namespace
