// The floor for the daemon's reply time: a plain poll() server that answers
// the all-status request (0x1601) with a 472-byte 0x1704 message, and the
// client that times request to reply against either. Run by scripts/bench
// inside the sandbox:
//   reply_floor serve PATH [CARRIER]  serves until SIGTERM; with CARRIER, also
//                                 the two steps every reply of the daemon takes
//                                 on top: the carrier file read before the reply
//                                 (kept open, read from its start) and the reply's
//                                 lines on line-buffered standard output after it
//   reply_floor ask PATH... COUNT asks each in turn; prints "p50_us p99_us" per PATH
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kAsk = 0x1601;
constexpr uint32_t kReply = 0x1704;
constexpr uint32_t kReplySize = 472;

bool Address(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr->sun_path) return false;
  std::strcpy(addr->sun_path, path);
  return true;
}

// The daemon's lines after an all-status reply with no device plugged.
constexpr char kReplyLines[] =
    "========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS =======\n"
    "index 0 is not plug\nindex 1 is not plug\nindex 2 is not plug\n"
    "index 3 is not plug\nindex 4 is not plug\nindex 5 is not plug\n";

int Serve(const char* path, const char* carrier) {
  sockaddr_un addr;
  if (!Address(path, &addr)) return 2;
  const int carrier_fd = carrier ? ::open(carrier, O_RDONLY | O_CLOEXEC) : -1;
  if (carrier && carrier_fd < 0) {
    std::perror("reply_floor: carrier");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::unlink(path);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("reply_floor: listen");
    return 1;
  }
  char reply[kReplySize] = {};
  std::memcpy(reply, &kReply, 4);
  std::memcpy(reply + 4, &kReplySize, 4);
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) fds.push_back({c, POLLIN, 0});
    }
    for (size_t i = 1; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      uint32_t code = 0;
      ssize_t n = ::recv(fds[i].fd, &code, sizeof code, 0);
      if (n != sizeof code) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
        continue;
      }
      if (code == kAsk) {
        char state[8];
        // The state goes into the reply, as the daemon's port record carries it.
        if (carrier_fd >= 0) reply[16] = ::pread(carrier_fd, state, sizeof state, 0) > 0 && state[0] == '1';
        (void)::send(fds[i].fd, reply, sizeof reply, MSG_NOSIGNAL);
        if (carrier_fd >= 0) std::fputs(kReplyLines, stdout);
      }
      ++i;
    }
  }
}

bool ReadAll(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

int Connect(const char* path) {
  sockaddr_un addr;
  if (!Address(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("reply_floor: connect");
    return -1;
  }
  return fd;
}

// One request to reply, in microseconds; negative on failure.
double Once(int fd) {
  char msg[4096];
  const auto t0 = std::chrono::steady_clock::now();
  if (::send(fd, &kAsk, sizeof kAsk, MSG_NOSIGNAL) != sizeof kAsk) return -1;
  // Broadcasts may come first: read whole messages until the reply.
  for (;;) {
    if (!ReadAll(fd, msg, 16)) return -1;
    uint32_t code, len;
    std::memcpy(&code, msg, 4);
    std::memcpy(&len, msg + 4, 4);
    if (len < 16 || len > sizeof msg || !ReadAll(fd, msg + 16, len - 16)) return -1;
    if (code == kReply) break;
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Requests to each server in turn, so both see the same load; prints
// "p50_us p99_us" per server, one line each.
int Ask(const std::vector<const char*>& paths, int count) {
  std::vector<int> fds;
  for (const char* p : paths) {
    fds.push_back(Connect(p));
    if (fds.back() < 0) return 1;
  }
  std::vector<std::vector<double>> us(fds.size());
  for (int i = 0; i < count; ++i) {
    for (size_t k = 0; k < fds.size(); ++k) {
      const size_t s = (k + static_cast<size_t>(i)) % fds.size();
      const double t = Once(fds[s]);
      if (t < 0) return 1;
      us[s].push_back(t);
    }
  }
  for (auto& v : us) {
    std::sort(v.begin(), v.end());
    std::printf("%.1f %.1f\n", v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "serve") return Serve(argv[2], argc == 4 ? argv[3] : nullptr);
  if (argc >= 4 && std::string(argv[1]) == "ask") {
    std::vector<const char*> paths(argv + 2, argv + argc - 1);
    return Ask(paths, std::max(1, std::atoi(argv[argc - 1])));
  }
  std::fprintf(stderr, "usage: reply_floor serve PATH [CARRIER] | ask PATH... COUNT\n");
  return 2;
}
