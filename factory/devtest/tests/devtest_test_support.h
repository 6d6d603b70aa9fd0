#pragma once
// A recording host for the device test: outside programs, mounts, the
// interface and the clock as the test sets them, every call written to a log.

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>

#include "devtest/DeviceState.h"
#include "devtest/DeviceTestHost.h"
#include "devtest/Device_Test.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{";
  for (const QString& s : l) *os << "\n  \"" << s.toStdString() << '"';
  *os << " }";
}

namespace devtest_test {

class FakeTool : public devtest::ToolProcess {
 public:
  bool running = true;
  bool Running() override { return running; }
};

class RecordingHost : public devtest::DeviceTestHost {
 public:
  QStringList log;
  std::vector<std::shared_ptr<FakeTool>> tools;
  bool tools_start_running = true;
  QSet<QString> mounted;
  bool mount_succeeds = true;
  std::map<QString, QString> nic;  // "addr", "netmask", "broadaddr"
  std::array<uint8_t, 6> mac{};
  QString resolv_conf;
  QString route_output;
  QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0));
  int clockget_seconds = 0;  // how long the clock tool takes
  // Hands the interface queries to the real host (a veth eth0 in the sandbox).
  std::unique_ptr<devtest::DeviceTestHost> real_network;

  void Run(const QStringList& argv) override;
  QString Output(const QStringList& argv) override;
  std::shared_ptr<devtest::ToolProcess> Start(const QStringList& argv) override;
  void StartDetached(const QStringList& argv) override;
  bool Mount(const QString& dev_node, const QString& mount_point, const char* fs_type) override;
  bool Umount(const QString& mount_point) override;
  bool IsMounted(const QString& mount_point) override { return mounted.contains(mount_point); }
  QString NicAddress(const char* request) override;
  std::array<uint8_t, 6> NicHardwareAddress() override;
  QString ResolvConf() override;
  QDateTime Now() override { return now; }

  // The log lines from index `from` on.
  QStringList Since(int from) const { return log.mid(from); }
};

// A device test with timers left to the test: their slots are driven by hand.
struct Bench {
  explicit Bench(const devtest::DeviceTestProfile& profile, int box_mode = 1);
  ~Bench();
  // Lays the window out again for a screen of w x h.
  void Relayout(int w, int h);
  // Delivers an event record as the server would.
  void Send(int event_class, int port, int action, int type, const char* dev_node = "/dev/sda1");

  RecordingHost host;
  devtest::DeviceTestContext ctx;
  std::unique_ptr<devtest::Device_Test> window;
};

// The record as the outside hotplug program writes it.
QByteArray EventBytes(int event_class, int port, int action, int type, const char* dev_node);

// Connects to the local socket and writes bytes; returns the open socket fd.
int ConnectAndWrite(const char* path, const QByteArray& bytes);

// Runs the event loop until pred holds or ms pass.
bool SpinUntil(const std::function<bool()>& pred, int ms = 20000);

QString StyleOf(QWidget* w);
bool IsCyan(QWidget* w);
bool IsRed(QWidget* w);

}  // namespace devtest_test
