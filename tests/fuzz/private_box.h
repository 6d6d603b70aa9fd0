// Fuzz targets that drive code with the box's fixed names (SysV keys from
// ftok("/tmp", ...), shared memory under /dev/shm, sockets and files under
// /tmp) run in IPC and mount namespaces of their own, with fresh /tmp and
// /dev/shm, so nothing of the host is touched. Call from
// LLVMFuzzerInitialize, before any thread starts.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace oxa_fuzz {

inline bool WriteProcFile(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t len = std::strlen(text);
  const bool ok = ::write(fd, text, len) == static_cast<ssize_t>(len);
  ::close(fd);
  return ok;
}

// Exits the process when the namespaces cannot be had: the code must never
// run against the host's queues and files.
inline void EnterPrivateBox() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  int flags = CLONE_NEWIPC | CLONE_NEWNS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  auto fail = [](const char* what) {
    std::fprintf(stderr, "fuzz: cannot enter a private box (%s: %s); not running\n", what,
                 std::strerror(errno));
    std::_Exit(1);
  };
  if (::unshare(flags) != 0) fail("unshare");
  if (uid != 0) {
    char map[64];
    WriteProcFile("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(uid));
    if (!WriteProcFile("/proc/self/uid_map", map)) fail("uid_map");
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(gid));
    if (!WriteProcFile("/proc/self/gid_map", map)) fail("gid_map");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private /");
  // /tmp becomes an overlay whose writes land on a private tmpfs, so what
  // lies under the host's /tmp (a build tree, a corpus) stays readable; a
  // plain fresh tmpfs where overlays cannot be had. Then a fresh /dev/shm.
  if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    fail("/dev/shm");
  bool overlay = ::mkdir("/dev/shm/up", 0755) == 0 && ::mkdir("/dev/shm/work", 0755) == 0 &&
                 ::mount("overlay", "/tmp", "overlay", MS_NOSUID | MS_NODEV,
                         "lowerdir=/tmp,upperdir=/dev/shm/up,workdir=/dev/shm/work") == 0;
  if (!overlay && ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) fail("/tmp");
  if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    fail("/dev/shm");
}

// A network of the process's own with only its loopback, up: servers the
// code starts listen there and nowhere else. Call after EnterPrivateBox.
inline void EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "fuzz: cannot enter a private network (%s); not running\n", std::strerror(errno));
    std::_Exit(1);
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                  (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (fd >= 0) ::close(fd);
  if (!up) {
    std::fprintf(stderr, "fuzz: cannot bring the private loopback up (%s); not running\n", std::strerror(errno));
    std::_Exit(1);
  }
}

// A fresh tmpfs over /opt: what the code writes under /opt/user stays in the
// box, and /opt/box reads empty. Call after EnterPrivateBox.
inline void PrivateOpt() {
  if (::mount("tmpfs", "/opt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) {
    std::fprintf(stderr, "fuzz: cannot mount a private /opt (%s); not running\n", std::strerror(errno));
    std::_Exit(1);
  }
  for (const char* d : {"/opt/user", "/opt/user/log", "/opt/user/conf", "/opt/box"}) ::mkdir(d, 0755);
}

// Standard output goes nowhere: the code under test prints a line for most
// inputs.
inline void QuietStdout() {
  if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(1);
}

// C stdio's stderr goes nowhere while it lives: the code under test prints a
// line for most inputs. Sanitizer reports write to descriptor 2 and still show.
class QuietStderr {
 public:
  QuietStderr() : saved_(stderr) {
    static FILE* null = std::fopen("/dev/null", "w");
    if (null) stderr = null;
  }
  ~QuietStderr() { stderr = saved_; }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  FILE* saved_;
};

}  // namespace oxa_fuzz
