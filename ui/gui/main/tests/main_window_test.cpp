// The main window in the sandbox under Xvfb: start-up on an empty box and
// from saved lists through the real event service (Ambrel) with framed peers
// for the camera viewer and its neighbours, a datagram peer for the media
// player, a libplugwire daemon endpoint, and recording stubs for the network
// programs; display status back into the tiles; hostile input on server_ui
// and plus_web; every split layout's tile geometry, with screenshots; the
// first login and the login of the operation lock driven by the remote
// through the IR service's socket and the on-screen keyboard.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SystemConfig.h"
#include "ambrel_harness.h"
#include "camera/CameraListFile.h"
#include "core/HotplugReceiver.h"
#include "core/LiveViewStart.h"
#include "core/LocalReceivers.h"
#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "daemon_harness.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "hotplug_daemon_peer.h"
#include "irpeer/IrServicePeer.h"
#include "live/ControlScreen.h"
#include "live_list_support.h"
#include "main/MainWindow.h"
#include "main_window_support.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "plugwire.h"
#include "raw_client.h"
#include "testproc/ChildProcess.h"
#include "widgets/ContextMenu.h"
#include "widgets/InputEdits.h"
#include "widgets/KeyboardDialog.h"
#include "widgets/ThemeCatalog.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

namespace {

using ambrel_test::AmbrelProcess;
using ambrel_test::Filled;
using ambrel_test::HexAll;
using ambrel_test::Words;
using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;
using gui_test::AllDeviceReply;
using gui_test::Geo;
using gui_test::Lines;
using gui_test::MainWindowTest;
using gui_test::ReadText;
using gui_test::Remote;
using gui_test::SaveShot;
using gui_test::SaveShotWithDialogs;
using gui_test::Service;
using gui_test::Spin;
using gui_test::Status;
using gui_test::StatusFrame;
using gui_test::WriteUserIni;

// The stub programs' log, starting at the first program of a start.
const char kStubLog[] = "/tmp/stub.log";

std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The network set-up's programs, each followed by its sync.
std::vector<std::string> NetworkSetUp(const std::string& ip, const std::string& mask, const std::string& gateway) {
  return {"pkill -9 -n udhcpc", "sync", "ifconfig eth0 " + ip + " netmask " + mask, "sync",
          "route del default", "sync", "route add default gw " + gateway + " eth0", "sync"};
}
const std::vector<std::string> kFactoryCopy = {"cp /opt/box/config/System.ini /opt/user/conf/System.ini", "sync"};
const std::vector<std::string> kStaleSockets = {"rm /tmp/plus_web", "sync", "rm /tmp/server_ui", "sync"};
// The daemon's all-device answer reports the link up: with DHCP the client
// is restarted.
const std::vector<std::string> kLinkUpRestart = {"pkill -9 -n udhcpc"};
const std::vector<std::string> kTimeAtStart = {"killall ntpd", "ntpd -dqn", "hwclock --systohc --utc", "ntpd"};

// The programs of the DHCP network set-up at start, in order, with the syncs
// after each and after each removal of a stale socket; the last is the
// link-up's restart of the client.
const std::vector<std::string> kDhcpSetUp =
    Cat({NetworkSetUp("192.168.0.100", "255.255.255.0", "192.168.0.1"), {"sync", "sync"}, kLinkUpRestart});

// The stub programs' log: its lines without the DHCP client's starts, the
// place among them of each start, and the newest client's pid.
struct StubLog {
  std::vector<std::string> lines;
  std::vector<size_t> dhcp_at;
  pid_t dhcp = -1;
};

StubLog ParseStubLog(const std::string& text) {
  StubLog seen;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("udhcpc pid=", 0) == 0) {
      seen.dhcp = std::stoi(line.substr(11));
      seen.dhcp_at.push_back(seen.lines.size());
    } else {
      seen.lines.push_back(line);
    }
  }
  return seen;
}

StubLog ReadStubLog() { return ParseStubLog(ReadText(kStubLog)); }

// Port records of the daemon's all-device answer: an empty port, the link.
Hotplug_Port_Record EmptyPort(int index) { return gui_test::HotplugPort(index, 1, 9, "", ""); }
Hotplug_Port_Record Link(bool up) { return gui_test::HotplugPort(5, up ? 0 : 1, 8, "eth0", ""); }

// The ports of a box with nothing plugged in and its link up, and the
// daemon's all-device answer of them.
std::vector<Hotplug_Port_Record> LinkUpPorts() {
  return {EmptyPort(0), EmptyPort(1), EmptyPort(2), EmptyPort(3), EmptyPort(4), Link(true)};
}
framedpeer::Bytes LinkUpAlone() { return gui_test::HotplugWire(0x1704, LinkUpPorts()); }

// ---- First start on an empty box ---------------------------------------------

TEST_F(MainWindowTest, FirstStartOnAnEmptyBox) {
  ASSERT_FALSE(QFile::exists(QLatin1String(kUserSystemIni)));
  daemon_.Stop();  // the real daemon serves this one
  ::unlink(PLUGWIRE_SOCKET_PATH);
  // The hotplug and IO daemon as its own tests run it.
  iodaemon_test::Daemon iodaemon;
  iodaemon_test::DaemonOptions options;
  options.stub_log = "/tmp/iodaemon-stub.log";
  ASSERT_TRUE(iodaemon.Start(options)) << ReadText("/tmp/iodaemon.log");
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();

  MainWindow* w = Build();

  // The user layer: the factory file with the series identity.
  const std::string ini = ReadText(kUserSystemIni);
  EXPECT_NE(ini.find("SERIES_ID"), std::string::npos);
  EXPECT_EQ(getConfigValue(QStringLiteral("SERIES_ID")), QStringLiteral("1001"));
  EXPECT_EQ(Machine.resolution, QStringLiteral("HD 1080P"));
  EXPECT_TRUE(Machine.dhcp_enable);
  // The first-login dialog was closed without saving: the box stays in first
  // login.
  EXPECT_TRUE(Machine.first_login);
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("1"));

  // The empty start, exactly, and nothing else.
  std::vector<Bytes> viewer;
  std::vector<std::string> player;
  ASSERT_TRUE(svc.Collect(&viewer, &player)) << AmbrelProcess::Output();
  EXPECT_EQ(HexAll(viewer), HexAll({MakeFrame(0xF0201, 0xFFFF), MakeFrame(0xF0204, 0),
                                    MakeFrame(0xF0002, 0, Words({0, 1})), MakeFrame(0xF0205, 0)}));
  EXPECT_EQ(player, (std::vector<std::string>{"action=stop", "action=layout&type=one", "action=start"}));
  EXPECT_TRUE(Machine.live_view_ready);
  EXPECT_TRUE(w->tiles[0]->isVisible());
  for (int i = 1; i < 16; ++i) EXPECT_FALSE(w->tiles[i]->isVisible()) << i;

  // Placement on a 1920 x 1080 window.
  struct Place {
    const char* what;
    QWidget* widget;
    QRect want;
  };
  const Place places[] = {
      {"window", w, QRect(0, 0, 1920, 1080)},
      {"tool bar", w->toolBar, QRect(0, 1000, 1920, 80)},
      {"reboot dialog", w->rebootDialog, QRect(460, 430, 1000, 220)},
      {"login dialog", w->loginDialog, QRect(560, 380, 800, 320)},
      {"first-login dialog", w->firstLoginDialog, QRect(510, 233, 900, 430)},
      {"volume box", w->volumeBox, QRect(1430, 910, 470, 90)},
      {"number input", w->numberInput, QRect(860, 490, 200, 100)},
      {"tile 0", w->tiles[0], QRect(0, 0, 1920, 1080)},
  };
  for (const Place& p : places) EXPECT_EQ(Geo(p.widget), p.want) << p.what;
  EXPECT_EQ(w->toolBarArea, QRect(QPoint(0, 1000), QPoint(1919, 1079)));
  EXPECT_EQ(w->pageStatus, 4);
  EXPECT_FALSE(w->toolBar->isVisible());
  for (QWidget* hidden : std::initializer_list<QWidget*>{w->rebootDialog, w->loginDialog, w->firstLoginDialog,
                                                        w->volumeBox, w->numberInput, w->cover, w->tileMenu})
    EXPECT_FALSE(hidden->isVisible());

  // The network helpers, in order: the old client ended, the defaults, the
  // new client (started without waiting: its line may come later); then only
  // the stale sockets' removals. The IO daemon's all-device record then
  // reports the link up, which restarts the client once more. The newest
  // client is still running afterwards.
  std::vector<std::string> want_log = {"sync"};  // after the copy of the factory file
  want_log.insert(want_log.end(), kDhcpSetUp.begin(), kDhcpSetUp.end());
  StubLog seen;
  ASSERT_TRUE(Spin([&] {
    seen = ReadStubLog();
    return seen.lines.size() >= want_log.size() && !seen.dhcp_at.empty() && seen.dhcp_at.back() == want_log.size();
  })) << ReadText("/tmp/stub.log");
  EXPECT_EQ(seen.lines, want_log);
  EXPECT_GE(seen.dhcp_at.front(), 8u) << "the client started before the route";
  ASSERT_GT(seen.dhcp, 0);
  EXPECT_EQ(::kill(seen.dhcp, 0), 0) << "the DHCP client was killed";
  SaveShot(w, QStringLiteral("main_window_first_start"));

  // The hotplug daemon served the all-device query and turned the green LED
  // on. Its end also ends the hotplug thread's receive.
  ASSERT_TRUE(Spin([] { return ReadText("/tmp/iodaemon.log").find("LED GREEN ON") != std::string::npos; }))
      << ReadText("/tmp/iodaemon.log");
  window_->hotplugReceiver->stop(0);
  EXPECT_EQ(iodaemon.Stop(), 0);
  const std::string served = ReadText("/tmp/iodaemon.log");
  EXPECT_NE(served.find("========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS ======="), std::string::npos) << served;
  Shutdown();
}

// A stored "HD 720P" is migrated before the tool bar is built; static
// addressing starts no DHCP client.
TEST_F(MainWindowTest, StoredHd720IsMigratedAndStaticAddressingStartsNoDhcpClient) {
  WriteUserIni("System.Resolution = HD 1080P", "System.Resolution = HD 720P");
  std::string ini = ReadText(kUserSystemIni);
  const size_t at = ini.find("Network.DHCP.Enable = 1");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 23, "Network.DHCP.Enable = 0");
  ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));

  MainWindow* w = Build();
  EXPECT_EQ(Machine.resolution, QStringLiteral("HD 1080P"));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.Resolution")), QStringLiteral("HD 1080P"));
  EXPECT_EQ(Geo(w->toolBar), QRect(0, 1000, 1920, 80));
  EXPECT_EQ(ReadText("/tmp/stub.log").find("udhcpc "), std::string::npos);
  const std::string log = ReadText("/tmp/stub.log");
  for (const auto& line : Lines(log)) EXPECT_NE(line.rfind("udhcpc", 0), 0u) << log;
}

// ---- Start-up order ------------------------------------------------------------

// Where the main thread of this process is blocked waiting for the child:
// true while it sits in wait4() for that pid.
bool ThreadWaitsFor(pid_t tid, pid_t child) {
  const std::string line = ReadText(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str());
  char* end = nullptr;
  const long call = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || call != SYS_wait4) return false;
  return std::strtol(end, nullptr, 16) == child;
}

// A start whose every program is logged: rm and cp through the logging
// wrapper, the time tools as recording stubs, and eth0's ifconfig held. It
// is let go once the window's (this) thread waits for it, as a start in the
// set-up's order does, or once `went_on` is logged: the start went on
// without it. A start that does neither is let go after a minute, so that
// the test fails instead of hanging.
class HeldStart {
 public:
  explicit HeldStart(std::string went_on) : went_on_(std::move(went_on)), tid_(static_cast<pid_t>(::syscall(SYS_gettid))) {
    ::mkdir(kBin, 0755);
    EXPECT_TRUE(oxa::WriteFileAtomic(std::string(kBin) + "/ifconfig",
                                     "#!/bin/sh\necho $$ >/tmp/ifconfig.pid\necho \"ifconfig $*\" >>/tmp/stub.log\n"
                                     "while [ ! -e /tmp/network-go ]; do sleep 0.01; done\n"));
    EXPECT_EQ(::chmod((std::string(kBin) + "/ifconfig").c_str(), 0755), 0);
    const std::string wrapper = std::string(::getenv("OXA_SOURCE_DIR")) + "/ui/gui/tests/stubs/log-run";
    const std::string stub = std::string(::getenv("OXA_PEERS_DIR")) + "/record-stub";
    for (const char* name : {"rm", "cp"}) ::symlink(wrapper.c_str(), (std::string(kBin) + "/" + name).c_str());
    for (const char* name : {"killall", "ntpd", "hwclock"})
      ::symlink(stub.c_str(), (std::string(kBin) + "/" + name).c_str());
    path_ = ::getenv("PATH");
    ::setenv("PATH", (std::string(kBin) + ":" + path_).c_str(), 1);
    guard_ = std::thread([this] { Guard(); });
  }
  ~HeldStart() {
    stop_ = true;
    guard_.join();
    ::setenv("PATH", path_.c_str(), 1);
  }
  // The window's thread waited for the held ifconfig before it was let go.
  bool waited() const { return waited_; }

 private:
  static constexpr const char* kBin = "/tmp/startbin";
  void Guard() {
    for (int i = 0; i < 12000 && !stop_; ++i) {
      const std::string pid = ReadText("/tmp/ifconfig.pid");
      if (!pid.empty() && ThreadWaitsFor(tid_, static_cast<pid_t>(std::stoi(pid)))) {
        waited_ = true;
        break;
      }
      const std::vector<std::string> log = Lines(ReadText(kStubLog));
      if (std::find(log.begin(), log.end(), went_on_) != log.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(::open("/tmp/network-go", O_CREAT | O_WRONLY, 0644));
  }
  const std::string went_on_;
  const pid_t tid_;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> waited_{false};
  std::thread guard_;
};

// The window comes up once the network set-up has run: with ifconfig held
// the window's thread waits for it; let go, the set-up goes on in its order,
// the DHCP client starts after the route, the stale sockets are removed and
// the daemon's link-up restarts the client, all before the window is built;
// then the tiles are laid out and the receivers listen.
TEST_F(MainWindowTest, WindowComesUpWhileTheNetworkSetUpIsHeld) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  daemon_.Stop();  // the real daemon reports the link up
  ::unlink(PLUGWIRE_SOCKET_PATH);
  iodaemon_test::Daemon iodaemon;
  iodaemon_test::DaemonOptions options;
  options.stub_log = "/tmp/iodaemon-stub.log";
  ASSERT_TRUE(iodaemon.Start(options)) << ReadText("/tmp/iodaemon.log");
  StubLog seen;
  {
    HeldStart held("rm /tmp/server_ui");
    MainWindow* w = Build();
    seen = ReadStubLog();
    EXPECT_TRUE(held.waited()) << "the window was built while the network set-up was held";
    EXPECT_TRUE(w->tiles[0]->isVisible());
    EXPECT_EQ(Geo(w->tiles[0]), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(QFile::exists(QStringLiteral("/tmp/server_ui")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("/tmp/plus_web")));
  }
  // Every program the start waits for ran before the window was built; the
  // two clients it started without waiting log their starts in their time.
  const std::vector<std::string> want =
      Cat({NetworkSetUp("192.168.0.100", "255.255.255.0", "192.168.0.1"), kStaleSockets, kLinkUpRestart});
  EXPECT_EQ(seen.lines, want);
  ASSERT_TRUE(Spin([&] { return (seen = ReadStubLog()).dhcp_at.size() >= 2; })) << ReadText(kStubLog);
  EXPECT_EQ(seen.lines, want);
  ASSERT_EQ(seen.dhcp_at.size(), 2u);
  EXPECT_GE(seen.dhcp_at.front(), 8u) << "the client started before the route";
  EXPECT_EQ(seen.dhcp_at.back(), want.size()) << "the link-up restart came before the start-up's client";
  window_->hotplugReceiver->stop(0);
  EXPECT_EQ(iodaemon.Stop(), 0);
  Shutdown();
}

// The whole program log of a start, in order: the factory file copied on a
// first start, the network mode applied (each program waited for, each with
// its sync, the DHCP client after the route), the stale sockets removed
// (each with its sync), the daemon's link-up (a DHCP client restarted), and
// the time at start last. ifconfig is held as the recipe held it:
// the time query must not run before the address and the route.
TEST_F(MainWindowTest, StartUpProgramsRunInTheirOrder) {
  const std::string kStatic =
      "Network.DHCP.Enable = 0\nNetwork.IP = 10.79.0.2\nNetwork.Mask = 255.255.255.0\n"
      "Network.Gateway = 10.79.0.1\nNetwork.DNS = 10.79.0.1";
  const std::vector<std::string> static_setup = NetworkSetUp("10.79.0.2", "255.255.255.0", "10.79.0.1");
  const std::vector<std::string> dhcp_setup = NetworkSetUp("192.168.0.100", "255.255.255.0", "192.168.0.1");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> ini;  // edits of the factory file; none: a first start
    std::vector<std::string> want;                         // without the DHCP client's starts
    std::vector<size_t> dhcp_after;                        // each client start comes after this many lines
  };
  const Case cases[] = {
      {"first start", {}, Cat({kFactoryCopy, dhcp_setup, kStaleSockets, kLinkUpRestart}), {10, 15}},
      {"static address, NTP on",
       {{"System.First.Enable = 1", "System.First.Enable = 0"},
        {"Network.DHCP.Enable = 1", kStatic},
        {"Time.NTP.Enable = 0", "Time.NTP.Enable = 1"}},
       Cat({static_setup, kStaleSockets, kTimeAtStart}),
       {}},
      {"DHCP, NTP on",
       {{"System.First.Enable = 1", "System.First.Enable = 0"}, {"Time.NTP.Enable = 0", "Time.NTP.Enable = 1"}},
       Cat({dhcp_setup, kStaleSockets, kLinkUpRestart, kTimeAtStart}),
       {8, 13}},
      {"static address, NTP off",
       {{"System.First.Enable = 1", "System.First.Enable = 0"}, {"Network.DHCP.Enable = 1", kStatic}},
       Cat({static_setup, kStaleSockets}),
       {}},
  };
  daemon_.Stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine = MachineProperties();
    ::unlink(kStubLog);
    ::unlink("/tmp/network-go");
    ::unlink("/tmp/ifconfig.pid");
    SystemConfigForget();
    ::unlink(PLUGWIRE_SOCKET_PATH);
    if (!c.ini.empty()) gui_test::WriteUserIni(c.ini);
    gui_test::HotplugDaemonPeer daemon(LinkUpAlone());
    ASSERT_TRUE(daemon.Start());
    const bool ntp = std::find(c.want.begin(), c.want.end(), "ntpd -dqn") != c.want.end();
    StubLog seen;
    {
      HeldStart held(ntp ? "ntpd" : "rm /tmp/server_ui");
      Build();
      ASSERT_TRUE(Spin([&] {
        seen = ReadStubLog();
        return seen.lines.size() >= c.want.size() && seen.dhcp_at.size() >= c.dhcp_after.size();
      })) << ReadText(kStubLog);
      EXPECT_TRUE(held.waited()) << "the start went on while the network set-up was held";
    }
    EXPECT_EQ(seen.lines, c.want) << ReadText(kStubLog);
    ASSERT_EQ(seen.dhcp_at.size(), c.dhcp_after.size()) << ReadText(kStubLog);
    for (size_t i = 0; i < c.dhcp_after.size(); ++i) EXPECT_GE(seen.dhcp_at[i], c.dhcp_after[i]) << i;
    // The time at start ran against the stored time zone.
    if (ntp) {
      EXPECT_TRUE(QFile::exists(QLatin1String(kLocaltimeFile)));
    }
    Shutdown(daemon);
  }
}

// The daemon's records are handled at once: its all-device answer before the
// window's constructor returns, with nothing of the start left waiting, and
// a plug change as it comes.
TEST_F(MainWindowTest, HotplugRecordsAreHandledAtOnce) {
  struct Case {
    const char* what;
    bool dhcp;
    std::vector<Hotplug_Port_Record> ports;  // the all-device answer
    std::function<void(MainWindow*)> answered;
    Hotplug_Port_Record change;  // a 0x1702 broadcast afterwards
    std::function<bool(MainWindow*)> changed;
  };
  const Case cases[] = {
      {"a mouse on the first port, static address",
       false,
       {gui_test::HotplugPort(0, 0, 5, "/dev/input/mouse0", ""), EmptyPort(1), EmptyPort(2), EmptyPort(3), EmptyPort(4), Link(true)},
       [](MainWindow* w) {
         EXPECT_TRUE(Machine.mouse_present);
         EXPECT_EQ(Machine.ports[0].dev_type, 5);
         EXPECT_EQ(w->toolBar->mouseIcon->iconName, QStringLiteral("icon24_mouse.png"));
         EXPECT_EQ(w->toolBar->networkIcon->iconName, QStringLiteral("icon24_web.png"));
       },
       gui_test::HotplugPort(0, 1, 5, "/dev/input/mouse0", ""),
       [](MainWindow* w) {
         return !Machine.mouse_present && w->toolBar->mouseIcon->iconName == QStringLiteral("icon24_mouse_disable.png");
       }},
      {"a stick and a card, the link down",
       false,
       {EmptyPort(0), gui_test::HotplugPort(1, 0, 0, "/dev/sdb1", "/mnt/USB1"), EmptyPort(2), EmptyPort(3),
        gui_test::HotplugPort(4, 0, 1, "/dev/mmcblk0p1", "/mnt/SDCard"), Link(false)},
       [](MainWindow* w) {
         EXPECT_EQ(Machine.ports[1].mount_point, QStringLiteral("/mnt/USB1"));
         EXPECT_EQ(Machine.ports[4].dev_type, 1);
         EXPECT_EQ(get_device_item().size(), 2);
         EXPECT_EQ(w->toolBar->networkIcon->iconName, QStringLiteral("icon24_web_disable.png"));
       },
       gui_test::HotplugPort(2, 0, 0, "/dev/sdc1", "/mnt/USB2"),
       [](MainWindow*) { return Machine.ports[2].mount_point == QStringLiteral("/mnt/USB2"); }},
      {"the link up with DHCP",
       true,
       LinkUpPorts(),
       [](MainWindow* w) {
         // The restart of the client came before the window was built.
         EXPECT_EQ(ReadStubLog().lines, kDhcpSetUp);
         EXPECT_EQ(w->toolBar->networkIcon->iconName, QStringLiteral("icon24_web.png"));
       },
       Link(false),
       [](MainWindow* w) { return w->toolBar->networkIcon->iconName == QStringLiteral("icon24_web_disable.png"); }},
  };
  daemon_.Stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine = MachineProperties();
    ::unlink(kStubLog);
    ::unlink(PLUGWIRE_SOCKET_PATH);
    gui_test::WriteUserIni({{"System.First.Enable = 1", "System.First.Enable = 0"},
                            {"Network.DHCP.Enable = 1", c.dhcp ? "Network.DHCP.Enable = 1"
                                                               : "Network.DHCP.Enable = 0\nNetwork.IP = 10.79.0.2\n"
                                                                 "Network.Mask = 255.255.255.0\nNetwork.Gateway = 10.79.0.1"}});
    gui_test::HotplugDaemonPeer daemon(gui_test::HotplugWire(0x1704, c.ports));
    ASSERT_TRUE(daemon.Start());
    window_ = new MainWindow();
    // No event has been served since the constructor began.
    c.answered(window_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data(), 15000));
    framedpeer::Bytes wire = gui_test::HotplugWire(0x1702, {c.change});
    ASSERT_TRUE(Spin([&] { return daemon.subject()->broadcast_send(wire.data(), static_cast<int>(wire.size())) >= 1; }));
    EXPECT_TRUE(Spin([&] { return c.changed(window_); }));
    Shutdown(daemon);
  }
}

// The link-up's restart of the DHCP client waits while the window is being
// built; a PC utility request the event service brings on server_ui then is
// answered once the window is whole (its language file and timer made), not
// from inside that wait.
TEST_F(MainWindowTest, AServerUiRequestDuringTheStartIsAnsweredOnceTheWindowIsWhole) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  daemon_.Stop();
  ::unlink(PLUGWIRE_SOCKET_PATH);
  gui_test::HotplugDaemonPeer daemon(LinkUpAlone());
  ASSERT_TRUE(daemon.Start());
  // The second pkill (the link-up's restart) is held until the request is
  // in server_ui's socket.
  ::mkdir("/tmp/heldbin", 0755);
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/heldbin/pkill",
                                   "#!/bin/sh\necho \"pkill $*\" >>/tmp/stub.log\n"
                                   "[ -e /tmp/pkill-once ] || { : >/tmp/pkill-once; exit 0; }\n"
                                   "while [ ! -e /tmp/request-sent ]; do sleep 0.01; done\n"));
  ASSERT_EQ(::chmod("/tmp/heldbin/pkill", 0755), 0);
  const std::string path = ::getenv("PATH");
  ::setenv("PATH", ("/tmp/heldbin:" + path).c_str(), 1);
  std::atomic<bool> built{false};
  std::atomic<int> answered_while_building{-1};
  FramedPeer ui;
  std::thread utility([&] {
    _USERPASS_INFO_ login{};
    std::strncpy(login.username, "admin", sizeof login.username - 1);
    std::strncpy(login.password, "admin", sizeof login.password - 1);
    const bool sent = ui.Connect("/tmp/server_ui", 60000) &&
                      ui.SendFrame(0xF0903, 7, Bytes(reinterpret_cast<const uint8_t*>(&login),
                                                     reinterpret_cast<const uint8_t*>(&login) + sizeof login));
    ::close(::open("/tmp/request-sent", O_CREAT | O_WRONLY, 0644));
    if (sent && ui.WaitFrames(1, 60000)) answered_while_building = built ? 0 : 1;
  });
  window_ = new MainWindow();
  built = true;
  window_->show();
  EXPECT_TRUE(Spin([&] { return answered_while_building >= 0; }, 60000));
  utility.join();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(answered_while_building, 0) << "answered from inside the start's wait";
  ASSERT_EQ(ui.Frames().size(), 1u);
  EXPECT_EQ(ui.Frames()[0].header.code, 0xF0903u);
  // The restart came after the set-up and the stale sockets.
  EXPECT_EQ(ReadStubLog().lines, kDhcpSetUp);
  Shutdown(daemon);
}

// The images the window's build loads were decoded beside the network
// set-up: every theme image in the pixmap cache once the window is up is one
// of the start's images (any other was read by the window's thread while
// it built the window).
TEST_F(MainWindowTest, TheImagesTheStartLoadsWereDecodedBesideTheSetUp) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  Build();
  const QStringList warmed = theme_catalog::startImagePaths();
  int cached = 0;
  QDirIterator it(Machine.image_path, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = theme_catalog::bundledPath(it.next());
    QPixmap found;
    if (!QPixmapCache::find(theme_catalog::pixmapLoadKey(path), &found)) continue;
    ++cached;
    EXPECT_TRUE(warmed.contains(path)) << "loaded by the build, not decoded beside the set-up: " << path.toStdString();
  }
  EXPECT_GE(cached, warmed.size() / 2);
}

// ---- Three cameras in four windows, status back into the tiles ---------------

using gui_test::Node;
using gui_test::Payload;

TEST_F(MainWindowTest, ThreeCamerasInFourWindowsAndStatusBackIntoTheTiles) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  ::mkdir("/opt/user/log", 0755);
  const std::vector<_SEL_NODE_> nodes = {Node(0, "front"), Node(0, "back"), Node(2, "gate")};
  std::string data;
  for (const auto& n : nodes) data.append(reinterpret_cast<const char*>(&n), sizeof n);
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, data));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();

  MainWindow* w = Build();
  std::vector<Bytes> viewer;
  std::vector<std::string> player;
  ASSERT_TRUE(svc.Collect(&viewer, &player)) << AmbrelProcess::Output();
  const Bytes zero_extra(384, 0);
  const std::vector<Bytes> want = {
      MakeFrame(0xF0002, 0, Words({1, 4})),
      MakeFrame(0xF0201, 0xFFFF),
      MakeFrame(0xF0204, 3),
      MakeFrame(0xF0208, static_cast<uint32_t>(Machine.buffering)),
      MakeFrame(0xF0001, 0, Payload(nodes[0])),
      MakeFrame(0xF0001, 0, Payload(nodes[1])),
      MakeFrame(0xF0001, 2, Payload(nodes[2])),
      MakeFrame(0xF0016, 0, zero_extra),
      MakeFrame(0xF0016, 0, zero_extra),
      MakeFrame(0xF0016, 2, zero_extra),
      MakeFrame(0xF0205, 3),
      MakeFrame(0xF0604, 0xFFFF),
  };
  EXPECT_EQ(HexAll(viewer), HexAll(want));
  EXPECT_EQ(player, (std::vector<std::string>{"action=layout&type=quad", "action=stop",
                                              "action=stream_chg&source=loopvideo", "action=start"}));
  EXPECT_EQ(Machine.split_type, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->tiles[i]->isVisible(), i < 4) << i;
  ASSERT_EQ(w->tiles[0]->cameraNames.size(), 2);
  EXPECT_EQ(w->tiles[0]->cameraName(1), QStringLiteral("back"));

  // Display status from the viewer, through Ambrel, into the tiles; a
  // channel past the tiles and a window without camera.
  ASSERT_TRUE(svc.viewer.Send(StatusFrame(Status(0, "front", 1, 2))));
  ASSERT_TRUE(svc.viewer.Send(StatusFrame(Status(16, "nowhere", 1, 1))));
  ASSERT_TRUE(svc.viewer.Send(StatusFrame(Status(2, "gate", 1, 1))));
  ASSERT_TRUE(svc.viewer.Send(StatusFrame(Status(1, "NONE", 0, 0, 0xC000))));
  ASSERT_TRUE(Spin([&] { return w->tiles[2]->nameLabel->text() == QLatin1String("gate"); }))
      << AmbrelProcess::Output();
  EXPECT_TRUE(w->tiles[2]->isHasVideo());
  EXPECT_EQ(w->tiles[2]->ipLabel->text(), QStringLiteral("10.1.0.12"));
  EXPECT_EQ(w->tiles[0]->nameLabel->text(), QStringLiteral("front"));
  EXPECT_EQ(w->tiles[0]->cameraCount, 2);
  EXPECT_FALSE(w->tiles[1]->isHasVideo());
  SaveShot(w, QStringLiteral("main_window_four_windows_status"));
}

// The web tool saves a camera and announces the new list: the window builds
// its list file from the saved one and starts the live view again.
TEST_F(MainWindowTest, CameraListChangedOnTheWebRestartsTheLiveView) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();
  MainWindow* w = Build();
  ASSERT_TRUE(svc.viewer.WaitCode(0xF0205, 15000));
  const size_t from = svc.viewer.FrameCount();

  oxa::RunResult save = oxa::RunProgram({WEBCTL_BIN, "-save_cam", "-ip", "10.0.0.4", "-protocol", "1", "-rtsp",
                                         "1", "-channel", "1", "-name", "porch", "-file", kCamInfoListFile},
                                        true);
  ASSERT_TRUE(QFile::exists(QLatin1String(kCamInfoListFile))) << save.output;
  oxa::RunResult notice = oxa::RunProgram({WEBCTL_BIN, "-chg_cam_list"}, true);
  EXPECT_EQ(notice.output.find("Failed"), std::string::npos) << notice.output;
  ASSERT_TRUE(Spin([&] {
    auto frames = svc.viewer.Frames();
    for (size_t i = from; i < frames.size(); ++i)
      if (frames[i].header.code == 0xF0205 && frames[i].header.value == 1) return true;
    return false;
  })) << AmbrelProcess::Output();
  int records = 0;
  auto frames = svc.viewer.Frames();
  for (size_t i = from; i < frames.size(); ++i) records += frames[i].header.code == 0xF0001;
  EXPECT_EQ(records, 1);
  EXPECT_EQ(getCameraListCount(QLatin1String(kOxaCamInfoList)), 1);
  EXPECT_TRUE(Machine.live_view_ready);
  ASSERT_EQ(w->tiles[0]->cameraNames.size(), 1);
  EXPECT_EQ(w->tiles[0]->cameraName(0), QStringLiteral("porch"));
}

// One list file cut by a power loss: the web tool's whole list is kept, the
// cut one is rebuilt from it, and the live view starts with every camera.
TEST_F(MainWindowTest, ACutListIsRebuiltFromTheWholeOneAtStart) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  ::mkdir("/opt/user/log", 0755);
  for (const char* channel : {"1", "2"}) {
    oxa::RunResult save = oxa::RunProgram({WEBCTL_BIN, "-save_cam", "-ip", "10.0.0.4", "-protocol", "1", "-rtsp",
                                           "1", "-channel", channel, "-name", "porch", "-file", kCamInfoListFile},
                                          true);
    ASSERT_TRUE(QFile::exists(QLatin1String(kCamInfoListFile))) << save.output;
  }
  ASSERT_TRUE(create_camera_list_for_oxa());
  const std::string cameras = ReadText(kCamInfoListFile);
  const std::string nodes = ReadText(kOxaCamInfoList);
  ASSERT_EQ(nodes.size(), 2 * sizeof(_SEL_NODE_));
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, nodes.substr(0, nodes.size() - 100)));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();

  MainWindow* w = Build();
  ASSERT_TRUE(svc.viewer.WaitCode(0xF0205, 15000)) << AmbrelProcess::Output();
  EXPECT_TRUE(ReadText(kCamInfoListFile) == cameras);
  // Rebuilt with every camera: each node carries its list record.
  const std::string rebuilt = ReadText(kOxaCamInfoList);
  ASSERT_EQ(rebuilt.size(), nodes.size());
  for (size_t i = 0; i < 2; ++i) {
    _SEL_NODE_ a, b;
    std::memcpy(&a, nodes.data() + i * sizeof a, sizeof a);
    std::memcpy(&b, rebuilt.data() + i * sizeof b, sizeof b);
    EXPECT_EQ(std::memcmp(&a.camera, &b.camera, sizeof a.camera), 0) << i;
  }
  EXPECT_TRUE(QFile::exists(QStringLiteral("/opt/user/log/GRID_TYPE_4")));
  int records = 0;
  uint32_t started = 0;
  for (const auto& f : svc.viewer.Frames()) {
    records += f.header.code == 0xF0001;
    if (f.header.code == 0xF0205) started = f.header.value;
  }
  EXPECT_EQ(records, 2);
  EXPECT_EQ(started, 2u);
  EXPECT_EQ(Machine.split_type, 1);
  ASSERT_EQ(w->tiles[1]->cameraNames.size(), 1);
  EXPECT_EQ(w->tiles[1]->cameraName(0), QStringLiteral("porch"));
}

// Saves killed between their link and their rename left temporaries; the
// start removes them, and the files they belonged to are untouched.
TEST_F(MainWindowTest, LeftoverTemporariesAreRemovedAtStart) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  ::mkdir("/opt/user/log", 0755);
  const std::vector<std::string> leftovers = {"/opt/user/conf/System.ini.tmpAbC123",
                                              "/opt/user/conf/wnd_ctrl.ini.tmpXy0Z9q",
                                              "/opt/user/log/CamInfoList.tmp000aaa", "/opt/user/user_ca.pem.tmpQQQQQQ"};
  for (const std::string& f : leftovers) {
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << f;
    ::close(fd);
  }
  const std::string ini = ReadText(kUserSystemIni);
  Build();
  for (const std::string& f : leftovers) EXPECT_NE(::access(f.c_str(), F_OK), 0) << f;
  EXPECT_EQ(ReadText(kUserSystemIni).substr(0, 40), ini.substr(0, 40));
}

// ---- Hostile input: the GUI keeps working ----------------------------------

using gui_test::RawClient;

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

TEST_F(MainWindowTest, HostileServerUiAndPlusWebInputWhileTheWindowStaysResponsive) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  MainWindow* w = Build();
  ASSERT_TRUE(w->cameraReceiver->isListening());
  ASSERT_TRUE(w->webReceiver->isListening());
  w->changeScreenLayout(7);

  // A 10 ms timer on the main thread: the longest gap between its ticks.
  QElapsedTimer since;
  since.start();
  qint64 worst = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    worst = std::max(worst, since.restart());
  });
  ticker.start(10);

  // plus_web: a silent client and a flooding one.
  RawClient silent, flood;
  ASSERT_TRUE(silent.Connect("/tmp/plus_web"));
  ASSERT_TRUE(flood.Connect("/tmp/plus_web"));
  flood.Send(Filled(4000, 0x5A));

  // server_ui: a status frame in three pieces is taken whole.
  RawClient ui;
  ASSERT_TRUE(ui.Connect("/tmp/server_ui"));
  const Bytes status = StatusFrame(Status(5, "split", 1, 1));
  ASSERT_TRUE(ui.Send(Slice(status, 0, 10)));
  QCoreApplication::processEvents();
  ASSERT_TRUE(ui.Send(Slice(status, 10, 300)));
  ASSERT_TRUE(ui.Send(Slice(status, 300, status.size())));
  ASSERT_TRUE(Spin([&] { return w->tiles[5]->nameLabel->text() == QLatin1String("split"); }));

  // A length past the cap closes that connection and hands nothing over.
  Bytes huge = MakeFrame(0xC0001, 6);
  const uint32_t big[2] = {0x7FFFFFF0u, 0x7FFFFFF0u - 24};
  std::memcpy(huge.data() + 4, big, sizeof big);
  ASSERT_TRUE(ui.Send(huge));
  ASSERT_TRUE(Spin([&] { return ui.Closed(); }));
  // Garbage on a new connection: closed as well.
  RawClient junk;
  ASSERT_TRUE(junk.Connect("/tmp/server_ui"));
  ASSERT_TRUE(junk.Send(Filled(500, 0xEE)));
  ASSERT_TRUE(Spin([&] { return junk.Closed(); }));
  // A status frame too short for its record is refused without harm.
  RawClient shorty;
  ASSERT_TRUE(shorty.Connect("/tmp/server_ui"));
  ASSERT_TRUE(shorty.Send(MakeFrame(0xC0001, 7, Filled(40, 7))));
  // And the window still takes good records.
  const Bytes later = StatusFrame(Status(7, "still here", 1, 1));
  ASSERT_TRUE(shorty.Send(later));
  ASSERT_TRUE(Spin([&] { return w->tiles[7]->nameLabel->text() == QLatin1String("still here"); }));
  EXPECT_FALSE(w->tiles[6]->hasStatus);

  // The hostile plus_web clients were ended, the silent one at its deadline
  // at the latest; the main thread never stalled meanwhile. A ceiling far
  // below the 30 s a blocking read of the silent client would take, with
  // room for a loaded machine under the sanitizers.
  ASSERT_TRUE(Spin([&] { return flood.Closed(); }));
  ticker.stop();
  EXPECT_LT(worst, 5000) << "main thread blocked for " << worst << " ms";
}

// ---- Split layouts -----------------------------------------------------------

struct LayoutCase {
  int type;
  std::vector<QRect> tiles;  // tiles 0..n-1, the rest hidden
};

std::vector<QRect> Grid(int cols, int rows, int w, int h) {
  std::vector<QRect> r;
  for (int i = 0; i < cols * rows; ++i) r.push_back(QRect(w * (i % cols), h * (i / cols), w, h));
  return r;
}

const std::vector<LayoutCase>& Layouts1080() {
  static const std::vector<LayoutCase> cases = {
      {0, {QRect(0, 0, 1920, 1080)}},
      {1, {QRect(0, 0, 960, 540), QRect(958, 0, 962, 540), QRect(0, 538, 960, 542), QRect(958, 538, 962, 542)}},
      {2, {QRect(0, 0, 1921, 720), QRect(0, 718, 640, 362), QRect(638, 718, 644, 362), QRect(1280, 718, 640, 362)}},
      {3, Grid(2, 3, 960, 360)},
      {4, Grid(3, 2, 640, 540)},
      {5,
       {QRect(0, 0, 1440, 810), QRect(1438, 0, 482, 270), QRect(1438, 268, 482, 274), QRect(1438, 540, 482, 270),
        QRect(0, 808, 480, 272), QRect(478, 808, 484, 272), QRect(960, 808, 480, 272), QRect(1438, 808, 482, 272)}},
      {6,
       {QRect(0, 0, 640, 360), QRect(638, 0, 644, 360), QRect(1280, 0, 640, 360), QRect(0, 358, 640, 364),
        QRect(638, 358, 644, 364), QRect(1280, 358, 640, 364), QRect(0, 720, 640, 360), QRect(638, 720, 644, 360),
        QRect(1280, 720, 640, 360)}},
      {7, Grid(4, 4, 480, 270)},
  };
  return cases;
}

class Layouts : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Layouts, EverySplitLayoutAndFullScreen) {
  const std::string theme = GetParam();
  WriteUserIni("Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme);
  {
    std::string ini = ReadText(kUserSystemIni);
    ini.replace(ini.find("System.First.Enable = 1"), 23, "System.First.Enable = 0");
    ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
  }
  MainWindow* w = Build();
  ASSERT_EQ(Machine.theme_color, QString::fromStdString(theme));
  const char* names[] = {"front door", "car park", "lobby", "stairs", "garage", "yard", "gate", "dock",
                         "hall", "roof", "store", "office", "west", "east", "north", "south"};
  for (int i = 0; i < 16; ++i) {
    const _DisplayStatusTag t = Status(i, names[i], 1, i % 3 + 1, i % 4 == 3 ? 0xC003 : 0xC00E);
    w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&t), sizeof t));
  }

  for (const LayoutCase& c : Layouts1080()) {
    SCOPED_TRACE(c.type);
    w->changeScreenLayout(c.type);
    QCoreApplication::processEvents();
    EXPECT_EQ(Machine.split_type, c.type);
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(i);
      if (i < static_cast<int>(c.tiles.size())) {
        EXPECT_TRUE(w->tiles[i]->isVisible());
        EXPECT_EQ(Geo(w->tiles[i]), c.tiles[i]);
      } else {
        EXPECT_FALSE(w->tiles[i]->isVisible());
      }
    }
    SaveShot(w, QStringLiteral("main_window_layout_%1_%2").arg(c.type).arg(QString::fromStdString(theme)));
  }

  // Full screen of one tile of the nine, then back: the tile is marked full
  // screen where it covers the screen, so its way back is known.
  w->changeScreenLayout(6);
  w->setFullScreen(4, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->tiles[i]->isVisible(), i == 4) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->tiles[i]->fullScreen, i == 4) << i;
  EXPECT_EQ(Geo(w->tiles[4]), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(w->focusedTile, 4);
  SaveShot(w, QStringLiteral("main_window_full_screen_%1").arg(QString::fromStdString(theme)));
  w->setFullScreen(3, false);  // another tile's flag is not set: nothing
  EXPECT_FALSE(w->tiles[3]->isVisible());
  EXPECT_TRUE(w->tiles[4]->fullScreen);
  w->setFullScreen(4, false);
  EXPECT_FALSE(w->tiles[4]->fullScreen);
  EXPECT_EQ(Geo(w->tiles[4]), QRect(638, 358, 644, 364));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->tiles[i]->isVisible(), i < 9) << i;
  // A type outside 0..7 is stored and lays out nothing.
  w->changeScreenLayout(9);
  EXPECT_EQ(Machine.split_type, 9);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->tiles[i]->isVisible(), i < 9) << i;
}

INSTANTIATE_TEST_SUITE_P(Themes, Layouts, ::testing::Values("gray_blue", "light_orange"));

TEST(TileLayout, SmallScreenAndNeighbours) {
  const QList<TileRect> t = splitLayoutTiles(2, 1280, 720);
  ASSERT_EQ(t.size(), 4);
  EXPECT_EQ(QRect(t[0].x, t[0].y, t[0].width, t[0].height), QRect(0, 0, 1279, 480));
  EXPECT_EQ(t[3].x, 852);
  EXPECT_EQ(t[0].kind, CONTROL_SCREEN_LARGE);
  EXPECT_EQ(t[1].kind, CONTROL_SCREEN_SMALL);

  const QList<QList<IR_MOVE_STATUS>> moves = splitMoveTables();
  ASSERT_EQ(moves.size(), 7);
  const int sizes[7] = {4, 4, 6, 6, 8, 9, 16};
  for (int l = 0; l < 7; ++l) {
    ASSERT_EQ(moves[l].size(), sizes[l]) << l;
    for (int i = 0; i < sizes[l]; ++i) {
      const IR_MOVE_STATUS& m = moves[l][i];
      EXPECT_EQ(m.index, i);
      for (int to : {m.left, m.right, m.up, m.down}) EXPECT_TRUE(to >= 0 && to < sizes[l]) << l << " " << i;
    }
  }
  struct Move {
    int layout, tile;
    const char* key;
    int to;
  };
  const Move cases[] = {
      {2, 1, "right", 2}, {2, 1, "left", 3}, {2, 1, "up", 0},  {2, 2, "up", 0},    {2, 3, "up", 0},
      {5, 7, "down", 1},  {5, 0, "up", 4},   {6, 4, "left", 3}, {6, 0, "up", 6},   {7, 0, "left", 3},
      {7, 0, "up", 12},   {7, 15, "right", 12}, {7, 15, "down", 3}, {1, 3, "left", 2},
  };
  for (const Move& c : cases) {
    const IR_MOVE_STATUS& m = moves[c.layout - 1][c.tile];
    const std::string key = c.key;
    const int got = key == "left" ? m.left : key == "right" ? m.right : key == "up" ? m.up : m.down;
    EXPECT_EQ(got, c.to) << "layout " << c.layout << " tile " << c.tile << " " << key;
  }
}

// ---- Tile menu ----------------------------------------------------------------

TEST_F(MainWindowTest, TileMenuOffersWhatTheWindowCanDo) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();
  MainWindow* w = Build();
  ASSERT_TRUE(svc.viewer.WaitCode(0xF0205, 15000));
  // The first frame with this code the viewer gets past `from`.
  auto first = [&](size_t from, uint32_t code) {
    Bytes got;
    Spin([&] {
      auto frames = svc.viewer.Frames();
      for (size_t i = from; i < frames.size(); ++i)
        if (frames[i].header.code == code) {
          got = frames[i].bytes;
          return true;
        }
      return false;
    });
    return got;
  };
  w->changeScreenLayout(1);
  Machine.mount_enable = true;
  auto apply = [&](const _DisplayStatusTag& t) {
    w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&t), sizeof t));
  };
  auto actions = [&] {
    std::vector<int> a;
    for (int i = 0; i < w->tileMenu->menu->buttons.size(); ++i) a.push_back(w->tileMenu->menu->getScreenAction(i));
    return a;
  };
  struct MenuCase {
    const char* what;
    _DisplayStatusTag status;
    bool extend;
    std::vector<int> want;
  };
  _DisplayStatusTag no_ptz = Status(0, "one", 1, 1);
  no_ptz.ptz = 0;
  const MenuCase cases[] = {
      {"one camera with video", no_ptz, false,
       {SCREEN_ACTION_AUDIO, SCREEN_ACTION_SCREENSHOT, SCREEN_ACTION_ROTATE}},
      {"two cameras, no video", Status(0, "two", 1, 2, 0xC003), false,
       {SCREEN_ACTION_LOOP, SCREEN_ACTION_CHANGE_CAMERA}},
      {"second screen on", no_ptz, true,
       {SCREEN_ACTION_EXTEND_SCREEN, SCREEN_ACTION_AUDIO, SCREEN_ACTION_SCREENSHOT, SCREEN_ACTION_ROTATE}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    apply(c.status);
    Machine.extend_screen_enable = c.extend;
    w->openContextMenu(0);
    EXPECT_TRUE(w->tileMenu->isVisible());
    EXPECT_TRUE(w->cover->isVisible());
    EXPECT_EQ(actions(), c.want);
    EXPECT_EQ(w->tileMenu->x(), 660);
    EXPECT_EQ(w->tileMenu->width(), 600);
    w->onLockScreenCloseEvent();
    EXPECT_FALSE(w->tileMenu->isVisible());
  }
  // A window without camera and video opens nothing.
  apply(Status(1, "NONE", 0, 0, 0xC000));
  w->openContextMenu(1);
  EXPECT_FALSE(w->tileMenu->isVisible());

  // The rotation menu marks the current rotation; the choice is kept.
  apply(no_ptz);
  w->changeFocusScreen(0);
  w->windowControls[0].rotation = 2;
  w->openContextMenu(0);
  w->onContextMenuClick(SCREEN_ACTION_ROTATE);
  ASSERT_TRUE(w->subMenu->isVisible());
  EXPECT_EQ(w->subMenuKind, 5);
  ASSERT_EQ(w->subMenu->menu->buttons.size(), 4);
  SaveShot(w, QStringLiteral("main_window_rotation_menu"));
  const std::string controls = ReadText("/opt/user/conf/wnd_ctrl.ini");
  {
    const size_t from = svc.viewer.FrameCount();
    w->onSubpageMenuClick(1);
    EXPECT_EQ(HexAll({first(from, 0xF0801)}), HexAll({MakeFrame(0xF0801, 0, Words({0, 1}))}));
  }
  EXPECT_EQ(w->windowControls[0].rotation, 1);
  EXPECT_FALSE(w->subMenu->isVisible());
  EXPECT_EQ(ReadText("/opt/user/conf/wnd_ctrl.ini"), controls) << "rotation is not written to the file here";

  // The second screen: another window is put there, the same one is stopped.
  Machine.extend_screen_enable = true;
  Machine.extend_screen_id = 3;
  w->openContextMenu(0);
  {
    const size_t from = svc.viewer.FrameCount();
    w->onContextMenuClick(SCREEN_ACTION_EXTEND_SCREEN);
    EXPECT_EQ(HexAll({first(from, 0xF0802)}), HexAll({MakeFrame(0xF0802, 0)}));
  }
  EXPECT_EQ(Machine.extend_screen_id, 0);
  w->openContextMenu(0);
  {
    const size_t from = svc.viewer.FrameCount();
    w->onContextMenuClick(SCREEN_ACTION_EXTEND_SCREEN);
    EXPECT_EQ(HexAll({first(from, 0xF0803)}), HexAll({MakeFrame(0xF0803, 0)}));
  }
  EXPECT_EQ(Machine.extend_screen_id, 0);
}

// ---- Closing the settings page -------------------------------------------------

// What a closing settings page makes the window send to the viewer, by the
// dialog's change flags.
TEST_F(MainWindowTest, ClosingTheSettingsPageFollowsItsChangeFlags) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  Service svc;
  ASSERT_TRUE(svc.Start()) << AmbrelProcess::Output();
  MainWindow* w = Build();
  Machine.extend_loop_time = 25;
  struct Case {
    const char* what;
    eDialogResultDefine result;
    bool network, wndCtrl, loopTime;
    bool restart;  // the live view starts again
    bool loopSent;
  } cases[] = {
      {"cancelled", DIALOG_RESULT_REJECT, true, true, true, false, false},
      {"network", DIALOG_RESULT_ACCEPT, true, false, true, true, false},
      {"keep aspect", DIALOG_RESULT_ACCEPT, false, true, false, true, false},
      {"loop time only", DIALOG_RESULT_ACCEPT, false, false, true, false, true},
      {"nothing changed", DIALOG_RESULT_ACCEPT, false, false, false, false, false},
  };
  uint32_t fence = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = svc.viewer.Frames().size();
    w->pageStatus = 1;
    Machine.live_view_ready = false;
    w->settingDialog->isNetworkChanged = c.network;
    w->settingDialog->isWndCtrlChanged = c.wndCtrl;
    w->settingDialog->isLooptimeChanged = c.loopTime;
    w->onDialogCloseEvent(c.result);
    EXPECT_EQ(w->pageStatus, 4);
    EXPECT_TRUE(Machine.live_view_ready);
    // This case's frames: those before its own fence.
    ++fence;
    send_play_status_change(1, fence);
    std::vector<framedpeer::Frame> frames;
    ASSERT_TRUE(Spin([&] {
      const auto all = svc.viewer.Frames();
      for (size_t i = from; i < all.size(); ++i)
        if (all[i].header.code == 0xF0012 && all[i].header.value == fence) {
          frames.assign(all.begin() + from, all.begin() + i);
          return true;
        }
      return false;
    }));
    bool unfrozen = false, restarted = false, loopSent = false;
    for (const auto& f : frames) {
      unfrozen |= f.header.code == 0xF0302 && f.header.value == 0xFFFF;
      restarted |= f.header.code == 0xF0205;
      loopSent |= f.header.code == 0xF0804 && f.header.value == 25;
    }
    EXPECT_TRUE(unfrozen);
    EXPECT_EQ(restarted, c.restart);
    EXPECT_EQ(loopSent, c.loopSent);
  }
}

// ---- First login and the lock login, by the remote -----------------------------

// The keycap with that function code or character in the shown layout.
bool FindCap(KeyboardDialog* kb, unsigned code, char ch, int* row, int* column) {
  const auto& rows = kb->layouts[kb->layoutIndex].rows;
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c) {
      const KeyCap* k = rows[r][c];
      const bool isChar = k->code >= KEYCAP_UPPER && k->code <= KEYCAP_SIGN;
      if (code ? k->code == code : (isChar && k->character == ch)) {
        *row = r;
        *column = c;
        return true;
      }
    }
  return false;
}

// Walks the keyboard's focus to the keycap (down the rows, then right) and
// presses OK on it.
::testing::AssertionResult PressCap(Remote& remote, KeyboardDialog* kb, unsigned code, char ch = 0) {
  int row = 0, column = 0;
  if (!FindCap(kb, code, ch, &row, &column))
    return ::testing::AssertionFailure() << "no keycap " << code << " '" << ch << "' in layout " << kb->shownType;
  for (int step = 0; kb->focusRow != row || kb->focusColumn != column; ++step) {
    if (step > 40) return ::testing::AssertionFailure() << "keycap out of reach";
    ::testing::AssertionResult r = remote.Press(kb->focusRow != row ? KEY_DOWN : KEY_RIGHT);
    if (!r) return r;
  }
  return remote.Press(KEY_OK);
}

// Replaces the keyboard's text with `text` through its keycaps, switching
// layouts as a person would, and ends with Enter.
::testing::AssertionResult TypeOnKeyboard(Remote& remote, KeyboardDialog* kb, const QString& text) {
  if (!kb || !kb->isVisible()) return ::testing::AssertionFailure() << "the keyboard is not open";
  for (int i = 0; !kb->activeEditor()->getValue().isEmpty(); ++i) {
    if (i > 40) return ::testing::AssertionFailure() << "text not cleared";
    ::testing::AssertionResult r = PressCap(remote, kb, KEYCAP_BACKSPACE);
    if (!r) return r;
  }
  for (const QChar qc : text) {
    const char ch = qc.toLatin1();
    const unsigned want = std::isupper(static_cast<unsigned char>(ch))   ? unsigned(KEYBOARD_UPPER)
                          : std::islower(static_cast<unsigned char>(ch)) ? unsigned(KEYBOARD_LOWER)
                                                                         : unsigned(KEYBOARD_SIGN1);
    for (int i = 0; kb->shownType != want; ++i) {
      int r = 0, c = 0;
      if (i > 3) return ::testing::AssertionFailure() << "layout " << want << " out of reach";
      const unsigned to = want == KEYBOARD_SIGN1                                      ? unsigned(KEYCAP_TO_SIGN1)
                          : FindCap(kb, KEYCAP_LETTERS, 0, &r, &c)                   ? unsigned(KEYCAP_LETTERS)
                          : want == KEYBOARD_UPPER ? unsigned(KEYCAP_TO_UPPER) : unsigned(KEYCAP_TO_LOWER);
      ::testing::AssertionResult res = PressCap(remote, kb, to);
      if (!res) return res;
    }
    ::testing::AssertionResult res = PressCap(remote, kb, 0, ch);
    if (!res) return res;
  }
  if (kb->activeEditor()->getValue() != text)
    return ::testing::AssertionFailure() << "typed " << kb->activeEditor()->getValue().toStdString();
  ::testing::AssertionResult res = PressCap(remote, kb, KEYCAP_ENTER);
  if (!res) return res;
  if (kb->isVisible()) return ::testing::AssertionFailure() << "Enter left the keyboard open";
  return ::testing::AssertionSuccess();
}

// OK on the focused row opens the keyboard; the text is typed on it.
::testing::AssertionResult FillRow(Remote& remote, LoginDialogBase* d, const QString& text) {
  ::testing::AssertionResult r = remote.Press(KEY_OK);
  if (!r) return r;
  return TypeOnKeyboard(remote, d->keyboard, text);
}

class FirstLogin : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

// An empty box opens the real first-login dialog; the account typed with the
// remote is saved, System.First.Enable cleared, and the next start asks the
// lock's login for that account.
TEST_P(FirstLogin, AccountTypedWithTheRemoteIsSavedAndTheNextStartAsksForALogin) {
  const std::string theme = GetParam();
  WriteUserIni("Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme);
  QCursor::setPos(0, 0);  // rows follow the pointer: keep it off the dialogs
  Remote remote;
  ASSERT_TRUE(remote.Listen());
  bool driven = false, opened = false, keyboardOpened = false;
  QString weakMessage;
  MainWindow* w = Build([&](MainWindow* win) {
    FirstLoginDialog* d = win->firstLoginDialog;
    opened = d->isVisible() && !win->isVisible();
    remote.Attach(win);
    ASSERT_TRUE(remote.Press(KEY_OK));  // the user name row
    keyboardOpened = d->keyboard && d->keyboard->isVisible();
    ASSERT_TRUE(TypeOnKeyboard(remote, d->keyboard, QStringLiteral("keeper")));
    SaveShotWithDialogs(win, {d}, QStringLiteral("main_window_first_login_%1").arg(QString::fromStdString(theme)));
    // A weak password first: the dialog stays and says why.
    ASSERT_TRUE(remote.Press(KEY_DOWN));
    ASSERT_TRUE(FillRow(remote, d, QStringLiteral("gate")));
    ASSERT_TRUE(remote.Press(KEY_DOWN));
    ASSERT_TRUE(FillRow(remote, d, QStringLiteral("gate")));
    ASSERT_TRUE(remote.Press(KEY_CANCEL));  // the one "save" button
    ASSERT_TRUE(remote.Press(KEY_OK));
    ASSERT_TRUE(d->isVisible());
    weakMessage = d->buttonBar->messageLabel->text();
    EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("1"));
    // Back to the rows: the password and its confirmation again.
    ASSERT_TRUE(remote.Press(KEY_UP));
    ASSERT_TRUE(remote.Press(KEY_UP));
    ASSERT_EQ(d->page->getPassword(), QStringLiteral("gate"));
    ASSERT_TRUE(FillRow(remote, d, QStringLiteral("Gate#2031x")));
    ASSERT_TRUE(remote.Press(KEY_DOWN));
    ASSERT_TRUE(FillRow(remote, d, QStringLiteral("Gate#2031x")));
    SaveShotWithDialogs(win, {d}, QStringLiteral("main_window_first_login_filled_%1").arg(QString::fromStdString(theme)));
    ASSERT_TRUE(remote.Press(KEY_CANCEL));
    ASSERT_TRUE(remote.Press(KEY_OK));
    driven = true;
  });
  ASSERT_TRUE(driven);
  EXPECT_TRUE(opened) << "the first-login dialog opens before the window";
  EXPECT_TRUE(keyboardOpened);
  EXPECT_FALSE(weakMessage.isEmpty());
  EXPECT_FALSE(w->firstLoginDialog->isVisible());
  EXPECT_FALSE(Machine.first_login);
  EXPECT_EQ(Machine.username, QStringLiteral("keeper"));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("0"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Account.Username")), QStringLiteral("keeper"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Account.Password")), QStringLiteral("Gate#2031x"));
  Shutdown();

  // The next start, with the operation lock on: no first login; a locked
  // operation asks for the account, and only the new one is taken.
  {
    std::string ini = ReadText(kUserSystemIni);
    const size_t at = ini.find("Account.AutoLogin.Enable = 0");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 28, "Account.AutoLogin.Enable = 1");
    ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
  }
  Machine = MachineProperties();
  ASSERT_TRUE(daemon_.Start());
  bool firstLoginShown = false;
  w = Build([&](MainWindow*) { firstLoginShown = true; });
  EXPECT_FALSE(firstLoginShown);
  EXPECT_FALSE(Machine.first_login);
  ASSERT_TRUE(Machine.lock_enable);
  ASSERT_TRUE(Machine.locked);
  remote.Attach(w);
  LoginDialog* login = w->loginDialog;
  struct Try {
    const char* password;
    bool allowed;
  } tries[] = {{"Str0ng#pass", false}, {"Gate#2031x", true}};
  for (const Try& t : tries) {
    SCOPED_TRACE(t.password);
    bool userShown = false, passwordMark = false;
    // The user, once the login's exec() has shown it.
    auto drive = [&] {
      ASSERT_TRUE(Spin([&] { return login->isVisible(); }));
      userShown = login->page->getUserName() == QStringLiteral("keeper");
      ASSERT_TRUE(remote.Press(KEY_DOWN));
      ASSERT_EQ(login->page->currentRow, 1) << "the password row has the focus";
      ASSERT_TRUE(FillRow(remote, login, QLatin1String(t.password)));
      for (eKeyIdentity k : {KEY_CANCEL, KEY_LEFT, KEY_OK}) ASSERT_TRUE(remote.Press(k));  // Yes on the bar
      if (!login->isVisible()) return;
      passwordMark = login->page->mLblPasswordError->isVisible();
      for (eKeyIdentity k : {KEY_CANCEL, KEY_OK}) ASSERT_TRUE(remote.Press(k));  // Cancel
    };
    QTimer::singleShot(0, [&] {
      drive();
      if (login->isVisible()) login->closeDialog();  // a driver that gave up
    });
    EXPECT_EQ(w->lockedOperationAllowed(true), t.allowed);
    EXPECT_TRUE(userShown);
    EXPECT_EQ(passwordMark, !t.allowed);
    EXPECT_EQ(Machine.locked, !t.allowed);
    EXPECT_FALSE(login->isVisible());
  }
  // Logged in: no more questions.
  ASSERT_FALSE(Machine.locked);
  EXPECT_TRUE(w->lockedOperationAllowed(true));
}

INSTANTIATE_TEST_SUITE_P(Themes, FirstLogin, ::testing::Values("gray_blue", "light_orange"));

}  // namespace
