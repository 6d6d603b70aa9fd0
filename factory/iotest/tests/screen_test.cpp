// The IO test's screens at 1920x1080 under Xvfb, saved for a person to look
// at: the box test with tiles in both states, the MAC dialogs of the three
// programs, the colour test, the closing screen and the start-up error.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>

#include "DialogIOTest.h"
#include "DialogTestPanel.h"
#include "DialogUpdateMAC.h"
#include "gui_test_support.h"
#include "iotest_fixture.h"

namespace {

using iotest::BaseObject;
using iotest::DialogError;
using iotest::DialogIOTest;
using iotest::DialogTestPanel;
using iotest::DialogUpdateMAC;
using iotest::DialogUpdateMAC_English;
using iotest::Program;
using iotest::RJ45Object;
using iotest_test::FakeDaemon;
using iotest_test::FakeHost;
using iotest_test::Medium;
using iotest_test::WriteText;

// One pass can post more events, such as the layout and paint that follow a show, so several
// passes run before a picture is taken. There is no sleep: a timer that is not yet due stays
// unfired.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Handlers are called directly instead of through clicks or timers, so each state is reached
// without waiting. The order counts: the two-address list serves the loop over the programs and is
// then replaced by a single address for the last MAC picture.
TEST(IoTestScreens, BoxTestAndItsDialogs) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
  BaseObject::setImagePath(QStringLiteral("/opt/box/images/"));  // the staged box image
  FakeHost host;
  FakeDaemon daemon;
  Medium stick("/mnt/USB1");
  ASSERT_TRUE(stick.ok());
  std::vector<char> status = FakeDaemon::EmptyStatus();
  FakeDaemon::SetPort(status, 2, 0, 5);  // a mouse in the front lower port
  FakeDaemon::SetPort(status, 5, 0, 8, "eth0");
  // Set before the box dialog is built, so that its first status request can already be answered
  // with the mouse and the cable.
  daemon.status = status;
  WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:01\n02:4F:58:00:00:02\n");
  WriteText("/mnt/USB1/BootUSB/default.ini", "[default]\n");

  DialogIOTest box(nullptr, host.For(), QStringLiteral("/mnt/USB1/"), QStringLiteral("2019/05/20"));
  box.show();
  // The cast is not checked at run time: entry 3 has to be the RJ45Object, so a new tile order
  // must be followed here.
  static_cast<RJ45Object*>(box.objects()[3])->onDisplayTime();
  Settle();
  gui_test::SaveScreenshot(&box, QStringLiteral("box_test_1920x1080"));
  // The bottom left cell: half of 1920 is 960 wide, a third of 1080 is 360 high, and two rows
  // above it put its top at 720.
  EXPECT_EQ(box.objects()[3]->geometry(), QRect(0, 720, 960, 360));

  for (Program p : {Program::IoTest, Program::IoTestMac, Program::IoTestSingle}) {
    const iotest::IoTestContext ctx = host.For(p);
    const QString name = QString::fromLatin1(iotest::Variant(p).name);
    DialogUpdateMAC mac(nullptr, ctx, QStringLiteral("/mnt/USB1/"));
    mac.setLayout(0, 0, 1920, 1080);
    mac.show();
    Settle();
    gui_test::SaveScreenshot(&mac, QStringLiteral("mac_dialog_") + name);
    if (iotest::Variant(p).hasEnglishDialog) {
      DialogUpdateMAC_English english(nullptr, ctx, QStringLiteral("/mnt/USB2/"));  // no list there
      english.setLayout(0, 0, 1920, 1080);
      english.show();
      Settle();
      gui_test::SaveScreenshot(&english, QStringLiteral("mac_dialog_english_unreadable_") + name);
    }
  }
  const iotest::IoTestContext ctx = host.For(Program::IoTest);
  {
    // With one address left, Yes handles the end of the list.
    WriteText("/mnt/USB1/MACList.txt", "02:4F:58:00:00:01\n");
    DialogUpdateMAC mac(nullptr, ctx, QStringLiteral("/mnt/USB1/"));
    mac.setLayout(0, 0, 1920, 1080);
    mac.show();
    mac.onBtnYesClick();
    Settle();
    gui_test::SaveScreenshot(&mac, QStringLiteral("mac_dialog_last_address_done"));
  }

  DialogTestPanel* panel = box.testPanel();
  panel->show();
  Settle();
  gui_test::SaveScreenshot(panel, QStringLiteral("colour_test_buttons"));
  panel->onRedColorChange();
  Settle();
  const QImage red = gui_test::SaveScreenshot(panel, QStringLiteral("colour_test_red"));
  // This point lies between the colour buttons, which end at y 340, and the next button, which
  // starts at y 450, so it would be grey if the red were not shown.
  EXPECT_EQ(red.pixelColor(640, 360), QColor(0xFF, 0, 0));
  // A shown colour covers the next button, so it is taken away first, as an operator would have to
  // do.
  panel->onColorPanelHide();
  panel->onButtonNextPress();
  panel->verifyDialog()->onTimerCount();
  Settle();
  gui_test::SaveScreenshot(panel->verifyDialog(), QStringLiteral("verify_screen"));
  panel->verifyDialog()->hide();
  panel->hide();

  DialogError error(nullptr);
  error.setLayout(0, 0, 1920, 1080);
  error.label()->setText(QStringLiteral("default.ini 檔案格式錯誤!!"));
  error.show();
  Settle();
  gui_test::SaveScreenshot(&error, QStringLiteral("error_format"));
}

}  // namespace
