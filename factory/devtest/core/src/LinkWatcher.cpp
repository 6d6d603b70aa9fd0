/*
 * Reports the link state of one network interface through a callback. The first state comes from
 * the carrier file in sysfs; after that a thread sleeps in poll on a routing socket and an
 * eventfd, and each datagram is parsed into a state. Init_Net_Device opens both descriptors before
 * it starts the thread, and Stop joins the thread before it closes them. The callback runs on that
 * thread, so it must not call Stop, which would make the thread join itself.
 */
#include "devtest/LinkWatcher.h"

#include <linux/netlink.h>
#include <net/if.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace devtest {

LinkSource::~LinkSource() = default;

bool LinkSource::ReadCarrier(const std::string& name, std::string* line) {
  // The interface name becomes part of a path: only a plain name is read.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  // The kernel refuses to read this file while the interface is administratively down, so getline
  // can fail on a file that opened.
  std::ifstream in("/sys/class/net/" + name + "/carrier");
  return in && std::getline(in, *line);
}

int LinkSource::OpenLinkSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    std::perror("link socket");
    return -1;
  }
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // Membership in the link group is what makes the kernel send changes unasked.
  addr.nl_groups = RTMGRP_LINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("link socket bind");
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

LinkSource& DefaultSource() {
  static LinkSource real;
  return real;
}

// Gives the state one message holds for name, or -1 when it tells nothing about it.
int StateOfMessage(const nlmsghdr* nh, const std::string& name) {
  if (nh->nlmsg_type != RTM_NEWLINK && nh->nlmsg_type != RTM_DELLINK) return -1;
  if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return -1;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(nh));
  int attrs_len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
  std::string ifname;
  int operstate = -1;
  // RTA_NEXT lowers attrs_len as it walks. Attributes may come in any order, so the name is
  // compared after the loop.
  for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, attrs_len); a = RTA_NEXT(a, attrs_len)) {
    const char* payload = static_cast<const char*>(RTA_DATA(a));
    const size_t size = RTA_PAYLOAD(a);
    if (a->rta_type == IFLA_IFNAME) {
      ifname.assign(payload, strnlen(payload, size));
    } else if (a->rta_type == IFLA_OPERSTATE && size >= 1) {
      operstate = static_cast<unsigned char>(payload[0]);
    }
  }
  if (ifname != name) return -1;
  if (nh->nlmsg_type == RTM_DELLINK) return kLinkOther;
  switch (operstate) {
    case kOperUp: return kLinkUp;
    case kOperDown:
    case kOperLowerLayerDown: return kLinkDown;
    case kOperNotPresent:
    case kOperTesting:
    case kOperDormant: return kLinkOther;
    default: break;  // none given, or unknown: the flags decide
  }
  // IFF_UP alone means enabled without a carrier, which counts as down.
  const unsigned up = IFF_UP | IFF_RUNNING;
  return (info->ifi_flags & up) == up ? kLinkUp : kLinkDown;
}

}  // namespace

int detect_RJ45(const char* name, LinkSource* source) {
  std::string line;
  if (!name || !(source ? *source : DefaultSource()).ReadCarrier(name, &line)) return kLinkOther;
  if (line == "1") return kLinkUp;
  if (line == "0") return kLinkDown;
  return kLinkOther;
}

// NLMSG_NEXT lowers len, and the last message about name wins: down followed by up in one datagram
// gives up alone.
int LinkStateOf(const char* data, int len, const std::string& name) {
  int state = -1;
  for (auto* nh = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(nh, static_cast<unsigned>(len));
       nh = NLMSG_NEXT(nh, len)) {
    const int s = StateOfMessage(nh, name);
    if (s >= 0) state = s;
  }
  return state;
}

NetDeviceWatcher::NetDeviceWatcher(std::string name, LinkCallback callback, LinkSource* source)
    : name_(std::move(name)), callback_(std::move(callback)), source_(source ? source : &DefaultSource()) {}

NetDeviceWatcher::~NetDeviceWatcher() { Stop(); }

int NetDeviceWatcher::Init_Net_Device() {
  // A thread that has left its loop by itself is still joinable, so a restart needs Stop first.
  if (thread_.joinable()) return -1;
  sock_ = source_->OpenLinkSocket();
  if (sock_ < 0) return -1;
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) {
    ::close(sock_);
    sock_ = -1;
    return -1;
  }
  thread_ = std::thread([this] { detect_eth_thread(); });
  return 0;
}

void NetDeviceWatcher::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // The count is not read back, so the eventfd stays readable until the thread sees it.
    ssize_t n = ::write(wake_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  for (int* fd : {&sock_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void NetDeviceWatcher::detect_eth_thread() {
  // The socket is already bound, so a change during this read waits in its queue.
  if (callback_) callback_(detect_RJ45(name_.c_str(), source_));
  for (;;) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {sock_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents && func_detect_eth() < 0) {
      std::fprintf(stderr, "link watcher: the routing socket failed, no more link changes\n");
      break;
    }
  }
}

int NetDeviceWatcher::func_detect_eth() {
  alignas(nlmsghdr) char buf[8192];
  const ssize_t n = ::recv(sock_, buf, sizeof buf, 0);
  // ENOBUFS means the queue overflowed; the socket itself still works.
  if (n < 0) return (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) ? 0 : -1;
  if (n == 0) return -1;  // the other end is gone
  const int state = LinkStateOf(buf, static_cast<int>(n), name_);
  if (state >= 0 && callback_) callback_(state);
  return 0;
}

}  // namespace devtest
