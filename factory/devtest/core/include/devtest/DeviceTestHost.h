#pragma once
// What the device test reaches outside itself: outside programs, mounts, the
// network interface and the clock. The default is the real thing; tests hand
// in a recorder.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oxa/run_program.h"

namespace devtest {

// A program started without waiting, whose end can be seen.
class ToolProcess {
 public:
  virtual ~ToolProcess() = default;
  virtual bool Running() = 0;
};

class DeviceTestHost {
 public:
  virtual ~DeviceTestHost() = default;

  // Runs a program and waits for it; the exit status is not used.
  virtual void Run(const QStringList& argv) = 0;
  // Runs a program and returns its standard output.
  virtual QString Output(const QStringList& argv) = 0;
  // Starts a program, keeping a handle on it.
  virtual std::shared_ptr<ToolProcess> Start(const QStringList& argv) = 0;
  // Starts a program and forgets it.
  virtual void StartDetached(const QStringList& argv) = 0;

  virtual bool Mount(const QString& dev_node, const QString& mount_point, const char* fs_type) = 0;
  virtual bool Umount(const QString& mount_point) = 0;
  // True when something is mounted on the folder.
  virtual bool IsMounted(const QString& mount_point) = 0;

  // Interface data of "eth0"; empty text when it cannot be read.
  virtual QString NicAddress(const char* request) = 0;  // "addr", "netmask", "broadaddr"
  virtual std::array<uint8_t, 6> NicHardwareAddress() = 0;
  virtual QString ResolvConf() = 0;

  virtual QDateTime Now() = 0;
};

// A command line as the program runner takes it (each word in the local
// 8-bit encoding).
std::vector<std::string> ProgramArgv(const QStringList& argv);

// The real host: programs through runner, mount(2), ioctls on eth0, the
// system clock. What runner starts is watched and reaped by its pid, so its
// start must hand back a real child's pid (the system runner does).
std::unique_ptr<DeviceTestHost> MakeSystemHost(oxa::ProgramRunner& runner = oxa::SystemRunner());

}  // namespace devtest
