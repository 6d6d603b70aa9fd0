// Under Xvfb with xcb at the screen size the program was built for: each
// settings page filled from a configuration record, beside the page menu,
// with its first row focused; saved as screenshots in both themes for a
// person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "settings/AccountContent.h"
#include "settings/CameraContent.h"
#include "settings/DateContent.h"
#include "settings/DisplayContent.h"
#include "settings/MsgBoxTimeControl.h"
#include "settings/NetworkContent.h"
#include "settings/SystemContent.h"
#include "widgets/ButtonController.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {

// Builds each settings page over a backdrop of the test's screen size, next to a page menu, and
// checks that a focusable row is found, that no visible text is cut and that the saved image has
// the screen's size. ShowPage does the work for every test; a test passes the menu position, a
// name for the shot and a function that makes the page. The pages read the global Machine record,
// so it is filled anew before each one is built. English gets a pass for each theme name, while
// the SettingsLanguage cases repeat the six pages once per other language.
QSize ScreenSize() { return gui_test::ScreenSizeOf(gui_test::ScreenName()); }

QString Resolution() { return gui_test::ResolutionOf(ScreenSize()); }

const char* const kThemes[] = {"light_orange", "gray_blue"};

// Replaces the whole global record before setting the sample values, so nothing written by an
// earlier page or test carries over.
void FillRecord() {
  Machine = MachineProperties();
  restore_device_info_default(&Machine);
  Machine.device_name = QStringLiteral("Lobby decoder");
  Machine.storage = QStringLiteral("USB1");
  // Goes with the storage name above: the stick is reported at /mnt/USB1, and the other ports are
  // marked empty.
  gui_test::PlugStick();
  Machine.dhcp_enable = false;
  Machine.ip = QStringLiteral("10.77.0.2");
  Machine.mac = QStringLiteral("00:1A:2B:3C:4D:5E");
  Machine.password = QStringLiteral("Str0ng!pass");
  Machine.lock_enable = true;
  Machine.lock_wait_time = 120;
  Machine.loop_time = 30;
  Machine.buffering_enable = true;
  Machine.buffering = 300;
  Machine.font_color = QStringLiteral("Turquoise");
  Machine.ntp_enable = false;
}

// Builds the page of menu position `index`, shows it and saves the shot
// (in English in both themes, in another language in one).
void ShowPage(int index, const char* name, const std::function<BaseWidget*(QWidget*)>& make,
              const QString& language = QStringLiteral("English")) {
  const bool english = language == QLatin1String("English");
  for (const char* theme : kThemes) {
    if (!english && theme != kThemes[0]) continue;
    // Several passes share one test, so these traces name the theme and language in a failure
    // message.
    SCOPED_TRACE(theme);
    SCOPED_TRACE(language.toStdString());
    gui_test::UseTheme(QLatin1String(theme), Resolution());
    FillRecord();
    Machine.resolution = Resolution();
    const bool small = Resolution() == QLatin1String("HD 720P");
    // The body is a child of this stack object and is destroyed with it at the end of each pass.
    gui_test::Backdrop screen(ScreenSize());
    auto* body = new QFrame(&screen);
    body->setObjectName(QStringLiteral("BodyContainer"));
    // A margin of 40 on each side: a 1920x1080 screen gives a body of 1840x1000.
    body->setGeometry(screen.rect().adjusted(40, 40, -40, -40));
    set_container_style(body);
    auto* menu = new ButtonMenu(body);
    for (const char* const* image = theme_catalog::kPageMenuImages; *image; ++image) {
      menu->insertButton(QLatin1String(*image), QString(), BUTTON_TYPE_MENU, TEXT_ALIGN_LEFT);
    }
    INIUtility ini(languageFilePath(language));
    menu->setLanguage(&ini);
    const int menuWidth = small ? 260 : 380;
    menu->setLayout(0, 20, menuWidth, body->height() - 20);
    menu->initialization();
    menu->setCurrentIndex(index);

    BaseWidget* page = make(body);
    // Leaves 10 pixels on both sides of the page: with a body 1840 wide and a menu of 380, it
    // starts at 390, is 1440 wide and ends at 1830.
    page->updateGeometry(menuWidth + 10, 0, body->width() - menuWidth - 20, body->height());
    page->setLayout();
    page->setLanguage(&ini);
    page->LoadData();
    QCursor::setPos(0, 0);  // no row under the pointer: no hover tooltip
    screen.show();
    // A failure here returns from ShowPage only, so a test that calls it several times goes on
    // with its next page.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, 30000));
    EXPECT_NE(page->findFirstObject(), BaseWidget::kNoRow);
    QApplication::processEvents();
    // Compared as one joined string, so that a failure prints the texts that were cut and not just
    // their number.
    EXPECT_EQ(gui_test::CutTexts(&screen).join(QStringLiteral("; ")).toStdString(), "");
    // English shots carry the theme, the others the language, as in
    // settings_date_polskie_1920x1080; the screen name keeps shots of different sizes apart.
    const QString shotName =
        english ? QStringLiteral("settings_%1_%2_%3").arg(QLatin1String(name), QLatin1String(theme),
                                                          QLatin1String(gui_test::ScreenName()))
                : QStringLiteral("settings_%1_%2_%3").arg(QLatin1String(name), language.toLower(),
                                                          QLatin1String(gui_test::ScreenName()));
    const QImage shot = gui_test::SaveScreenshot(&screen, shotName);
    EXPECT_EQ(shot.size(), ScreenSize());
  }
}

TEST(SettingsScreen, SystemPage) {
  ShowPage(0, "system", [](QWidget* p) { return new SystemContent(p); });
}
TEST(SettingsScreen, NetworkPage) {
  ShowPage(1, "network", [](QWidget* p) { return new NetworkContent(p); });
}
TEST(SettingsScreen, DatePage) {
  ShowPage(2, "date", [](QWidget* p) { return new DateContent(p); });
}
TEST(SettingsScreen, TimeBox) {
  // The box is made inside the page maker, so it already exists when ShowPage lays out and fills
  // the page behind it.
  ShowPage(2, "timebox", [](QWidget* p) {
    auto* page = new DateContent(p);
    auto* box = new MsgBoxTimeControl(p->window());
    INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
    box->setLanguage(&ini);
    box->setTitelText(ini.getStringValueByKey(QStringLiteral("Date_DateSetting")));
    box->changeInputLimit(LINE_EDIT_DATE);
    // 29 February exists only in leap years such as 2024.
    box->setValue(2024, 2, 29);
    box->setFocusItem(1);
    const QRect s = p->window()->rect();
    // As a plain child widget the box is drawn into the grab of the backdrop, which a window of
    // its own would not be. Changing the parent hides a widget, so show() has to follow.
    box->setParent(p->window(), Qt::Widget);
    box->move((s.width() - box->width()) / 2, (s.height() - box->height()) / 2);
    box->show();
    box->raise();
    return page;
  });
}
TEST(SettingsScreen, AccountPage) {
  ShowPage(3, "account", [](QWidget* p) { return new AccountContent(p); });
}
TEST(SettingsScreen, DisplayPage) {
  ShowPage(4, "display", [](QWidget* p) { return new DisplayContent(p); });
}
TEST(SettingsScreen, CameraPage) {
  ShowPage(5, "camera", [](QWidget* p) {
    auto* page = new CameraContent(p);
    return page;
  });
}

// Every page in every other language the System page offers: no text cut.
// A case a language, so that each stays within its time on a loaded machine.
std::vector<std::string> OtherLanguages() {
  // GoogleTest calls this while registering the tests, before main() creates the QApplication, so
  // it must not depend on one.
  std::vector<std::string> names;
  for (const QString& language : languageNames())
    if (language != QLatin1String("English")) names.push_back(language.toStdString());
  return names;
}

class SettingsLanguage : public ::testing::TestWithParam<std::string> {};

TEST_P(SettingsLanguage, PagesInEveryLanguage) {
  const QString language = QString::fromStdString(GetParam());
  ShowPage(0, "system", [](QWidget* p) { return new SystemContent(p); }, language);
  ShowPage(1, "network", [](QWidget* p) { return new NetworkContent(p); }, language);
  ShowPage(2, "date", [](QWidget* p) { return new DateContent(p); }, language);
  ShowPage(3, "account", [](QWidget* p) { return new AccountContent(p); }, language);
  ShowPage(4, "display", [](QWidget* p) { return new DisplayContent(p); }, language);
  ShowPage(5, "camera", [](QWidget* p) { return new CameraContent(p); }, language);
}

// The language becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores, without duplicates.
INSTANTIATE_TEST_SUITE_P(SettingsScreen, SettingsLanguage, ::testing::ValuesIn(OtherLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
