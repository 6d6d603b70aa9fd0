// The real programs from the box image, in the sandbox: outside programs are
// recording stubs (on PATH and in /tmp/shell_node/bin), events come from a
// peer writing 668-byte records to the program's socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>

#include "devtest_test_support.h"
#include "oxa/run_program.h"

namespace {

QStringList StubLog() {
  QFile f(QStringLiteral("/tmp/stub.log"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool WaitFor(const std::function<bool()>& pred) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > 30000) return false;
    QThread::msleep(10);
  }
  return true;
}

void LinkStub(const std::string& path) {
  ASSERT_EQ(::symlink(RECORD_STUB, path.c_str()), 0) << path;
}

class DeviceTestProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir("/tmp/shell_node", 0755);
    ::mkdir("/tmp/shell_node/bin", 0755);
    for (const char* name : {"hotplug", "ledlight", "keyprobe", "soundcheck_usb", "soundcheck"})
      LinkStub(std::string("/tmp/shell_node/bin/") + name);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      oxa::WaitProgram(pid_);
    }
  }
  void Start(const char* program) {
    pid_ = oxa::StartProgram({std::string("/opt/box/bin/") + program});
    ASSERT_GT(pid_, 0);
  }
  // Sends one event on a connection of its own, once the socket is there.
  void Send(int event_class, int port, int action, int type) {
    int fd = -1;
    ASSERT_TRUE(WaitFor([&] {
      fd = devtest_test::ConnectAndWrite("/tmp/hotplug",
                                         devtest_test::EventBytes(event_class, port, action, type, "/dev/sdz1"));
      return fd >= 0;
    }));
    ::close(fd);
  }
  bool Logged(const QString& line) {
    return WaitFor([&] { return StubLog().contains(line); });
  }
  // Waited-for commands keep their order; programs started without waiting
  // write their lines when they get to it.
  void ExpectStartUp(const QStringList& waited, const QStringList& started) {
    for (const QString& line : waited + started) ASSERT_TRUE(Logged(line)) << line.toStdString();
    QStringList log = StubLog();
    QStringList in_order;
    for (const QString& line : log)
      if (waited.contains(line) && !in_order.contains(line)) in_order << line;
    EXPECT_EQ(in_order, waited);
  }

  int pid_ = -1;
};

TEST_F(DeviceTestProgram, LineAStartUpAndEvents) {
  Start("devtest");
  ExpectStartUp({"pkill -9 -n hotplug", "rm /tmp/hotplug", "pkill -9 -n udhcpc", "sleep 1"},
                {"udhcpc", "hotplug", "ledlight", "keyprobe"});
  struct stat st;
  ASSERT_TRUE(WaitFor([&] { return ::stat("/tmp/hotplug", &st) == 0; }));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Send(0, 0, 0, 0);
  EXPECT_TRUE(Logged("cp /tmp/shell_node/bin/test.PNG /mnt/USB0")) << StubLog().join('\n').toStdString();
  Send(1, 0, 3, 0);
  EXPECT_TRUE(Logged("usleep 500000"));
  EXPECT_TRUE(Logged("route -n"));
  // The program is still there: it ends only when the unit is switched off.
  EXPECT_EQ(::kill(pid_, 0), 0);
}

TEST_F(DeviceTestProgram, LineBRunsItsProgramsFromItsFolder) {
  ASSERT_EQ(::mkdir("/tmp/line_b", 0755), 0);
  LinkStub("/tmp/line_b/hotplug");
  ASSERT_EQ(::chdir("/tmp/line_b"), 0);
  Start("devtest-b");
  ExpectStartUp({"pkill -9 -n hotplug", "rm /tmp/hotplug", "pkill -9 -n udhcpc", "usleep 500000"},
                {"udhcpc", "hotplug"});
  Send(1, 0, 3, 0);
  EXPECT_TRUE(Logged("usleep 888888"));
}

TEST(DeviceTestImage, AllEighteenProgramsInstalled) {
  for (const char* name : {"devtest", "devtest-b", "devtest-sel", "devtest-a1rtc", "devtest-a2", "devtest-a2d",
                           "devtest-a1h", "devtest-a2b", "devtest-a2e", "devtest-a1s", "devtest-a1t",
                           "devtest-a2big5", "devtest-a2f", "devtest-a1c", "devtest-b-cd", "devtest-b-bin",
                           "devtest-b-tmp", "devtest-b-tmp2"}) {
    const std::string path = std::string("/opt/box/bin/") + name;
    EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path;
  }
}

}  // namespace
