#pragma once
// Seams a test run of the whole daemon selects through its environment.
// Only the test build of the daemon (tests/CMakeLists.txt) has them: the
// daemon of the box image reads none of these variables.

#include <memory>
#include <mutex>
#include <string>

#include "iodaemon/board_seams.h"

namespace iodaemon {

// Each call appended to the log file ("mount NODE TARGET TYPE" / "umount
// TARGET"); its result is the number given for TYPE (or "umount") in the file
// <log>.results ("TYPE ERRNO" lines; 0 when none).
class RecordingMounter : public Mounter {
 public:
  explicit RecordingMounter(std::string log) : m_log(std::move(log)) {}
  int mount(const std::string& node, const std::string& target, const std::string& fstype) override;
  int umount(const std::string& target) override;

 private:
  int record(const std::string& line, const std::string& key);
  std::mutex m_mutex;
  std::string m_log;
};

// UNIX datagram sockets bound at the given paths in place of the kernel's;
// an empty path keeps the kernel's socket.
class DatagramNetlinkSockets : public NetlinkSockets {
 public:
  DatagramNetlinkSockets(std::string uevent_path, std::string route_path)
      : m_uevent(std::move(uevent_path)), m_route(std::move(route_path)) {}
  int uevent() override;
  int route() override;

 private:
  std::string m_uevent;
  std::string m_route;
};

// The mounter and sockets the environment selects for the daemon's board:
// IODAEMON_MOUNT_LOG=<file>: a RecordingMounter on that file.
// IODAEMON_UEVENT_SOCK=<path>, IODAEMON_ROUTE_SOCK=<path>: uevents and link
// messages read from a datagram socket bound at that path.
// The real ones without the variables.
class TestSeams {
 public:
  explicit TestSeams(const std::string& root);
  Mounter& mounter() { return *m_mounter; }
  NetlinkSockets& netlink() { return *m_netlink; }

 private:
  std::unique_ptr<Mounter> m_mounter;
  std::unique_ptr<NetlinkSockets> m_netlink;
};

}  // namespace iodaemon
