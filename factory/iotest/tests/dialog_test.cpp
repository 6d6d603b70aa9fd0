// The box and panel test dialogs and the start-up, with the hotplug daemon's
// socket served by the test and outside programs recorded.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "DialogIOTest.h"
#include "DialogTestPanel.h"
#include "DialogUpdateMAC.h"
#include "HotplugServer.h"
#include "IoTestStartup.h"
#include "iotest_fixture.h"

namespace {

using iotest::BaseObject;
using iotest::DialogIOTest;
using iotest::DialogTestPanel;
using iotest::IRObject;
using iotest::IoTestDialog;
using iotest::Panel58_IOTest;
using iotest::PanelBtnObject;
using iotest::Program;
using iotest::RJ45Object;
using iotest::UI_HOTPLUG_BUFFER;
using iotest::UI_Hotplug_Port_Record;
using iotest_test::Argv;
using iotest_test::FakeBoard;
using iotest_test::FakeDaemon;
using iotest_test::FakeHost;
using iotest_test::Medium;
using iotest_test::WriteText;

std::string Str(const QString& s) { return s.toStdString(); }

// Builds a port report as the daemon sends it: a 76-byte head that starts with the code 0x1702,
// then the 76-byte record. Action 0 is a device added, 1 one removed.
QByteArray Change(int index, int kind, int action, const char* mount = "") {
  QByteArray m(UI_HOTPLUG_BUFFER, '\0');
  uint32_t head[3] = {0x1702, 76, 76};
  std::memcpy(m.data(), head, 12);
  UI_Hotplug_Port_Record r{};
  r.port_index = index;
  r.type = kind;
  r.action = action;
  // At most 31 bytes are copied into a zeroed record, so the path stays terminated.
  std::strncpy(r.mount_point, mount, 31);
  std::memcpy(m.data() + 76, &r, 76);
  return m;
}

// A message with a code alone: 76 bytes, zero after the first four, and no record behind.
QByteArray Bare(uint32_t code) {
  QByteArray m(76, '\0');
  std::memcpy(m.data(), &code, 4);
  return m;
}

// One flag for each tile in the order of objects(), so a comparison also shows that no other tile
// changed.
std::vector<bool> Passed(IoTestDialog& d) {
  std::vector<bool> v;
  for (BaseObject* o : d.objects()) v.push_back(o->status());
  return v;
}

class DialogTest : public ::testing::Test {
 protected:
  FakeHost host;
  // Refers into host and therefore has to be declared after it.
  FakeBoard& board = host.board;
  FakeDaemon daemon;
};

// At its start the dialog sets the clock from the factory date, turns the
// LED on, asks for every port, has the clock written and read, and shows
// what was plugged from the start.
TEST_F(DialogTest, StartUpCommandsAndFirstStatusOfEveryProgram) {
  Medium sd("/mnt/SDCard");
  // The SD tile passes only on a mount point, so without the medium the expectations below could
  // not hold.
  ASSERT_TRUE(sd.ok());
  std::vector<char> status = FakeDaemon::EmptyStatus();
  // SetPort() takes the action before the type, the other way round from Change().
  FakeDaemon::SetPort(status, 2, 0, 5);                // mouse, front lower
  FakeDaemon::SetPort(status, 3, 0, 4);                // joystick, front upper
  FakeDaemon::SetPort(status, 4, 0, 1, "/dev/mmcblk0p1", "/mnt/SDCard");
  FakeDaemon::SetPort(status, 5, 0, 8, "eth0");
  daemon.status = status;
  for (Program p : {Program::IoTest, Program::IoTestMac, Program::IoTestSingle}) {
    SCOPED_TRACE(iotest::Variant(p).name);
    const iotest::IoTestContext ctx = host.For(p);
    // The host serves all three rounds, so its records are emptied before each dialog is built.
    host.programs.starts.clear();
    host.waits.clear();
    // The daemon's list of codes keeps growing; the codes of this round are those after this
    // count.
    const size_t before = daemon.codes().size();
    DialogIOTest d(nullptr, ctx, QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20"));
    // The factory date 2019/05/20 becomes month, day, hour, minute, year and seconds: 05 20 00 00
    // 2019 .00, which is midnight of that day.
    EXPECT_EQ(host.programs.starts, (std::vector<Argv>{{"date", "052000002019.00"}}));
    // iotest_single waits with the nested flag off, the other two programs with it on.
    const bool nested = p != Program::IoTestSingle;
    EXPECT_EQ(host.waits[0], std::make_pair(1000, nested));
    EXPECT_EQ(host.waits.back(), std::make_pair(1000, nested));
    EXPECT_EQ(host.threadsStarted > 0, true);
    // The daemon receives the requests in its own time, so the test waits for four new ones before
    // it looks at them.
    ASSERT_TRUE(daemon.WaitCodes(before + 4));
    std::vector<uint32_t> codes = daemon.codes();
    codes.erase(codes.begin(), codes.begin() + long(before));
    ASSERT_EQ(codes.size(), 4u);
    // Gives the position of a code, or 4 when it is not among the four. A position below 4
    // therefore means the code was sent. The place of 0x1620 is left open; only the other three
    // are checked for their order.
    auto at = [&](uint32_t c) { return std::find(codes.begin(), codes.end(), c) - codes.begin(); };
    EXPECT_LT(at(0x1620), 4);
    EXPECT_LT(at(0x1601), at(0x1631));
    EXPECT_LT(at(0x1631), at(0x1630));
    EXPECT_EQ(d.geometry(), QRect(0, 0, 1920, 1080));
    // USB 1, USB 2, SD, Ethernet, IR, reset button.
    EXPECT_EQ(Passed(d), (std::vector<bool>{true, true, true, true, false, false}));
    // The columns run from top to bottom. The 1920 by 1080 screen is split into two columns of 960
    // and three rows of 360, so the second tile on the left starts at y 360 and the third on the
    // right at x 960, y 720.
    EXPECT_EQ(d.leftObjects(), (QList<BaseObject*>{d.objects()[0], d.objects()[5], d.objects()[3]}));
    EXPECT_EQ(d.rightObjects(), (QList<BaseObject*>{d.objects()[1], d.objects()[2], d.objects()[4]}));
    EXPECT_EQ(d.objects()[5]->geometry(), QRect(0, 360, 960, 360));
    EXPECT_EQ(d.objects()[4]->geometry(), QRect(960, 720, 960, 360));
  }
  daemon.status = FakeDaemon::EmptyStatus();
}

// The four texts are a month of one digit, a valid date with more text behind it, the parts in
// reverse order, and a day the calendar does not have. Each must leave the date tool unused, while
// the dialog is still built.
TEST_F(DialogTest, FactoryDateThatIsNoDateSetsNoClock) {
  for (const char* date : {"2019/5/20", "2019/05/20 -s", "20/05/2019", "2019/02/30"}) {
    SCOPED_TRACE(date);
    host.programs.starts.clear();
    DialogIOTest d(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QString::fromUtf8(date));
    EXPECT_TRUE(host.programs.starts.empty());
  }
}

// Reports reach the tile of their port; other ports are skipped.
TEST_F(DialogTest, PortRoutingOfBoxAndPanel) {
  struct Case {
    bool panel;
    int port;
    int tile;  // -1: none
  };
  // Box and panel number their USB ports differently: the box has ports 3 and 2 for tiles 0 and 1,
  // the panel ports 0 and 1. Port 5 is the network on both, but its tile is number 3 on the box
  // and 4 on the panel.
  const std::vector<Case> cases = {
      {false, 0, -1}, {false, 1, -1}, {false, 2, 1}, {false, 3, 0}, {false, 5, 3},
      {true, 0, 0},   {true, 1, 1},   {true, 2, -1}, {true, 3, -1}, {true, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.panel ? "panel" : "box") << " port " << c.port);
    std::unique_ptr<IoTestDialog> d;
    if (c.panel) {
      d.reset(new Panel58_IOTest(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20")));
    } else {
      d.reset(new DialogIOTest(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20")));
    }
    // Taken from the dialog as it stands after its start, so the comparison shows only what the
    // one report changes.
    std::vector<bool> expect = Passed(*d);
    // Port 5 is sent type 8, the network. The others get type 5, a mouse, which passes a USB tile
    // without a medium to write to.
    d->recvHotplugServerEvent(Change(c.port, c.port == 5 ? 8 : 5, 0));
    if (c.tile >= 0) expect[size_t(c.tile)] = true;
    EXPECT_EQ(Passed(*d), expect);
  }
}

// All six passed: the MAC programming in test mode 0, otherwise the closing
// screen (box) or the colour test (panel); the reset button also passes on
// the daemon's 0x1710.
TEST_F(DialogTest, AllPassedLeadsOnByTestMode) {
  Medium sd("/mnt/SDCard");
  // The SD tile has to pass its file test in each round, and that needs a real mount.
  ASSERT_TRUE(sd.ok());
  struct Case {
    bool panel;
    int mode;
    const char* shown;  // "mac", "verify", "colour"
  };
  // Mode 0 leads to the MAC programming on both models. Modes 1 and 2 differ only by model: the
  // closing screen on the box, the colour test on the panel.
  const std::vector<Case> cases = {{false, 0, "mac"}, {false, 1, "verify"}, {false, 2, "verify"},
                                   {true, 0, "mac"},  {true, 1, "colour"},  {true, 2, "colour"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.panel ? "panel" : "box") << " mode " << c.mode);
    // 1 is the released state, so the polled reset button can't pass by itself and the step that
    // waits for it is really tested.
    board.buttonValue = 1;
    std::unique_ptr<IoTestDialog> d;
    if (c.panel) {
      d.reset(new Panel58_IOTest(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20")));
    } else {
      d.reset(new DialogIOTest(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20")));
    }
    d->setTestMode(c.mode);
    d->show();
    const int usb1 = c.panel ? 0 : 3, usb2 = c.panel ? 1 : 2;
    d->recvHotplugServerEvent(Change(usb1, 5, 0));
    // Type 4, the joystick, is neither mouse nor storage and passes as soon as it is added.
    d->recvHotplugServerEvent(Change(usb2, 4, 0));
    d->recvHotplugServerEvent(Change(4, 1, 0, "/mnt/SDCard"));
    d->recvHotplugServerEvent(Change(5, 8, 0));
    if (c.panel) {
      // The value is_pressed() compares with. The check is called directly, so the test does not
      // depend on the half-second timer.
      board.reg(1, 0x27, 0) = 0xDF;
      static_cast<PanelBtnObject*>(d->objects()[5])->check_btn_status();
    } else {
      // The content of the message does not matter to the tile, so zeros will do.
      static_cast<IRObject*>(d->objects()[4])->recvIrEvent(QByteArray(8, '\0'));
    }
    // Five of the six tiles have passed by now; the check must not lead on yet.
    d->checkDeviceStatus();
    EXPECT_FALSE(d->macDialog()->isVisible()) << "reset button not yet";
    d->recvHotplugServerEvent(Bare(0x1710));
    for (bool v : Passed(*d)) EXPECT_TRUE(v);
    d->checkDeviceStatus();
    // The three lines together show that the expected screen is open and the other two are not.
    EXPECT_EQ(d->macDialog()->isVisible(), std::string(c.shown) == "mac");
    EXPECT_EQ(d->testPanel()->isVisible(), std::string(c.shown) == "colour");
    EXPECT_EQ(d->testPanel()->verifyDialog()->isVisible(), std::string(c.shown) == "verify");
    // Hidden first, so that finding it visible further down could only mean that the next check
    // opened it again.
    d->macDialog()->hide();
    // A stick pulled: nothing moves on.
    d->recvHotplugServerEvent(Change(usb1, 9, 1));
    // The removal has set the first tile back to failed, so the dialog no longer counts as all
    // passed.
    d->checkDeviceStatus();
    EXPECT_FALSE(d->macDialog()->isVisible());
    d->testPanel()->verifyDialog()->hide();
  }
}

// Tile 3 is the network tile of the box. Its event filter acts on the right button only, which is
// why the double click is sent with that one.
TEST_F(DialogTest, MacLabelDoubleClickOpensTheMacProgramming) {
  DialogIOTest d(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20"));
  d.show();
  auto* rj45 = static_cast<RJ45Object*>(d.objects()[3]);
  QTest::mouseDClick(rj45->macLabel(), Qt::RightButton);
  EXPECT_TRUE(d.macDialog()->isVisible());
}

// After the MAC programming or its refusal iotest and iotest_mac stop the
// helpers and end with 0; iotest_single reboots after programming.
TEST_F(DialogTest, EndOfTheMacProgrammingByProgram) {
  Medium stick("/mnt/USB1");
  ASSERT_TRUE(stick.ok());
  const std::vector<std::string> killalls = {"killall soundout2", "killall soundout", "killall irkeyd",
                                             "killall telnetd"};
  for (Program p : {Program::IoTest, Program::IoTestMac, Program::IoTestSingle}) {
    for (bool yes : {true, false}) {
      SCOPED_TRACE(std::string(iotest::Variant(p).name) + (yes ? " yes" : " no"));
      const iotest::IoTestContext ctx = host.For(p);
      // Written anew for each round, so that every dialog starts from the same two addresses.
      WriteText("/mnt/USB1/MACList.txt", "02:00:00:00:00:01\n02:00:00:00:00:02\n");
      DialogIOTest d(nullptr, ctx, QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20"));
      // Taken after the dialog is built, so the commands of its start are not counted among those
      // that follow the button press.
      const size_t mark = host.programs.Lines().size();
      host.waits.clear();
      // -1 stands for no exit asked; a later 0 can only come from this round.
      host.exitStatus = -1;
      d.macDialog()->show();
      QTest::mousePress(yes ? d.macDialog()->yesButton() : d.macDialog()->ignoreButton(), Qt::LeftButton);
      std::vector<std::string> others;
      for (const std::string& line : host.programs.Since(mark)) {
        // The bootenv calls are left out, so only the commands that end the program are compared.
        if (line.rfind("bootenv ", 0) != 0) others.push_back(line);
      }
      if (p == Program::IoTestSingle) {
        // iotest_single does not end through the host's exit: it reboots after yes, and after no
        // it only waits, 5000 ms instead of 3000.
        EXPECT_EQ(host.exitStatus, -1);
        if (yes) {
          EXPECT_EQ(others, (std::vector<std::string>{"reboot"}));
          EXPECT_EQ(host.waits.back(), std::make_pair(3000, false));
        } else {
          EXPECT_TRUE(others.empty());
          EXPECT_EQ(host.waits.back(), std::make_pair(5000, false));
        }
      } else {
        // The comparison is of whole lists, so the order of the killall calls counts too.
        EXPECT_EQ(others, killalls);
        EXPECT_EQ(host.exitStatus, 0);
        EXPECT_EQ(host.waits.back(), std::make_pair(500, true));
      }
    }
  }
}

// The colour test by presses: each colour button fills the dialog with its
// colour over everything (the next button too), a press on the colour area
// brings the buttons back, and the next button shows the closing screen
// with the address read when the test was set up.
TEST_F(DialogTest, ColourTestByPresses) {
  host.macText = QStringLiteral("02:4F:58:00:00:AA");
  DialogTestPanel panel(nullptr, host.For());
  // Changed after the panel was built: the closing screen at the end must still show the first
  // address.
  host.macText = QStringLiteral("02:11:22:33:44:55");
  panel.setLayout(0, 0, 1280, 720);
  panel.show();
  ASSERT_EQ(panel.colorButtons().size(), 5);
  const char* colours[] = {"#FF0000", "#00FF00", "#0000FF", "#000000", "#FFFFFF"};
  const char* texts[] = {"紅", "綠", "藍", "黑", "白"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(colours[i]);
    QPushButton* b = panel.colorButtons()[i];
    EXPECT_EQ(Str(b->text()), texts[i]);
    // Five buttons of 120 with gaps of 100 start at 140 and end at 140 + 880 + 120 = 1140, which
    // leaves 140 on the right of the 1280 wide dialog as well.
    EXPECT_EQ(b->geometry(), QRect(140 + 220 * i, 220, 120, 120));
    EXPECT_TRUE(panel.colorPanel()->isHidden());
    QTest::mousePress(b, Qt::LeftButton);  // acts on the press, not the release
    EXPECT_TRUE(panel.colorPanel()->isVisible());
    EXPECT_TRUE(panel.colorPanel()->styleSheet().startsWith(QStringLiteral("background-color: ") +
                                                            QLatin1String(colours[i]) + QLatin1Char(';')))
        << Str(panel.colorPanel()->styleSheet());
    EXPECT_EQ(panel.colorPanel()->geometry(), QRect(0, 0, 1280, 720));
    // Over everything: what a press at the next button's place reaches is
    // the colour area.
    EXPECT_EQ(panel.childAt(panel.nextButton()->geometry().center()), panel.colorPanel());
    EXPECT_EQ(panel.childAt(b->geometry().center()), panel.colorPanel());
    QTest::mouseRelease(b, Qt::LeftButton);
    // The colour area starts at 0,0, so the next button's centre is the same point in both. The
    // press has to close the area and must not reach the button underneath, which would open the
    // closing screen.
    QTest::mousePress(panel.colorPanel(), Qt::LeftButton, Qt::NoModifier, panel.nextButton()->geometry().center());
    EXPECT_TRUE(panel.colorPanel()->isHidden());
    EXPECT_FALSE(panel.verifyDialog()->isVisible());
    QTest::mouseRelease(panel.colorPanel(), Qt::LeftButton);
  }
  // With the colour area hidden, the next button can be reached again at its own place.
  EXPECT_EQ(panel.childAt(panel.nextButton()->geometry().center()), panel.nextButton());
  QTest::mousePress(panel.nextButton(), Qt::LeftButton);
  EXPECT_TRUE(panel.verifyDialog()->isVisible());
  EXPECT_EQ(Str(panel.verifyDialog()->macLabel()->text()), "02:4F:58:00:00:AA");
  // Pressed again, it stays.
  QTest::mouseRelease(panel.nextButton(), Qt::LeftButton);
  QTest::mousePress(panel.nextButton(), Qt::LeftButton);
  EXPECT_TRUE(panel.verifyDialog()->isVisible());
  panel.verifyDialog()->hide();
}

// Keeps the result of the last start in s, whose dialog and error window the test has to delete.
// TearDown() does that before the fixture's host and daemon go, also when an ASSERT ended the test
// early. Deleting a null pointer does nothing.
class StartupTest : public DialogTest {
 protected:
  void TearDown() override {
    delete s.dialog;
    delete s.error;
  }
  iotest::Startup s;
};

// Each case lays out sticks with their default.ini, starts the program and checks the outcome, the
// path of the stick chosen, the test mode and the window shown.
TEST_F(StartupTest, FactoryFileAndModelChoice) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> sticks;  // stick number, default.ini text
    Program program;
    iotest::Startup::Outcome outcome;
    const char* usbPath;
    int mode;
    const char* error;
  };
  const char* box = "[default]\nProduct_Type=VantrelTrevik\nFinal_Test=0\nDate=2019/05/20\nMAC=1\n";
  const char* panel = "[default]\nProduct_Type=Panel58\nFinal_Test=1\nDate=2019/05/20\nMAC=1\n";
  // With two sticks the second one's file is used. A missing group or MAC entry is a format error,
  // but a missing Final_Test is not, and one that is no number counts as 0. The product name is
  // case sensitive. iotest_single answers the panel's file with the box dialog.
  const std::vector<Case> cases = {
      {"two sticks", {{1, "[default]\nProduct_Type=Panel58\nDate=2019/05/20\nMAC=1\n"}, {2, box}}, Program::IoTest,
       iotest::Startup::Box, "/mnt/USB2/", 0, nullptr},
      {"none", {}, Program::IoTest, iotest::Startup::NoFile, "", 0, "default.ini 檔案不存在!!"},
      {"no group", {{0, "Product_Type=VantrelTrevik\nDate=2019/05/20\nMAC=1\n"}}, Program::IoTest,
       iotest::Startup::BadFormat, "/mnt/USB0/", 0, "default.ini 檔案格式錯誤!!"},
      {"no MAC", {{3, "[default]\nProduct_Type=VantrelTrevik\nDate=2019/05/20\n"}}, Program::IoTestSingle,
       iotest::Startup::BadFormat, "/mnt/USB3/", 0, "default.ini 檔案格式錯誤!!"},
      {"Final_Test not a number",
       {{1, "[default]\nProduct_Type=VantrelTrevik\nFinal_Test=abc\nDate=2019/05/20\nMAC=1\n"}}, Program::IoTestMac,
       iotest::Startup::Box, "/mnt/USB1/", 0, nullptr},
      {"panel", {{1, panel}}, Program::IoTestMac, iotest::Startup::Panel, "/mnt/USB1/", 1, nullptr},
      {"panel in iotest_single", {{1, panel}}, Program::IoTestSingle, iotest::Startup::Box, "/mnt/USB1/", 1, nullptr},
      {"unknown product", {{1, "[default]\nProduct_Type=vantreltrevik\nDate=2019/05/20\nMAC=1\n"}}, Program::IoTest,
       iotest::Startup::UnknownProduct, "/mnt/USB1/", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + iotest::Variant(c.program).name);
    const iotest::IoTestContext ctx = host.For(c.program);
    // Clears all four stick folders, so a file from an earlier case can't be found in place of
    // this one's.
    for (int i = 0; i < 4; ++i) QDir(QStringLiteral("/mnt/USB%1").arg(i)).removeRecursively();
    for (const auto& stick : c.sticks) {
      WriteText("/mnt/USB" + std::to_string(stick.first) + "/BootUSB/default.ini", stick.second);
    }
    // The windows of the case before go first, since the assignment below overwrites the pointers
    // to them.
    delete s.dialog;
    delete s.error;
    s = iotest::StartIoTest(ctx);
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(Str(s.usbPath), c.usbPath);
    if (c.error) {
      // An ASSERT, because the next lines use the pointer.
      ASSERT_NE(s.error, nullptr);
      EXPECT_EQ(Str(s.error->label()->text()), c.error);
      EXPECT_TRUE(s.error->isVisible());
      // The frame takes 80 percent of the width and half the height, centred: (1920 - 1536) / 2 =
      // 192 and (1080 - 540) / 2 = 270.
      EXPECT_EQ(s.error->frame()->geometry(), QRect(192, 270, 1536, 540));
      // Centred in height within the frame: (540 - 60) / 2 = 240.
      EXPECT_EQ(s.error->label()->geometry(), QRect(20, 240, 1456, 60));
      EXPECT_EQ(s.dialog, nullptr);
      continue;
    }
    EXPECT_EQ(s.error, nullptr);
    if (c.outcome == iotest::Startup::UnknownProduct) {
      EXPECT_EQ(s.dialog, nullptr);
      continue;
    }
    ASSERT_NE(s.dialog, nullptr);
    EXPECT_EQ(s.dialog->testMode(), c.mode);
    EXPECT_EQ(Str(s.dialog->usbPath()), c.usbPath);
    EXPECT_TRUE(s.dialog->isVisible());
    // Both models come back as a base pointer; the cast tells whether the panel's own dialog was
    // built.
    EXPECT_EQ(dynamic_cast<Panel58_IOTest*>(s.dialog) != nullptr, c.outcome == iotest::Startup::Panel);
  }
}

// Test mode 2 on the box: only the English MAC dialog shows (iotest and
// iotest_mac); iotest_single knows no such mode.
TEST_F(StartupTest, MacOnlyMode) {
  for (Program p : {Program::IoTest, Program::IoTestMac, Program::IoTestSingle}) {
    SCOPED_TRACE(iotest::Variant(p).name);
    const iotest::IoTestContext ctx = host.For(p);
    WriteText("/mnt/USB1/BootUSB/default.ini",
              "[default]\nProduct_Type=VantrelTrevik\nFinal_Test=2\nDate=2019/05/20\nMAC=1\n");
    WriteText("/mnt/USB1/MACList.txt", "02:00:00:00:00:01\n");
    delete s.dialog;
    s = iotest::StartIoTest(ctx);
    auto* box = dynamic_cast<DialogIOTest*>(s.dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->testMode(), 2);
    if (p == Program::IoTestSingle) {
      // The mode is still reported as 2, but the program shows the normal test screen and makes no
      // English dialog.
      EXPECT_TRUE(box->isVisible());
      EXPECT_EQ(box->englishDialog(), nullptr);
    } else {
      // The test screen is built but stays hidden, because the English dialog is reached through
      // it.
      EXPECT_FALSE(box->isVisible());
      ASSERT_NE(box->englishDialog(), nullptr);
      EXPECT_TRUE(box->englishDialog()->isVisible());
      EXPECT_EQ(Str(box->englishDialog()->macLabel()->text()), "02:00:00:00:00:01");
    }
  }
}

// Without the variable the arguments gain the framebuffer platform. With it they stay as they are,
// because in Qt a -platform argument would override the environment.
TEST(QtPlatform, FramebufferUnlessTheEnvironmentNamesAPlatform) {
  const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
  // Removed first, since the machine that runs the tests may have it set.
  qunsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(iotest::QtArguments("/mnt/USB1/BootUSB/iotest"),
            (std::vector<std::string>{"/mnt/USB1/BootUSB/iotest", "-platform", "linuxfb:fb=/dev/fb1"}));
  qputenv("QT_QPA_PLATFORM", "vnc");
  EXPECT_EQ(iotest::QtArguments("iotest"), (std::vector<std::string>{"iotest"}));
  qputenv("QT_QPA_PLATFORM", saved);
}

}  // namespace
