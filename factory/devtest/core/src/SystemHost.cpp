/*
 * Implements the device-test host on the real system: programs go through the runner, while
 * mounts, addresses and the clock come from system calls and Qt. Programs started without waiting
 * are remembered by pid, and the next call that runs or starts a program first collects those that
 * have ended.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QFile>
#include <QFileInfo>
#include <vector>

#include "devtest/DeviceTestHost.h"
#include "devtest/NetworkInfo.h"

namespace devtest {

// Arguments stay separate, so one with blanks in it reaches the program whole.
std::vector<std::string> ProgramArgv(const QStringList& argv) {
  std::vector<std::string> out;
  for (const QString& a : argv) out.push_back(a.toLocal8Bit().toStdString());
  return out;
}

namespace {

class SystemProcess : public ToolProcess {
 public:
  explicit SystemProcess(int pid) : pid_(pid) {}
  bool Running() override {
    if (pid_ <= 0) return false;
    int st = 0;
    // Zero means the child still runs. Any other answer means it was reaped just now or is no
    // child of ours, and pid_ is cleared so that a number the kernel gives out again is not asked
    // about.
    int w = ::waitpid(pid_, &st, WNOHANG);
    if (w == 0) return true;
    pid_ = -1;
    return false;
  }
  int pid() const { return pid_; }

 private:
  int pid_;
};

class SystemHost : public DeviceTestHost {
 public:
  explicit SystemHost(oxa::ProgramRunner& runner) : runner_(runner) {}

  void Run(const QStringList& argv) override {
    Reap();
    runner_.run(ProgramArgv(argv));
  }
  QString Output(const QStringList& argv) override {
    Reap();
    return QString::fromLocal8Bit(runner_.run(ProgramArgv(argv), true, 10000).output.c_str());
  }
  std::shared_ptr<ToolProcess> Start(const QStringList& argv) override {
    Reap();
    auto p = std::make_shared<SystemProcess>(runner_.start(ProgramArgv(argv)));
    // The host shares the handle, so the child is still reaped when the caller drops its copy.
    tracked_.push_back(p);
    return p;
  }
  void StartDetached(const QStringList& argv) override {
    Reap();
    int pid = runner_.start(ProgramArgv(argv));
    // A failed start is not kept: waitpid reads 0 and negative pids as process groups.
    if (pid > 0) detached_.push_back(pid);
  }

  bool Mount(const QString& dev_node, const QString& mount_point, const char* fs_type) override {
    return ::mount(dev_node.toLocal8Bit().constData(), mount_point.toLocal8Bit().constData(),
                   fs_type, 0, nullptr) == 0;
  }
  bool Umount(const QString& mount_point) override {
    return ::umount2(mount_point.toLocal8Bit().constData(), 0) == 0;
  }
  // A mounted file system has another device number than the folder above it. A missing path
  // counts as not mounted, and so does a bind mount from the same file system.
  bool IsMounted(const QString& mount_point) override {
    struct stat here, parent;
    const QByteArray path = mount_point.toLocal8Bit();
    const QByteArray up = path + "/..";
    if (::stat(path.constData(), &here) != 0 || ::stat(up.constData(), &parent) != 0) return false;
    return here.st_dev != parent.st_dev;
  }

  QString NicAddress(const char* request) override {
    char out[16] = {0};
    const QByteArray r(request);
    if (r == "addr")
      get_nic_ipaddr("eth0", out);
    else if (r == "netmask")
      get_nic_netmask("eth0", out);
    else
      get_nic_broadcast("eth0", out);
    // out stays zeroed when the query fails, which gives an empty string.
    return QString::fromLatin1(out);
  }
  std::array<uint8_t, 6> NicHardwareAddress() override {
    std::array<uint8_t, 6> mac{};
    get_nic_hwaddr("eth0", mac.data());
    return mac;
  }
  QString ResolvConf() override {
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLocal8Bit(f.readAll());
  }
  QDateTime Now() override { return QDateTime::currentDateTime(); }

 private:
  // Programs started without a handle, and handles already dropped, are
  // reaped here so none is left a zombie.
  void Reap() {
    for (auto it = detached_.begin(); it != detached_.end();) {
      int st = 0;
      // An error also drops the pid, since there is nothing left to wait for.
      if (::waitpid(*it, &st, WNOHANG) != 0)
        it = detached_.erase(it);
      else
        ++it;
    }
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      if (!(*it)->Running())
        it = tracked_.erase(it);
      else
        ++it;
    }
  }

  // Held by reference: the runner must outlive the host.
  oxa::ProgramRunner& runner_;
  std::vector<int> detached_;
  std::vector<std::shared_ptr<SystemProcess>> tracked_;
};

}  // namespace

std::unique_ptr<DeviceTestHost> MakeSystemHost(oxa::ProgramRunner& runner) {
  return std::make_unique<SystemHost>(runner);
}

}  // namespace devtest
