/*
 * Answers queries about network interfaces and free disk space, and holds the text helpers that go
 * with them. The address getters share AddressRequest, which lets NicRequest do one ioctl on a
 * short-lived socket and turns the result into dotted text. Free space comes from running df and
 * parsing its listing. Gateway and DNS server are picked out of text the caller supplies, so those
 * parsers run no program and open no file.
 */
#include "devtest/NetworkInfo.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "oxa/run_program.h"

namespace devtest {

namespace {

// Interface request `request` on ifname into *ifr: 0, -1 when the ioctl
// fails, -2 when no socket could be had (its error printed).
int NicRequest(const char* ifname, unsigned long request, struct ifreq* ifr) {
  // The socket is just a handle for the ioctl; nothing is connected.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    perror("Socket");
    return -2;
  }
  std::memset(ifr, 0, sizeof *ifr);
  // A longer name is cut to fit and still ends in a null.
  std::snprintf(ifr->ifr_name, sizeof ifr->ifr_name, "%s", ifname);
  int rc = ::ioctl(fd, request, ifr);
  ::close(fd);
  return rc < 0 ? -1 : 0;
}

// With a null out the call just tells whether the address can be had.
int AddressRequest(const char* ifname, char* out, unsigned long request, const char* what) {
  struct ifreq ifr;
  const int rc = NicRequest(ifname, request, &ifr);
  if (rc == -2) return -1;
  if (rc < 0) {
    perror(what);
    return -1;
  }
  if (out) {
    sockaddr_in sin;
    std::memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    std::snprintf(out, 16, "%s", text);
  }
  return 0;
}

}  // namespace

int get_nic_ipaddr(const char* ifname, char* out) {
  return AddressRequest(ifname, out, SIOCGIFADDR, "SIOCGIFADDR");
}
int get_nic_netmask(const char* ifname, char* out) {
  return AddressRequest(ifname, out, SIOCGIFNETMASK, "SIOCGIFNETMASK");
}
int get_nic_broadcast(const char* ifname, char* out) {
  return AddressRequest(ifname, out, SIOCGIFBRDADDR, "SIOCGIFBRDADDR");
}

// out is zeroed first and stays so when the ioctl fails, which still returns 0; -1 means no
// socket.
int get_nic_hwaddr(const char* ifname, unsigned char out[6]) {
  std::memset(out, 0, 6);
  struct ifreq ifr;
  const int rc = NicRequest(ifname, SIOCGIFHWADDR, &ifr);
  if (rc == -2) return -1;
  if (rc == 0) std::memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

// Returns 0 when the interface has IFF_RUNNING set, and -1 for a cleared flag or a failed call
// alike.
int get_netlink_status(const char* ifname) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  int rc = ::ioctl(fd, SIOCGIFFLAGS, &ifr);
  ::close(fd);
  return rc == 0 && (ifr.ifr_flags & IFF_RUNNING) ? 0 : -1;
}

int get_vantrel_mac(unsigned char out[6]) { return get_nic_hwaddr("eth0", out); }
int get_vantrel_ip(char* out) { return get_nic_ipaddr("eth0", out); }
int get_vantrel_mask(char* out) { return get_nic_netmask("eth0", out); }

long long StorSizeFromDf(const QString& df_output) {
  // The header, then the path's file system; a long device name may stand on
  // a line of its own, so the figures are counted across the lines after the
  // header: device, size, used, available.
  QStringList lines = df_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // An error text from df lacks this heading and so gives 0.
  if (lines.isEmpty() || !lines.first().contains(QLatin1String("Available"))) return 0;
  lines.removeFirst();
  const QStringList words =
      lines.join(QLatin1Char(' ')).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.size() < 4) return 0;
  bool ok = false;
  // For "/dev/sda1 7654321 1234 7653087 1% /mnt/HDD" word 3 is 7653087, in 1K blocks. A "-" in
  // that column fails to convert and gives 0.
  const long long kb = words.at(3).toLongLong(&ok);
  return ok ? kb : 0;
}

long long get_stor_size(oxa::ProgramRunner& runner, const char* mount_point) {
  long long kb = 0;
  if (mount_point && *mount_point) {
    // The path is an argument of its own: no shell sees it.
    const oxa::RunResult r = runner.run({"df", mount_point}, true, 10000);
    if (r.status == 0) kb = StorSizeFromDf(QString::fromLocal8Bit(r.output.c_str()));
  }
  std::printf("In CommandServer get_stor_size %lld\n", kb);
  std::fflush(stdout);
  return kb;
}

int getDeviceType() { return 3102; }
int getFirmwareVersion() { return 100000101; }

// name needs room for five bytes. Without it the caller gets the shared static buffer, so a write
// there would show in later calls.
char* getLanAdapter(char* name) {
  static char fixed[] = "eth0";
  if (!name) return fixed;
  std::memcpy(name, fixed, sizeof fixed);
  return name;
}

// Trims in place: "  ab \n" has start 2 and len 4, so two bytes move to the front. Text of blanks
// alone becomes empty.
int tirm(char* text) {
  if (!text) return -1;
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  size_t len = std::strlen(text);
  size_t start = 0;
  while (start < len && blank(text[start])) ++start;
  while (len > start && blank(text[len - 1])) --len;
  std::memmove(text, text + start, len - start);
  text[len - start] = '\0';
  return 0;
}

// The first line holding match decides, even when it has no second column; later matches are not
// tried.
QString SecondColumnOfFirst(const QString& text, const QString& match) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (!line.contains(match)) continue;
    const QStringList cols = line.split(QRegExp(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    return cols.size() > 1 ? cols.at(1).trimmed() : QString();
  }
  return QString();
}

QString GatewayFromRoute(const QString& route_output) {
  return SecondColumnOfFirst(route_output, QStringLiteral("UG"));
}

QString DnsFromResolvConf(const QString& resolv_conf) {
  return SecondColumnOfFirst(resolv_conf, QStringLiteral("nameserver"));
}

QString FormatMac(const std::array<uint8_t, 6>& mac) {
  // Six pairs of digits, five colons and the null make 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return QString::fromLatin1(text).toUpper();
}

// The cut counts bytes of the local encoding, not characters.
QString Field16(const QString& text) { return QString::fromLocal8Bit(text.toLocal8Bit().left(15)); }

}  // namespace devtest
