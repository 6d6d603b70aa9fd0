// The main window's remote keys, one-second timer and pages, in the sandbox
// under Xvfb: keys come through the IR service's socket, commands go through
// the real event service (Ambrel) to framed peers for the viewer and the
// player, and the timer runs on a clock of the test (ticks, local time and
// pointer by hand), so no test waits real seconds.

#include <gtest/gtest.h>

#include <QCursor>
#include <QDateTime>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "camera/CameraEditorContent.h"
#include "camera/CameraEditorDialog.h"
#include "camera/CameraSearchDialog.h"
#include "dialogs/FwUpdateDialog.h"
#include "dialogs/SysSettingDialog.h"
#include "gui_test_support.h"
#include "live/ControlScreen.h"
#include "live_list_support.h"
#include "main/WindowClock.h"
#include "main_window_support.h"
#include "settings/DateContent.h"
#include "widgets/ContextMenu.h"
#include "widgets/CursorState.h"
#include "widgets/InputEdits.h"
#include "widgets/KeyboardDialog.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

namespace {

using framedpeer::Frame;
using gui_test::AmbrelProcess;
using gui_test::Describe;
using gui_test::FakeClock;
using gui_test::FullScreenOn;
using gui_test::LaidOut;
using gui_test::MainWindowTest;
using gui_test::ReadText;
using gui_test::Remote;
using gui_test::SaveShotWithDialogs;
using gui_test::Service;
using gui_test::Spin;
using gui_test::Status;

// The factory System.ini with each `from` replaced by its `to`, as the user file.
void EditUserIni(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string ini = ReadText(kFactorySystemIni);
  for (const auto& e : edits) {
    const size_t at = ini.find(e.first);
    ASSERT_NE(at, std::string::npos) << e.first;
    ini.replace(at, e.first.size(), e.second);
  }
  ::mkdir("/opt/user/conf", 0755);
  ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
}

// A frame as "code:value", with the payload's 32-bit words when it has one.
std::string Show(const Frame& f) {
  char text[48];
  std::snprintf(text, sizeof text, "%X:%X", f.header.code, f.header.value);
  std::string s = text;
  if (f.bytes.size() > 24) {
    s += " [";
    for (size_t at = 24; at + 4 <= f.bytes.size(); at += 4) {
      uint32_t w;
      std::memcpy(&w, f.bytes.data() + at, 4);
      std::snprintf(text, sizeof text, "%s%X", at == 24 ? "" : ",", w);
      s += text;
    }
    s += "]";
  }
  return s;
}

class MainKeysTest : public MainWindowTest {
 protected:
  void SetUp() override {
    WindowClock::inject(&clock_);
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    if (poll_) poll_->stop();
    MainWindowTest::TearDown();
    WindowClock::inject(nullptr);
  }

  // A box past its first login (the lock as `lock` says), the event service
  // up, the quad layout with a camera and video in each window (PTZ on
  // windows 0 and 1), and the remote attached.
  MainWindow* BuildLiveView(bool lock, std::vector<std::pair<std::string, std::string>> edits = {}) {
    edits.emplace_back("System.First.Enable = 1", "System.First.Enable = 0");
    if (lock) edits.emplace_back("Account.AutoLogin.Enable = 0", "Account.AutoLogin.Enable = 1");
    EditUserIni(edits);
    if (lock) {
      // The account the first login would have stored.
      MachineProperties account;
      account.first_login = false;
      account.username = QStringLiteral("keeper");
      account.password = QStringLiteral("Gate#2031x");
      write_account_to_ini(&account);
    }
    if (!remote_.Listen()) ADD_FAILURE() << "IR service socket";
    if (!svc_.Start()) ADD_FAILURE() << AmbrelProcess::Output();
    MainWindow* w = Build();
    remote_.Attach(w);
    QObject::connect(w, &MainWindow::recordHandled, w, [this](uint code) { handled_.push_back(code); });
    if (!svc_.viewer.WaitCode(0xF0205, 15000)) ADD_FAILURE() << "no live-view start";
    w->changeScreenLayout(1);
    for (int i = 0; i < 4; ++i) {
      _DisplayStatusTag t = Status(i, "cam", 1, 1);
      t.ptz = i < 2;
      w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&t), sizeof t));
    }
    ViewerFrames();  // the start
    return w;
  }

  // What the viewer got from `from_` up to this call's own fence; `from_`
  // moves past the fence.
  std::vector<std::string> ViewerFrames() {
    const uint32_t fence = ++fence_;
    send_play_status_change(1, fence);
    std::vector<std::string> got;
    size_t end = from_;
    const bool seen = Spin([&] {
      const std::vector<Frame> all = svc_.viewer.Frames();
      for (size_t i = from_; i < all.size(); ++i)
        if (all[i].header.code == 0xF0012 && all[i].header.value == fence) {
          got.clear();
          for (size_t k = from_; k < i; ++k) got.push_back(Show(all[k]));
          end = i + 1;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(seen) << "fence " << fence << " never reached the viewer\n" << AmbrelProcess::Output();
    from_ = end;
    return got;
  }

  // Plays the login once it opens inside a key's handling: the account's
  // password (accept) or Cancel (refuse). Counts the logins asked for.
  void ArmLogin(MainWindow* w, bool accept) {
    poll_.reset(new QTimer);
    poll_->setInterval(20);
    QObject::connect(poll_.get(), &QTimer::timeout, [this, w, accept] {
      LoginDialog* login = w->loginDialog;
      if (!login->isVisible()) return;
      poll_->stop();
      ++asked_;
      if (accept) {
        login->page->mLineEditPassword->updateItem(Machine.password);
        for (eKeyIdentity k : {KEY_CANCEL, KEY_LEFT, KEY_OK}) EXPECT_TRUE(remote_.Press(k));  // Yes
      } else {
        for (eKeyIdentity k : {KEY_CANCEL, KEY_OK}) EXPECT_TRUE(remote_.Press(k));  // Cancel
      }
      if (login->isVisible()) login->closeDialog();  // a driver that gave up
    });
    poll_->start();
  }

  FakeClock clock_;
  Remote remote_;
  Service svc_;
  size_t from_ = 0;
  uint32_t fence_ = 0x700;
  std::unique_ptr<QTimer> poll_;
  int asked_ = 0;
  std::vector<uint> handled_;  // the records the window handled, in order

  int Handled(uint code) const { return static_cast<int>(std::count(handled_.begin(), handled_.end(), code)); }

  // A display-status record of the viewer, through the event service;
  // returns once the window has handled it.
  ::testing::AssertionResult ViewerReports(const _DisplayStatusTag& t) {
    const int want = Handled(0xC0001) + 1;
    if (!svc_.viewer.Send(gui_test::StatusFrame(t))) return ::testing::AssertionFailure() << "send failed";
    if (!Spin([&] { return Handled(0xC0001) >= want; }))
      return ::testing::AssertionFailure() << "record not handled\n" << AmbrelProcess::Output();
    return ::testing::AssertionSuccess();
  }
};

// ---- Remote keys by page status ----------------------------------------------

struct Key {
  eKeyIdentity key;
  uint32_t state;
};
constexpr uint32_t P = KEY_STATE_PRESSED, R = KEY_STATE_RELEASED, H = 2;  // held: a repeat

struct KeyCase {
  const char* what;
  int start;                // page status the case starts from
  std::vector<Key> keys;
  int page;                 // page status afterwards
  bool toolBar, volumeBox;  // shown afterwards
  int focus;                // the focused tile with its frame shown, or -1 for none
  std::vector<std::string> frames;  // to the viewer
  bool tileMenu = false, numberInput = false;
};

TEST_F(MainKeysTest, RemoteKeysGoWhereThePageStatusSends) {
  MainWindow* w = BuildLiveView(false);
  const KeyCase cases[] = {
      {"menu opens the tool bar", 4, {{KEY_MENU, P}, {KEY_MENU, R}}, 5, true, false, -1, {}},
      {"down on the tool bar focuses a tile", 5, {{KEY_DOWN, P}}, 7, false, false, 0, {}},
      {"up on the tool bar focuses a tile", 5, {{KEY_UP, P}}, 7, false, false, 0, {}},
      {"back from the tool bar unfreezes", 5, {{KEY_BACK, P}}, 4, false, false, -1, {"F0302:FFFF"}},
      {"cancel from a focused tile", 7, {{KEY_CANCEL, P}}, 4, false, false, -1, {"F0302:FFFF"}},
      {"volume up opens the box over the tool bar", 4, {{KEY_VOLUMEUP, P}}, 6, true, true, -1,
       {"F0405:3"}},
      {"held volume down keeps lowering", 6, {{KEY_VOLUMEDOWN, H}, {KEY_VOLUMEDOWN, H}}, 6, true, true, -1,
       {"F0405:1", "F0405:0"}},
      {"mute from a focused tile", 7, {{KEY_MUTE, P}}, 6, true, true, -1, {"F0405:0"}},
      {"a volume key's release goes on to the tile", 7, {{KEY_VOLUMEUP, R}}, 7, false, false, 0, {}},
      {"OK in the volume box gives the tool bar", 6, {{KEY_OK, P}}, 5, true, false, -1, {}},
      {"back in the volume box", 6, {{KEY_BACK, P}}, 4, false, false, -1, {"F0302:FFFF"}},
      {"menu in the volume box", 6, {{KEY_MENU, P}}, 5, true, false, -1, {}},
      {"OK on a focused tile opens its menu", 7, {{KEY_OK, P}}, 7, false, false, 0, {}, true},
      {"a second OK goes to the menu", 7, {{KEY_OK, P}, {KEY_OK, P}}, 7, false, false, 0, {"F0403:0"}},
      {"back closes the tile menu only", 7, {{KEY_OK, P}, {KEY_BACK, P}}, 7, false, false, 0, {}},
      {"OK in the live view does nothing", 4, {{KEY_OK, P}}, 4, false, false, -1, {}},
      {"arrows move the focus in the quad", 7, {{KEY_RIGHT, H}, {KEY_DOWN, P}}, 7, false, false, 3, {}},
      {"arrows without a focused tile do nothing", 4, {{KEY_RIGHT, P}}, 4, false, false, -1, {}},
      {"full-screen shortcut", 4, {{KEY_CH3, P}, {KEY_CH3, R}}, 7, false, false, 0, {"F0005:0"}},
      {"audio shortcut", 4, {{KEY_CH4, P}}, 7, false, false, 0, {"F0403:0"}},
      {"loop shortcut", 4, {{KEY_RESTART, P}}, 4, false, false, -1, {"F000E:0"}},
      {"screenshot shortcut without storage", 4, {{KEY_CH1, P}}, 7, false, false, 0, {}},
      {"a digit on a focused tile opens the number input", 7, {{KEY_NUMERIC_2, P}}, 7, false, false, 0, {},
       false, true},
      {"back closes the number input", 7, {{KEY_NUMERIC_2, P}, {KEY_BACK, P}}, 7, false, false, 0, {}},
      {"a digit without a focused tile does nothing", 4, {{KEY_NUMERIC_2, P}}, 4, false, false, -1, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The start: the live view, volume 2, tile 0 focused where a focus is
    // asked for.
    w->changeMainwindowPageStatus(4, true);
    w->onLockScreenCloseEvent();
    w->focusedTile = 0;
    Machine.volume = 2;
    w->volumeBox->setVolumeValue(2);
    if (c.start != 4) w->changeMainwindowPageStatus(c.start, true);
    ASSERT_EQ(w->pageStatus, c.start);
    ViewerFrames();  // what the start sent

    for (const Key& k : c.keys) ASSERT_TRUE(remote_.Send(k.key, k.state));
    EXPECT_EQ(w->pageStatus, c.page);
    EXPECT_EQ(w->toolBar->isVisible(), c.toolBar);
    EXPECT_EQ(w->volumeBox->isVisible(), c.volumeBox);
    EXPECT_EQ(w->focusShown, c.focus >= 0);
    if (c.focus >= 0) {
      EXPECT_EQ(w->focusedTile, c.focus);
    }
    EXPECT_EQ(w->tileMenu->isVisible(), c.tileMenu);
    EXPECT_EQ(w->numberInput->isVisible(), c.numberInput);
    EXPECT_EQ(w->cover->isVisible(), c.tileMenu || c.numberInput);
    EXPECT_EQ(ViewerFrames(), c.frames);
  }
}

// The tool bar walks its page buttons; OK opens the page, which then has the
// remote until it closes; the video is frozen meanwhile.
TEST_F(MainKeysTest, PagesOpenFromTheToolBarAndCloseBackToTheLiveView) {
  MainWindow* w = BuildLiveView(false);
  ASSERT_TRUE(remote_.Press(KEY_MENU));
  ASSERT_EQ(w->pageStatus, 5);
  EXPECT_EQ(w->toolBar->currentIndex, 0);
  ASSERT_TRUE(remote_.Press(KEY_RIGHT));
  ASSERT_TRUE(remote_.Press(KEY_RIGHT));
  EXPECT_EQ(w->toolBar->currentIndex, 2);
  ASSERT_TRUE(remote_.Press(KEY_LEFT));
  EXPECT_EQ(w->toolBar->currentIndex, 1);
  ASSERT_TRUE(remote_.Send(KEY_OK, P));
  EXPECT_EQ(w->pageStatus, 1);
  EXPECT_TRUE(w->settingDialog->isVisible());
  EXPECT_TRUE(w->cover->isVisible());
  EXPECT_FALSE(w->toolBar->isVisible());
  EXPECT_FALSE(Machine.live_view_ready);
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0301:FFFF"});

  // Keys belong to the page now: Back puts its focus on Cancel, OK closes it.
  ASSERT_TRUE(remote_.Press(KEY_BACK));
  EXPECT_EQ(w->pageStatus, 1);
  ASSERT_TRUE(remote_.Press(KEY_OK));
  ASSERT_TRUE(Spin([&] { return w->pageStatus == 4; }));
  EXPECT_FALSE(w->settingDialog->isVisible());
  EXPECT_FALSE(w->cover->isVisible());
  EXPECT_TRUE(Machine.live_view_ready);
  const std::vector<std::string> unfrozen = ViewerFrames();
  ASSERT_FALSE(unfrozen.empty());
  for (const std::string& f : unfrozen) EXPECT_EQ(f, "F0302:FFFF");
}

// ---- Volume box and PTZ keys on a tile -----------------------------------------

class VolumeBox : public MainKeysTest, public ::testing::WithParamInterface<const char*> {};

// The remote's volume keys reach the viewer and the player; the level is kept
// in System.ini when the box closes.
TEST_P(VolumeBox, VolumeKeysReachThePeersAndTheLevelIsStored) {
  const std::string theme = GetParam();
  MainWindow* w = BuildLiveView(false, {{"Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme}});
  ASSERT_EQ(Machine.theme_color, QString::fromStdString(theme));
  ASSERT_EQ(Machine.volume, 3);  // the factory level
  const size_t player_from = svc_.player.Texts().size();
  ASSERT_TRUE(remote_.Press(KEY_VOLUMEUP));
  ASSERT_TRUE(remote_.Press(KEY_VOLUMEUP));  // past the top: stays at 4
  ASSERT_TRUE(remote_.Send(KEY_VOLUMEDOWN, P));
  ASSERT_TRUE(remote_.Send(KEY_VOLUMEDOWN, H));
  ASSERT_EQ(w->pageStatus, 6);
  EXPECT_TRUE(w->volumeBox->isVisible());
  EXPECT_EQ(w->volumeBox->value(), 2);
  EXPECT_EQ(Machine.volume, 2);
  // The box sends the level it opens with, then each step.
  EXPECT_EQ(ViewerFrames(), (std::vector<std::string>{"F0405:3", "F0405:4", "F0405:3", "F0405:2"}));
  ASSERT_TRUE(Spin([&] { return svc_.player.Texts().size() >= player_from + 4; }));
  const std::vector<std::string> texts = svc_.player.Texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + player_from, texts.end()),
            (std::vector<std::string>{"action=speaker&type=volume&value=3", "action=speaker&type=volume&value=4",
                                      "action=speaker&type=volume&value=3", "action=speaker&type=volume&value=2"}));
  SaveShotWithDialogs(w, {w->volumeBox}, QStringLiteral("main_window_volume_box_%1").arg(QString::fromStdString(theme)));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.Volume")), QStringLiteral("3"));

  ASSERT_TRUE(remote_.Press(KEY_BACK));
  EXPECT_FALSE(w->volumeBox->isVisible());
  EXPECT_EQ(getConfigValue(QStringLiteral("System.Volume")), QStringLiteral("2"));

  // The tool bar's volume icon opens and closes the box without the remote.
  w->onVolumnControlLoad();
  EXPECT_TRUE(w->volumeBox->isVisible());
  EXPECT_EQ(w->volumeBox->value(), 2);
  w->onVolumnControlLoad();
  EXPECT_FALSE(w->volumeBox->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Themes, VolumeBox, ::testing::Values("gray_blue", "light_orange"));

// CH2 puts the focused tile in PTZ mode; from then on every key steers its
// camera, Cancel ends the mode; one window at a time is in PTZ mode.
TEST_F(MainKeysTest, PtzKeysOnATileSteerItsCamera) {
  MainWindow* w = BuildLiveView(false);
  ASSERT_TRUE(remote_.Send(KEY_CH2, P));
  ASSERT_EQ(w->pageStatus, 7);
  ASSERT_TRUE(w->tiles[0]->isPtzEnable());
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0010:0"});

  struct Step {
    Key key;
    std::vector<std::string> frames;
  };
  const Step steps[] = {
      {{KEY_LEFT, P}, {"F0509:0 [0,30000]"}},
      {{KEY_LEFT, R}, {"F050A:0"}},
      {{KEY_MENU, P}, {"F0509:0 [5,30300]"}},  // right-up, not the tool bar
      {{KEY_MENU, R}, {"F050A:0"}},
      {{KEY_OK, P}, {"F0505:0"}},              // home, not the tile menu
      {{KEY_A, P}, {"F0506:0"}},
      {{KEY_VOLUMEUP, R}, {"F050A:0"}},        // a volume key's release reaches the tile
      {{KEY_INFO, P}, {"F050A:0"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << s.key.key << " state " << s.key.state);
    // The previous move has left and its pacing interval is over.
    ASSERT_TRUE(Spin([&] {
      const PtzMoveSender* moves = w->tiles[0]->ptzMoves;
      return !moves->timer->isActive() && !moves->holding();
    }));
    ASSERT_TRUE(remote_.Send(s.key.key, s.key.state));
    EXPECT_EQ(ViewerFrames(), s.frames);
    EXPECT_EQ(w->pageStatus, 7);
    EXPECT_FALSE(w->tileMenu->isVisible());
    EXPECT_FALSE(w->toolBar->isVisible());
  }

  // PTZ on window 1 switches window 0's off first.
  w->onControlScreenFocusRequest(1);
  w->onControlScreenPressEvent(1);
  ASSERT_TRUE(remote_.Send(KEY_CH2, P));
  EXPECT_EQ(ViewerFrames(), (std::vector<std::string>{"F0011:0", "F0010:1"}));
  EXPECT_FALSE(w->tiles[0]->isPtzEnable());
  EXPECT_TRUE(w->tiles[1]->isPtzEnable());
  EXPECT_EQ(Machine.ptz_window, QStringLiteral("1"));

  // Cancel ends the mode; the next Menu is the tool bar's again.
  ASSERT_TRUE(remote_.Send(KEY_CANCEL, P));
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0011:1"});
  EXPECT_FALSE(w->tiles[1]->isPtzEnable());
  ASSERT_TRUE(remote_.Send(KEY_MENU, P));
  EXPECT_EQ(w->pageStatus, 5);
  EXPECT_TRUE(ViewerFrames().empty());

  // A window without PTZ ignores CH2.
  w->changeMainwindowPageStatus(4, true);
  w->focusedTile = 2;
  ViewerFrames();
  ASSERT_TRUE(remote_.Send(KEY_CH2, P));
  EXPECT_EQ(w->pageStatus, 4);
  EXPECT_FALSE(w->tiles[2]->isPtzEnable());
  EXPECT_TRUE(ViewerFrames().empty());
}

// ---- Locked operations ------------------------------------------------------------

struct LockCase {
  const char* what;
  int start;  // page status
  eKeyIdentity key;
  bool MachineProperties::*flag;  // the operation's lock flag; null: the page lock itself
  std::vector<std::string> frames;  // what the operation sends to the viewer
  bool numberInput = false;
  bool screenshot = false;  // the tile's screenshot icon shows the try
};

// With the operation lock on and nobody logged in, each remote shortcut asks
// for the box account before it acts, as the tile menu does: a refusal does
// nothing, a shortcut whose lock flag is off asks nothing, and the right
// password lets it through and keeps the user logged in.
TEST_F(MainKeysTest, LockedOperationsAskForTheAccount) {
  MainWindow* w = BuildLiveView(true);
  ASSERT_TRUE(Machine.lock_enable);
  ASSERT_FALSE(Machine.password.isEmpty());
  const LockCase cases[] = {
      {"screenshot", 7, KEY_CH1, &MachineProperties::lock_screenshot, {}, false, true},
      {"PTZ", 7, KEY_CH2, &MachineProperties::lock_ptz, {"F0010:0"}},
      {"full screen", 7, KEY_CH3, &MachineProperties::lock_full_screen, {"F0005:0"}},
      {"audio", 7, KEY_CH4, &MachineProperties::lock_audio, {"F0403:0"}},
      {"loop", 7, KEY_RESTART, &MachineProperties::lock_loop_play, {"F000E:0"}},
      {"camera number", 7, KEY_NUMERIC_1, &MachineProperties::lock_loop_play, {}, true},
      {"page", 5, KEY_OK, nullptr, {"F0301:FFFF"}},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto reset = [&] {
      w->changeMainwindowPageStatus(4, true);
      w->onLockScreenCloseEvent();
      if (w->tiles[0]->isPtzEnable()) w->tiles[0]->setPtzEnable(false);
      w->focusedTile = 0;
      w->tiles[0]->screenshotIcon->setIconStauts(0);
      w->changeMainwindowPageStatus(c.start, true);
      ViewerFrames();
      Machine.locked = true;
      asked_ = 0;
    };
    // Refused: nothing happens, the lock stays.
    reset();
    ArmLogin(w, false);
    ASSERT_TRUE(remote_.Send(c.key, P));
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(Machine.locked);
    EXPECT_TRUE(ViewerFrames().empty());
    EXPECT_FALSE(w->numberInput->isVisible());
    EXPECT_EQ(w->tiles[0]->screenshotIcon->iconStatus, 0);
    EXPECT_EQ(w->pageStatus, c.start);
    if (c.flag) {
      // The operation's own lock flag off: no login.
      reset();
      Machine.*c.flag = false;
      ArmLogin(w, false);
      ASSERT_TRUE(remote_.Send(c.key, P));
      EXPECT_EQ(asked_, 0);
      EXPECT_EQ(ViewerFrames(), c.frames);
      EXPECT_EQ(w->numberInput->isVisible(), c.numberInput);
      EXPECT_EQ(w->tiles[0]->screenshotIcon->iconStatus != 0, c.screenshot);
      Machine.*c.flag = true;
    }
    // The right password: done, and logged in.
    reset();
    ArmLogin(w, true);
    ASSERT_TRUE(remote_.Send(c.key, P));
    EXPECT_EQ(asked_, 1);
    EXPECT_FALSE(Machine.locked);
    EXPECT_EQ(ViewerFrames(), c.frames);
    EXPECT_EQ(w->numberInput->isVisible(), c.numberInput);
    EXPECT_EQ(w->tiles[0]->screenshotIcon->iconStatus != 0, c.screenshot);
    if (c.flag == nullptr) {
      EXPECT_EQ(w->pageStatus, 0);
      EXPECT_TRUE(w->rebootDialog->isVisible());
    }
  }
}

// The account prompt of a locked shortcut.
class AccountPrompt : public MainKeysTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AccountPrompt, Screenshot) {
  const std::string theme = GetParam();
  MainWindow* w = BuildLiveView(true, {{"Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme}});
  ASSERT_EQ(Machine.theme_color, QString::fromStdString(theme));
  ASSERT_TRUE(Machine.locked);
  bool shot = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!w->loginDialog->isVisible()) return;
    poll.stop();
    SaveShotWithDialogs(w, {w->loginDialog},
                        QStringLiteral("main_window_locked_shortcut_login_%1").arg(QString::fromStdString(theme)));
    shot = true;
    w->loginDialog->closeDialog();
  });
  poll.start();
  ASSERT_TRUE(remote_.Send(KEY_CH4, P));
  EXPECT_TRUE(shot);
  EXPECT_TRUE(Machine.locked);
  EXPECT_TRUE(ViewerFrames().empty());
}

INSTANTIATE_TEST_SUITE_P(Themes, AccountPrompt, ::testing::Values("gray_blue", "light_orange"));

// A viewer's pointer that reaches the bottom edge for the first time, the
// cursor hidden by the remote's last key: the tool bar comes at once, and a
// click on its settings button opens the settings; no tile goes full screen.
// The pointer is the screen's own, moved as a VNC viewer moves it.
class FirstReach : public MainKeysTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FirstReach, TheBottomEdgeBringsTheToolBar) {
  const std::string theme = GetParam();
  MainWindow* w = BuildLiveView(false, {{"Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme}});
  ASSERT_EQ(Machine.theme_color, QString::fromStdString(theme));
  Machine.mouse_present = true;
  // The pointer somewhere in the middle, its move seen (it shows the cursor),
  // then the remote's key hides it.
  const QPoint middle = w->mapToGlobal(QCursor::pos() == w->mapToGlobal(QPoint(960, 300)) ? QPoint(960, 400)
                                                                                             : QPoint(960, 300));
  QCursor::setPos(middle);
  ASSERT_TRUE(Spin([&] { return is_mouse_visible(); })) << "the move to the middle was not seen";
  ASSERT_TRUE(remote_.Send(KEY_BACK, P));
  ASSERT_FALSE(is_mouse_visible());
  ASSERT_FALSE(w->toolBar->isVisible());
  ViewerFrames();

  QCursor::setPos(w->mapToGlobal(QPoint(960, 1079)));
  ASSERT_TRUE(Spin([&] { return w->toolBar->isVisible(); })) << "the tool bar did not come";
  EXPECT_TRUE(is_mouse_visible());
  EXPECT_EQ(w->pageStatus, 4);
  gui_test::SaveShot(w, QStringLiteral("main_window_tool_bar_first_reach_%1").arg(QString::fromStdString(theme)));

  // The click, where the pointer is then, goes to what is under it.
  ASSERT_GE(w->toolBar->buttons.size(), 2);
  const QPoint at = w->toolBar->buttons[1]->mapTo(w, w->toolBar->buttons[1]->rect().center());
  QTest::mouseMove(w->windowHandle(), at);
  QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(Spin([&] { return w->pageStatus == 1; })) << w->pageStatus;
  EXPECT_TRUE(w->settingDialog->isVisible());
  for (ControlScreen* tile : w->tiles) EXPECT_FALSE(tile->fullScreen);
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0301:FFFF"});
}

INSTANTIATE_TEST_SUITE_P(Themes, FirstReach, ::testing::Values("gray_blue", "light_orange"));

// ---- Pointer, tool tip and tile notices --------------------------------------------

// With a mouse in use the tool bar follows the pointer over its strip at the
// bottom, and the five-tick check takes it away when the pointer stays well
// above it; the tool bar's focus shows the tool tip; a status change of the
// focused tile closes its second-level menu; keyboard and wheel in a dialog
// count as use.
TEST_F(MainKeysTest, PointerToolTipAndTileNotices) {
  MainWindow* w = BuildLiveView(false);
  Machine.mouse_present = true;
  w->initScreenSaverCount(true);
  ASSERT_TRUE(is_mouse_visible());
  ControlScreen* tile = w->tiles[2];  // the quad's lower left
  struct Move {
    QPoint pos;  // in the tile
    bool toolBar;
  } moves[] = {{QPoint(10, 500), true}, {QPoint(10, 200), false}, {QPoint(900, 470), true}};
  ASSERT_EQ(tile->geometry().top(), 538);
  for (const Move& m : moves) {
    SCOPED_TRACE(m.pos.y());
    emit tile->sendMousePos(2, m.pos);
    EXPECT_EQ(w->toolBar->isVisible(), m.toolBar);
    EXPECT_EQ(w->pageStatus, 4);
  }
  // Leaving the strip from the tool bar's page returns to the live view.
  w->changeMainwindowPageStatus(5, true);
  w->initScreenSaverCount(true);
  emit tile->sendMousePos(2, QPoint(10, 100));
  EXPECT_FALSE(w->toolBar->isVisible());
  EXPECT_EQ(w->pageStatus, 4);
  // The five-tick check: a pointer more than a bar's height above it.
  w->changeMainwindowPageStatus(5, true);
  w->initScreenSaverCount(true);
  clock_.cursor_ = QPoint(50, 1000 - 81);
  clock_.Advance(5);
  EXPECT_FALSE(w->toolBar->isVisible());
  EXPECT_EQ(w->pageStatus, 4);
  // A hidden pointer that has not moved since the timer last looked (a move
  // Qt makes up when widgets change under it) brings nothing.
  clock_.cursor_ = tile->mapToGlobal(QPoint(10, 500));
  clock_.Advance(1);
  w->initScreenSaverCount(false);
  emit tile->sendMousePos(2, QPoint(10, 500));
  EXPECT_FALSE(w->toolBar->isVisible());
  EXPECT_FALSE(is_mouse_visible());

  // The tool tip above the focused button, in the text's width.
  w->changeMainwindowPageStatus(5, true);
  emit w->toolBar->onToolTipDisplay(QStringLiteral("Reboot"), 40, 7, 300, 80);
  ASSERT_TRUE(w->toolTip->isVisible());
  EXPECT_EQ(w->toolTip->text(), QStringLiteral(" Reboot "));
  EXPECT_EQ(w->toolTip->x(), 40);
  EXPECT_EQ(w->toolTip->y() + w->toolTip->height(), 1000);
  EXPECT_GT(w->toolTip->width(), 0);
  EXPECT_LT(w->toolTip->width(), 300);
  gui_test::SaveShot(w, QStringLiteral("main_window_tool_tip"));
  w->changeMainwindowPageStatus(4, true);
  EXPECT_FALSE(w->toolTip->isVisible());

  // A status record for the focused tile closes its second-level menu; one
  // for another tile does not.
  w->changeMainwindowPageStatus(7, true);
  w->openContextMenu(0);
  w->onContextMenuClick(SCREEN_ACTION_ROTATE);
  ASSERT_TRUE(w->subMenu->isVisible());
  const _DisplayStatusTag other = Status(1, "cam", 1, 1);
  w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&other), sizeof other));
  EXPECT_TRUE(w->subMenu->isVisible());
  const _DisplayStatusTag mine = Status(0, "cam", 1, 1);
  w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&mine), sizeof mine));
  EXPECT_FALSE(w->subMenu->isVisible());
  EXPECT_FALSE(w->cover->isVisible());

  // Keyboard and wheel in a dialog: use, and the pointer shows.
  for (int i = 0; i < 2; ++i) {
    w->initScreenSaverCount(false);
    clock_.Advance(3);
    Machine.screen_idle = true;
    if (i == 0)
      emit w->settingDialog->onKeyboardPress();
    else
      emit w->settingDialog->onMouseWheel();
    EXPECT_EQ(w->idleCount, 0);
    EXPECT_FALSE(Machine.screen_idle);
    EXPECT_FALSE(isMouseCursorHidden());
  }
}

// ---- The one-second timer ------------------------------------------------------------

struct IdleCase {
  const char* what;
  int start;          // 5 tool bar, 6 volume box, 3 firmware page
  bool searching;     // a camera search runs
  bool updating;      // a firmware update runs
  int keyAfter;       // a remote key after this many ticks (0: none)
  int stillOpenAfter; // ticks after which the page is still open
  bool closesNext;    // and the next tick closes it
};

// Thirty seconds without input close what is open and return to the live
// view; a remote key starts the count again; a camera search or a firmware
// update keeps it open. The tool bar's clock follows the timer's time.
TEST_F(MainKeysTest, IdleCloseAfterThirtySeconds) {
  MainWindow* w = BuildLiveView(false);
  const IdleCase cases[] = {
      {"tool bar", 5, false, false, 0, 30, true},
      {"volume box", 6, false, false, 0, 30, true},
      {"a key starts the count again", 5, false, false, 20, 50, true},
      {"camera search", 5, true, false, 0, 90, false},
      {"firmware update", 3, false, true, 0, 90, false},
      {"firmware page", 3, false, false, 0, 30, true},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.what);
    w->changeMainwindowPageStatus(4, true);
    Machine.fw_updating = c.updating;
    w->cameraDialog->search->searching = c.searching;
    if (c.start == 3)
      w->onCurrentPageChangeEvent(3);
    else
      w->changeMainwindowPageStatus(c.start, true);
    ASSERT_EQ(w->pageStatus, c.start);
    ViewerFrames();
    QWidget* open = c.start == 3 ? static_cast<QWidget*>(w->updateDialog)
                    : c.start == 6 ? static_cast<QWidget*>(w->volumeBox)
                                   : static_cast<QWidget*>(w->toolBar);
    if (c.keyAfter) {
      clock_.Advance(c.keyAfter);
      ASSERT_TRUE(remote_.Send(KEY_INFO, P));
      clock_.Advance(c.stillOpenAfter - c.keyAfter);
    } else {
      clock_.Advance(c.stillOpenAfter);
    }
    EXPECT_EQ(w->pageStatus, c.start);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(Machine.screen_idle, c.updating);  // an update's idle close leaves its page
    clock_.Advance(1);
    EXPECT_EQ(w->pageStatus, c.closesNext ? 4 : c.start);
    EXPECT_EQ(open->isVisible(), !c.closesNext);
    if (c.closesNext) {
      EXPECT_TRUE(Machine.screen_idle);
      EXPECT_TRUE(Machine.live_view_ready);
      EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0302:FFFF"});
    }
    ASSERT_NE(w->toolBar->clock, nullptr);
    EXPECT_EQ(w->toolBar->clock->text(), clock_.now_.toString(QStringLiteral(" yyyy/MM/dd  hh:mm:ss")));
    Machine.fw_updating = false;
    w->cameraDialog->search->searching = false;
  }
}

// Typing is use: clicks on the on-screen keyboard with the pointer standing
// still and keys of a USB keyboard restart the idle count; the camera page
// with a half-filled editor, or with changes not saved, is not thrown away by
// the idle close; a page without changes still closes.
TEST_F(MainKeysTest, TypingCountsAsUseAndUnsavedEditsStayOpen) {
  MainWindow* w = BuildLiveView(false);
  CameraSearchDialog* d = w->cameraDialog;
  CameraEditorDialog* ed = d->editor;
  auto open = [&] {
    w->changeMainwindowPageStatus(4, true);
    w->onCurrentPageChangeEvent(2);
    ASSERT_EQ(w->pageStatus, 2);
    ASSERT_TRUE(d->isVisible());
  };

  // The editor's name row, typed on the on-screen keyboard by pointer and
  // on a USB keyboard, a key every 20 ticks for 120 ticks.
  open();
  d->onButtonMenuClickEvent(CameraSearchMenu::BTN_ADD);
  ASSERT_TRUE(ed->isVisible());
  ed->page->ui->mEditCameraName->selectInputFormat();
  ASSERT_TRUE(ed->isKeyboradVisible());
  KeyboardDialog* kb = ed->keyboard;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(kb, 15000));
  kb->activeEditor()->updateText(QString());
  KeyCap* cap = nullptr;  // a letter of the shown layout
  for (KeyCap* k : kb->findChildren<KeyCap*>())
    if (!cap && k->isVisible() && k->character >= 'a' && k->character <= 'z') cap = k;
  ASSERT_NE(cap, nullptr);
  const QString typedByPointer = QString(QLatin1Char(cap->character));
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(20);
    QTest::mouseClick(cap, Qt::LeftButton);
  }
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(20);
    QTest::keyClick(kb->textEdit, Qt::Key_G);
  }
  EXPECT_EQ(w->pageStatus, 2);
  EXPECT_TRUE(ed->isVisible());
  ASSERT_TRUE(ed->isKeyboradVisible());
  EXPECT_EQ(kb->activeEditor()->getValue(), typedByPointer.repeated(3) + QStringLiteral("ggg"));
  SaveShotWithDialogs(w, {d, ed, kb}, QStringLiteral("main_window_camera_editor_typing"));

  // Then nobody: the idle close comes, but the editor stays with its text.
  clock_.Advance(45);
  EXPECT_EQ(w->pageStatus, 2);
  EXPECT_TRUE(ed->isVisible());
  EXPECT_EQ(kb->activeEditor()->getValue(), typedByPointer.repeated(3) + QStringLiteral("ggg"));
  kb->onKeyCapEnterEvent();
  ed->onDialogCloseEvent(DIALOG_RESULT_REJECT);
  ASSERT_FALSE(ed->isVisible());

  // Changes made and not saved (a layout chosen): the page stays.
  d->onButtonMenuClickEvent(CameraSearchMenu::BTN_GRID_4);
  ASSERT_TRUE(d->hasUnsavedEdits());
  clock_.Advance(45);
  EXPECT_EQ(w->pageStatus, 2);
  EXPECT_TRUE(d->isVisible());

  // Opened again without a change: the idle close takes it back to the live view.
  open();
  ASSERT_FALSE(d->hasUnsavedEdits());
  clock_.Advance(31);
  EXPECT_EQ(w->pageStatus, 4);
  EXPECT_FALSE(d->isVisible());

  // Any page with text being typed on its keyboard stays too: the settings.
  w->onCurrentPageChangeEvent(1);
  ASSERT_EQ(w->pageStatus, 1);
  SysSettingDialog* settings = w->settingDialog;
  const QList<BaseLineEdit*> fields = settings->findChildren<BaseLineEdit*>();
  ASSERT_FALSE(fields.isEmpty());
  settings->onTextItemClickEvent(fields.first(), 16, false);
  ASSERT_TRUE(settings->isKeyboradVisible());
  QTest::keyClick(settings->keyboard->textEdit, Qt::Key_K);
  clock_.Advance(45);
  EXPECT_EQ(w->pageStatus, 1);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_TRUE(settings->isKeyboradVisible());
  // The keyboard gone, the next use starts the count again and the idle
  // close takes the page.
  settings->keyboard->hide();
  ASSERT_TRUE(remote_.Press(KEY_INFO));
  clock_.Advance(31);
  EXPECT_EQ(w->pageStatus, 4);
  EXPECT_FALSE(settings->isVisible());
}

// ---- Camera choice at the window ------------------------------------------------------

// A window looping three cameras: the tile menu's camera choice opens the
// sub-menu of its cameras, Down twice and OK shows the third; the number
// entry's OK shows the typed camera, and a number past the window's cameras
// only closes the entry.
TEST_F(MainKeysTest, CameraChoiceFromTheSubMenuAndTheNumberEntry) {
  MainWindow* w = BuildLiveView(false);
  _DisplayStatusTag t = Status(0, "cam", 1, 3);
  w->applyDisplayStatus(QByteArray(reinterpret_cast<const char*>(&t), sizeof t));
  ASSERT_EQ(w->tiles[0]->cameraCount, 3);
  auto focusTile0 = [&] {
    w->changeMainwindowPageStatus(4, true);
    w->onLockScreenCloseEvent();
    w->focusedTile = 0;
    w->changeMainwindowPageStatus(7, true);
    ASSERT_TRUE(w->focusShown);
    ViewerFrames();
  };

  focusTile0();
  ASSERT_TRUE(remote_.Send(KEY_OK, P));  // the tile menu
  ASSERT_TRUE(w->tileMenu->isVisible());
  ASSERT_TRUE(remote_.Send(KEY_DOWN, P));
  ASSERT_TRUE(remote_.Send(KEY_OK, P));  // Change camera
  ASSERT_TRUE(w->subMenu->isVisible());
  EXPECT_FALSE(w->tileMenu->isVisible());
  EXPECT_EQ(w->subMenuKind, 2);
  SaveShotWithDialogs(w, {}, QStringLiteral("main_window_camera_choice"));
  ASSERT_TRUE(remote_.Send(KEY_DOWN, P));
  ASSERT_TRUE(remote_.Send(KEY_DOWN, P));
  ASSERT_TRUE(remote_.Send(KEY_OK, P));
  EXPECT_FALSE(w->subMenu->isVisible());
  EXPECT_FALSE(w->cover->isVisible());
  EXPECT_EQ(w->tiles[0]->loopPosition, 3);
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0012:0 [3]"});

  struct Entry {
    std::vector<eKeyIdentity> digits;
    int position;  // afterwards; 0: unchanged
    std::vector<std::string> frames;
  } entries[] = {
      {{KEY_NUMERIC_2}, 2, {"F0012:0 [2]"}},
      {{KEY_NUMERIC_1}, 1, {"F0012:0 [1]"}},
      {{KEY_NUMERIC_9}, 0, {}},
      {{KEY_NUMERIC_1, KEY_NUMERIC_0}, 0, {}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.digits.size() * 10 + e.position);
    focusTile0();
    const int before = w->tiles[0]->loopPosition;
    for (eKeyIdentity d : e.digits) ASSERT_TRUE(remote_.Send(d, P));
    ASSERT_TRUE(w->numberInput->isVisible());
    ASSERT_TRUE(remote_.Send(KEY_OK, P));
    EXPECT_FALSE(w->numberInput->isVisible());
    EXPECT_FALSE(w->cover->isVisible());
    EXPECT_EQ(w->tiles[0]->loopPosition, e.position ? e.position : before);
    EXPECT_EQ(ViewerFrames(), e.frames);
    EXPECT_EQ(w->pageStatus, 7);
  }
}

// ---- One-step operations --------------------------------------------------------------

// The window's one-step operations: what they send to the viewer and what
// they change in the window.
TEST_F(MainKeysTest, OneStepOperations) {
  MainWindow* w = BuildLiveView(false);

  // Rotation of the focused window: the overlays close, the command leaves
  // (a rotation outside 1 to 3 is sent as none).
  struct Rotate {
    int tile, rotation;
    std::string frame;
  } rotations[] = {{2, 1, "F0801:2 [0,1]"}, {0, 3, "F0801:0 [0,3]"}, {1, 7, "F0801:1 [0,0]"}};
  for (const Rotate& r : rotations) {
    SCOPED_TRACE(r.rotation);
    w->changeMainwindowPageStatus(7, true);
    w->focusedTile = r.tile;
    w->openContextMenu(r.tile);
    ASSERT_TRUE(w->tileMenu->isVisible());
    ViewerFrames();
    w->setVideoRotate(r.rotation);
    EXPECT_FALSE(w->tileMenu->isVisible());
    EXPECT_FALSE(w->cover->isVisible());
    EXPECT_EQ(ViewerFrames(), std::vector<std::string>{r.frame});
  }

  // Mute: that tile's audio off; no tile of that number: nothing sent.
  w->changeMainwindowPageStatus(4, true);
  ViewerFrames();
  w->setMute(3);
  w->setMute(16);
  w->setMute(-1);
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0404:3"});

  // A tile placed and shown; hidden without being moved.
  ControlScreen* tile = w->tiles[5];
  w->resizeControlScreen(tile, true, 40, 60, 640, 360, CONTROL_SCREEN_SMALL);
  EXPECT_TRUE(tile->isVisible());
  EXPECT_EQ(tile->geometry(), QRect(40, 60, 640, 360));
  EXPECT_EQ(tile->sizeKind, CONTROL_SCREEN_SMALL);
  w->resizeControlScreen(tile, false, 0, 0, 10, 10, CONTROL_SCREEN_LARGE);
  EXPECT_FALSE(tile->isVisible());
  EXPECT_EQ(tile->geometry(), QRect(40, 60, 640, 360));
  EXPECT_EQ(tile->sizeKind, CONTROL_SCREEN_SMALL);
  w->resizeControlScreen(tile, true, 960, 540, 960, 540, CONTROL_SCREEN_LARGE);
  EXPECT_TRUE(tile->isVisible());
  EXPECT_EQ(tile->geometry(), QRect(960, 540, 960, 540));
  EXPECT_EQ(tile->sizeKind, CONTROL_SCREEN_LARGE);
  w->changeScreenLayout(1);

  // The window controls read again from wnd_ctrl.ini.
  QList<VIDEO_WINDOW_CONTROL> file;
  for (int i = 0; i < kWndCtrlWindows; ++i) file.append(VIDEO_WINDOW_CONTROL{i, i % 4, (i + 1) % 4});
  ASSERT_TRUE(export_wnd_ctrl_info(file, !Machine.keep_aspect_ratio));
  const bool keep = !Machine.keep_aspect_ratio;
  w->windowControls.clear();
  w->updateVideoWindowSetting();
  ASSERT_EQ(w->windowControls.size(), kWndCtrlWindows);
  for (int i = 0; i < kWndCtrlWindows; ++i) {
    EXPECT_EQ(w->windowControls[i].rotation, i % 4) << i;
    EXPECT_EQ(w->windowControls[i].flip, (i + 1) % 4) << i;
  }
  EXPECT_EQ(Machine.keep_aspect_ratio, keep);

  // The network values read again from eth0 only when asked.
  Machine.current_ip = QStringLiteral("192.0.2.9");
  Machine.mask = QStringLiteral("255.0.0.0");
  w->getDhcpConnInformation(false);
  EXPECT_EQ(Machine.current_ip, QStringLiteral("192.0.2.9"));
  w->getDhcpConnInformation(true);
  EXPECT_EQ(Machine.current_ip, QStringLiteral("10.81.0.2"));
  EXPECT_EQ(Machine.mask, QStringLiteral("255.255.255.0"));
}

// Logged in, the lock returns after ScreenLock.WaitTime seconds of a still
// pointer: on the eleventh tick after the last move with a wait of 10, and
// remote keys do not put it off. The next locked shortcut asks again.
TEST_F(MainKeysTest, RelockAfterTheWaitTimeOfAStillPointer) {
  MainWindow* w = BuildLiveView(true, {{"ScreenLock.WaitTime = 30", "ScreenLock.WaitTime = 10"}});
  ASSERT_EQ(Machine.lock_wait_time, 10);
  Machine.locked = false;  // logged in
  clock_.cursor_ = QPoint(300, 200);
  clock_.Advance(1);  // the tick that sees the pointer move
  clock_.Advance(4);
  ASSERT_TRUE(remote_.Press(KEY_INFO));
  clock_.Advance(6);
  ASSERT_TRUE(remote_.Press(KEY_INFO));
  EXPECT_FALSE(Machine.locked) << "ten still ticks";
  clock_.Advance(1);
  EXPECT_TRUE(Machine.locked) << "the eleventh";

  // A move in between starts the wait again.
  Machine.locked = false;
  w->relockCount = 0;
  clock_.Advance(6);
  clock_.cursor_ = QPoint(310, 200);
  clock_.Advance(1);  // the move
  clock_.Advance(10);
  EXPECT_FALSE(Machine.locked);
  clock_.Advance(1);
  EXPECT_TRUE(Machine.locked);

  // Locked again: the audio shortcut asks for the account.
  w->focusedTile = 0;
  ViewerFrames();
  ArmLogin(w, false);
  ASSERT_TRUE(remote_.Send(KEY_CH4, P));
  EXPECT_EQ(asked_, 1);
  EXPECT_TRUE(ViewerFrames().empty());
}

// With NTP on, the time is synchronised at start and again on the 43200th
// tick (twelve hours), not before.
TEST_F(MainKeysTest, NtpResyncEveryTwelveHours) {
  MainWindow* w = BuildLiveView(false, {{"Time.NTP.Enable = 0", "Time.NTP.Enable = 1"},
                                        {"Network.DHCP.Enable = 1", "Network.DHCP.Enable = 0"}});
  ASSERT_TRUE(Machine.ntp_enable);
  auto queries = [] { return gui_test::StubLogLines("/tmp/stub.log", {"ntpd"}); };
  auto count = [&] {
    int n = 0;
    for (const std::string& line : queries()) n += line == "ntpd -dqn";
    return n;
  };
  ASSERT_TRUE(Spin([&] { return count() == 1; })) << ReadText("/tmp/stub.log");
  EXPECT_EQ(w->findChildren<NtpServer*>().size(), 1);
  clock_.Advance(43199);
  EXPECT_EQ(w->findChildren<NtpServer*>().size(), 1);
  clock_.Advance(1);
  ASSERT_EQ(w->findChildren<NtpServer*>().size(), 2);
  EXPECT_EQ(w->findChildren<NtpServer*>().last()->server, Machine.ntp_server);
  ASSERT_TRUE(Spin([&] { return count() == 2; })) << ReadText("/tmp/stub.log");
  for (NtpServer* t : w->findChildren<NtpServer*>()) EXPECT_TRUE(t->wait(30000));
}

// ---- States one road sets and another reads ---------------------------------------

// A window's record from the viewer, with video, full screen or not, or the
// empty window's (its camera gone).
struct Report {
  int window;
  bool full;
  int status = 0xC00E;
};

struct ReportedCase {
  const char* what;
  std::vector<Report> reports;
  std::vector<Key> keys;            // then, on the focused tile
  std::vector<std::string> frames;  // to the viewer
  int full;                         // the full-screen tile afterwards; -1: the quad laid out
  int focus;
};

// What the viewer reports on the screen is what the keys read: a window it
// shows full screen takes the focus and the arrows leave it, its CH3 is the
// way back; one window is full screen at a time, whatever the order of the
// records; an empty window's record ends its full screen.
TEST_F(MainKeysTest, TheViewersFullScreenIsWhatTheKeysRead) {
  MainWindow* w = BuildLiveView(false);
  const ReportedCase cases[] = {
      {"full screen of another window than the focused", {{2, true}}, {{KEY_LEFT, P}, {KEY_DOWN, P}, {KEY_CH3, P}},
       {"F0006:2"}, 2, 2},
      {"the way back", {{1, true}, {1, false}}, {{KEY_RIGHT, P}}, {}, -1, 0},
      {"full screen moves on, the old window's record last", {{1, true}, {2, true}, {1, false}}, {{KEY_CH3, P}},
       {"F0006:2"}, 2, 2},
      {"full screen moves on, the old window's record first", {{1, true}, {1, false}, {2, true}}, {{KEY_CH3, P}},
       {"F0006:2"}, 2, 2},
      {"the full-screen window's camera gone", {{2, true}, {2, false, 0xC000}}, {{KEY_RIGHT, P}}, {}, -1, 3},
  };
  for (const ReportedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The start: the quad with a camera in each window, tile 0 focused from
    // the tool bar.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ViewerReports(Status(i, "cam", 1, 1)));
    ASSERT_TRUE(LaidOut(w, 1)) << Describe(w);
    w->changeMainwindowPageStatus(4, true);
    for (eKeyIdentity k : {KEY_MENU, KEY_DOWN}) ASSERT_TRUE(remote_.Press(k));
    ASSERT_EQ(w->focusedTile, 0);
    ViewerFrames();

    for (const Report& r : c.reports) {
      _DisplayStatusTag t = Status(r.window, "cam", 1, 1, r.status);
      t.full_screen = r.full;
      ASSERT_TRUE(ViewerReports(t));
    }
    for (const Key& k : c.keys) ASSERT_TRUE(remote_.Send(k.key, k.state));
    EXPECT_EQ(ViewerFrames(), c.frames);
    if (c.full >= 0)
      EXPECT_TRUE(FullScreenOn(w, c.full)) << Describe(w);
    else
      EXPECT_TRUE(LaidOut(w, 1)) << Describe(w);
    EXPECT_EQ(w->focusedTile, c.focus);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w->tiles[i]->focusBars[0]->isVisible(), i == c.focus) << i;
    if (c.full >= 0) {
      _DisplayStatusTag back = Status(c.full, "cam", 1, 1);
      ASSERT_TRUE(ViewerReports(back));
    }
  }
}

// The PTZ bar of a tile in PTZ mode goes with the tile to full screen and
// back to its place in the quad.
class PtzBar : public MainKeysTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PtzBar, ThePtzBarFollowsItsTile) {
  const std::string theme = GetParam();
  MainWindow* w = BuildLiveView(false, {{"Display.ThemeColor = gray_blue", "Display.ThemeColor = " + theme}});
  ASSERT_TRUE(remote_.Send(KEY_CH2, P));
  ASSERT_TRUE(w->tiles[0]->isPtzEnable());
  ASSERT_TRUE(w->tiles[0]->isVisualPtzEnable());
  const QRect inQuad(960 - 70 - 20, (540 - 280) / 2, 70, 280);
  EXPECT_EQ(w->tiles[0]->ptzBar->geometry(), inQuad);
  ViewerFrames();
  struct Step {
    bool full;
    std::string frame;
    QRect bar;
  } steps[] = {{true, "F0005:0", QRect(1920 - 70 - 20, (1080 - 280) / 2, 70, 280)}, {false, "F0006:0", inQuad}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    ASSERT_TRUE(remote_.Send(KEY_CH3, P));
    EXPECT_EQ(ViewerFrames(), std::vector<std::string>{s.frame});
    _DisplayStatusTag t = Status(0, "cam", 1, 1);
    t.full_screen = s.full;
    ASSERT_TRUE(ViewerReports(t));
    EXPECT_TRUE(s.full ? FullScreenOn(w, 0) : LaidOut(w, 1)) << Describe(w);
    EXPECT_TRUE(w->tiles[0]->isVisualPtzEnable());
    EXPECT_EQ(w->tiles[0]->ptzBar->geometry(), s.bar);
    gui_test::SaveShot(w, QStringLiteral("main_window_ptz_bar_%1_%2")
                              .arg(QLatin1String(s.full ? "full_screen" : "quad"), QString::fromStdString(theme)));
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, PtzBar, ::testing::Values("gray_blue", "light_orange"));

// The viewer's start of the live view (here asked for by the viewer itself
// after a restart) drops its PTZ window: so does the tile, and MENU opens
// the tool bar again instead of steering a camera that no longer listens.
TEST_F(MainKeysTest, ThePtzModeEndsWithTheViewersStart) {
  MainWindow* w = BuildLiveView(false);
  // The quad's cameras as the camera setup saved them.
  std::string list;
  for (int i = 0; i < 4; ++i) {
    const _SEL_NODE_ node = gui_test::Node(i, "cam");
    list.append(reinterpret_cast<const char*>(&node), sizeof node);
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, list));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));
  ASSERT_TRUE(remote_.Send(KEY_CH2, P));
  ASSERT_TRUE(w->tiles[0]->isPtzEnable());
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0010:0"});

  const int before = Handled(0xC0006);
  ASSERT_TRUE(framedpeer::SendDatagram(ambrel_test::kEventCommand, "event=list&request=loopvideo"));
  ASSERT_TRUE(Spin([&] { return Handled(0xC0006) > before && !w->liveView.busy(); }));
  const std::vector<std::string> start = ViewerFrames();
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(start.back(), "F0011:0");
  EXPECT_FALSE(w->tiles[0]->isPtzEnable());
  EXPECT_FALSE(w->tiles[0]->isVisualPtzEnable());
  EXPECT_TRUE(Machine.ptz_window.isEmpty());

  ASSERT_TRUE(remote_.Send(KEY_MENU, P));
  EXPECT_EQ(w->pageStatus, 5);
  EXPECT_TRUE(w->toolBar->isVisible());
  EXPECT_TRUE(ViewerFrames().empty());
}

// The PC utility's empty camera list closes the open page: the remote
// comes back to the live view, the cover goes and the video runs again.
TEST_F(MainKeysTest, APageTheUtilityClosesGivesTheRemoteBack) {
  MainWindow* w = BuildLiveView(false);
  for (eKeyIdentity k : {KEY_MENU, KEY_RIGHT, KEY_RIGHT}) ASSERT_TRUE(remote_.Press(k));
  ASSERT_TRUE(remote_.Send(KEY_OK, P));
  ASSERT_EQ(w->pageStatus, 2);
  ASSERT_TRUE(w->cameraDialog->isVisible());
  EXPECT_EQ(ViewerFrames(), std::vector<std::string>{"F0301:FFFF"});

  const int before = Handled(0xF0913);
  ASSERT_TRUE(svc_.host.SendFrame(0xF0913, 0));
  ASSERT_TRUE(Spin([&] { return Handled(0xF0913) > before; }));
  EXPECT_FALSE(w->cameraDialog->isVisible());
  EXPECT_EQ(w->pageStatus, 4);
  EXPECT_FALSE(w->cover->isVisible());
  EXPECT_TRUE(Machine.live_view_ready);
  const std::vector<std::string> frames = ViewerFrames();
  EXPECT_NE(std::find(frames.begin(), frames.end(), "F0302:FFFF"), frames.end());
  gui_test::SaveShot(w, QStringLiteral("main_window_page_closed_by_utility"));

  ASSERT_TRUE(remote_.Send(KEY_MENU, P));
  EXPECT_EQ(w->pageStatus, 5);
  EXPECT_TRUE(w->toolBar->isVisible());
  EXPECT_FALSE(w->cameraDialog->isVisible());
}

// A right click on a tile right after a left press on another (the click
// guard keeps the press from focusing it): the menu is that tile's, and so
// is what its items act on.
struct MenuCase {
  const char* what;
  eControlScreenAction action;
  std::vector<eKeyIdentity> subMenu;  // keys in the second-level menu
  std::string frame;                  // to the viewer
};

TEST_F(MainKeysTest, AMenuOpenedByARightClickActsOnItsTile) {
  MainWindow* w = BuildLiveView(false, {{"Display.ExtendScreen.Enable = 0", "Display.ExtendScreen.Enable = 1"}});
  ASSERT_TRUE(Machine.extend_screen_enable);
  gui_test::PlugMouse(daemon_);
  const MenuCase cases[] = {
      {"rotation to 90 degrees", SCREEN_ACTION_ROTATE, {KEY_DOWN, KEY_OK}, "F0801:1 [0,1]"},
      {"the second screen", SCREEN_ACTION_EXTEND_SCREEN, {}, "F0802:1"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    w->changeMainwindowPageStatus(4, true);
    clock_.Advance(1);  // the click guard of an earlier case is over
    ControlScreen* first = w->tiles[0];
    ControlScreen* second = w->tiles[1];
    const QPoint at = first->rect().center();
    QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, at + QPoint(5, 5));  // no click
    ASSERT_EQ(w->focusedTile, 0);
    ASSERT_TRUE(Machine.click_guard);
    QTest::mouseClick(second, Qt::RightButton, Qt::NoModifier, second->rect().center());
    ASSERT_TRUE(w->tileMenu->isVisible());
    EXPECT_EQ(w->menuTile, 1);
    EXPECT_EQ(w->focusedTile, 1);
    EXPECT_TRUE(second->focusBars[0]->isVisible());
    EXPECT_FALSE(first->focusBars[0]->isVisible());
    ViewerFrames();

    const QList<BaseButton*>& items = w->tileMenu->menu->buttons;
    int item = -1;
    for (int i = 0; i < items.size(); ++i)
      if (items[i]->screenAction == c.action) item = i;
    ASSERT_GE(item, 0);
    for (int i = 0; i < items.size() && w->tileMenu->menu->currentIndex != item; ++i)
      ASSERT_TRUE(remote_.Send(KEY_DOWN, P));
    ASSERT_EQ(w->tileMenu->menu->currentIndex, item);
    ASSERT_TRUE(remote_.Send(KEY_OK, P));
    for (eKeyIdentity k : c.subMenu) {
      ASSERT_TRUE(w->subMenu->isVisible());
      ASSERT_TRUE(remote_.Send(k, P));
    }
    EXPECT_FALSE(w->tileMenu->isVisible());
    EXPECT_FALSE(w->subMenu->isVisible());
    EXPECT_EQ(ViewerFrames(), std::vector<std::string>{c.frame});
  }
  EXPECT_EQ(w->windowControls[1].rotation, 1);
  EXPECT_EQ(w->windowControls[0].rotation, 0);
  EXPECT_EQ(Machine.extend_screen_id, 1);
}

}  // namespace
