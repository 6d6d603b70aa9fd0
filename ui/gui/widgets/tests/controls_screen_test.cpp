// Under Xvfb with xcb at the screen size the program was built for: the
// context menu's sizing and scrolling, and a settings page with its page
// menu, a focused row with its tooltip and the password meter, saved as
// screenshots in both themes for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/BaseWidget.h"
#include "widgets/ButtonController.h"
#include "widgets/ContextMenu.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {

// Shows widgets in an exposed window, checks their pixel positions and saves a picture for each
// theme. The screen's name gives its size, and the size gives the resolution, which UseTheme sets
// before the widgets of a round are built. The first test lays out a short and a long context menu
// and scrolls the long one with the remote. The second puts the page menu and a settings page into
// a body frame, steps to the account entry and moves the focus to a row.
QSize ScreenSize() { return gui_test::ScreenSizeOf(gui_test::ScreenName()); }

// Derived from the screen size and not named separately, so the two cannot disagree.
QString Resolution() { return gui_test::ResolutionOf(ScreenSize()); }

const char* const kThemes[] = {"light_orange", "gray_blue"};

// Theme and screen are part of the name, so the pictures of one run or of different screen sizes
// do not overwrite each other.
QString ShotName(const char* what, const char* theme) {
  return QStringLiteral("%1_%2_%3").arg(QLatin1String(what), QLatin1String(theme),
                                        QLatin1String(gui_test::ScreenName()));
}

// ASSERT_TRUE needs a void function and on failure leaves only this helper, so the calling test
// goes on. The last call handles events that are still queued after the window is exposed.
void Settle(QWidget* w) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 30000));
  QApplication::processEvents();
}

// A row is rh high but starts rh - 8 below the one before, so neighbours overlap by 8 pixels. n
// rows take rh + (rh - 8) * (n - 1): seven rows take 568 with rh 88 and 330 with rh 54.
TEST(ContextMenuScreen, SizingAndScrollingKeepTheCurrentItemInView) {
  for (const char* theme : kThemes) {
    gui_test::UseTheme(QLatin1String(theme), Resolution());
    gui_test::Backdrop screen(ScreenSize());
    const int rh = Resolution() == QLatin1String("HD 720P") ? 54 : 88;

    // Fewer than 8 items: centred vertically whatever place is asked for.
    ContextMenu few(&screen);
    for (int i = 0; i < 7; ++i) {
      few.insertTextItem(QStringLiteral("      Item %1").arg(i), QStringLiteral("ic_uncheck"), TEXT_ALIGN_LEFT);
    }
    // The y of 3 and the height of 17 are not used for so few items, while x and the width are.
    few.setLayout(40, 3, 300, 17);
    const int e7 = rh + (rh - 8) * 6;
    EXPECT_EQ(few.geometry(), QRect(40, (screen.height() - e7) / 2, 300, e7 + 32)) << theme;
    // The menu is 32 larger than its inner list both ways: rows of 568 give a height of 600, and a
    // width of 300 leaves 268 for the items.
    EXPECT_EQ(few.menu->geometry().size(), QSize(300 - 32, e7));
    EXPECT_EQ(few.widget(), few.menu);

    // 8 or more: the place asked for, 22 pixels shorter, scrolling.
    ContextMenu many(&screen);
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      many.insertControlScreenItem(QStringLiteral("      Channel %1").arg(i + 1),
                                   QLatin1String(i % 2 ? "ic_checked" : "ic_uncheck"), TEXT_ALIGN_LEFT,
                                   SCREEN_ACTION_CHANGE_CAMERA);
    }
    const int h = screen.height() / 2;
    many.setLayout(screen.width() / 2, 60, 420, h);
    EXPECT_EQ(many.geometry(), QRect(screen.width() / 2, 60, 420, h - 22)) << theme;
    const int e = rh + (rh - 8) * (n - 1);
    EXPECT_EQ(many.menu->height(), e);
    EXPECT_EQ(many.menu->buttons[1]->geometry(), QRect(0, rh - 8, 420 - 32, rh));
    Settle(&screen);
    // The scroll range follows the viewport's size, so the menu is shown and its events are
    // handled before the bar is read.
    many.show();
    QApplication::processEvents();
    QScrollBar* bar = many.verticalScrollBar();
    const int view = many.viewport()->height();
    EXPECT_EQ(bar->maximum(), e - view) << theme;

    // Works in the list's own coordinates: the visible part runs from the bar's value to that plus
    // view. Item 3 with rh 88 spans 240 to 328. Both edges are checked, so a half-shown item
    // fails.
    auto inView = [&](const char* step) {
      const int k = many.menu->currentIndex;
      const int top = k * (rh - 8);
      EXPECT_GE(top, bar->value()) << theme << " " << step << " item " << k;
      EXPECT_LE(top + rh, bar->value() + view) << theme << " " << step << " item " << k;
    };
    many.setCurrentIndex(0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(many.menu->currentIndex, 0);
    // Up on the first item wraps to the last and scrolls to the bottom.
    many.recvIrPressEvent(gui_test::RemoteKey(KEY_UP));
    EXPECT_EQ(many.menu->currentIndex, n - 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Eleven repeats walk from the last item to the first. The view is checked after each one, as
    // a scroll that lags behind could still be right at both ends.
    for (int i = n - 2; i >= 0; --i) {
      many.recvIrPressEvent(gui_test::RemoteKey(KEY_UP, 2));  // held: repeats
      EXPECT_EQ(many.menu->currentIndex, i);
      inView("up");
    }
    // A release on the first item must not wrap to the last.
    many.recvIrPressEvent(gui_test::RemoteKey(KEY_UP, KEY_STATE_RELEASED));
    EXPECT_EQ(many.menu->currentIndex, 0);
    for (int i = 1; i < n; ++i) {
      many.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
      EXPECT_EQ(many.menu->currentIndex, i);
      inView("down");
    }
    // Down on the last wraps to the first and scrolls to the top.
    many.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
    EXPECT_EQ(many.menu->currentIndex, 0);
    EXPECT_EQ(bar->value(), 0);

    many.setCurrentIndex(9);
    EXPECT_EQ(many.menu->currentIndex, 9);
    // The sum equals 6 * (rh - 8), the top of item 6: 480 with rh 88 and 276 with rh 54. Item 9
    // then has three rows above it, unless the bar's maximum stops the scroll earlier.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), rh + 5 * (rh - 8) - 8));
    inView("setCurrentIndex");
    // Keeps the seven-item menu out of the picture.
    few.hide();
    gui_test::SaveScreenshot(&screen, ShotName("context_menu", theme));
  }
}

// A settings page: name, mode, switch, password with its meter, a button.
class AccountPage : public BaseWidget {
 public:
  explicit AccountPage(QWidget* parent) : BaseWidget(parent, true) {
    name = new LineEditCollection(this);
    mode = new ComboBoxCollection(this);
    onoff = new CheckBoxCollection(this);
    password = new LineEditCollection(this);
    apply = new ButtonCollection(this);
  }
  void setLanguage(INIUtility*) override {
    setTitleText(QStringLiteral("Account"));
    name->label->setText(QStringLiteral("Device name"));
    mode->label->setText(QStringLiteral("Stream"));
    onoff->label->setText(QStringLiteral("Auto login"));
    password->label->setText(QStringLiteral("Password"));
    apply->label->setText(QStringLiteral("Default"));
    apply->setText(QStringLiteral("Apply"));
    // No other row here gets a tooltip text, so the test moves the focus to this one to see the
    // label.
    mode->toolTipText = QStringLiteral("Main or sub stream of the cameras");
  }
  void setLayout() override {
    updateLayoutInformation();
    const QPoint at = getLocationPoint();
    // Row i starts i pitches below the top margin, and i is also passed on as its order, so the
    // focus walks in the order of this array. The event filter and the object list follow once the
    // last row has its place.
    BaseFrame* order[] = {name, mode, onoff, password, apply};
    for (int i = 0; i < 5; ++i) {
      order[i]->setLayout(leftMargin, at.y() + topMargin + i * rowPitch, rowWidth, rowHeight,
                          CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, i);
    }
    createEventFilter();
    updateObjectList();
  }
  void LoadData() override {
    name->updateItem(QStringLiteral("Lobby"));
    mode->addItem(QStringLiteral("Main/Sub/Auto"));
    mode->setCurrentIndex(1);
    onoff->updateStatus(true);
    // The format and the meter are set before the text, so that the text is taken as a password
    // and graded.
    password->setInputFormat(LINE_EDIT_PASSWORD, QString(), 31);
    password->setPwdStrong();
    password->updateItem(QStringLiteral("Abc123"));
  }
  void updateData() override {}

  LineEditCollection* name;
  ComboBoxCollection* mode;
  CheckBoxCollection* onoff;
  LineEditCollection* password;
  ButtonCollection* apply;
};

TEST(SettingsPageScreen, FocusedRowTooltipAndPasswordMeter) {
  for (const char* theme : kThemes) {
    gui_test::UseTheme(QLatin1String(theme), Resolution());
    const bool small = Resolution() == QLatin1String("HD 720P");
    gui_test::Backdrop screen(ScreenSize());
    // The body belongs to the backdrop, and the menu and the page to the body, so they go with the
    // backdrop at the end of each round.
    auto* body = new QFrame(&screen);
    body->setObjectName(QStringLiteral("BodyContainer"));
    body->setGeometry(screen.rect().adjusted(40, 40, -40, -40));
    set_container_style(body);

    auto* menu = new ButtonMenu(body);
    // The image list ends with a null pointer. The buttons have to be in place before setLanguage,
    // which gives no texts to a menu with fewer than six pages.
    for (const char* const* image = theme_catalog::kPageMenuImages; *image; ++image) {
      menu->insertButton(QLatin1String(*image), QString(), BUTTON_TYPE_MENU, TEXT_ALIGN_LEFT);
    }
    INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
    menu->setLanguage(&ini);
    const int menuWidth = small ? 260 : 380;
    menu->setLayout(0, 20, menuWidth, body->height() - 20);
    menu->initialization();
    // initialization() selects page 0, so three steps end at page 3.
    menu->recvKeyPress(KEY_PAGEDOWN);
    menu->recvKeyPress(KEY_PAGEDOWN);
    menu->recvKeyPress(KEY_PAGEDOWN);  // the account page
    EXPECT_TRUE(menu->buttons[3]->text().endsWith(QStringLiteral("Account")));

    auto* page = new AccountPage(body);
    // Leaves 10 pixels between menu and page and another 10 at the body's right edge.
    page->updateGeometry(menuWidth + 10, 0, body->width() - menuWidth - 20, body->height());
    page->setLanguage(&ini);
    page->setLayout();
    page->LoadData();
    Settle(&screen);
    EXPECT_EQ(page->findFirstObject(), 0);
    page->recvKeyPress(KEY_DOWN);
    EXPECT_EQ(page->currentRow, 1);
    EXPECT_TRUE(page->toolTipLabel->isVisible());
    EXPECT_EQ(page->toolTipLabel->geometry().right(), page->mode->geometry().right());
    // QRect::bottom() is the last pixel row inside the rectangle, so adding 1 puts the label
    // directly below the row with no gap.
    EXPECT_EQ(page->toolTipLabel->y(), page->mode->geometry().bottom() + 1);
    // The password's meter: six characters of three classes, two bars.
    EXPECT_EQ(page->password->pwdLevel, 1);
    EXPECT_TRUE(page->password->meterBars[1]->isVisible());
    EXPECT_FALSE(page->password->meterBars[2]->isVisible());
    EXPECT_EQ(page->password->item(), QStringLiteral("Abc123"));
    QApplication::processEvents();
    const QImage shot = gui_test::SaveScreenshot(&screen, ShotName("settings_page", theme));
    EXPECT_EQ(shot.size(), ScreenSize());
  }
}

}  // namespace
