// camscout [-i INTERFACE] [-w MILLISECONDS]
// Sends one WS-Discovery probe for network video transmitters on the
// interface (eth0), collects the ProbeMatch answers for the window (3000 ms),
// posts one camera record per device on the queue ftok("/tmp", 2345) and
// ends with the end code 0xA002. The queue is never waited on for more than
// half a second past the window: what has no room by then is dropped.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oxa/records/camera_search_records.h"
#include "wsd_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long after the window the records still waiting and the end code may
// wait for room on the queue; then they are dropped.
constexpr auto kPostGrace = std::chrono::milliseconds(500);
// Room for a burst of answers: about a thousand devices answering at once.
constexpr int kReceiveBuffer = 4 << 20;

CAMERA_SEARCH_MSG Message(uint32_t code, const VANTREL_CONNECT_STRU* camera) {
  CAMERA_SEARCH_MSG m;
  std::memset(&m, 0, sizeof m);
  m.type = 1;
  m.code = code;
  if (camera) m.camera = *camera;
  return m;
}

// Posts without blocking: false when the queue has no room now (EAGAIN) or
// on an error (logged).
bool TryPost(int qid, const CAMERA_SEARCH_MSG& m, bool* failed) {
  if (msgsnd(qid, &m, CAMERA_SEARCH_MSG_BODY, IPC_NOWAIT) == 0) return true;
  if (errno != EAGAIN && errno != EINTR) {
    perror("camscout: msgsnd");
    *failed = true;
  }
  return false;
}

// Posts, waiting for room on the queue until deadline.
bool Post(int qid, const CAMERA_SEARCH_MSG& m, Clock::time_point deadline) {
  bool failed = false;
  for (;;) {
    if (TryPost(qid, m, &failed)) return true;
    if (failed || Clock::now() >= deadline) return false;
    usleep(5000);
  }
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

// Sends the probe and collects the devices that answer until end. The queue
// is never waited on past end and its grace: records it has no room for by
// then are dropped and counted.
int Search(const std::string& iface, int qid, Clock::time_point end) {
  in_addr local;
  if (!InterfaceAddress(iface, &local)) {
    std::fprintf(stderr, "camscout: no IPv4 address on %s\n", iface.c_str());
    return 1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    perror("camscout: socket");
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
    perror("camscout: socket setup");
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
  const auto end_wall = std::chrono::system_clock::now() + (end - Clock::now());
  const std::string id = NewId();
  const std::string probe = camscout::MakeProbe(id);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(camscout::kDiscoveryPort);
  inet_pton(AF_INET, camscout::kDiscoveryGroup, &group.sin_addr);
  if (sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) < 0) {
    perror("camscout: probe");
    close(fd);
    return 1;
  }
  std::printf("camscout: probe sent on %s\n", iface.c_str());

  std::set<std::string> seen;
  std::deque<CAMERA_SEARCH_MSG> waiting;  // found, not yet on the queue
  bool failed = false;
  std::vector<char> buf(camscout::kMaxAnswer + 1);
  auto take = [&](ssize_t n) {
    if (static_cast<size_t>(n) > camscout::kMaxAnswer) {
      std::printf("camscout: answer of %zd bytes ignored\n", n);
      return;
    }
    camscout::Device d;
    if (!camscout::ParseProbeMatch(std::string(buf.data(), static_cast<size_t>(n)), id, &d)) {
      std::printf("camscout: answer ignored\n");
      return;
    }
    if (!seen.insert(d.endpoint).second) return;
    VANTREL_CONNECT_STRU record = camscout::MakeRecord(d);
    std::printf("camscout: found %s\n", d.ip.c_str());
    waiting.push_back(Message(CAMERA_SEARCH_FOUND_CODE, &record));
  };
  timespec arrived;
  for (;;) {
    while (!waiting.empty() && !failed && TryPost(qid, waiting.front(), &failed)) waiting.pop_front();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    // While records wait for room, look at the queue again soon.
    if (!waiting.empty() && !failed && left > 10) left = 10;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = Receive(fd, buf, 0, &arrived);
    if (n >= 0) take(n);
  }
  // The socket keeps its answers in the order they came: the first one that
  // came after the window ends the look.
  const auto end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end_wall.time_since_epoch()).count();
  while (stamped) {
    ssize_t n = Receive(fd, buf, MSG_DONTWAIT, &arrived);
    if (n < 0 || int64_t(arrived.tv_sec) * 1000000000 + arrived.tv_nsec > end_ns) break;
    take(n);
  }
  close(fd);
  size_t dropped = 0;
  for (const CAMERA_SEARCH_MSG& m : waiting) {
    if (dropped == 0 && !failed && Post(qid, m, end + kPostGrace)) continue;
    ++dropped;
  }
  if (dropped > 0) std::printf("camscout: queue full, %zu of %zu devices not posted\n", dropped, seen.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string iface = "eth0";
  int window_ms = 3000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
      iface = argv[++i];
    } else if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc) {
      window_ms = std::atoi(argv[++i]);
      if (window_ms < 0 || window_ms > 60000) window_ms = 3000;
    } else {
      std::fprintf(stderr, "usage: camscout [-i INTERFACE] [-w MILLISECONDS]\n");
      return 2;
    }
  }
  int qid = msgget(ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), IPC_CREAT | 0660);
  if (qid < 0) {
    perror("camscout: msgget");
    return 1;
  }
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(window_ms);
  int rc = Search(iface, qid, end);
  // The GUI waits for the end code whatever happened, within the grace.
  if (!Post(qid, Message(CAMERA_SEARCH_END_CODE, nullptr), std::max(end, Clock::now()) + kPostGrace)) {
    std::printf("camscout: queue full, end code not posted\n");
    std::fflush(stdout);
    return 1;
  }
  std::fflush(stdout);
  return rc;
}
