#include "scout_search.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "oxa/records/camera_search_records.h"
#include "wsd_probe.h"

namespace camscout {
namespace {

using Say = std::function<void(const std::string&)>;

// Room for a burst of answers: about a thousand devices answering at once.
constexpr int kReceiveBuffer = 4 << 20;
// How often records that wait for room on the queue try again.
constexpr int kPostRetryMs = 5;

CAMERA_SEARCH_MSG Message(uint32_t code, const VANTREL_CONNECT_STRU* camera) {
  CAMERA_SEARCH_MSG m;
  std::memset(&m, 0, sizeof m);
  m.type = 1;
  m.code = code;
  if (camera) m.camera = *camera;
  return m;
}

std::string Error(const char* what) { return std::string("camscout: ") + what + ": " + std::strerror(errno); }

// Posts without blocking: false when the queue has no room now (EAGAIN) or
// on an error (said).
bool TryPost(int qid, const CAMERA_SEARCH_MSG& m, bool* failed, const Say& say) {
  if (msgsnd(qid, &m, CAMERA_SEARCH_MSG_BODY, IPC_NOWAIT) == 0) return true;
  if (errno != EAGAIN && errno != EINTR) {
    say(Error("msgsnd"));
    *failed = true;
  }
  return false;
}

// Posts, waiting for room on the queue until deadline_ms on the clock.
bool Post(int qid, const CAMERA_SEARCH_MSG& m, int64_t deadline_ms, oxa::Clock& clock, const Say& say) {
  bool posted = false, failed = false;
  clock.wait_until(deadline_ms, [&](int slice) {
    posted = TryPost(qid, m, &failed, say);
    if (posted || failed) return true;
    if (slice > 0) usleep(static_cast<useconds_t>(std::min(slice, kPostRetryMs)) * 1000);
    return false;
  });
  return posted;
}

std::string NewId() {
  std::random_device rd;
  unsigned char b[16];
  for (auto& c : b) c = static_cast<unsigned char>(rd());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char s[64];
  std::snprintf(s, sizeof s, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

// The interface's IPv4 address.
bool InterfaceAddress(const std::string& name, in_addr* addr) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name.c_str());
  bool ok = ioctl(fd, SIOCGIFADDR, &req) == 0;
  if (ok) *addr = reinterpret_cast<sockaddr_in*>(&req.ifr_addr)->sin_addr;
  close(fd);
  return ok;
}

// One answer and the time the socket took it in (SO_TIMESTAMPNS); the
// length before truncation, or -1.
ssize_t Receive(int fd, std::vector<char>& buf, int flags, timespec* arrived) {
  iovec iov{buf.data(), buf.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &msg, flags | MSG_TRUNC);
  *arrived = timespec{};
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) std::memcpy(arrived, CMSG_DATA(c), sizeof *arrived);
  return n;
}

int64_t WallNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sends the probe and collects the devices that answer until end_ms. The
// queue is never waited on past end_ms and its grace: records it has no
// room for by then are dropped and counted.
int Search(const std::string& iface, int qid, int64_t end_ms, oxa::Clock& clock, const Say& say) {
  in_addr local;
  if (!InterfaceAddress(iface, &local)) {
    say("camscout: no IPv4 address on " + iface);
    return 1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    say(Error("socket"));
    return 1;
  }
  sockaddr_in bind_addr{};
  bind_addr.sin_family = AF_INET;
  bind_addr.sin_addr = local;
  unsigned char ttl = 1, loop = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&bind_addr), sizeof bind_addr) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    say(Error("socket setup"));
    close(fd);
    return 1;
  }
  // Beyond the limit the administrator set only with the right to force it.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  // Answers that came in while the window was open are read after it too:
  // a box slow to parse a burst does not lose them.
  int on = 1;
  const bool stamped = setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
  const std::string id = NewId();
  const std::string probe = MakeProbe(id);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kDiscoveryPort);
  inet_pton(AF_INET, kDiscoveryGroup, &group.sin_addr);
  if (sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) < 0) {
    say(Error("probe"));
    close(fd);
    return 1;
  }
  say("camscout: probe sent on " + iface);

  std::set<std::string> seen;
  std::deque<CAMERA_SEARCH_MSG> waiting;  // found, not yet on the queue
  bool failed = false;
  std::vector<char> buf(kMaxAnswer + 1);
  auto take = [&](ssize_t n) {
    if (static_cast<size_t>(n) > kMaxAnswer) {
      say("camscout: answer of " + std::to_string(n) + " bytes ignored");
      return;
    }
    Device d;
    if (!ParseProbeMatch(std::string(buf.data(), static_cast<size_t>(n)), id, &d)) {
      say("camscout: answer ignored");
      return;
    }
    if (!seen.insert(d.endpoint).second) return;
    VANTREL_CONNECT_STRU record = MakeRecord(d);
    say("camscout: found " + d.ip);
    waiting.push_back(Message(CAMERA_SEARCH_FOUND_CODE, &record));
  };
  timespec arrived;
  clock.wait_until(end_ms, [&](int slice) {
    while (!waiting.empty() && !failed && TryPost(qid, waiting.front(), &failed, say)) waiting.pop_front();
    // Once the window has closed, what came is looked at by when it came.
    if (slice == 0) return false;
    // While records wait for room, look at the queue again soon.
    int wait = slice;
    if (!waiting.empty() && !failed && (wait < 0 || wait > 10)) wait = 10;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) > 0) {
      ssize_t n = Receive(fd, buf, 0, &arrived);
      if (n >= 0) take(n);
    }
    return false;
  });
  // The window's end in the socket's time: now, less how far the clock has
  // gone past it. The socket keeps its answers in the order they came: the
  // first one that came after the window ends the look.
  const int64_t over_ns = std::max<int64_t>(0, clock.now_ns() - end_ms * 1000000);
  const int64_t end_wall_ns = WallNs() - over_ns;
  while (stamped) {
    ssize_t n = Receive(fd, buf, MSG_DONTWAIT, &arrived);
    if (n < 0 || int64_t(arrived.tv_sec) * 1000000000 + arrived.tv_nsec > end_wall_ns) break;
    take(n);
  }
  close(fd);
  size_t dropped = 0;
  for (const CAMERA_SEARCH_MSG& m : waiting) {
    if (dropped == 0 && !failed && Post(qid, m, end_ms + kPostGraceMs, clock, say)) continue;
    ++dropped;
  }
  if (dropped > 0)
    say("camscout: queue full, " + std::to_string(dropped) + " of " + std::to_string(seen.size()) +
        " devices not posted");
  return 0;
}

}  // namespace

int RunSearch(const std::string& iface, int qid, int window_ms, oxa::Clock& clock, const Say& say) {
  const int64_t end_ms = clock.now_ms() + window_ms;
  const int rc = Search(iface, qid, end_ms, clock, say);
  // The GUI waits for the end code whatever happened, within the grace.
  if (!Post(qid, Message(CAMERA_SEARCH_END_CODE, nullptr), std::max(end_ms, clock.now_ms()) + kPostGraceMs, clock,
            say)) {
    say("camscout: queue full, end code not posted");
    return 1;
  }
  return rc;
}

}  // namespace camscout
