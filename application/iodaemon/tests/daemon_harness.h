// The real iodaemon as the tests of every area start it (its test build,
// IODAEMON_PATH), in the sandbox: an empty device root, recorded mounts, and
// uevents and link messages on datagram sockets of the test (or the kernel's
// own uevent socket).
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plugwire.h"
#include "testproc/ChildProcess.h"

namespace iodaemon_test {

inline constexpr char kDevRoot[] = "/tmp/devroot";
inline constexpr char kDaemonLog[] = "/tmp/iodaemon.log";
inline constexpr char kMountLog[] = "/tmp/mount.log";
inline constexpr char kUeventSock[] = "/tmp/uevent.sock";
inline constexpr char kRouteSock[] = "/tmp/route.sock";

struct DaemonOptions {
  // Uevents from the test's datagram socket; off: the kernel's own socket.
  bool test_uevents = true;
  // The recording stub of the clock tool writes here and answers stub_rc.
  std::string stub_log = "/tmp/hwclock.log";
  std::string stub_rc = "0";
  double start_seconds = 60;
};

class Daemon {
 public:
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { Stop(SIGKILL); }

  // Starts it and waits until its sockets are there.
  bool Start(const DaemonOptions& options = DaemonOptions()) {
    std::filesystem::create_directories(std::string(kDevRoot) + "/mnt");
    ::unlink(kDaemonLog);
    ::unlink(kMountLog);
    std::vector<std::pair<std::string, std::string>> env = {{"IODAEMON_ROOT", kDevRoot},
                                                            {"IODAEMON_ROUTE_SOCK", kRouteSock},
                                                            {"IODAEMON_MOUNT_LOG", kMountLog},
                                                            {"OXA_STUB_LOG", options.stub_log},
                                                            {"OXA_STUB_RC", options.stub_rc}};
    if (options.test_uevents) env.insert(env.begin() + 1, {"IODAEMON_UEVENT_SOCK", kUeventSock});
    pid_ = testproc::StartAppending({IODAEMON_PATH}, kDaemonLog, env);
    const bool test_uevents = options.test_uevents;
    return pid_ > 0 && testproc::WaitFor([test_uevents] {
             return ::access(PLUGWIRE_SOCKET_PATH, F_OK) == 0 && ::access(kRouteSock, F_OK) == 0 &&
                    (!test_uevents || ::access(kUeventSock, F_OK) == 0);
           }, options.start_seconds);
  }
  // Exit status after the signal, -1 when it did not end (it is then killed).
  int Stop(int sig = SIGTERM) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    const int rc = testproc::WaitExit(pid_, 30000);
    if (rc == -1) {
      ::kill(pid_, SIGKILL);
      testproc::WaitExit(pid_, 30000);
    }
    pid_ = -1;
    return rc;
  }
  pid_t pid() const { return pid_; }
  static std::string Log() { return testproc::ReadAll(kDaemonLog); }

 private:
  pid_t pid_ = -1;
};

inline bool SendDatagram(const char* path, const void* data, size_t len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::sendto(fd, data, len, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
                  static_cast<ssize_t>(len);
  ::close(fd);
  return ok;
}

// A uevent on the test's socket, as the kernel sends it: "ACTION@PATH", then
// KEY=VALUE texts, each ending in a NUL.
inline bool SendUevent(const std::string& action, const std::string& path) {
  const std::string msg = action + "@" + path + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + path + '\0';
  return SendDatagram(kUeventSock, msg.data(), msg.size());
}

// An RTM_NEWLINK message for the interface with the given flags.
inline std::vector<char> LinkMessage(const char* name, unsigned flags) {
  std::vector<char> m(NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(IFNAMSIZ), 0);
  auto* nh = reinterpret_cast<nlmsghdr*>(m.data());
  nh->nlmsg_len = static_cast<uint32_t>(m.size());
  nh->nlmsg_type = RTM_NEWLINK;
  reinterpret_cast<ifinfomsg*>(m.data() + NLMSG_HDRLEN)->ifi_flags = flags;
  auto* a = reinterpret_cast<rtattr*>(m.data() + NLMSG_LENGTH(sizeof(ifinfomsg)));
  a->rta_type = IFLA_IFNAME;
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(std::strlen(name) + 1));
  std::strcpy(reinterpret_cast<char*>(RTA_DATA(a)), name);
  return m;
}

inline bool SendLink(const char* name, unsigned flags) {
  const std::vector<char> m = LinkMessage(name, flags);
  return SendDatagram(kRouteSock, m.data(), m.size());
}

}  // namespace iodaemon_test
