// Under Xvfb with xcb at the screen size the program was built for: the
// settings dialog, the export and import dialogs, the login and first-login
// dialogs, the reboot question, the firmware dialog and the firmware
// progress, each laid out as the main window places it, saved as
// screenshots in both themes for a person to look at; and a USB keyboard's
// typing into the on-screen keyboard a click on a login row opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "dialogs/ConfDialogs.h"
#include "dialogs/FwUpdateDialog.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "gui_test_support.h"
#include "oxa/atomic_file.h"
#include "widgets/KeyboardDialog.h"

namespace {

QSize ScreenSize() { return gui_test::ScreenSizeOf(gui_test::ScreenName()); }

bool Small() { return ScreenSize().height() <= 720; }
QString Resolution() { return gui_test::ResolutionOf(ScreenSize()); }

const char* const kThemes[] = {"light_orange", "gray_blue"};

void FillRecord(const char* theme) {
  Machine = MachineProperties();
  restore_device_info_default(&Machine);
  gui_test::UseTheme(QLatin1String(theme), Resolution());
  Machine.screen_width = ScreenSize().width();
  Machine.screen_height = ScreenSize().height();
  Machine.device_name = QStringLiteral("Lobby decoder");
  Machine.username = QStringLiteral("admin");
  Machine.password = QStringLiteral("Str0ng!pass");
  Machine.dhcp_enable = false;
  Machine.ip = QStringLiteral("192.168.0.100");
  Machine.fw_version = QStringLiteral("v1.00");
  Machine.fw_date = QStringLiteral("2000-01-01");
  gui_test::PlugStick();
  QDir().mkpath(QStringLiteral("/mnt/USB1"));
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V1.02.img", std::string(64, 'x'));
  oxa::WriteFileAtomic("/mnt/USB1/IP_192.168.0.100_001122334455.dat", std::string("OXCF\x65\xe1\xf5\x05", 8));
}

QString Name(const char* what, const char* theme) {
  return QStringLiteral("dialog_%1_%2_%3").arg(QLatin1String(what), QLatin1String(theme),
                                                QLatin1String(gui_test::ScreenName()));
}

void Shoot(QWidget* w, const char* what, const char* theme) {
  QCursor::setPos(0, 0);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 30000));
  QApplication::processEvents();
  EXPECT_EQ(gui_test::CutTexts(w).join(QStringLiteral("; ")).toStdString(), "") << what;
  const QImage shot = gui_test::SaveScreenshot(w, Name(what, theme));
  EXPECT_EQ(shot.size(), w->size());
}

class DialogShots : public ::testing::Test {
 protected:
  INIUtility ini{QStringLiteral("/opt/box/translator/english.ini")};
};

TEST_F(DialogShots, SettingsDialogAndItsExportAndImport) {
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    FillRecord(theme);
    SysSettingDialog d(nullptr);
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.updateGeometry(0, 0, ScreenSize().width(), ScreenSize().height());
    d.setLanguage(&ini);
    d.initial();
    Shoot(&d, "settings_system", theme);
    d.recvIrPressEvent(gui_test::RemoteKey(KEY_PAGEDOWN));
    Shoot(&d, "settings_network", theme);
    d.onButtonPressEvent(5);  // not on page 0: nothing opens
    EXPECT_FALSE(d.exportDialog->isVisible());

    // The export and import dialogs as the System page's buttons open them.
    d.exportDialog->initial();
    d.exportDialog->page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
    Shoot(d.exportDialog, "export", theme);
    d.exportDialog->hide();
    d.importDialog->initial();
    d.importDialog->page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
    Shoot(d.importDialog, "import", theme);
    d.importDialog->hide();

    // Both lie on the screen, and the import page's settings box stays
    // above the button bar.
    const QRect screen(QPoint(0, 0), ScreenSize());
    for (ConfDialog* c : {static_cast<ConfDialog*>(d.exportDialog), static_cast<ConfDialog*>(d.importDialog)}) {
      EXPECT_TRUE(screen.contains(c->frameGeometry())) << c->metaObject()->className() << " at "
                                                       << c->frameGeometry().x() << "," << c->frameGeometry().y();
    }
    const ImportConfContent* import = d.importDialog->page;
    EXPECT_LE(import->mapTo(d.importDialog->bodyFrame, import->grpSettings->geometry().bottomLeft()).y(),
              d.importDialog->buttonBar->y());
  }
}

TEST_F(DialogShots, LoginFirstLoginAndRebootQuestion) {
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    FillRecord(theme);
    const int W = ScreenSize().width(), H = ScreenSize().height();
    LoginDialog login(nullptr);
    login.setAttribute(Qt::WA_DeleteOnClose, false);
    Small() ? login.updateGeometry((W - 600) / 2, (H - 220) / 2, 600, 220)
            : login.updateGeometry((W - 800) / 2, (H - 320) / 2, 800, 320);
    login.initial();
    login.setLanguage(&ini);
    login.page->mLineEditPassword->updateItem(QStringLiteral("wrong"));
    login.onDialogCloseEvent(DIALOG_RESULT_ACCEPT);  // the password mark
    Shoot(&login, "login", theme);

    FirstLoginDialog first(nullptr);
    first.setAttribute(Qt::WA_DeleteOnClose, false);
    Small() ? first.updateGeometry((W - 600) / 2, (H - 280) / 3, 600, 300)
            : first.updateGeometry((W - 900) / 2, (H - 380) / 3, 900, 430);
    first.setFirstLogin();
    first.initial();
    first.setLanguage(&ini);
    first.page->mLineEditUserName->updateItem(QStringLiteral("keeper"));
    first.page->mLineEditPassword->updateItem(QStringLiteral("Gate#2031x"));
    first.page->mLineEditConfirm->updateItem(QStringLiteral("Gate#2031y"));
    first.onDialogCloseEvent(DIALOG_RESULT_ACCEPT);  // the mismatch message
    Shoot(&first, "first_login", theme);
    {
      // The password hint wraps: its label holds every line of it, under
      // the confirmation row and inside the page above the button bar.
      const QLabel* rule = first.page->mLblPasswordRule;
      const QRect lines = QFontMetrics(rule->font()).boundingRect(
          QRect(0, 0, rule->contentsRect().width(), 10000), Qt::TextWordWrap, rule->text());
      EXPECT_GT(lines.height(), QFontMetrics(rule->font()).lineSpacing());  // two lines or more
      EXPECT_GE(rule->contentsRect().height(), lines.height());
      EXPECT_GT(rule->y(), first.page->mLineEditConfirm->geometry().bottom());
      EXPECT_LE(rule->geometry().bottom(), first.page->height() - 1);
      EXPECT_LE(first.page->geometry().bottom(), first.buttonBar->y() - 1);
    }

    RebootDialog reboot(nullptr);
    reboot.setAttribute(Qt::WA_DeleteOnClose, false);
    Small() ? reboot.updateGeometry((W - 650) / 2, (H - 160) / 2, 650, 160)
            : reboot.updateGeometry((W - 1000) / 2, (H - 220) / 2, 1000, 220);
    reboot.setLanguage(&ini);
    reboot.initial();
    Shoot(&reboot, "reboot", theme);
  }
}

// A click on a row opens the on-screen keyboard; what is typed on a USB
// keyboard then goes into the keyboard's line, with no click on that line,
// over the row's value shown selected, and Return hands it to the row the
// login reads.
TEST_F(DialogShots, UsbTypingGoesIntoTheKeyboardARowOpens) {
  struct Row {
    const char* what;
    std::function<QWidget*(BaseDialog*)> field;
    const char* typed;
    std::function<QString(BaseDialog*)> read;
  };
  auto login = [](BaseDialog* d) { return static_cast<LoginDialog*>(d)->page; };
  auto first = [](BaseDialog* d) { return static_cast<FirstLoginDialog*>(d)->page; };
  struct Case {
    const char* what;
    std::function<BaseDialog*()> make;
    std::vector<Row> rows;
  };
  const int W = ScreenSize().width(), H = ScreenSize().height();
  const Case cases[] = {
      {"login",
       [&] {
         auto* d = new LoginDialog(nullptr);
         Small() ? d->updateGeometry((W - 600) / 2, (H - 220) / 2, 600, 220)
                 : d->updateGeometry((W - 800) / 2, (H - 320) / 2, 800, 320);
         return d;
       },
       {{"user name", [&](BaseDialog* d) { return login(d)->mLineEditUserName->lineEdit; }, "Keeper",
         [&](BaseDialog* d) { return login(d)->getUserName(); }},
        {"password", [&](BaseDialog* d) { return login(d)->mLineEditPassword->lineEdit; }, "Gate#2031x",
         [&](BaseDialog* d) { return login(d)->getPassword(); }}}},
      {"first login",
       [&] {
         auto* d = new FirstLoginDialog(nullptr);
         Small() ? d->updateGeometry((W - 600) / 2, (H - 280) / 3, 600, 300)
                 : d->updateGeometry((W - 900) / 2, (H - 380) / 3, 900, 430);
         d->setFirstLogin();
         return d;
       },
       {{"user name", [&](BaseDialog* d) { return first(d)->mLineEditUserName->lineEdit; }, "keeper",
         [&](BaseDialog* d) { return first(d)->getUserName(); }},
        {"password", [&](BaseDialog* d) { return first(d)->mLineEditPassword->lineEdit; }, "Gate#2031x",
         [&](BaseDialog* d) { return first(d)->getPassword(); }},
        {"confirmation", [&](BaseDialog* d) { return first(d)->mLineEditConfirm->lineEdit; }, "Gate#2031x",
         [&](BaseDialog* d) { return first(d)->getConfirmPwd(); }}}},
  };
  for (const char* theme : kThemes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(theme) + ", " + c.what);
      FillRecord(theme);
      Machine.mouse_present = true;
      std::unique_ptr<BaseDialog> d(c.make());
      d->setAttribute(Qt::WA_DeleteOnClose, false);
      d->initial();
      d->setLanguage(&ini);
      d->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get(), 30000));
      for (const Row& r : c.rows) {
        SCOPED_TRACE(r.what);
        // The click on the row: the window system gives its window the focus
        // (a test's click does not go through it), then the row opens the
        // keyboard with the row's text.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d.get(); }, 30000));
        const QString before = r.read(d.get());
        QTest::mouseClick(r.field(d.get()), Qt::LeftButton);
        ASSERT_TRUE(d->isKeyboradVisible());
        KeyboardDialog* keyboard = d->findChild<KeyboardDialog*>();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(keyboard, 30000));
        // The keys reach the keyboard's line: its window has the focus (its
        // own, not the dialog's it stands on).
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == keyboard; }, 5000)) {
          ADD_FAILURE() << "the keyboard did not take the focus; the keys go to "
                        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                                         : "no window");
          break;
        }
        EXPECT_TRUE(keyboard->activeEditor()->hasFocus());
        // The row's value is shown selected: what is typed replaces it.
        EXPECT_EQ(keyboard->activeEditor()->selectedText().size(), before.size());
        gui_test::TypeOnUsb(QLatin1String(r.typed));
        EXPECT_EQ(keyboard->textEdit->getValue(), QLatin1String(r.typed));
        if (&r == &c.rows.front()) {
          gui_test::SaveScreen(QStringLiteral("usb_typing_%1_%2_%3")
                                   .arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')),
                                        QLatin1String(theme), QLatin1String(gui_test::ScreenName())));
        }
        gui_test::PressOnUsb(Qt::Key_Return);
        EXPECT_FALSE(keyboard->isVisible());
        EXPECT_EQ(r.read(d.get()), QLatin1String(r.typed));
      }
      d->closing();
    }
  }
}

TEST_F(DialogShots, FirmwareDialogAndProgress) {
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    FillRecord(theme);
    FwUpdateDialog d(nullptr);
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.updateGeometry(0, 0, ScreenSize().width(), ScreenSize().height());
    d.setLanguage(&ini);
    d.initial();
    Shoot(&d, "firmware", theme);
    UpdateProgressDialog* progress = d.progressDialog;
    progress->start();
    for (int i = 0; i < 42; ++i) progress->onTimeOut();
    progress->stop();
    Shoot(progress, "firmware_progress", theme);
  }
}

}  // namespace
