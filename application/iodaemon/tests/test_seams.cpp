/*
 * Picks, from environment variables, what the daemon mounts with and listens on. TestSeams reads
 * them once, when it is built: a mount log puts in a RecordingMounter, and either socket path puts
 * in DatagramNetlinkSockets, which binds a Unix datagram socket for a path that is set and uses
 * the netlink socket for one that is not. An empty variable counts as unset.
 */
#include "test_seams.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace iodaemon {
namespace {

int BindDatagram(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its NUL; a longer one is refused, not cut.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::printf("Bind Fail, %s\n", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int RecordingMounter::mount(const std::string& node, const std::string& target, const std::string& fstype) {
  return record("mount " + node + " " + target + " " + fstype, fstype);
}

int RecordingMounter::umount(const std::string& target) { return record("umount " + target, "umount"); }

// Results are pairs of key and errno in a file beside the log, read again at each call, so they
// can change while the daemon runs. The first match counts; no match or no file gives 0.
int RecordingMounter::record(const std::string& line, const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::ofstream(m_log, std::ios::app) << line << "\n";
  std::ifstream results(m_log + ".results");
  std::string word;
  int err = 0;
  while (results >> word >> err) {
    if (word == key) return err;
  }
  return 0;
}

int DatagramNetlinkSockets::uevent() {
  return m_uevent.empty() ? NetlinkSockets::uevent() : BindDatagram(m_uevent);
}

int DatagramNetlinkSockets::route() {
  return m_route.empty() ? NetlinkSockets::route() : BindDatagram(m_route);
}

TestSeams::TestSeams(const std::string& root) {
  const std::string mount_log = Env("IODAEMON_MOUNT_LOG");
  if (!mount_log.empty())
    m_mounter.reset(new RecordingMounter(mount_log));
  else
    m_mounter.reset(new Mounter(root));
  const std::string uevent = Env("IODAEMON_UEVENT_SOCK");
  const std::string route = Env("IODAEMON_ROUTE_SOCK");
  if (!uevent.empty() || !route.empty())
    m_netlink.reset(new DatagramNetlinkSockets(uevent, route));
  else
    m_netlink.reset(new NetlinkSockets);
}

}  // namespace iodaemon
