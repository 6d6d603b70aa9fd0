/*
 * Checks from inside a sandbox what a program there sees: eth0's settings, the host name, the
 * box's directories and TCP over loopback. The expected values are literals, so the cases pass
 * only where the sandbox was set up to match them. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed ioctl gives an empty string, so the caller's comparison fails. Requests other than the
// hardware address are read as IPv4; the netmask works too, since ifreq keeps its addresses in one
// union.
std::string ifaddr(const char* name, unsigned long req) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  std::string out;
  if (ioctl(s, req, &ifr) == 0) {
    if (req == SIOCGIFHWADDR) {
      char buf[32];
      auto* m = reinterpret_cast<unsigned char*>(ifr.ifr_hwaddr.sa_data);
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
      out = buf;
    } else {
      out = inet_ntoa(reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr);
    }
  }
  close(s);
  return out;
}

TEST(InsideSandbox, Eth0HasTheGivenAddress) {
  EXPECT_EQ(ifaddr("eth0", SIOCGIFADDR), "10.77.0.2");
  EXPECT_EQ(ifaddr("eth0", SIOCGIFNETMASK), "255.255.255.0");
  EXPECT_EQ(ifaddr("eth0", SIOCGIFHWADDR), "02:00:00:00:00:42");
}

TEST(InsideSandbox, BoxPathsAreFresh) {
  char host[64] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_STREQ(host, "oxa-box");
  for (const char* d : {"/tmp", "/dev/shm", "/opt/user", "/cfg", "/mnt", "/opt/box"}) {
    struct stat st;
    EXPECT_EQ(stat(d, &st), 0) << d;
  }
  // The box image is read-only, as in the firmware.
  EXPECT_NE(access("/opt/box", W_OK), 0);
  EXPECT_EQ(access("/opt/user", W_OK), 0);
}

TEST(InsideSandbox, LoopbackTcpWorks) {
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(srv, 1), 0);
  socklen_t len = sizeof a;
  // Port 0 was bound, so the kernel's choice must be read back before connecting.
  getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  // Succeeds without accept(), because the listen backlog completes the handshake.
  EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(c);
  close(srv);
}

}  // namespace
