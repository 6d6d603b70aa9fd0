/*
 * Reports the box's network settings and free storage. The interface queries open a short-lived
 * socket, put the name into an ifreq and issue one ioctl. get_route_info sends a netlink dump
 * request and leaves the reply to get_route_info_from; get_system_gateway and getLanAdapter use
 * the default route found there and fall back to fixed text. Results go into caller buffers whose
 * sizes are not passed, so the caller must provide the full room.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "calvorn_log.h"
#include "device_info.h"
#include "oxa/atomic_file.h"

namespace {

const char kSourceName[] = "libraries/device_info/device_info";
const char kResolvConf[] = "/etc/resolv.conf";
constexpr size_t kAddressText = 16;

// Closes its descriptor on scope exit, which covers the early returns below. Copying is deleted
// because two owners would close the same descriptor twice; a negative value from a failed socket
// call is left alone.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void FillRequest(struct ifreq* ifr, const char* ifname) {
  std::memset(ifr, 0, sizeof *ifr);
  // The struct is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays terminated;
  // a longer one is cut.
  std::strncpy(ifr->ifr_name, ifname ? ifname : "", IFNAMSIZ - 1);
}

// One IPv4 address of the interface as dotted text into a 16-byte buffer.
int QueryAddress(const char* ifname, char* text, unsigned long request, const char* what,
                 bool name_line) {
  Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) {
    std::perror("Socket");
    return -1;
  }
  struct ifreq ifr;
  FillRequest(&ifr, ifname);
  if (::ioctl(sock.get(), request, &ifr) < 0) {
    std::perror(what);
    if (name_line) std::fprintf(stderr, "ifr_name %s Failed\n", ifr.ifr_name);
    return -1;
  }
  // With a null buffer the call only tells whether the query succeeds.
  if (!text) return 0;
  const sockaddr* sa = &ifr.ifr_addr;
  if (request == SIOCGIFNETMASK) sa = &ifr.ifr_netmask;
  if (request == SIOCGIFBRDADDR) sa = &ifr.ifr_broadaddr;
  char buf[INET_ADDRSTRLEN] = {0};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
  ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
  std::strncpy(text, buf, kAddressText);
  return 0;
}

}  // namespace

int get_nic_hwaddr(const char* ifname, char* mac) {
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) {
    std::perror("Socket");
    return -1;
  }
  struct ifreq ifr;
  FillRequest(&ifr, ifname);
  if (::ioctl(sock.get(), SIOCGIFHWADDR, &ifr) < 0) {
    // Callers that look only at the bytes still see the zero address.
    std::perror("SIOCGIFHWADDR");
    std::memset(mac, 0, 6);
    return -1;
  }
  std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

int get_nic_hwaddr_text(const char* ifname, char* text) {
  unsigned char mac[6] = {0};
  const int rc = get_nic_hwaddr(ifname, reinterpret_cast<char*>(mac));
  if (rc != 0) std::memset(mac, 0, sizeof mac);
  // Needs 18 bytes: 17 characters and the NUL. A failed query still writes "00:00:00:00:00:00"
  // beside the error code.
  std::snprintf(text, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return rc;
}

int get_nic_ipaddr(const char* ifname, char* text) {
  return QueryAddress(ifname, text, SIOCGIFADDR, "SIOCGIFADDR", true);
}

int get_nic_netmask(const char* ifname, char* text) {
  return QueryAddress(ifname, text, SIOCGIFNETMASK, "SIOCGIFNETMASK", true);
}

int get_nic_broadcast(const char* ifname, char* text) {
  return QueryAddress(ifname, text, SIOCGIFBRDADDR, "SIOCGIFBRDADDR", false);
}

int get_netlink_status(const char* ifname) {
  Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) {
    std::perror("Socket");
    return -1;
  }
  struct ifreq ifr;
  FillRequest(&ifr, ifname);
  if (::ioctl(sock.get(), SIOCGIFFLAGS, &ifr) < 0) return -1;
  // 0 stands for a running link; a failed query and a link that is not running both give -1.
  return (ifr.ifr_flags & IFF_RUNNING) ? 0 : -1;
}

int get_route_info(route_info* info) {
  Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) {
    std::perror("Socket Creation: ");
    return -1;
  }

  struct {
    nlmsghdr hdr;
    rtmsg body;
  } request;
  // The message header takes 16 bytes and rtmsg 12. Padding between them would shift the body away
  // from where the kernel reads it.
  static_assert(sizeof request == 28, "route dump request is 28 bytes");
  std::memset(&request, 0, sizeof request);
  request.hdr.nlmsg_len = sizeof request;
  request.hdr.nlmsg_type = RTM_GETROUTE;
  request.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.hdr.nlmsg_seq = 0;
  request.hdr.nlmsg_pid = static_cast<__u32>(::getpid());
  if (::send(sock.get(), &request, sizeof request, 0) < 0) {
    std::fprintf(stderr, "%s:%d Write To Socket Failed...\n", kSourceName, __LINE__);
    return -1;
  }
  return get_route_info_from(sock.get(), info);
}

// Gathers datagrams in buf until the dump ends, then walks the messages in it. One datagram may
// hold several messages and only its first header is checked on receipt, so the walk checks
// lengths again. A return of 0 does not mean a route was found: info is written only for a default
// route, so callers zero it first and then test ifname.
int get_route_info_from(int fd, route_info* info) {
  alignas(nlmsghdr) unsigned char buf[8192];
  size_t len = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buf + len, sizeof buf - len, 0);
    if (n == 0) break;  // the buffer is full or the socket closed
    const auto* first = reinterpret_cast<const nlmsghdr*>(buf + len);
    // The kernel pads every message to NLMSG_ALIGNTO; a reply of another
    // length would leave the next one misaligned in buf.
    if (n < 0 || static_cast<size_t>(n) < sizeof(nlmsghdr) || n % NLMSG_ALIGNTO != 0 ||
        first->nlmsg_len < sizeof(nlmsghdr) || first->nlmsg_len > static_cast<size_t>(n) ||
        first->nlmsg_type == NLMSG_ERROR) {
      std::fprintf(stderr, "%s:%d Read From Socket Failed...\n", kSourceName, __LINE__);
      return -1;
    }
    if (first->nlmsg_type == NLMSG_DONE) break;
    len += static_cast<size_t>(n);
    if (!(first->nlmsg_flags & NLM_F_MULTI)) break;
  }
  if (len < sizeof(nlmsghdr)) return 0;

  size_t pos = 0;
  while (pos + sizeof(nlmsghdr) <= len) {
    const auto* hdr = reinterpret_cast<const nlmsghdr*>(buf + pos);
    size_t msg_len = hdr->nlmsg_len;
    if (msg_len < sizeof(nlmsghdr) || msg_len > len - pos) break;
    // Cleared for each message so that no attribute carries over from the one before. A default
    // route comes without RTA_DST, so its destination keeps this 0, which the check after the
    // attributes looks for.
    route_info route;
    std::memset(&route, 0, sizeof route);
    if (msg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
      const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(hdr));
      if (rt->rtm_family == AF_INET && rt->rtm_table == RT_TABLE_MAIN) {
        size_t apos = NLMSG_LENGTH(sizeof(rtmsg));
        while (apos + sizeof(rtattr) <= msg_len) {
          const auto* attr = reinterpret_cast<const rtattr*>(buf + pos + apos);
          size_t alen = attr->rta_len;
          // A length of 0 would leave apos where it is and loop for ever; one beyond the message
          // would lead to reads outside it.
          if (alen < sizeof(rtattr) || alen > msg_len - apos) break;
          size_t payload = alen - RTA_LENGTH(0);
          const void* data = RTA_DATA(attr);
          switch (attr->rta_type) {
            case RTA_DST:
              if (payload >= 4) std::memcpy(&route.destination, data, 4);
              break;
            case RTA_OIF:
              if (payload >= 4) {
                int index;
                std::memcpy(&index, data, 4);
                char name[IF_NAMESIZE] = {0};
                // The route carries an interface index only. If that has no name, ifname stays
                // empty and the route is passed over.
                if (::if_indextoname(static_cast<unsigned>(index), name)) {
                  std::memcpy(route.ifname, name, sizeof route.ifname - 1);
                }
              }
              break;
            case RTA_GATEWAY:
              if (payload >= 4) std::memcpy(&route.gateway, data, 4);
              break;
            case RTA_PREFSRC:
              if (payload >= 4) std::memcpy(&route.prefsrc, data, 4);
              break;
            default:
              break;
          }
          // rta_len leaves out the padding, so the step is rounded up to 4: a length of 6 moves on
          // by 8.
          apos += RTA_ALIGN(alen);
        }
      }
    }
    // The last default route of the main table wins.
    if (route.ifname[0] != '\0' && route.destination == 0) *info = route;
    pos += NLMSG_ALIGN(msg_len);
  }
  return 0;
}

int get_system_gateway(char* text) {
  route_info route;
  std::memset(&route, 0, sizeof route);
  char buf[18];
  if (get_route_info(&route) == 0 && route.ifname[0] != '\0') {
    const auto* b = reinterpret_cast<const unsigned char*>(&route.gateway);
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  } else {
    std::snprintf(buf, sizeof buf, "0.0.0.0");
  }
  std::strcpy(text, buf);
  return 0;
}

char* getLanAdapter(char* name) {
  route_info route;
  std::memset(&route, 0, sizeof route);
  if (get_route_info(&route) == 0 && route.ifname[0] != '\0') {
    // Copies the whole field, so name needs sizeof route.ifname bytes even for a short name.
    std::memcpy(name, route.ifname, sizeof route.ifname);
  } else {
    std::strcpy(name, "eth0");
  }
  return name;
}

int get_system_dns(char* text) {
  std::string conf;
  // An unreadable file counts as an empty one, and the result is then an empty text.
  if (!oxa::ReadFile(kResolvConf, &conf)) conf.clear();
  return get_system_dns_from(conf.data(), conf.size(), text);
}

int get_system_dns_from(const char* conf_text, size_t length, char* text) {
  // The second field of the first line that holds "nameserver".
  const std::string conf(conf_text, length);
  std::string address;
  {
    size_t pos = 0;
    while (pos < conf.size()) {
      size_t nl = conf.find('\n', pos);
      std::string line = conf.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? conf.size() : nl + 1;
      if (line.find("nameserver") == std::string::npos) continue;
      const char* blanks = " \t";
      size_t a = line.find_first_not_of(blanks);
      size_t b = a == std::string::npos ? a : line.find_first_of(blanks, a);
      size_t c = b == std::string::npos ? b : line.find_first_not_of(blanks, b);
      if (c != std::string::npos) {
        size_t d = line.find_first_of(blanks, c);
        address = line.substr(c, d == std::string::npos ? std::string::npos : d - c);
      }
      size_t nul = address.find('\0');
      if (nul != std::string::npos) address.resize(nul);
      break;
    }
  }
  // The 16 bytes include the NUL, so 15 characters fit. A longer text, such as a full IPv6
  // address, is dropped whole, since a cut one would be a different address.
  if (address.size() >= kAddressText) {
    calvorn::LogError("DNS server address of %zu characters does not fit; left empty",
                      address.size());
    address.clear();
  }
  std::memcpy(text, address.c_str(), address.size() + 1);
  return 1;
}

// 0 also stands for a null mount or a failed query, so it does not prove that the storage is full.
int64_t get_stor_size(const char* mount) {
  if (!mount) return 0;
  struct statvfs st;
  if (::statvfs(mount, &st) != 0) return 0;
  // The "Available" column of df: blocks free to ordinary users, in KiB.
  return static_cast<int64_t>(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / 1024);
}
