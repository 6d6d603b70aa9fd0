// Under Xvfb with xcb at the screen size the program was built for: the
// on-screen keyboard, each message-box type and a dialog with its keyboard
// open over a number row, in both themes, saved as screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/BaseDialog.h"

namespace {

// Drives a dialog with remote-control key presses, once for each theme, and checks what opens over
// it. One size, parsed from a screen name of the form width, x, height, feeds the theme's
// resolution, the Machine globals and the geometry the checks expect. The page's item-click
// signals go to the dialog's slots, which open the keyboard; the message boxes are opened by the
// test itself. Keys enter at the dialog, which offers them to an open overlay before its page.
// Theme and Machine size are set before each dialog is built.
QSize ScreenSize() {
  const QStringList parts = QString::fromLatin1(gui_test::ScreenName()).split(QLatin1Char('x'));
  return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

// Heights up to 720 take the 720P layout and taller ones the 1080P layout. Machine is global, so
// the size stays in force after the call.
void UseScreenTheme(const char* theme) {
  const QSize size = ScreenSize();
  gui_test::UseTheme(QLatin1String(theme),
                     size.height() <= 720 ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P"));
  Machine.screen_width = size.width();
  Machine.screen_height = size.height();
}

// Theme and screen size are part of the name, so runs do not overwrite each other's images, as in
// keyboard_number_gray_blue_1280x720.
QString ShotName(const QString& what, const char* theme) {
  return QStringLiteral("%1_%2_%3").arg(what, QLatin1String(theme), QLatin1String(gui_test::ScreenName()));
}

const char* const kThemes[] = {"light_orange", "gray_blue"};

// The whole screen as it shows: top-level dialogs composed by the X server.
QImage GrabScreen(const QString& name) {
  // Handles pending paint events first, so that the grab does not show an earlier state.
  QApplication::processEvents();
  QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  image.save(QStringLiteral(GUI_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"), "PNG");
  return image;
}

class NumberPage : public BaseWidget {
 public:
  explicit NumberPage(QWidget* parent) : BaseWidget(parent, true) {
    port = new LineEditCollection(this);
    name = new LineEditCollection(this);
  }
  void setLanguage(INIUtility*) override {
    setTitleText(QStringLiteral("Network"));
    port->label->setText(QStringLiteral("HTTP port"));
    name->label->setText(QStringLiteral("Device name"));
  }
  void setLayout() override {
    updateLayoutInformation();
    const QPoint at = getLocationPoint();
    // Both rows share one left edge and size; the second sits one rowPitch lower.
    port->setLayout(leftMargin, at.y() + topMargin, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
    name->setLayout(leftMargin, at.y() + topMargin + rowPitch, rowWidth, rowHeight, CONTEXT_SHOWN,
                    ALIGNMENT_SIDE_BY_SIDE, 1);
    createEventFilter();
    updateObjectList();
  }
  void LoadData() override {
    port->setInputFormat(LINE_EDIT_NUMBER, 1, 65535, 5);
    port->updateItem(QStringLiteral("80"));
    name->setInputFormat(LINE_EDIT_TEXT, QString(), 31);
    name->updateItem(QStringLiteral("Lobby"));
  }
  void updateData() override {}
  LineEditCollection* port;
  LineEditCollection* name;
};

class NetworkDialog : public BaseDialog {
 public:
  NetworkDialog() : BaseDialog(nullptr, true) {
    page = new NumberPage(bodyFrame);
    // Connections by signature text are matched at run time, so a changed parameter list still
    // compiles but no longer connects.
    QObject::connect(page, SIGNAL(onNumberItemClicked(BaseLineEdit*,int,int,int)), this,
                     SLOT(onNumberItemClickEvent(BaseLineEdit*,int,int,int)));
    QObject::connect(page, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
                     SLOT(onTextItemClickEvent(BaseLineEdit*,int,bool)));
  }
  void initial() override { page->findFirstObject(); }
  void updateGeometry(int x, int y, int w, int h) override {
    createLayout(x, y, w, h);
    // The page gets the body less the button bar, so createLayout comes first: the heights read
    // here belong to the frames it lays out.
    page->updateGeometry(0, 0, bodyFrame->width(), bodyFrame->height() - buttonBar->height());
    page->setLayout();
  }
  void setLanguage(INIUtility* ini) override {
    page->setLanguage(ini);
    buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Save")),
                             ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
  }
  void recvIrPressEvent(KeyStatus key) override {
    // A key that an open overlay takes must not reach the page as well, or it would also move the
    // focus behind the keyboard.
    if (!recvOverlayKey(key)) recvFocusAreaKey(page, key);
  }
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine s, eDialogLayoutDefine l) override {
    cycleFocusArea(page, s, l);
  }
  void onDialogCloseEvent(eDialogResultDefine) override {}
  void onDialogEnterEvent() override {}
  NumberPage* page;
};

TEST(DialogsScreen, KeyboardMessageBoxesAndDialog) {
  INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
  for (const char* theme : kThemes) {
    UseScreenTheme(theme);
    const QSize screen = ScreenSize();
    NetworkDialog dialog;
    // Margins of an eighth and a tenth centre the dialog: on 1280x720 it is 960x576 at (160, 72).
    dialog.updateGeometry(screen.width() / 8, screen.height() / 10, screen.width() * 3 / 4,
                          screen.height() * 4 / 5);
    dialog.changeThemeType();
    dialog.setLanguage(&ini);
    dialog.page->LoadData();
    dialog.show();
    // ASSERT leaves the whole test, since later steps need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 30000));
    // Puts the focus on the first row, the port, which the first OK then opens.
    dialog.initial();

    // The keyboard over the number row, walked to the digit 9, which types
    // over the row's 80 shown selected.
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
    ASSERT_TRUE(dialog.isKeyboradVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.keyboard, 30000));
    for (int i = 0; i < 3; ++i) dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_LEFT));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
    EXPECT_EQ(dialog.keyboard->textEdit->text(), QStringLiteral("9"));
    // The keyboard is centred across, with two thirds of the free height above it: height 300 on a
    // 720 screen gives 2 * 420 / 3 = 280 above and 140 below.
    EXPECT_EQ(dialog.keyboard->geometry(),
              QRect((screen.width() - dialog.keyboard->width()) / 2,
                    2 * (screen.height() - dialog.keyboard->height()) / 3, dialog.keyboard->width(),
                    dialog.keyboard->height()));
    GrabScreen(ShotName(QStringLiteral("dialog_number_keyboard"), theme));
    gui_test::SaveScreenshot(dialog.keyboard, ShotName(QStringLiteral("keyboard_number"), theme));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));  // Enter
    EXPECT_EQ(dialog.page->port->item(), QStringLiteral("9"));
    EXPECT_FALSE(dialog.cover->isVisible());

    // The text layout, then the upper-case one.
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
    // The DOWN before this moved from the port row to the name row, so OK now opens the keyboard
    // for text.
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
    ASSERT_TRUE(dialog.isKeyboradVisible());
    gui_test::SaveScreenshot(dialog.keyboard, ShotName(QStringLiteral("keyboard_lower"), theme));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
    dialog.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
    EXPECT_EQ(dialog.keyboard->shownType, unsigned(KEYBOARD_UPPER));
    gui_test::SaveScreenshot(dialog.keyboard, ShotName(QStringLiteral("keyboard_upper"), theme));
    // Closes the keyboard without Enter, so the message boxes start with no overlay open.
    dialog.onLockScreenCloseEvent();

    // Each message-box type over the dialog.
    const struct {
      eMessageBoxType type;
      const char* name;
      const char* title;
      const char* description;
    } boxes[] = {
        {MESSAGE_BOX_ERROR, "msgbox_error", "The IP address is invalid", ""},
        {MESSAGE_BOX_ALERT, "msgbox_alert", "Reset to factory defaults?", ""},
        {MESSAGE_BOX_INFORMATION, "msgbox_information", "Firmware update", "Please wait"},
    };
    for (const auto& b : boxes) {
      dialog.messageBox->setLanguage(&ini);
      dialog.displayMessageBox(b.type, QLatin1String(b.title), QLatin1String(b.description));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.messageBox, 30000));
      const QRect g = dialog.messageBox->geometry();
      // Halving drops fractions, hence the tolerance of 1: a box 501 wide on 1280 starts at 389,
      // and 389 + 250 is 639, not 640.
      EXPECT_LE(std::abs(g.x() + g.width() / 2 - screen.width() / 2), 1) << b.name;  // centred
      EXPECT_LE(std::abs(g.y() + g.height() / 2 - screen.height() / 2), 1) << b.name;
      // A box larger than the screen could still be centred, so its edges are checked too.
      EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(g)) << b.name;
      GrabScreen(ShotName(QLatin1String(b.name), theme));
      dialog.onLockScreenCloseEvent();
      EXPECT_FALSE(dialog.messageBox->isVisible());
    }
  }
}

}  // namespace
