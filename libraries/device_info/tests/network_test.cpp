// Network queries in the sandbox's own network namespace: eth0 is a veth
// with 10.77.0.2/24 and MAC 02:00:00:00:00:42, its peer peer0 10.77.0.1/24.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_info.h"
#include "oxa/run_program.h"
#include "test_util.h"

namespace {

// A failed ASSERT here leaves only this helper: the calling test is marked as failed but goes on
// with its next line.
void Ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = oxa::RunProgram(argv, true);
  ASSERT_EQ(r.status, 0) << oxa::CommandLine(argv);
}

// Waits for the kernel's link state to settle (it is updated asynchronously).
int LinkStatusSettlingTo(const char* ifname, int want) {
  // The state is read up to 1200 more times, 50 ms apart, so the sleeps add up to 60 seconds at
  // most. The last state read is returned even if it is not the wanted one, so the caller's check
  // shows it.
  int got = get_netlink_status(ifname);
  for (int i = 0; i < 1200 && got != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = get_netlink_status(ifname);
  }
  return got;
}

// Nothing here puts eth0 back. Some tests flush its address or take it down, while the route tests
// need it up with its address, so each test relies on starting with the network as described at
// the top.
class CalvornNetwork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(calvorn_test::InSandbox()); }
};

TEST_F(CalvornNetwork, HardwareAddress) {
  char mac[8];
  // The filler shows exactly which bytes are written: the six of the address change and the
  // seventh has to stay 0x11.
  std::memset(mac, 0x11, sizeof mac);
  ASSERT_EQ(get_nic_hwaddr("eth0", mac), 0);
  const unsigned char want[6] = {0x02, 0, 0, 0, 0, 0x42};
  EXPECT_EQ(std::memcmp(mac, want, 6), 0);
  EXPECT_EQ(mac[6], 0x11);

  // An interface that does not exist is a failure; the bytes read as zero.
  std::memset(mac, 0x11, sizeof mac);
  EXPECT_EQ(get_nic_hwaddr("nosuch0", mac), -1);
  const unsigned char zero[6] = {0};
  EXPECT_EQ(std::memcmp(mac, zero, 6), 0);
  // A name longer than an interface name is cut, not overrun.
  EXPECT_EQ(get_nic_hwaddr("a-very-long-interface-name", mac), -1);
}

TEST_F(CalvornNetwork, HardwareAddressText) {
  char text[20];
  std::memset(text, 0x7E, sizeof text);
  ASSERT_EQ(get_nic_hwaddr_text("eth0", text), 0);
  EXPECT_STREQ(text, "02:00:00:00:00:42");
  // The text is 17 characters and a NUL, so index 18 is the first byte that has to keep the
  // filler.
  EXPECT_EQ(text[18], 0x7E);  // 18 bytes written
  EXPECT_EQ(get_nic_hwaddr_text("nosuch0", text), -1);
  EXPECT_STREQ(text, "00:00:00:00:00:00");
}

TEST_F(CalvornNetwork, AddressNetmaskAndBroadcast) {
  Ip({"addr", "flush", "dev", "eth0"});
  Ip({"addr", "add", "10.77.0.2/24", "brd", "+", "dev", "eth0"});
  char text[24];
  std::memset(text, 0x7E, sizeof text);
  ASSERT_EQ(get_nic_ipaddr("eth0", text), 0);
  EXPECT_STREQ(text, "10.77.0.2");
  for (int i = 9; i < 16; ++i) EXPECT_EQ(text[i], 0) << i;  // 16 bytes written
  for (size_t i = 16; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x7E) << i;

  ASSERT_EQ(get_nic_netmask("eth0", text), 0);
  EXPECT_STREQ(text, "255.255.255.0");
  ASSERT_EQ(get_nic_broadcast("eth0", text), 0);
  EXPECT_STREQ(text, "10.77.0.255");
  // With a null buffer the call only tells whether the address exists.
  EXPECT_EQ(get_nic_ipaddr("eth0", nullptr), 0);
  EXPECT_EQ(get_nic_netmask("eth0", nullptr), 0);
  EXPECT_EQ(get_nic_broadcast("eth0", nullptr), 0);

  // A failed address query leaves the caller's text as it was, unlike the hardware address calls,
  // which overwrite it with zeros.
  std::strcpy(text, "untouched");
  EXPECT_EQ(get_nic_ipaddr("nosuch0", text), -1);
  EXPECT_EQ(get_nic_netmask("nosuch0", text), -1);
  EXPECT_EQ(get_nic_broadcast("nosuch0", text), -1);
  EXPECT_STREQ(text, "untouched");

  // An interface without an IPv4 address.
  Ip({"addr", "flush", "dev", "eth0"});
  EXPECT_EQ(get_nic_ipaddr("eth0", text), -1);
  EXPECT_STREQ(text, "untouched");
}

TEST_F(CalvornNetwork, LinkUpAndDown) {
  EXPECT_EQ(LinkStatusSettlingTo("eth0", 0), 0);
  // Taking the peer down removes the carrier while eth0 itself stays set up. Setting eth0 down
  // further on covers the other way to lose the link.
  Ip({"link", "set", "peer0", "down"});  // carrier lost
  EXPECT_EQ(LinkStatusSettlingTo("eth0", -1), -1);
  Ip({"link", "set", "peer0", "up"});
  EXPECT_EQ(LinkStatusSettlingTo("eth0", 0), 0);
  Ip({"link", "set", "eth0", "down"});
  EXPECT_EQ(LinkStatusSettlingTo("eth0", -1), -1);
  EXPECT_EQ(get_netlink_status("nosuch0"), -1);
}

std::string Dotted(uint32_t network_order) {
  char buf[INET_ADDRSTRLEN];
  in_addr a;
  a.s_addr = network_order;
  // The returned pointer is into the local buffer, and the std::string result copies the text
  // before that buffer goes away.
  return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

TEST_F(CalvornNetwork, NoDefaultRouteLeavesTheRecordAndGivesFallbacks) {
  // Only the eth0 subnet route in the main table; defaults elsewhere only.
  Ip({"route", "add", "default", "via", "10.77.0.1", "dev", "eth0", "table", "100"});
  // This route has a gateway but a destination of its own, so it must not be mistaken for a
  // default route.
  Ip({"route", "add", "10.99.0.0/16", "via", "10.77.0.1", "dev", "eth0"});
  oxa::RunProgram({"ip", "-6", "route", "add", "default", "dev", "eth0"});  // if IPv6 is on
  route_info info;
  std::memset(&info, 0x5C, sizeof info);
  route_info before = info;
  // The result is 0 even though no default route was found, so a caller has to preset the record
  // to notice that nothing was filled in.
  EXPECT_EQ(get_route_info(&info), 0);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);

  char text[20];
  std::memset(text, 0x7E, sizeof text);
  EXPECT_EQ(get_system_gateway(text), 0);
  EXPECT_STREQ(text, "0.0.0.0");
  char name[16];
  EXPECT_EQ(getLanAdapter(name), name);
  EXPECT_STREQ(name, "eth0");
}

TEST_F(CalvornNetwork, TheLastDefaultRouteOfTheMainTableWins) {
  Ip({"link", "add", "wlan0", "type", "veth", "peer", "name", "wpeer0"});
  Ip({"addr", "add", "10.88.0.2/24", "dev", "wlan0"});
  Ip({"link", "set", "wlan0", "up"});
  Ip({"link", "set", "wpeer0", "up"});
  // The different metrics let the kernel keep both default routes at the same time.
  Ip({"route", "add", "default", "via", "10.77.0.1", "dev", "eth0", "src", "10.77.0.2",
      "metric", "100"});
  Ip({"route", "add", "default", "via", "10.88.0.1", "dev", "wlan0", "metric", "200"});

  // What the kernel lists last among the main table's IPv4 defaults.
  auto shown = oxa::RunProgram({"ip", "-4", "route", "show", "table", "main", "default"}, true);
  ASSERT_EQ(shown.status, 0);
  std::istringstream lines(shown.output);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  // This guards the premise of the test: the wlan0 route, with the higher metric, has to be listed
  // last. The expected winner follows list order, not the lower metric that the kernel prefers.
  ASSERT_NE(last.find("dev wlan0"), std::string::npos) << shown.output;

  route_info info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(get_route_info(&info), 0);
  EXPECT_STREQ(info.ifname, "wlan0");
  EXPECT_EQ(info.destination, 0u);
  EXPECT_EQ(Dotted(info.gateway), "10.88.0.1");

  char text[16];
  EXPECT_EQ(get_system_gateway(text), 0);
  EXPECT_STREQ(text, "10.88.0.1");
  char name[16];
  EXPECT_STREQ(getLanAdapter(name), "wlan0");

  // With one default left: its preferred source comes along.
  Ip({"route", "del", "default", "dev", "wlan0"});
  // Clearing the record keeps the wlan0 answer from passing for a new one.
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(get_route_info(&info), 0);
  EXPECT_STREQ(info.ifname, "eth0");
  EXPECT_EQ(Dotted(info.gateway), "10.77.0.1");
  EXPECT_EQ(Dotted(info.prefsrc), "10.77.0.2");
}

TEST_F(CalvornNetwork, FirstNameServerFromResolvConf) {
  struct Case {
    const char* conf;
    const char* dns;
  } cases[] = {
      {"search example.net\nnameserver 10.77.0.53\nnameserver 10.77.0.54\n", "10.77.0.53"},
      {"options ndots:1\n", ""},
      {"", ""},
      {"nameserver\t 192.168.100.200  \n", "192.168.100.200"},
      {"nameserver\n nameserver 1.1.1.1\n", ""},  // the first match has no address
      {"nameserver 1.2.3.4", "1.2.3.4"},          // no final line end
      // Does not fit the caller's 16 bytes: left empty, nothing overrun.
      {"nameserver fd00:1234:5678:9abc::53\nnameserver 9.9.9.9\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    // The overlay lives for one round of the loop, so each case sees only its own text.
    calvorn_test::FileOverlay resolv("/etc/resolv.conf", c.conf);
    char text[24];
    std::memset(text, 0x7E, sizeof text);
    EXPECT_EQ(get_system_dns(text), 1);
    EXPECT_STREQ(text, c.dns);
    for (size_t i = 16; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x7E) << i;
  }
}

TEST_F(CalvornNetwork, FreeSpaceOfAPath) {
  // The same figure df prints in its "Available" column.
  calvorn_test::MakeDirs("/tmp/odd dir;touch pwned");
  // -P keeps each file system on one line and -k counts in units of 1024 bytes, so the last line
  // can be split at blanks and its fourth field compared directly with get_stor_size.
  auto df = oxa::RunProgram({"df", "-P", "-k", "/tmp"}, true);
  ASSERT_EQ(df.status, 0);
  std::istringstream in(df.output);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::istringstream fields(last);
  std::string fs, size, used;
  long long avail = -1;
  fields >> fs >> size >> used >> avail;
  ASSERT_GT(avail, 0);
  EXPECT_EQ(get_stor_size("/tmp"), avail);
  EXPECT_EQ(get_stor_size("/tmp/odd dir;touch pwned"), avail);
  EXPECT_FALSE(calvorn_test::Exists("pwned"));
  // A failure and a full disk both read as 0, so callers cannot tell them apart.
  EXPECT_EQ(get_stor_size("/no/such/path"), 0);
  EXPECT_EQ(get_stor_size(nullptr), 0);
}

}  // namespace
