// The tool bar, the PTZ bar, the volume box and the live-view tile (offscreen,
// in the sandbox: eth0 is a veth end, udhcpc and pkill log to
// /tmp/stub.log). Commands are checked as bytes in gui_live_command_test.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <fstream>
#include <memory>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "framedpeer/FramedPeer.h"
#include "gui_test_support.h"
#include "live/ControlScreen.h"
#include "oxa/atomic_file.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

namespace {

const char kStubLog[] = "/tmp/stub.log";

// The result of ReadFile is not looked at; the DHCP test deletes the log and counts on a missing
// file reading as empty text.
std::string StubLog() {
  std::string text;
  oxa::ReadFile(kStubLog, &text);
  return text;
}

// The image file named in a widget's style sheet ("url(<path>)"), base name.
QString SheetImage(const QWidget* w) {
  const QString sheet = w->styleSheet();
  const int open = sheet.indexOf(QLatin1String("url("));
  // A sheet without a picture gives an empty name, which matches none of the expected file names.
  if (open < 0) return QString();
  const int close = sheet.indexOf(QLatin1Char(')'), open);
  // Skips the four characters of "url(", stops at the first closing bracket after it and keeps
  // what follows the last slash: "url(/a/status/x.png)" gives "x.png".
  return sheet.mid(open + 4, close - open - 4).section(QLatin1Char('/'), -1);
}

// Passing false selects the 1080 screen rather than leaving the current one, so a test can switch
// back and forth between table rows.
void Use720(bool small) {
  gui_test::UseTheme(QStringLiteral("gray_blue"), small ? QStringLiteral("HD 720P") : QStringLiteral("FHD 1080P"));
}

// Machine is one global object that the widgets read and write, so it is reset before each test;
// otherwise a setting changed by one test would carry over into the next.
class LiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    Use720(false);
  }
};

std::unique_ptr<ToolBar> MakeToolBar(int width, int height) {
  auto bar = std::make_unique<ToolBar>(nullptr);
  const char* images[] = {"btn_power", "btn_setting", "btn_camsetting", "btn_upgrate"};
  const char* tips[] = {"Reboot", "System Setting", "Camera Setting", "Firmware Update"};
  for (int i = 0; i < 4; ++i)
    bar->insertButton(QLatin1String(images[i]), QLatin1String(tips[i]), BUTTON_TYPE_TOOL, TEXT_ALIGN_CENTER);
  // Empties the wait hook, so that a network change does not pause the test. The DHCP test puts
  // its own recorder here after the bar is made.
  bar->settleWait = [](int) {};
  // The top edge is reckoned from 1080 for the small bar too. The tests compare the places of the
  // bar's children, which are relative to the bar, so this offset does not show in them.
  bar->setLayout(0, 1080 - height, width, height);
  return bar;
}

// ---- Tool bar -------------------------------------------------------------

TEST_F(LiveView, ToolBarGeometryAtBothScreens) {
  struct Case {
    bool small;
    int width, height;
    int icon_x[4];  // network, mouse, volume, first device
    int y, side;
    QRect button1, clock;
  };
  // Icons are placed from the right edge with a gap equal to y: 1920 - 10 - 32 = 1878, then steps
  // of 42; on the small screen 1280 - 4 - 24 = 1252, then steps of 28. The clock ends 15 pixels
  // before the right edge and at the bottom of the bar: 1645 + 260 = 1905 and 48 + 32 = 80.
  const Case cases[] = {
      {false, 1920, 80, {1878, 1836, 1794, 1752}, 10, 32, QRect(110, 0, 50, 88), QRect(1645, 48, 260, 32)},
      {true, 1280, 54, {1252, 1224, 1196, 1168}, 4, 24, QRect(50, 0, 50, 54), QRect(1005, 30, 260, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Use720(c.small);
    auto bar = MakeToolBar(c.width, c.height);
    const BaseIcon* icons[] = {bar->networkIcon, bar->mouseIcon, bar->volumeIcon, bar->deviceIcons[0]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(icons[i]->geometry(), QRect(c.icon_x[i], c.y, c.side, c.side)) << i;
    // The fifth device icon is four steps left of the first: 1752 - 4 * 42 = 1584 on the large
    // bar, 1168 - 4 * 28 = 1056 on the small one.
    EXPECT_EQ(bar->deviceIcons[4]->x(), c.icon_x[3] - 4 * (c.side + c.y));
    EXPECT_EQ(bar->buttons[1]->geometry(), c.button1);
    EXPECT_EQ(bar->clock->geometry(), c.clock);
    EXPECT_EQ(SheetImage(bar->networkIcon), QStringLiteral("icon24_web.png"));
    EXPECT_EQ(SheetImage(bar->mouseIcon), QStringLiteral("icon24_mouse_disable.png"));
    EXPECT_EQ(SheetImage(bar->volumeIcon), QStringLiteral("volume-high_24.png"));
    EXPECT_EQ(SheetImage(bar.get()), QStringLiteral("main_bg.png"));
    // Device icons exist from the first layout on but stay hidden until updateStorageIcon() gets a
    // list.
    for (BaseIcon* d : bar->deviceIcons) EXPECT_TRUE(d->isHidden());
    // Laid out again: still five device icons, the volume press connected once.
    bar->setLayout(0, 0, c.width, c.height);
    EXPECT_EQ(bar->deviceIcons.size(), ToolBar::kDeviceIcons);
    bar->show();
    QSignalSpy pressed(bar.get(), SIGNAL(onVolumnPressEvent()));
    QTest::mouseClick(bar->volumeIcon, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
    // The network icon must not raise the volume signal, so the count stays where the volume click
    // left it.
    QTest::mouseClick(bar->networkIcon, Qt::LeftButton);
    EXPECT_EQ(pressed.count(), 1);
  }
}

// The main window's clock text fits its label whole at both sizes: the
// label keeps its place and size and grows to the left only when the text
// needs it.
TEST_F(LiveView, ToolBarClockShowsTheWholeText) {
  const struct {
    bool small;
    int width, height;
  } cases[] = {{false, 1920, 80}, {true, 1280, 54}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Use720(c.small);
    auto bar = MakeToolBar(c.width, c.height);
    // Taken before any text is set: the right edge, top and smallest width that each text is held
    // to.
    const QRect placed = bar->clock->geometry();
    for (const char* text : {" 2025/12/15  10:20:30", " 2026/08/28  23:59:58", "1:00"}) {
      bar->updateClock(QLatin1String(text));
      // Applies the style sheet's font now. The bar is not shown here, and before polishing the
      // metrics could still be those of the default font.
      bar->clock->ensurePolished();
      const QRect shown = bar->clock->contentsRect();
      EXPECT_GE(shown.width(), bar->clock->fontMetrics().horizontalAdvance(QLatin1String(text))) << text;
      EXPECT_EQ(bar->clock->geometry().right(), placed.right()) << text;
      EXPECT_EQ(bar->clock->geometry().top(), placed.top()) << text;
      EXPECT_GE(bar->clock->width(), placed.width()) << text;
      EXPECT_GT(bar->clock->x(), bar->buttons.last()->geometry().right()) << text;
    }
  }
  // The same on a screen of more dots per inch (the font grows, the place
  // does not): this case again in a child with a larger font resolution.
  if (qEnvironmentVariableIsSet("OXA_CLOCK_DPI_CHILD")) return;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt reads this when the application starts, so the larger font needs a new process and cannot
  // be tried in this one.
  env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
  env.insert(QStringLiteral("OXA_CLOCK_DPI_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  // Puts error output and normal output into one stream, so that readAll() below shows all of the
  // child's report when it fails.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter spells out this test's own name and must be changed with it: a child that matches
  // no test checks nothing.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=LiveView.ToolBarClockShowsTheWholeText")});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST_F(LiveView, ToolBarDeviceIconsByKindAndStorageSetting) {
  auto msg = [](int type) { return HOTPLUG_MSG{type, QString()}; };
  struct Case {
    const char* name;
    bool mount_enable;
    QList<HOTPLUG_MSG> list;
    std::vector<const char*> images;  // shown device icons, in order
  };
  // Kind 0 shows the HD picture, 1 the SD picture, 3 and 4 the joystick. With mount_enable off, HD
  // and SD change to their disabled pictures while the joystick keeps its own. In the last row the
  // list order decides: the first five entries fill the icons and both joysticks are left out.
  const Case cases[] = {
      {"sd+joystick, storage off", false, {msg(1), msg(3)}, {"icon24_SD_disable.png", "icon24_joystick.png"}},
      {"sd+joystick, storage on", true, {msg(1), msg(4)}, {"icon24_SD.png", "icon24_joystick.png"}},
      {"usb, storage off", false, {msg(0)}, {"icon24_HD_disable.png"}},
      {"usb, storage on", true, {msg(0), msg(0)}, {"icon24_HD.png", "icon24_HD.png"}},
      {"empty", true, {}, {}},
      {"seven entries: five shown",
       true,
       {msg(1), msg(0), msg(0), msg(0), msg(0), msg(3), msg(4)},
       {"icon24_SD.png", "icon24_HD.png", "icon24_HD.png", "icon24_HD.png", "icon24_HD.png"}},
  };
  auto bar = MakeToolBar(1920, 80);
  // Start from every icon shown, so hiding is seen.
  bar->updateStorageIcon({msg(0), msg(0), msg(0), msg(0), msg(0)});
  // One bar serves all rows, so each row also checks that icons left by the row before are
  // repainted or hidden: the single "usb" entry must hide the second icon of the row above it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine.mount_enable = c.mount_enable;
    bar->updateStorageIcon(c.list);
    for (int i = 0; i < ToolBar::kDeviceIcons; ++i) {
      if (i < static_cast<int>(c.images.size())) {
        EXPECT_FALSE(bar->deviceIcons[i]->isHidden()) << i;
        EXPECT_EQ(SheetImage(bar->deviceIcons[i]), QLatin1String(c.images[i])) << i;
      } else {
        EXPECT_TRUE(bar->deviceIcons[i]->isHidden()) << i;
      }
    }
  }
}

TEST_F(LiveView, ToolBarIconsVolumeMouseAndHiding) {
  auto bar = MakeToolBar(1920, 80);
  const char* volumes[] = {"volume-muted_24.png", "volume-low-zero_24.png", "volume-low_24.png",
                           "volume-medium_24.png", "volume-high_24.png"};
  for (int level = 0; level < 5; ++level) {
    bar->updateVolumnIcon(level);
    EXPECT_EQ(SheetImage(bar->volumeIcon), QLatin1String(volumes[level]));
  }
  bar->updateVolumnIcon(1);
  // Levels outside 0 to 4 are ignored: after 7 and -1 the icon still shows level 1.
  bar->updateVolumnIcon(7);
  bar->updateVolumnIcon(-1);
  EXPECT_EQ(SheetImage(bar->volumeIcon), QLatin1String(volumes[1]));

  bar->updateMouseIcon(true);
  // updateMouseIcon() also records the state in the global Machine, not only in the picture.
  EXPECT_TRUE(Machine.mouse_present);
  EXPECT_EQ(SheetImage(bar->mouseIcon), QStringLiteral("icon24_mouse.png"));
  bar->updateMouseIcon(false);
  EXPECT_FALSE(Machine.mouse_present);
  EXPECT_EQ(SheetImage(bar->mouseIcon), QStringLiteral("icon24_mouse_disable.png"));

  bar->updateNetworkIcon(1);
  EXPECT_EQ(SheetImage(bar->networkIcon), QStringLiteral("icon24_web_disable.png"));
  // States 1 and 2 share the disabled picture; state 0, used in the DHCP test, is the one that
  // shows the normal icon.
  bar->updateNetworkIcon(2);
  EXPECT_EQ(SheetImage(bar->networkIcon), QStringLiteral("icon24_web_disable.png"));

  bar->updateClock(QStringLiteral("2026/12/14 13:52:18"));
  EXPECT_EQ(bar->clock->text(), QStringLiteral("2026/12/14 13:52:18"));

  // Hiding reports itself even when the bar was hidden already; the
  // current button loses its focused look.
  bar->setDisplay(true);
  EXPECT_FALSE(bar->isHidden());
  bar->selectFirstPage();
  EXPECT_EQ(bar->currentIndex, 0);
  // Attached after the bar was shown, so that it counts just the two hide calls that follow.
  QSignalSpy hiding(bar.get(), SIGNAL(onToolBarHiding()));
  bar->setDisplay(false);
  bar->setDisplay(false);
  EXPECT_EQ(hiding.count(), 2);
  EXPECT_TRUE(bar->isHidden());

  // The firmware page is stepped around while storage is off.
  Machine.mount_enable = false;
  bar->setBtnUpdateEnable(false);
  EXPECT_TRUE(bar->buttons[3]->isHidden());
  bar->selectFirstPage();
  // Going back from page 0 wraps round to the end; page 3 is hidden, so it lands on 2. Going
  // forward from 2 passes over 3 in the same way and returns to 0.
  bar->selectPreviousPage();
  EXPECT_EQ(bar->currentIndex, 2);
  bar->selectNextPage();
  EXPECT_EQ(bar->currentIndex, 0);
}

TEST_F(LiveView, ToolBarRestartsDhcpOnlyOnEth0WithDhcpOn) {
  struct Case {
    const char* iface;
    bool dhcp;
    bool restart;
  };
  // A restart needs both the eth0 name and DHCP switched on; the first two rows each lack one of
  // them.
  const Case cases[] = {{"eth1", true, false}, {"eth0", false, false}, {"eth0", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.iface) + (c.dhcp ? " dhcp" : " static"));
    ::unlink(kStubLog);
    Machine.net_interface = QLatin1String(c.iface);
    Machine.dhcp_enable = c.dhcp;
    // Emptied so that the address checked at the end can only have come from the reload.
    Machine.current_ip.clear();
    auto bar = MakeToolBar(1920, 80);
    // Stays at -1 when the wait hook is not called, which a real wait time could not be mistaken
    // for.
    int waited = -1;
    // Replaces the empty hook from MakeToolBar() and notes the requested time without waiting. It
    // must be in place before updateNetworkIcon(), which calls it on a restart.
    bar->settleWait = [&](int ms) { waited = ms; };
    bar->updateNetworkIcon(0);
    EXPECT_EQ(SheetImage(bar->networkIcon), QStringLiteral("icon24_web.png"));
    if (!c.restart) {
      EXPECT_EQ(StubLog(), "");
      EXPECT_EQ(waited, -1);
      continue;
    }
    EXPECT_EQ(waited, 500);
    // pkill ran to its end first, then the client was started.
    ASSERT_TRUE(framedpeer::WaitUntil([] { return StubLog().find("udhcpc pid=") != std::string::npos; }, 20000))
        << StubLog();
    const std::string log = StubLog();
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // log starts with the pkill line.
    EXPECT_EQ(log.rfind("pkill -9 -n udhcpc\n", 0), 0u) << log;
    // The network information was reloaded from eth0.
    EXPECT_EQ(Machine.current_ip, QStringLiteral("10.78.0.2"));
  }
}

// ---- PTZ bar and volume box ------------------------------------------------

TEST_F(LiveView, PtzBarSquareButtonsAndTips) {
  QWidget parent;
  // Moved away from the origin so that the bar's screen position, kept in barX and barY, can be
  // told apart from its (0, 0) inside the parent.
  parent.move(100, 50);
  PtzControlBar bar(&parent);
  const char* names[] = {"focus_in", "focus_out", "auto_focus", "load_default"};
  for (const char* n : names) bar.insertButton(QLatin1String(n), QStringLiteral("x"), BUTTON_TYPE_PTZ, TEXT_ALIGN_LEFT);
  bar.setLayout(0, 0, 48, 192);
  // Four buttons share the height: 192 / 4 = 48, the same as the width, so they stack as squares.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bar.buttons[i]->geometry(), QRect(0, 48 * i, 48, 48));
  EXPECT_EQ(bar.barX, 100);
  EXPECT_EQ(bar.barY, 50);
  // Its images come from "ptz/"; the remote does not move it.
  EXPECT_TRUE(bar.buttons[0]->sourcePath.endsWith(QLatin1String("/ptz/")));
  bar.recvKeyPress(KEY_RIGHT);
  EXPECT_EQ(bar.currentIndex, 0);

  const QString ini = QStringLiteral("/tmp/ptz_lang.ini");
  {
    // The inner block closes the stream, which writes the text out before INIUtility opens the
    // file.
    std::ofstream f(ini.toStdString());
    f << "PTZ_FocusIn=Zoom nah\nPTZ_FocusOut=Zoom fern\nBtn_DefaultSetting=Grundstellung\n";
  }
  INIUtility lang(ini);
  bar.setLanguage(&lang);
  EXPECT_EQ(bar.buttons[0]->toolTipText, QStringLiteral("Zoom nah"));
  EXPECT_EQ(bar.buttons[1]->toolTipText, QStringLiteral("Zoom fern"));
  // The file has no entry for the third button; its earlier tip "x" is replaced by an empty one,
  // not kept.
  EXPECT_EQ(bar.buttons[2]->toolTipText, QString());
  EXPECT_EQ(bar.buttons[3]->toolTipText, QStringLiteral("Grundstellung"));
  QSignalSpy hiding(&bar, SIGNAL(onToolBarHiding()));
  // Losing the button focus is reported through the same signal as hiding the bar.
  bar.onButtonFocusOutEvent();
  EXPECT_EQ(hiding.count(), 1);
}

TEST_F(LiveView, VolumeBoxLevelsSignalsAndIcons) {
  enum Action { SET, UP, DOWN, MUTE, WHEEL_UP, WHEEL_DOWN };
  struct Case {
    const char* name;
    int start;
    Action action;
    int arg;
    int level;
    int emitted;  // -1: nothing
    const char* icon;
  };
  // A signal is expected only when the level really changes: setting 3 over 3, or going past 0 or
  // 4, sends nothing. Pictures end at number 3, so levels 3 and 4 share one.
  const Case cases[] = {
      {"set same", 3, SET, 3, 3, -1, "main_voice3.png"},
      {"up to 4 keeps icon 3", 3, UP, 0, 4, 4, "main_voice3.png"},
      {"up at 4", 4, UP, 0, 4, -1, "main_voice3.png"},
      {"down", 2, DOWN, 0, 1, 1, "main_voice1.png"},
      {"down at 0", 0, DOWN, 0, 0, -1, "main_voice0.png"},
      {"mute", 3, MUTE, 0, 0, 0, "main_voice0.png"},
      {"wheel down at 0", 0, WHEEL_DOWN, 0, 0, -1, "main_voice0.png"},
      {"wheel up at 4", 4, WHEEL_UP, 0, 4, -1, "main_voice3.png"},
      {"wheel up", 1, WHEEL_UP, 0, 2, 2, "main_voice2.png"},
      {"set 2", 0, SET, 2, 2, 2, "main_voice2.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumnControl box(nullptr);
    box.updateGeometry(1431, 910, 470, 90);
    box.setVolumeValue(c.start);
    // Attached after the starting level is set, so that the signal from that first change is not
    // counted.
    QSignalSpy changed(&box, SIGNAL(onVolumeChangeEvent(int)));
    switch (c.action) {
      case SET: box.setVolumeValue(c.arg); break;
      case UP: box.setVolumnUpper(); break;
      case DOWN: box.setVolumnLower(); break;
      case MUTE: box.setVolumnMute(); break;
      case WHEEL_UP:
      case WHEEL_DOWN: {
        // A turn of 120 is one notch of an ordinary wheel, and one notch moves the level by one
        // step.
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, c.action == WHEEL_UP ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &wheel);
        break;
      }
    }
    EXPECT_EQ(box.value(), c.level);
    if (c.emitted < 0) {
      EXPECT_EQ(changed.count(), 0);
    } else {
      // Must stop the test here on a wrong count, since the next line reads the first signal and
      // an empty list has none.
      ASSERT_EQ(changed.count(), 1);
      EXPECT_EQ(changed[0][0].toInt(), c.emitted);
    }
    EXPECT_EQ(SheetImage(box.icon), QLatin1String(c.icon));
  }
}

TEST_F(LiveView, VolumeBoxGeometryAndThemes) {
  for (const char* theme : {"light_orange", "gray_blue"}) {
    gui_test::UseTheme(QLatin1String(theme), QStringLiteral("FHD 1080P"));
    VolumnControl box(nullptr);
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    box.updateGeometry(1431, 910, 470, 90);
    EXPECT_EQ(box.geometry(), QRect(1431, 910, 470, 90));
    EXPECT_EQ(box.background->geometry(), QRect(0, 0, 470, 90));
    EXPECT_EQ(box.sliderFrame->geometry(), QRect(10, 48, 430, 36));
    EXPECT_EQ(box.slider->geometry(), QRect(14, 10, 400, 15));
    // Centred across the box: (470 - 48) / 2 = 211.
    EXPECT_EQ(box.icon->geometry(), QRect(211, 0, 48, 48));
    const bool orange = std::strcmp(theme, "light_orange") == 0;
    // The filled part of the slider takes its colour from the theme, so the sheet must be built
    // from the theme in force when the box is made.
    EXPECT_TRUE(box.slider->styleSheet().contains(
        QStringLiteral("sub-page:qlineargradient { background: %1;").arg(orange ? "#F14F07" : "#35CDFF")));
    EXPECT_TRUE(box.background->styleSheet().contains(Machine.image_path + QStringLiteral("background/main_voice_bg.png")));
    EXPECT_EQ(SheetImage(box.icon), QStringLiteral("main_voice0.png"));
  }
}

// ---- Live-view tile ----------------------------------------------------------

_DisplayStatusTag Record(int status, int index, int total, bool loop, bool ptz) {
  _DisplayStatusTag r{};
  r.camera_hash = 0x1234;
  r.channel = 3;
  std::strcpy(r.name, "Gate camera");
  std::strcpy(r.ip_address, "192.168.10.21");
  r.index = index;
  r.total = total;
  r.loop = loop;
  r.ptz = ptz;
  r.status = status;
  return r;
}

class Tile : public LiveView {
 protected:
  void SetUp() override {
    // Has to come first: it resets Machine and would wipe the display settings made below. The
    // settings in turn are made before the tile that reads them.
    LiveView::SetUp();
    Machine.live_view_ready = true;
    Machine.show_device_name = Machine.show_ip = Machine.show_count = Machine.show_ptz = true;
    Machine.font_color = QStringLiteral("#FFFFFF");
    tile_ = std::make_unique<ControlScreen>(nullptr, 3);
    tile_->updateGeometry(0, 0, 960, 540, CONTROL_SCREEN_LARGE);
  }
  std::unique_ptr<ControlScreen> tile_;
};

TEST_F(Tile, StreamingRecordShowsNameAddressLoopAndNoPicture) {
  QSignalSpy changed(tile_.get(), SIGNAL(channelChange(int)));
  tile_->updateCameraStatus(Record(0xC00E, 1, 2, true, false));
  EXPECT_EQ(tile_->nameLabel->text(), QStringLiteral("Gate camera"));
  EXPECT_EQ(tile_->ipLabel->text(), QStringLiteral("192.168.10.21"));
  EXPECT_EQ(tile_->countLabel->text(), QStringLiteral("1/2"));
  // State 2 needs both the loop flag and more than one camera; RecordTable shows that either one
  // alone leaves state 0.
  EXPECT_EQ(tile_->loopIcon->iconStatus, 2);
  EXPECT_EQ(SheetImage(tile_->loopIcon), QStringLiteral("OSD_LoopPlay_use.png"));
  EXPECT_EQ(tile_->ptzIcon->iconStatus, 4);
  EXPECT_TRUE(tile_->statusFrame->isHidden());
  EXPECT_EQ(tile_->styleSheet(), QStringLiteral("QFrame#main { background-color:transparent; }"));
  EXPECT_TRUE(tile_->isHasVideo());
  EXPECT_TRUE(tile_->hasStatus);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 3);
  // Loop icon at 10, the name label behind it (48-pixel icons, step 54).
  EXPECT_EQ(tile_->loopIcon->pos(), QPoint(10, 4));
  // 10 + 54 = 64: only the loop icon takes up room. The PTZ icon is in state 4, as the record has
  // no PTZ, and leaves no gap.
  EXPECT_EQ(tile_->nameLabel->x(), 64);
}

TEST_F(Tile, RecordTable) {
  struct Case {
    const char* name;
    bool ready, show_ptz;
    _DisplayStatusTag record;
    int loop_state, ptz_state;
    bool ptz_hidden;
    QString count;
  };
  // In the last row the record arrives before the live view is ready: the icon states and
  // cameraCount are still taken over, but the counter text stays empty and hasStatus stays false.
  const Case cases[] = {
      {"loop with one camera", true, true, Record(0xC00E, 1, 1, true, true), 0, 1, false, QStringLiteral("1/1")},
      {"no loop flag", true, true, Record(0xC00E, 2, 3, false, true), 0, 1, false, QStringLiteral("2/3")},
      {"ptz hidden by setting", true, false, Record(0xC00E, 1, 2, true, true), 2, 1, true, QStringLiteral("1/2")},
      {"live view not ready", false, true, Record(0xC00E, 1, 2, true, true), 2, 1, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returns the tile to the logo state 0xC000. Without it, the 0xC00E of an earlier row would
    // still stand when the "not ready" row checks that the status was left alone.
    tile_->initial(true);
    Machine.live_view_ready = c.ready;
    Machine.show_ptz = c.show_ptz;
    tile_->updateCameraStatus(c.record);
    EXPECT_EQ(tile_->loopIcon->iconStatus, c.loop_state);
    EXPECT_EQ(tile_->ptzIcon->iconStatus, c.ptz_state);
    // Hiding by the setting touches only visibility; the state checked above stays 1, so the
    // icon's meaning is not lost while it is hidden.
    EXPECT_EQ(tile_->ptzIcon->isHidden(), c.ptz_hidden || c.ptz_state == 0);
    EXPECT_EQ(tile_->countLabel->text(), c.count);
    EXPECT_EQ(tile_->hasStatus, c.ready);
    EXPECT_EQ(tile_->cameraCount, c.record.total);
    // Not ready: the picture is left alone (still the logo).
    EXPECT_EQ(tile_->connectionStatus, c.ready ? 0xC00E : 0xC000);
  }
}

TEST_F(Tile, StatusPictureTable) {
  struct Case {
    int code;
    const char* picture;  // nullptr: status frame hidden
    const char* tile;     // a part of the tile's sheet
  };
  // Three outcomes: error codes put a picture in the status frame and a border round the tile,
  // 0xC00E makes the tile transparent, and the rest put the logo on the tile itself with the frame
  // hidden. The unknown 0x1234 falls into that last group.
  const Case cases[] = {
      {0xC003, "connection_lost.png", "border: 2px solid #4B4B4B"},
      {0xC004, "connection_lost.png", "border: 2px solid #4B4B4B"},
      {0xC005, "connection_lost.png", "border: 2px solid #4B4B4B"},
      {0xC006, "connection_lost.png", "border: 2px solid #4B4B4B"},
      {0xC009, "connection_lost.png", "border: 2px solid #4B4B4B"},
      {0xC007, "resolution_error.png", "border: 2px solid #4B4B4B"},
      {0xC008, "codec_error.png", "border: 2px solid #4B4B4B"},
      {0xC00B, "video_lost.png", "border: 2px solid #4B4B4B"},
      {0xC00E, nullptr, "background-color:transparent"},
      {0xC000, nullptr, "status/msg_logo.png"},
      {0xC00F, nullptr, "status/msg_logo.png"},
      {0xC00A, nullptr, "status/msg_logo.png"},
      {0x1234, nullptr, "status/msg_logo.png"},
  };
  // The tile is not reset between rows, so 0xC00E, which follows the error codes, must itself take
  // away the picture they left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tile_->changeStatus(c.code);
    EXPECT_FALSE(tile_->loadingTimer->isActive());
    EXPECT_TRUE(tile_->styleSheet().contains(QLatin1String(c.tile))) << tile_->styleSheet().toStdString();
    if (c.picture) {
      EXPECT_FALSE(tile_->statusFrame->isHidden());
      EXPECT_EQ(tile_->statusFrame->picture(), Machine.image_path + QStringLiteral("status/") + QLatin1String(c.picture));
      EXPECT_EQ(SheetImage(tile_->statusFrame), QLatin1String(c.picture));
    } else {
      EXPECT_TRUE(tile_->statusFrame->isHidden());
    }
  }
}

TEST_F(Tile, LoadingAnimationRunsSeventeenFramesAndKeepsItsPlace) {
  Use720(true);
  tile_->updateGeometry(0, 0, 640, 360, CONTROL_SCREEN_SMALL);
  for (int code : {0xC001, 0xC002, 0xC00D}) {
    tile_->changeStatus(code);
    EXPECT_TRUE(tile_->loadingTimer->isActive()) << code;
    EXPECT_EQ(tile_->loadingTimer->interval(), 100);
  }
  tile_->changeStatus(0xC008);
  // Set by hand because the loading states above have already moved the counter on; each start of
  // loading paints one frame and advances it.
  tile_->animationFrame = 1;
  tile_->changeStatus(0xC00D);
  // The first picture at once, in a centred 100-pixel square; the earlier
  // error picture is gone.
  EXPECT_EQ(tile_->statusFrame->geometry(), QRect(270, 130, 100, 100));
  EXPECT_FALSE(tile_->statusFrame->isHidden());
  // Loading paints a pixmap and clears the sheet, while the error pictures use the sheet and clear
  // the pixmap, as checked at the end. If both were left set, one picture would lie over the
  // other.
  EXPECT_TRUE(tile_->statusFrame->styleSheet().isEmpty());
  EXPECT_FALSE(tile_->statusFrame->pixmap().isNull());
  EXPECT_EQ(tile_->animationFrame, 2);
  const QImage first = tile_->statusFrame->pixmap().toImage();
  // Ticks driven by hand: 2..17, then 1 again.
  for (int i = 2; i <= 17; ++i) {
    EXPECT_EQ(tile_->animationFrame, i);
    tile_->onTimerEvent();
  }
  EXPECT_EQ(tile_->animationFrame, 1);
  // This tick paints frame 1 again, so the picture must equal the one saved at the start; the
  // counter then stands at 2.
  tile_->onTimerEvent();
  EXPECT_EQ(tile_->statusFrame->pixmap().toImage(), first);
  QPixmap line05(BaseScreen::loadingPicture(5));
  EXPECT_FALSE(line05.isNull()) << BaseScreen::loadingPicture(5).toStdString();
  EXPECT_TRUE(BaseScreen::loadingPicture(5).endsWith(QLatin1String("/loading/line05.png")));
  // Not reset when loading starts again; streaming stops it.
  tile_->changeStatus(0xC00E);
  EXPECT_FALSE(tile_->loadingTimer->isActive());
  EXPECT_TRUE(tile_->statusFrame->isHidden());
  tile_->changeStatus(0xC001);
  // Streaming left the counter at 2; this start painted frame 2 and moved on to 3.
  EXPECT_EQ(tile_->animationFrame, 3);
  // A picture after loading replaces the painted frame.
  tile_->changeStatus(0xC007);
  EXPECT_TRUE(tile_->statusFrame->pixmap().isNull());
  EXPECT_EQ(SheetImage(tile_->statusFrame), QStringLiteral("resolution_error.png"));
}

TEST_F(Tile, GeometryTable) {
  struct Case {
    bool small;
    eControlScreenSize kind;
    int w, h;
    QRect name, ip, count;
    int icon, side;
  };
  // The counter sits 10 pixels from the right edge: 640 - 90 - 10 = 540 and 960 - 120 - 10 = 830.
  // Icons are as high as the labels, 24 to 48 pixels, while the status picture depends on the
  // screen alone: 100 or 125 for both size kinds.
  const Case cases[] = {
      {true, CONTROL_SCREEN_LARGE, 640, 360, QRect(10, 4, 300, 32), QRect(10, 318, 200, 32), QRect(540, 318, 90, 32), 32, 100},
      {true, CONTROL_SCREEN_SMALL, 320, 180, QRect(6, 4, 300, 24), QRect(10, 152, 200, 24), QRect(220, 152, 90, 24), 24, 100},
      {false, CONTROL_SCREEN_LARGE, 960, 540, QRect(10, 4, 450, 48), QRect(10, 482, 300, 48), QRect(830, 482, 120, 48), 48, 125},
      {false, CONTROL_SCREEN_SMALL, 480, 270, QRect(6, 4, 450, 32), QRect(10, 228, 300, 32), QRect(350, 228, 120, 32), 32, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Use720(c.small);
    // The offset (5, 6) must show up only in the tile's own geometry; the children are placed
    // relative to the tile.
    tile_->updateGeometry(5, 6, c.w, c.h, c.kind);
    EXPECT_EQ(tile_->geometry(), QRect(5, 6, c.w, c.h));
    EXPECT_EQ(tile_->nameLabel->geometry(), c.name);
    EXPECT_EQ(tile_->ipLabel->geometry(), c.ip);
    EXPECT_EQ(tile_->countLabel->geometry(), c.count);
    EXPECT_EQ(tile_->ptzIcon->size(), QSize(c.icon, c.icon));
    // Whole-number division rounds down: for 480 x 270 the 125-pixel square starts at (177, 72).
    EXPECT_EQ(tile_->statusFrame->geometry(), QRect((c.w - c.side) / 2, (c.h - c.side) / 2, c.side, c.side));
    EXPECT_EQ(tile_->focusBars[1]->geometry(), QRect(c.w - 5, 0, 5, c.h));
    EXPECT_EQ(tile_->focusBars[2]->geometry(), QRect(0, c.h - 5, c.w, 5));
  }
  // Another size kind keeps the labels and icons where they were.
  const QRect ip = tile_->ipLabel->geometry();
  tile_->updateGeometry(0, 0, 1920, 1080, static_cast<eControlScreenSize>(3));
  EXPECT_EQ(tile_->ipLabel->geometry(), ip);
  // The last row was the small kind on the 1080 screen, so its 32-pixel icons remain.
  EXPECT_EQ(tile_->ptzIcon->size(), QSize(32, 32));
}

TEST_F(Tile, IconRowAndLabelVisibility) {
  Use720(true);
  tile_->updateGeometry(0, 0, 320, 180, CONTROL_SCREEN_SMALL);
  tile_->loopIcon->setIconStauts(2);
  tile_->ptzIcon->setIconStauts(1);
  tile_->audioIcon->setIconStauts(2);
  tile_->updateLayout();
  // Icons of 24 pixels advance by 28: 6, 34, 62. After the audio icon the row moves on by 38, so
  // the next place is 100, not 90.
  EXPECT_EQ(tile_->loopIcon->x(), 6);
  EXPECT_EQ(tile_->ptzIcon->x(), 34);
  EXPECT_EQ(tile_->audioIcon->x(), 62);
  EXPECT_EQ(tile_->nameLabel->x(), 100);
  tile_->screenshotIcon->setIconStauts(3);
  // The return value is the first free x after the row: the screenshot icon at 100 plus 28.
  EXPECT_EQ(tile_->changeIconStatus(), 128);
  EXPECT_EQ(tile_->screenshotIcon->x(), 100);
  // The screenshot's display ends: the row is laid out again.
  tile_->screenshotIcon->onTimeOutEvent();
  EXPECT_EQ(tile_->nameLabel->x(), 100);

  Machine.show_ip = false;
  Machine.show_count = false;
  tile_->updateLayout();
  // A new record and a new geometry follow the changed settings; neither may bring the hidden
  // labels back.
  tile_->updateCameraStatus(Record(0xC00E, 1, 2, false, true));
  tile_->updateGeometry(0, 0, 640, 360, CONTROL_SCREEN_LARGE);
  EXPECT_TRUE(tile_->ipLabel->isHidden());
  EXPECT_TRUE(tile_->countLabel->isHidden());
  EXPECT_FALSE(tile_->nameLabel->isHidden());
  EXPECT_TRUE(tile_->nameLabel->styleSheet().contains(QStringLiteral("color: #FFFFFF")));
  EXPECT_TRUE(tile_->nameLabel->styleSheet().contains(QStringLiteral("font: 20pt")));
}

TEST_F(Tile, CameraNamePastTheListIsEmpty) {
  tile_->cameraNames = {{QStringLiteral("Gate"), QStringLiteral("g")}, {QStringLiteral("Yard"), QStringLiteral("y")}};
  // The viewer counts 4 cameras; the list file holds 2.
  tile_->updateCameraStatus(Record(0xC00E, 1, 4, true, false));
  QStringList names;
  // cameraCount follows the record's total of 4 and not the list, so the loop asks for indexes 2
  // and 3, which the list lacks. Those, and -1, must give an empty name instead of reading outside
  // the list.
  for (int i = 0; i < tile_->cameraCount; ++i) names << tile_->cameraName(i);
  EXPECT_EQ(names, (QStringList{QStringLiteral("Gate"), QStringLiteral("Yard"), QString(), QString()}));
  EXPECT_EQ(tile_->cameraName(-1), QString());
}

TEST_F(Tile, FocusBarsPtzTooltipAndInitial) {
  tile_->focus(true);
  for (QFrame* bar : tile_->focusBars) EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(tile_->focusBars[0]->styleSheet().contains(QStringLiteral("#F9F900")));
  tile_->focus(false);
  for (QFrame* bar : tile_->focusBars) EXPECT_TRUE(bar->isHidden());

  // The PTZ bar's four buttons, placed at the tile's right edge when shown.
  ASSERT_EQ(tile_->ptzBar->buttons.size(), 4);
  EXPECT_EQ(tile_->ptzBar->buttons[3]->toolTipText, QStringLiteral("Default"));
  EXPECT_TRUE(tile_->ptzBar->isHidden());
  tile_->setVisualPtzEnable(true);
  // Four buttons of 70 make 280. The bar keeps 20 pixels to the right edge, 960 - 70 - 20 = 870,
  // and is centred in height at (540 - 280) / 2 = 130.
  EXPECT_EQ(tile_->ptzBar->geometry(), QRect(960 - 70 - 20, (540 - 280) / 2, 70, 280));
  tile_->ptzBar->setCurrentButton(1);
  EXPECT_FALSE(tile_->tooltip->isHidden());
  EXPECT_EQ(tile_->tooltip->text(), QStringLiteral(" Focus Out "));
  // The tooltip ends flush with the bar's right edge. QRect::right() is the last pixel inside,
  // hence the + 1.
  EXPECT_EQ(tile_->tooltip->geometry().right() + 1, tile_->ptzBar->x() + 70);
  // Button 1 ends 140 pixels below the bar's top, and the tooltip starts 5 pixels under it.
  EXPECT_EQ(tile_->tooltip->y(), tile_->ptzBar->y() + 70 + 70 + 5);
  tile_->ptzBar->onButtonFocusOutEvent();
  EXPECT_TRUE(tile_->tooltip->isHidden());

  struct Bar {
    bool small;
    int w;
    int side;
  };
  // Widths on both sides of each limit: up to 430 on the small screen and 644 on the large one the
  // buttons are small, one pixel more gives the full size. At 431 the bar starts at 431 - 48 - 10
  // = 373.
  for (const Bar& b : {Bar{true, 430, 22}, Bar{true, 431, 48}, Bar{false, 644, 35}, Bar{false, 645, 70}}) {
    Use720(b.small);
    tile_->updateGeometry(0, 0, b.w, 400, CONTROL_SCREEN_LARGE);
    tile_->setVisualPtzEnable(true);
    EXPECT_EQ(tile_->ptzBar->width(), b.side) << b.w;
    EXPECT_EQ(tile_->ptzBar->x(), b.w - b.side - (b.small ? 10 : 20)) << b.w;
  }
  tile_->setVisualPtzEnable(false);
  EXPECT_FALSE(tile_->isVisualPtzEnable());

  tile_->updateCameraStatus(Record(0xC008, 1, 2, true, true));
  // With false, the texts, the icons and hasStatus are cleared, but the connection status and its
  // error picture stay. With true, further down, the tile also goes back to 0xC000 and the logo.
  tile_->initial(false);
  EXPECT_EQ(tile_->nameLabel->text(), QString());
  EXPECT_EQ(tile_->loopIcon->iconStatus, 0);
  EXPECT_FALSE(tile_->hasStatus);
  EXPECT_EQ(tile_->connectionStatus, 0xC008);
  EXPECT_FALSE(tile_->statusFrame->isHidden());
  tile_->initial(true);
  EXPECT_EQ(tile_->connectionStatus, 0xC000);
  EXPECT_TRUE(tile_->statusFrame->isHidden());
  EXPECT_TRUE(tile_->styleSheet().contains(QStringLiteral("msg_logo.png")));
}

TEST_F(Tile, DirectionAndSpeedTables) {
  // 960 x 540: dead zone 38 x 21, speed steps 192 x 108.
  struct Case {
    int dx, dy;
    int direction;
    int speed;
  };
  // Directions 0 to 3 are left, right, up and down, 4 to 7 the diagonals, and 8 means no
  // direction. The dead zone includes its edge: (38, 21) is still 8, while 39 across gives 1.
  // Speed holds the steps plus one for each axis: 432 / 192 + 1 = 3 and 162 / 108 + 1 = 2 make
  // 0x30200.
  const Case cases[] = {
      {0, 0, 8, 0x10100},     {38, 21, 8, 0x10100},   {39, 0, 1, 0x10100},   {-39, 0, 0, 0x10100},
      {0, 22, 3, 0x10100},    {0, -22, 2, 0x10100},   {96, 0, 1, 0x10100},   {432, 162, 7, 0x30200},
      {200, -200, 5, 0x20200}, {-200, 200, 6, 0x20200}, {-960, -540, 4, 0x60600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    EXPECT_EQ(tile_->getPtzDirection(480, 270, 480 + c.dx, 270 + c.dy), c.direction);
    EXPECT_EQ(tile_->getPtzSpeed(480, 270, 480 + c.dx, 270 + c.dy), c.speed);
  }
  // A tile not yet placed divides by nothing.
  QWidget holder;
  ControlScreen unplaced(&holder, 0);
  unplaced.setGeometry(0, 0, 3, 3);
  // The steps 192 and 108 are a fifth of 960 and 540, and a fifth of 3 is 0 in whole numbers. The
  // expected value is that of a step of 1: 3 / 1 + 1 = 4 and 2 / 1 + 1 = 3.
  EXPECT_EQ(unplaced.getPtzSpeed(0, 0, 3, 2), (4 << 16) | (3 << 8));
}

}  // namespace
