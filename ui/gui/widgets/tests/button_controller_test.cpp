// The button controller: remote navigation by kind, the tool bar's steps
// around its hidden storage page, starting positions, the mouse, kind 3's
// neighbour restyling; the page menu and the context menu's items.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/ButtonController.h"
#include "widgets/ContextMenu.h"

namespace {

// Drives a button controller with remote keys, direct calls and mouse events, and checks the
// current index, the buttons' pressed flags and the signals sent. This small subclass fills itself
// with n tool buttons and leaves the language and theme hooks empty. Most tests run it through a
// table of cases: the start state is set first, then a Recorder is attached, and its text is
// compared after the action. The last two tests use the page menu and the context menu instead.
// The tests share the global Machine settings, which the fixture sets before each one.
class Controller : public ButtonController {
 public:
  Controller(eMenuType kind, int n) : ButtonController(nullptr, kind) {
    for (int i = 0; i < n; ++i) {
      // The caption carries the index, so a tooltip text tells which button it came from: button 1
      // is b1. Buttons are appended in order, which makes the list position equal to i.
      insertButton(QStringLiteral("btn_power"), QStringLiteral("b%1").arg(i), BUTTON_TYPE_TOOL,
                   TEXT_ALIGN_LEFT);
    }
  }
  void setLanguage(INIUtility*) override {}
  void changeThemeType() override {}
};

// Puts the theme, the resolution and the storage setting into a known state. Machine is global, so
// a test that turns mount_enable off would otherwise change how the next one steps through a tool
// bar.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_test::UseTheme(QStringLiteral("light_orange"), QStringLiteral("HD 1080P"));
    Machine.mount_enable = true;
  }
  void TearDown() override { Machine.mount_enable = false; }
};

// A move's signals, as text: "select 3", "locate 3 +", "click 2".
struct Recorder {
  // The spies listen from construction on, so the start state has to be set first. SIGNAL() is
  // matched by its written signature at run time: a misspelt one compiles but records nothing, and
  // a case that expects an empty text would then pass.
  explicit Recorder(ButtonController* c)
      : select(c, SIGNAL(onSelectIndexChanged(int))),
        locate(c, SIGNAL(onLocateUpdated(int,QString))),
        click(c, SIGNAL(onButtonClicked(int))) {}
  // The text is grouped by signal, selections first, then locations, then clicks, so it does not
  // show the order in which different signals arrived.
  QString text() const {
    QStringList out;
    for (const auto& s : select) out << QStringLiteral("select %1").arg(s.at(0).toInt());
    for (const auto& s : locate) out << QStringLiteral("locate %1 %2").arg(s.at(0).toInt()).arg(s.at(1).toString());
    for (const auto& s : click) out << QStringLiteral("click %1").arg(s.at(0).toInt());
    return out.join(QStringLiteral(", "));
  }
  QSignalSpy select, locate, click;
};

// want is the index after the key and signals_ the whole Recorder text, so an empty string means
// that none of the three signals came. For example, page down at 5 of six pages wraps to 0 and
// sends "select 0".
TEST_F(Menus, NavigationByKindCountStartAndKey) {
  const struct {
    eMenuType kind;
    int n, start;
    eKeyIdentity key;
    int want;
    const char* signals_;
  } cases[] = {
      // Page menu: moves show their page at once; wrap at both ends.
      {MENU_TYPE_PAGE, 6, 5, KEY_PAGEDOWN, 0, "select 0"},
      {MENU_TYPE_PAGE, 6, 0, KEY_PAGEUP, 5, "select 5"},
      {MENU_TYPE_PAGE, 6, 2, KEY_RIGHT, 3, "select 3"},
      {MENU_TYPE_PAGE, 6, 2, KEY_LEFT, 1, "select 1"},
      {MENU_TYPE_PAGE, 6, 2, KEY_OK, 2, "select 2"},
      {MENU_TYPE_PAGE, 6, 2, KEY_UP, 2, ""},
      {MENU_TYPE_PAGE, 1, 0, KEY_RIGHT, 0, "select 0"},
      // Bars: moves send nothing.
      {MENU_TYPE_BAR, 4, 3, KEY_RIGHT, 0, ""},
      {MENU_TYPE_BAR, 4, 0, KEY_LEFT, 3, ""},
      {MENU_TYPE_BAR, 13, 2, KEY_RIGHT, 3, ""},
      {MENU_TYPE_BAR, 4, 1, KEY_OK, 1, "select 1"},
      {MENU_TYPE_BAR, 4, 1, KEY_DOWN, 1, ""},
      // The PTZ bar ignores every key.
      {MENU_TYPE_PTZ, 4, 1, KEY_RIGHT, 1, ""},
      {MENU_TYPE_PTZ, 4, 1, KEY_OK, 1, ""},
      // Context items: the scroll hint tells the direction.
      {MENU_TYPE_CONTEXT, 10, 9, KEY_PAGEDOWN, 0, "locate 0 +"},
      {MENU_TYPE_CONTEXT, 10, 0, KEY_PAGEUP, 9, "locate 9 -"},
      {MENU_TYPE_CONTEXT, 10, 4, KEY_RIGHT, 5, "locate 5 +"},
      {MENU_TYPE_CONTEXT, 10, 4, KEY_LEFT, 3, "locate 3 -"},
      {MENU_TYPE_CONTEXT, 10, 4, KEY_OK, 4, "select 4"},
      // Nothing to move or report in an empty controller.
      {MENU_TYPE_CONTEXT, 0, 0, KEY_OK, 0, ""},
      {MENU_TYPE_PAGE, 0, 0, KEY_RIGHT, 0, ""},
  };
  for (const auto& c : cases) {
    Controller ctl(c.kind, c.n);
    // Writing the field moves the start without a signal, where setCurrentIndex would report it
    // for page and context menus. It also leaves the pressed flags as they were.
    ctl.currentIndex = c.start;
    Recorder rec(&ctl);
    ctl.recvKeyPress(c.key);
    const std::string what = "kind " + std::to_string(c.kind) + " n " + std::to_string(c.n) +
                             " start " + std::to_string(c.start) + " key " + keyIdentityName(c.key);
    EXPECT_EQ(ctl.currentIndex, c.want) << what;
    EXPECT_EQ(rec.text(), QLatin1String(c.signals_)) << what;
    // OK keeps the index that was written straight into the field, so no pressed flag has to match
    // it. The PTZ bar ignores the keys, and an empty controller has no buttons to look at.
    const bool move = c.key == KEY_LEFT || c.key == KEY_RIGHT || c.key == KEY_PAGEUP ||
                      c.key == KEY_PAGEDOWN;
    if (move && c.n > 0 && c.kind != MENU_TYPE_PTZ) {
      // Compares the whole list, so a second pressed button fails as well as a missing one.
      for (int i = 0; i < c.n; ++i) EXPECT_EQ(ctl.buttons[i]->pressed, i == c.want) << what << " button " << i;
    }
  }
}

// The storage page is button 3, the last of four. With the setting off the steps run over 0 to 2,
// so right from 2 gives 0 and left from 0 gives 2. With it on they run over all four, so right
// from 2 gives 3.
TEST_F(Menus, ToolBarStepsAroundItsHiddenStoragePage) {
  const struct {
    bool mount;
    int start;
    eKeyIdentity key;
    int want;
  } cases[] = {
      {false, 2, KEY_RIGHT, 0}, {false, 0, KEY_LEFT, 2}, {false, 1, KEY_RIGHT, 2},
      {false, 2, KEY_LEFT, 1},  {true, 2, KEY_RIGHT, 3}, {true, 0, KEY_LEFT, 3},
      {true, 3, KEY_RIGHT, 0},
  };
  for (const auto& c : cases) {
    // The setting goes in before the bar exists, so the case holds whether the bar reads it when
    // built or when a key comes.
    Machine.mount_enable = c.mount;
    Controller bar(MENU_TYPE_BAR, 4);
    bar.setStorageButton(3);
    bar.currentIndex = c.start;
    bar.recvKeyPress(c.key);
    EXPECT_EQ(bar.currentIndex, c.want) << c.mount << " " << c.start;
  }
  // Any other bar steps over all its buttons, whatever the setting.
  Machine.mount_enable = false;
  // setStorageButton is not called here, so index 3 is an ordinary button and right from 2 reaches
  // it even with the setting off.
  Controller search(MENU_TYPE_BAR, 13);
  search.currentIndex = 2;
  search.recvKeyPress(KEY_RIGHT);
  EXPECT_EQ(search.currentIndex, 3);
}

// initialization() goes to button 0 and setCurrentIndex() to the given one; init and set are the
// texts expected from the two calls. Index 6 in a list of six is out of range and falls back to 0,
// with the signal for 0.
TEST_F(Menus, StartingPositionsSendTheSignalsOfAMove) {
  const struct {
    eMenuType kind;
    const char* init;
    int index;
    int wantIndex;
    const char* set;
  } cases[] = {
      {MENU_TYPE_PAGE, "select 0", 3, 3, "select 3"},
      {MENU_TYPE_CONTEXT, "locate 0 +", 4, 4, "locate 4 +"},
      {MENU_TYPE_BAR, "", 2, 2, ""},
      {MENU_TYPE_PAGE, "select 0", 6, 0, "select 0"},  // past the end: the first
  };
  for (const auto& c : cases) {
    Controller ctl(c.kind, 6);
    // Starts away from 0 with a pressed button, so that the reset has something to undo. A fresh
    // controller could pass without any reset.
    ctl.currentIndex = 4;
    ctl.buttons[4]->pressed = true;
    {
      // The inner scope gives each call its own recorder, so the signals of the two calls do not
      // mix.
      Recorder rec(&ctl);
      ctl.initialization();
      EXPECT_EQ(ctl.currentIndex, 0);
      EXPECT_EQ(rec.text(), QLatin1String(c.init)) << c.kind;
      EXPECT_FALSE(ctl.buttons[4]->pressed);
      EXPECT_TRUE(ctl.buttons[0]->pressed);
    }
    Recorder rec(&ctl);
    ctl.setCurrentIndex(c.index);
    EXPECT_EQ(ctl.currentIndex, c.wantIndex) << c.kind;
    EXPECT_EQ(rec.text(), QLatin1String(c.set)) << c.kind;
  }
  // The PTZ bar only resets.
  Controller ptz(MENU_TYPE_PTZ, 3);
  ptz.buttons[1]->pressed = true;
  Recorder rec(&ptz);
  ptz.initialization();
  EXPECT_FALSE(ptz.buttons[1]->pressed);
  EXPECT_EQ(rec.text(), QString());
}

// setCurrentButton clears the pressed flag of other buttons. The page kind does so for the whole
// list, the context kind only up to eight places from the new index: for 10 that is 2 to 18, so 0,
// 1 and 19 keep their flags.
TEST_F(Menus, ContextItemsRestyleOnlyTheNeighbours) {
  for (eMenuType kind : {MENU_TYPE_CONTEXT, MENU_TYPE_PAGE}) {
    Controller ctl(kind, 20);
    // Everything is pressed beforehand, so a flag that is still set afterwards shows a button the
    // call did not reset.
    for (BaseButton* b : ctl.buttons) b->pressed = true;
    QSignalSpy tip(&ctl, SIGNAL(onToolTipDisplay(QString,int,int,int,int)));
    ctl.buttons[10]->setGeometry(3, 4, 50, 60);
    ctl.setCurrentButton(10);
    ASSERT_EQ(tip.count(), 1);
    EXPECT_EQ(tip.at(0).at(0).toString(), QString());  // kinds 0 and 3 carry captions
    // After the text come numbers from the button's geometry: argument 1 is its x, 3, and argument
    // 4 its height, 60.
    EXPECT_EQ(tip.at(0).at(1).toInt(), 3);
    EXPECT_EQ(tip.at(0).at(4).toInt(), 60);
    for (int i = 0; i < 20; ++i) {
      const bool reset = kind == MENU_TYPE_PAGE ? i != 10 : (i >= 2 && i <= 18 && i != 10);
      EXPECT_EQ(ctl.buttons[i]->pressed, !reset) << kind << " button " << i;
    }
    // An index outside the list keeps the current button.
    ctl.setCurrentButton(25);
    EXPECT_EQ(ctl.currentIndex, 10);
  }
  Controller bar(MENU_TYPE_BAR, 2);
  QSignalSpy tip(&bar, SIGNAL(onToolTipDisplay(QString,int,int,int,int)));
  bar.setCurrentButton(1);
  ASSERT_EQ(tip.count(), 1);
  // A bar button shows no text of its own. Its caption goes out with the tooltip signal instead.
  EXPECT_EQ(tip.at(0).at(0).toString(), QStringLiteral("b1"));
  EXPECT_TRUE(bar.buttons[1]->text().isEmpty());
}

// A left click makes the button current and reports it, through onButtonClicked for the tool bar
// and onSelectIndexChanged for the other three kinds. A receiver has to connect to the signal that
// fits the kind.
TEST_F(Menus, MouseClickAndHover) {
  const struct {
    eMenuType kind;
    const char* click;
  } cases[] = {
      {MENU_TYPE_PAGE, "select 2"},
      {MENU_TYPE_BAR, "click 2"},
      {MENU_TYPE_PTZ, "select 2"},
      {MENU_TYPE_CONTEXT, "select 2"},
  };
  for (const auto& c : cases) {
    Controller ctl(c.kind, 4);
    // mouseClick aims at the centre of the widget, and no layout has been done here, so the
    // buttons get a size first.
    for (BaseButton* b : ctl.buttons) b->resize(40, 40);
    Recorder rec(&ctl);
    QTest::mouseClick(ctl.buttons[2], Qt::LeftButton);
    EXPECT_EQ(ctl.currentIndex, 2);
    EXPECT_EQ(rec.text(), QLatin1String(c.click)) << c.kind;
  }
  // A hover makes the button current and sends no selection (tool buttons
  // report their hover).
  Controller bar(MENU_TYPE_BAR, 4);
  Recorder rec(&bar);
  QEvent enter(QEvent::HoverEnter);
  // sendEvent delivers the event before it returns, so the state can be read at once and no real
  // pointer is needed.
  QApplication::sendEvent(bar.buttons[3], &enter);
  EXPECT_EQ(bar.currentIndex, 3);
  EXPECT_TRUE(bar.buttons[3]->pressed);
  EXPECT_EQ(rec.text(), QString());
}

TEST_F(Menus, ImageFoldersAndClear) {
  EXPECT_EQ(ButtonController::getSourcePath(MENU_TYPE_PAGE), Machine.image_path + QStringLiteral("button/"));
  EXPECT_EQ(ButtonController::getSourcePath(MENU_TYPE_BAR), Machine.image_path + QStringLiteral("button/"));
  EXPECT_EQ(ButtonController::getSourcePath(MENU_TYPE_PTZ), Machine.image_path + QStringLiteral("ptz/"));
  EXPECT_EQ(ButtonController::getSourcePath(MENU_TYPE_CONTEXT), Machine.image_path + QStringLiteral("icon/"));
  Controller ctl(MENU_TYPE_CONTEXT, 3);
  ctl.insertControlScreenButton(QStringLiteral("ic_checked"), QStringLiteral("PTZ"),
                                BUTTON_TYPE_CONTEXT_MENU, TEXT_ALIGN_LEFT, SCREEN_ACTION_PTZ);
  EXPECT_EQ(ctl.buttons[3]->index, 3);
  EXPECT_EQ(ctl.buttons[3]->result, DIALOG_RESULT_NONE);
  EXPECT_EQ(ctl.buttons[3]->text(), QStringLiteral("PTZ"));
  // The new button was appended after b0 to b2, so it is number 3. Indexes 4 and -1 lie just
  // outside the list on either side and give SCREEN_ACTION_NONE.
  EXPECT_EQ(ctl.getScreenAction(3), SCREEN_ACTION_PTZ);
  EXPECT_EQ(ctl.getScreenAction(4), SCREEN_ACTION_NONE);
  EXPECT_EQ(ctl.getScreenAction(-1), SCREEN_ACTION_NONE);
  // A QPointer turns null when its object is destroyed. No event loop runs between clear() and the
  // check, so the buttons have to be deleted at once and not through deleteLater().
  QPointer<BaseButton> first = ctl.buttons[0];
  ctl.clear();
  EXPECT_TRUE(ctl.buttons.isEmpty());
  EXPECT_TRUE(first.isNull());
}

TEST_F(Menus, PageMenuCaptionsGeometryAndTheme) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("english.ini"));
  {
    // The block closes the file before INIUtility is given its path. Text still held in QFile's
    // buffer would be missing otherwise.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("System=System\nNet=Network\nDate=Date\nTime=Time\nAccount=Account\n"
            "Display=Display\nCamera=Camera\n");
  }
  INIUtility ini(path);
  ButtonMenu menu(nullptr);
  menu.setLanguage(&ini);  // fewer than six pages: no texts, no crash
  for (int i = 0; i < 6; ++i) {
    menu.insertButton(QStringLiteral("btn_sys_setting"), QString(), BUTTON_TYPE_MENU, TEXT_ALIGN_LEFT);
  }
  menu.setLanguage(&ini);
  const QString blanks(11, QLatin1Char(' '));
  EXPECT_EQ(menu.buttons[0]->text(), blanks + QStringLiteral("System"));
  EXPECT_EQ(menu.buttons[1]->text(), blanks + QStringLiteral("Network"));
  // In Qt a single ampersand in a button's text marks a shortcut letter, so it is doubled to be
  // drawn as one.
  EXPECT_EQ(menu.buttons[2]->text(), blanks + QStringLiteral("Date && Time"));
  EXPECT_EQ(menu.buttons[5]->text(), blanks + QStringLiteral("Camera"));

  menu.setLayout(10, 20, 300, 500);
  EXPECT_EQ(menu.geometry(), QRect(10, 20, 300, 500));
  // The buttons are 10 wider than the menu, start at x -5 and overlap by 10 in height. With a
  // height of 80 the step is 70, so button 2 lies at -10 + 2 * 70 = 130. At HD 720P the height is
  // 55 and the step 45, which gives -10 + 2 * 45 = 80.
  EXPECT_EQ(menu.buttons[0]->geometry(), QRect(-5, -10, 310, 80));
  EXPECT_EQ(menu.buttons[2]->geometry(), QRect(-5, 130, 310, 80));
  gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 720P"));
  menu.setLayout(10, 20, 300, 500);
  EXPECT_EQ(menu.buttons[2]->geometry(), QRect(-5, 80, 310, 55));
  menu.changeThemeType();
  EXPECT_EQ(menu.buttons[0]->sourcePath, Machine.image_path + QStringLiteral("button/"));
  EXPECT_TRUE(menu.buttons[0]->styleSheet().contains(QStringLiteral("gray_blue/button/btn_sys_setting_720P_normal.png")));
  EXPECT_TRUE(menu.styleSheet().contains(QStringLiteral("#CECECE")));
}

// The context menu hands its items and keys to an inner controller, menu, and answers one
// selection with two signals: the index and the item's screen action.
TEST_F(Menus, ContextMenuItemsAndSelection) {
  QWidget parent;
  ContextMenu menu(&parent);
  EXPECT_EQ(menu.objectName(), QStringLiteral("myContextMenu"));
  EXPECT_TRUE(menu.isHidden());
  QSignalSpy select(&menu, SIGNAL(onSelectIndexChanged(int)));
  QSignalSpy action(&menu, SIGNAL(onScreenActionClicked(int)));
  // OK on an empty menu does nothing.
  menu.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  menu.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
  EXPECT_EQ(select.count() + action.count(), 0);

  // The text is split at the slashes and empty parts are kept, so "Red//Blue" gives three items
  // with an empty one in the middle.
  menu.insertColorItem(QStringLiteral("Red//Blue"));
  ASSERT_EQ(menu.menu->buttons.size(), 3);
  EXPECT_EQ(menu.menu->buttons[1]->text(), QString());
  EXPECT_EQ(menu.menu->buttons[2]->buttonType, BUTTON_TYPE_COLOR);
  EXPECT_EQ(menu.menu->buttons[2]->alignment, TEXT_ALIGN_CENTER);
  menu.clear();
  menu.insertTextItem(QStringLiteral("Loop"), QStringLiteral("ic_uncheck"), TEXT_ALIGN_LEFT);
  menu.insertControlScreenItem(QStringLiteral("PTZ"), QStringLiteral("ic_checked"), TEXT_ALIGN_LEFT,
                               SCREEN_ACTION_PTZ);
  // clear() starts the numbering again at 0, so Loop is item 0 and PTZ item 1.
  EXPECT_EQ(menu.menu->buttons[1]->imageName, QStringLiteral("ic_checked"));
  EXPECT_EQ(menu.menu->buttons[1]->text(), QStringLiteral("PTZ"));
  menu.setLayout(0, 0, 400, 600);
  menu.setCurrentIndex(1);
  // Drops whatever setCurrentIndex sent, so the counts below belong to the keys and the click
  // alone.
  select.clear();
  // Up with the released state moves nothing; OK only on the press.
  menu.recvIrPressEvent(gui_test::RemoteKey(KEY_UP, KEY_STATE_RELEASED));
  menu.recvIrPressEvent(gui_test::RemoteKey(KEY_OK, 2));
  EXPECT_EQ(menu.menu->currentIndex, 1);
  EXPECT_EQ(select.count(), 0);
  menu.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  ASSERT_EQ(select.count(), 1);
  EXPECT_EQ(select.at(0).at(0).toInt(), 1);
  ASSERT_EQ(action.count(), 1);
  EXPECT_EQ(action.at(0).at(0).toInt(), int(SCREEN_ACTION_PTZ));
  // A click on an item selects it the same way.
  menu.menu->buttons[0]->resize(40, 40);
  QTest::mouseClick(menu.menu->buttons[0], Qt::LeftButton);
  ASSERT_EQ(action.count(), 2);
  EXPECT_EQ(select.at(1).at(0).toInt(), 0);
  // A text item has no screen action, yet the signal is still sent, with SCREEN_ACTION_NONE. A
  // receiver has to accept that value.
  EXPECT_EQ(action.at(1).at(0).toInt(), int(SCREEN_ACTION_NONE));
}

}  // namespace
