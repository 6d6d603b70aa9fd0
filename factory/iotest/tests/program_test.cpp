// The real iotest under Xvfb in the sandbox, against the real iodaemon (fed
// uevents and link messages on its test sockets), an IR service on
// /tmp/ir_server, a factory stick and recording stubs for date, hwclock,
// bootenv, killall and reboot. The operator's press goes through XTest.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <thread>

#include "daemon_harness.h"
#include "fake_tree.h"
#include "gui_test_support.h"
#include "hotplug_records.h"
#include "iotest_fixture.h"
#include "testproc/ChildProcess.h"
#include "testscreen/TestScreen.h"

namespace {

using iotest_test::FakeDaemon;
using iotest_test::Medium;
using iotest_test::ReadText;
using iotest_test::WriteText;
using testproc::ReadAll;
using testproc::WaitFor;

const char* const kDaemonLog = iodaemon_test::kDaemonLog;
const char kProgramLog[] = "/tmp/iotest.log";
const char kStubLog[] = "/tmp/stub.log";
const char kPins[] = "/tmp/gpio.pins";
const char kRegisters[] = "/tmp/i2c.registers";

bool PlugUsb(int hub) {
  const std::string path = "/devices/platform/f9100000.u2host/usb1/1-1/1-1." + std::to_string(hub) + "/1-1." +
                           std::to_string(hub) + ":1.0";
  return iodaemon_test::SendUevent("add", path);
}

bool LinkUp() { return iodaemon_test::SendLink("eth0", IFF_UP | IFF_BROADCAST | IFF_RUNNING); }

// A mouse press at a screen point, the way a person's finger gives it.
bool PressAt(int x, int y) {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
  if (!x11 || !xtst) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using FlushFn = int (*)(void*);
  using MotionFn = int (*)(void*, int, int, int, unsigned long);
  using ButtonFn = int (*)(void*, unsigned, int, unsigned long);
  auto open = reinterpret_cast<OpenFn>(::dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(::dlsym(x11, "XCloseDisplay"));
  auto flush = reinterpret_cast<FlushFn>(::dlsym(x11, "XFlush"));
  auto motion = reinterpret_cast<MotionFn>(::dlsym(xtst, "XTestFakeMotionEvent"));
  auto button = reinterpret_cast<ButtonFn>(::dlsym(xtst, "XTestFakeButtonEvent"));
  if (!open || !close || !flush || !motion || !button) return false;
  void* d = open(nullptr);
  if (!d) return false;
  motion(d, 0, x, y, 0);
  button(d, 1, 1, 0);
  button(d, 1, 0, 0);
  flush(d);
  close(d);
  return true;
}

void Screenshot(const char* name) {
  const QString folder = QString::fromLocal8Bit(qgetenv("OXA_BINARY_DIR")) + QStringLiteral("/factory/iotest/screenshots");
  ASSERT_FALSE(testscreen::SaveScreen(folder, QLatin1String(name)).isNull());
}

bool LogHas(const char* path, const std::string& text, double seconds = 60) {
  return WaitFor([&] { return ReadAll(path).find(text) != std::string::npos; }, seconds);
}

size_t Pos(const std::string& log, const char* what) { return log.find(what); }

class ProgramRun {
 public:
  ~ProgramRun() {
    if (program > 0) {
      ::kill(program, SIGKILL);
      testproc::WaitExit(program, 30000);
    }
  }
  bool StartDaemon() {
    iodaemon_test::DaemonOptions options;
    options.stub_log = kStubLog;
    return daemon.Start(options);
  }
  bool StartProgram(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {}) {
    // The test build laid over the staged program, at the path the line runs
    // it from (images next to its folder), with its test seams.
    env.insert(env.begin(), {{"IOTEST_TIME_PERCENT", "5"},
                             {"IOTEST_GPIO_FILE", kPins},
                             {"IOTEST_I2C_FILE", kRegisters},
                             {"OXA_STUB_LOG", kStubLog}});
    program = testproc::StartAppending({"/opt/box/bin/" + name}, kProgramLog, env);
    return program > 0;
  }
  iodaemon_test::Daemon daemon;
  pid_t program = -1;
};

// An IR service: accepts the reader and sends what it is given.
class IrService {
 public:
  IrService() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/tmp/ir_server");
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
  }
  ~IrService() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  bool Send(uint32_t code, uint32_t state) {
    if (peer_ < 0) peer_ = ::accept(listener_, nullptr, nullptr);
    uint32_t rec[2] = {code, state};
    return peer_ >= 0 && ::write(peer_, rec, 8) == 8;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
};

// Two sticks, a card, the cable and a remote key, each seen by the program.
void PlugEverything(iodaemon_test::FakeTree& tree, IrService& ir) {
  tree.AddStick(1, 3);
  ASSERT_TRUE(PlugUsb(3));
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 2, Type : 0, Action 0, (/dev/sda1, /mnt/USB1)")) << ReadAll(kProgramLog);
  tree.AddStick(1, 2);
  ASSERT_TRUE(PlugUsb(2));
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 3, Type : 0, Action 0")) << ReadAll(kProgramLog);
  tree.AddStick(1, 1);
  ASSERT_TRUE(PlugUsb(1));
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 4, Type : 1, Action 0")) << ReadAll(kProgramLog);
  tree.SetCarrier("1");
  ASSERT_TRUE(LinkUp());
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 5, Type : 8, Action 0")) << ReadAll(kProgramLog);
  ASSERT_TRUE(LogHas(kProgramLog, "### get ip address end !")) << ReadAll(kProgramLog);
  ASSERT_TRUE(ir.Send(0xB34CFB04, 0));  // IR_KEY_OK
  ASSERT_TRUE(LogHas(kProgramLog, "Ret 8 IR_KEY_OK, DOWN")) << ReadAll(kProgramLog);
  ASSERT_TRUE(LogHas(kProgramLog, "recv IR signal !!"));
}

// The operator presses Yes (the centre of its button) once the MAC dialog
// is up, within a check tick of the last tile passing.
bool PressYesUntilBootenvRuns() {
  return WaitFor([] {
    if (ReadAll(kStubLog).find("bootenv -s") != std::string::npos) return true;
    PressAt(960, 627);
    return WaitFor([] { return ReadAll(kStubLog).find("bootenv -s") != std::string::npos; }, 1);
  }, 60);
}

// The box model's whole run as an operator does it.
TEST(IoTestProgram, BoxModelRunEndsWithTheAddressProgrammed) {
  iodaemon_test::FakeTree tree("/tmp/devroot");
  Medium usb1("/mnt/USB1"), usb2("/mnt/USB2"), sd("/mnt/SDCard");
  ASSERT_TRUE(usb1.ok() && usb2.ok() && sd.ok());
  WriteText("/mnt/USB1/BootUSB/default.ini",
            "[default]\nProduct_Type=VantrelTrevik\nFinal_Test=0\nDate=2019/05/20\nMAC=1\n");
  WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:01\n02:4F:58:00:00:02\n02:4F:58:00:00:03\n");
  WriteText(kPins, "1 9 1\n");
  IrService ir;
  ProgramRun run;
  ASSERT_TRUE(run.StartDaemon()) << ReadAll(kDaemonLog);
  ASSERT_TRUE(run.StartProgram("iotest"));
  ASSERT_TRUE(LogHas(kProgramLog, "system time: ")) << ReadAll(kProgramLog);

  // The clock from the factory date, then through the daemon; the date
  // tool is not waited for, the daemon answers on its own time.
  EXPECT_TRUE(LogHas(kStubLog, "date 052000002019.00\n")) << ReadAll(kStubLog);
  EXPECT_TRUE(LogHas(kStubLog, "hwclock --systohc\n")) << ReadAll(kStubLog);
  ASSERT_TRUE(LogHas(kDaemonLog, "RTC READ DONE")) << ReadAll(kDaemonLog);
  const std::string daemonLog = ReadAll(kDaemonLog);
  EXPECT_LT(Pos(daemonLog, "LED GREEN ON"), Pos(daemonLog, "Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS"));
  EXPECT_LT(Pos(daemonLog, "Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS"), Pos(daemonLog, "RTC WRITE DONE"));
  EXPECT_LT(Pos(daemonLog, "RTC WRITE DONE"), Pos(daemonLog, "RTC READ DONE")) << daemonLog;
  EXPECT_NE(ReadAll(kProgramLog).find("HOTPLUG_CMD_REPLY_ALL_DEV_STATUS"), std::string::npos);

  PlugEverything(tree, ir);
  if (testing::Test::HasFatalFailure()) return;
  Screenshot("program_box_before_button");
  WriteText(kPins, "1 9 0\n");
  EXPECT_NE(ReadAll(kProgramLog).find("get first MAC = \"02:4F:58:00:00:01\""), std::string::npos);

  ASSERT_TRUE(PressYesUntilBootenvRuns()) << ReadAll(kProgramLog);
  ASSERT_EQ(testproc::WaitExit(run.program, 60000), 0) << ReadAll(kProgramLog);
  run.program = -1;

  const std::string stubs = ReadAll(kStubLog);
  const char* tail =
      "bootenv -s ethaddr 02:4F:58:00:00:01\n"
      "bootenv -p ethaddr\n"
      "killall soundout2\n"
      "killall soundout\n"
      "killall irkeyd\n"
      "killall telnetd\n";
  EXPECT_NE(stubs.find(tail), std::string::npos) << stubs;
  EXPECT_EQ(ReadText("/mnt/USB1/MACList.txt"), "02:4F:58:00:00:02\n02:4F:58:00:00:03\n");
  EXPECT_EQ(ReadText("/tmp/bootenv.vars"), "ethaddr=02:4F:58:00:00:01\n");
  const std::string out = ReadAll(kProgramLog);
  EXPECT_NE(out.find("Exit!!!"), std::string::npos);
  for (const char* failed : {"Can't open file", "Not a mount point", "Read back differs", "Can't write"}) {
    EXPECT_EQ(out.find(failed), std::string::npos) << out;
  }
  EXPECT_EQ(testproc::CountOf(out, "(): Read test string =\"VantrelSorvik\""), 3u) << out;
  for (const char* f : {"/mnt/USB1/test_file", "/mnt/USB2/test_file", "/mnt/SDCard/test_file"}) {
    EXPECT_FALSE(QFile::exists(QLatin1String(f)));
  }
}

// iotest_single: the last address of the list, then a reboot (the program
// itself goes on until the unit goes down).
TEST(IoTestProgram, SingleProgramRebootsAfterTheLastAddress) {
  iodaemon_test::FakeTree tree("/tmp/devroot");
  Medium usb1("/mnt/USB1"), usb2("/mnt/USB2"), sd("/mnt/SDCard");
  ASSERT_TRUE(usb1.ok() && usb2.ok() && sd.ok());
  // The product is not looked at; mode 2 means nothing here.
  WriteText("/mnt/USB1/BootUSB/default.ini",
            "[default]\nProduct_Type=Panel58\nFinal_Test=0\nDate=2024/02/29\nMAC=1\n");
  WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:09\r\n");
  WriteText(kPins, "1 9 0\n");
  IrService ir;
  ProgramRun run;
  ASSERT_TRUE(run.StartDaemon()) << ReadAll(kDaemonLog);
  ASSERT_TRUE(run.StartProgram("iotest_single"));
  ASSERT_TRUE(LogHas(kProgramLog, "system time: ")) << ReadAll(kProgramLog);
  const std::string start = ReadAll(kProgramLog);
  EXPECT_NE(start.find("Date 2024/02/29 MAC 1\n"), std::string::npos) << start;
  EXPECT_EQ(start.find(" Mode "), std::string::npos);
  EXPECT_TRUE(LogHas(kStubLog, "date 022900002024.00\n")) << ReadAll(kStubLog);
  PlugEverything(tree, ir);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_NE(ReadAll(kProgramLog).find("USB updateHotplug"), std::string::npos);
  ASSERT_TRUE(PressYesUntilBootenvRuns()) << ReadAll(kProgramLog);
  ASSERT_TRUE(LogHas(kStubLog, "reboot\n")) << ReadAll(kStubLog);
  EXPECT_NE(ReadAll(kStubLog).find("bootenv -s ethaddr 02:4F:58:00:00:09\nbootenv -p ethaddr\nreboot\n"),
            std::string::npos)
      << ReadAll(kStubLog);
  EXPECT_EQ(ReadAll(kStubLog).find("killall"), std::string::npos);
  EXPECT_EQ(ReadText("/mnt/USB1/MACList.txt"), "<missing>");
  EXPECT_TRUE(LogHas(kProgramLog, "After Sleep 3 sec, reboot"));
  EXPECT_EQ(testproc::WaitExit(run.program, 200), -1) << "still running";
  Screenshot("program_single_after_reboot_command");
}

// iotest_mac on the box in test mode 2: only the English check of the
// address, whose Yes programs it. bootenv prints the address quoted after
// "ethaddr:", which is the same address.
TEST(IoTestProgram, MacProgramChecksTheAddressOnTheBox) {
  iodaemon_test::FakeTree tree("/tmp/devroot");
  Medium usb1("/mnt/USB1");
  ASSERT_TRUE(usb1.ok());
  WriteText("/mnt/USB1/BootUSB/default.ini",
            "[default]\nProduct_Type=VantrelTrevik\nFinal_Test=2\nDate=2019/05/20\nMAC=1\n");
  WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:21\n02:4F:58:00:00:22\n");
  WriteText(kPins, "1 9 1\n");
  ProgramRun run;
  ASSERT_TRUE(run.StartDaemon()) << ReadAll(kDaemonLog);
  ASSERT_TRUE(run.StartProgram("iotest_mac", {{"OXA_BOOTENV_FORMAT", "%s: \"%s\"\\n"}}));
  ASSERT_TRUE(LogHas(kProgramLog, "Finish...")) << ReadAll(kProgramLog);
  const std::string start = ReadAll(kProgramLog);
  EXPECT_NE(start.find("Date 2019/05/20 MAC 1 Mode 2\n"), std::string::npos) << start;
  EXPECT_NE(start.find("In UpdateMAC \"/mnt/USB1/\""), std::string::npos) << start;
  EXPECT_NE(start.find("In DialogUpdateMAC_English!!!!"), std::string::npos) << start;
  EXPECT_NE(start.find("get first MAC = \"02:4F:58:00:00:21\""), std::string::npos) << start;
  EXPECT_TRUE(LogHas(kStubLog, "date 052000002019.00\n")) << ReadAll(kStubLog);
  Screenshot("program_mac_english_check");

  ASSERT_TRUE(PressYesUntilBootenvRuns()) << ReadAll(kProgramLog);
  // Nothing listens to this dialog's signals: its result stays on screen
  // until the unit is switched off.
  ASSERT_TRUE(WaitFor([] { return ReadText("/mnt/USB1/MACList.txt") == "02:4F:58:00:00:22\n"; }, 60))
      << ReadText("/mnt/USB1/MACList.txt") << ReadAll(kProgramLog);
  Screenshot("program_mac_english_done");
  const std::string stubs = ReadAll(kStubLog);
  EXPECT_NE(stubs.find("bootenv -s ethaddr 02:4F:58:00:00:21\nbootenv -p ethaddr\n"), std::string::npos) << stubs;
  EXPECT_EQ(stubs.find("killall"), std::string::npos) << stubs;
  const std::string out = ReadAll(kProgramLog);
  EXPECT_NE(out.find("value = \"ethaddr: \"02:4F:58:00:00:21\"\""), std::string::npos) << out;
  EXPECT_EQ(out.find("does not hold"), std::string::npos) << out;
  EXPECT_EQ(out.find("Exit!!!"), std::string::npos) << out;
  EXPECT_EQ(testproc::WaitExit(run.program, 200), -1) << "stays until switched off";
}

// Pixel colour of the screen at a point.
QColor ScreenAt(int x, int y) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QColor();
  return screen->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
}

bool ScreenShows(int x, int y, const QColor& colour) {
  return WaitFor([&] { return ScreenAt(x, y) == colour; }, 60);
}

// The panel model's six tiles passed through a hotplug service of the test
// (the daemon fills no panel USB ports), the back-light button through its
// I2C register and the reset button through the daemon's 0x1710.
void PassThePanelTiles(FakeDaemon& daemon) {
  // Ports 2 and 3 are the box's: printed, no tile.
  ASSERT_GT(daemon.Broadcast(iodaemon_test::Change(2, 0, 5)), 0);
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 2, Type : 5, Action 0")) << ReadAll(kProgramLog);
  ASSERT_GT(daemon.Broadcast(iodaemon_test::Change(0, 0, 5)), 0);
  ASSERT_GT(daemon.Broadcast(iodaemon_test::Change(1, 0, 4)), 0);
  ASSERT_GT(daemon.Broadcast(iodaemon_test::Change(4, 0, 1, "/dev/mmcblk0p1", "/mnt/SDCard")), 0);
  ASSERT_GT(daemon.Broadcast(iodaemon_test::Change(5, 0, 8, "eth0")), 0);
  ASSERT_TRUE(LogHas(kProgramLog, "Index : 5, Type : 8, Action 0")) << ReadAll(kProgramLog);
  ASSERT_TRUE(LogHas(kProgramLog, "(): Read test string =\"VantrelSorvik\"")) << ReadAll(kProgramLog);
  WriteText(kRegisters, "1 0x27 0 0xDF\n");  // the back-light button held
  std::vector<char> reset(16, 0);
  const uint32_t head[4] = {0x1710, 16, 0, 0};
  std::memcpy(reset.data(), head, 16);
  ASSERT_GT(daemon.Broadcast(reset), 0);
}

// iotest on the panel model in test mode 1: every tile passed, then the
// colour test, driven by presses on its buttons, and the closing screen.
TEST(IoTestProgram, PanelModelColourTestByPresses) {
  Medium usb1("/mnt/USB1"), sd("/mnt/SDCard");
  ASSERT_TRUE(usb1.ok() && sd.ok());
  WriteText("/mnt/USB1/BootUSB/default.ini",
            "[default]\nProduct_Type=Panel58\nFinal_Test=1\nDate=2019/05/20\nMAC=1\n");
  WriteText(kPins, "1 9 1\n");
  WriteText(kRegisters, "1 0x27 0 0xFF\n");
  FakeDaemon daemon;
  ProgramRun run;
  ASSERT_TRUE(run.StartProgram("iotest"));
  ASSERT_TRUE(LogHas(kProgramLog, "system time: ")) << ReadAll(kProgramLog);
  ASSERT_TRUE(daemon.WaitCodes(4));
  EXPECT_EQ(daemon.codes(), (std::vector<uint32_t>{0x1620, 0x1601, 0x1631, 0x1630}));
  PassThePanelTiles(daemon);
  if (testing::Test::HasFatalFailure()) return;

  // The colour test's grey covers the screen; its buttons sit at fixed
  // places (120 x 120 at y 220; next at 460, 450, 360 x 120).
  const QColor grey(0x66, 0x66, 0x66), frame(0xAA, 0xAA, 0xAA);
  ASSERT_TRUE(ScreenShows(1700, 1000, grey)) << ReadAll(kProgramLog);
  Screenshot("program_panel_colour_buttons");
  struct Press {
    int x;
    QColor colour;
  };
  const std::vector<Press> colours = {{140 + 60, QColor(0xFF, 0, 0)},    {360 + 60, QColor(0, 0xFF, 0)},
                                      {580 + 60, QColor(0, 0, 0xFF)},    {800 + 60, QColor(0, 0, 0)},
                                      {1020 + 60, QColor(0xFF, 0xFF, 0xFF)}};
  for (const Press& p : colours) {
    SCOPED_TRACE(p.colour.name().toStdString());
    ASSERT_TRUE(PressAt(p.x, 280));
    EXPECT_TRUE(ScreenShows(1700, 1000, p.colour)) << ScreenAt(1700, 1000).name().toStdString();
    EXPECT_EQ(ScreenAt(p.x, 280), p.colour) << "the colour lies over the buttons";
    // A press anywhere brings the buttons back.
    ASSERT_TRUE(PressAt(1700, 1000));
    EXPECT_TRUE(ScreenShows(1700, 1000, grey));
  }
  // While a colour is shown the next button cannot be reached: the press
  // only takes the colour away.
  ASSERT_TRUE(PressAt(140 + 60, 280));
  ASSERT_TRUE(ScreenShows(1700, 1000, QColor(0xFF, 0, 0)));
  Screenshot("program_panel_colour_red");
  ASSERT_TRUE(PressAt(460 + 180, 450 + 60));
  ASSERT_TRUE(ScreenShows(1700, 1000, grey));
  EXPECT_EQ(ScreenAt(1000, 700), grey) << "no closing screen yet";
  // The next button: the closing screen over everything.
  ASSERT_TRUE(PressAt(460 + 180, 450 + 60));
  EXPECT_TRUE(ScreenShows(1000, 700, frame)) << ScreenAt(1000, 700).name().toStdString();
  Screenshot("program_panel_closing_screen");
  const std::string stubs = ReadAll(kStubLog);
  EXPECT_NE(stubs.find("date 052000002019.00\n"), std::string::npos) << stubs;
  EXPECT_EQ(stubs.find("bootenv"), std::string::npos) << stubs;
  EXPECT_EQ(stubs.find("killall"), std::string::npos) << stubs;
  EXPECT_EQ(testproc::WaitExit(run.program, 200), -1) << "stays until switched off";
}

// iotest_mac on the panel model in test mode 0: every tile passed, then the
// MAC programming from a list saved with bare CR line ends.
TEST(IoTestProgram, PanelModelMacProgramProgramsTheAddress) {
  Medium usb1("/mnt/USB1"), sd("/mnt/SDCard");
  ASSERT_TRUE(usb1.ok() && sd.ok());
  WriteText("/mnt/USB1/BootUSB/default.ini",
            "[default]\nProduct_Type=Panel58\nFinal_Test=0\nDate=2019/05/20\nMAC=1\n");
  WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:31\r02:4F:58:00:00:32\r");
  WriteText(kPins, "1 9 1\n");
  WriteText(kRegisters, "1 0x27 0 0xFF\n");
  FakeDaemon daemon;
  ProgramRun run;
  ASSERT_TRUE(run.StartProgram("iotest_mac", {{"OXA_BOOTENV_FORMAT", "%s=%s\\r\\n"}}));
  ASSERT_TRUE(LogHas(kProgramLog, "system time: ")) << ReadAll(kProgramLog);
  EXPECT_NE(ReadAll(kProgramLog).find("get first MAC = \"02:4F:58:00:00:31\""), std::string::npos)
      << ReadAll(kProgramLog);
  PassThePanelTiles(daemon);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(PressYesUntilBootenvRuns()) << ReadAll(kProgramLog);
  ASSERT_EQ(testproc::WaitExit(run.program, 60000), 0) << ReadAll(kProgramLog);
  run.program = -1;
  const std::string stubs = ReadAll(kStubLog);
  EXPECT_NE(stubs.find("bootenv -s ethaddr 02:4F:58:00:00:31\nbootenv -p ethaddr\nkillall soundout2\n"),
            std::string::npos)
      << stubs;
  EXPECT_EQ(ReadText("/mnt/USB1/MACList.txt"), "02:4F:58:00:00:32\n");
  EXPECT_NE(ReadAll(kProgramLog).find("Exit!!!"), std::string::npos);
}

}  // namespace
