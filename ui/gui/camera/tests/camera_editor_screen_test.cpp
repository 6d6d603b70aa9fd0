// Under Xvfb at the screen size the program was built for: the camera editor
// adding an RTSP camera (dual stream, the page scrolled to the commands),
// editing a listed camera, and with the protocol menu open; saved as
// screenshots in both themes for a person to look at. And a USB keyboard's
// typing into the address, port and name rows, over what the keyboard shows
// selected.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "camera/CameraEditorDialog.h"
#include "camera/CameraListFile.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/KeyboardDialog.h"

namespace {

QSize ScreenSize() { return gui_test::ScreenSizeOf(gui_test::ScreenName()); }

bool Small() { return ScreenSize().height() <= 720; }

const char* const kThemes[] = {"light_orange", "gray_blue"};

enum class Shot { Add, Edit, Menu };

// The editor in the theme, centred on the screen as the camera setup places it.
CameraEditorDialog* NewEditor(const char* theme, gui_test::Backdrop* screen, INIUtility* ini) {
  Machine = MachineProperties();
  restore_device_info_default(&Machine);
  gui_test::UseTheme(QLatin1String(theme), Small() ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P"));
  Machine.screen_width = ScreenSize().width();
  Machine.screen_height = ScreenSize().height();
  Machine.loop_time = 30;
  auto* dialog = new CameraEditorDialog(screen);
  dialog->setWindowFlags(Qt::Widget);
  const QSize size = Small() ? QSize(690, 640) : QSize(980, 950);
  dialog->updateGeometry((screen->width() - size.width()) / 2, (screen->height() - size.height()) / 2,
                         size.width(), size.height());
  dialog->setLanguage(ini);
  dialog->changeThemeType();
  return dialog;
}

void ShowEditor(Shot what, const char* name) {
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    gui_test::Backdrop screen(ScreenSize());
    INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
    CameraEditorDialog* dialog = NewEditor(theme, &screen, &ini);
    Ui_CameraEditorContent* ui = dialog->page->ui;
    if (what == Shot::Edit) {
      _SEL_EXTRA_NODE_ n;
      std::memset(&n, 0, sizeof(n));
      std::strcpy(n.node.connect.ip, "10.0.0.31");
      std::strcpy(n.node.connect.name, "Loading dock");
      std::strcpy(n.node.connect.user, "operator");
      std::strcpy(n.node.connect.password, "s3cret!");
      std::strcpy(n.node.connect.rtsp_url, "rtsp://10.0.0.31:554/stream1");
      n.node.connect.protocol = 1;
      n.node.connect.rtsp_transport = 0;  // shown as TCP
      n.node.connect.port = 554;
      n.node.connect.loop_time = 60;
      n.node.connect.camera_index = 0;
      n.node.camera.mac[5] = 0x31;
      dialog->setActionType(USER_ACTION_EDIT);
      dialog->initial();
      dialog->setCameraInfo(n.node, cameraMacText(n.node.camera.mac), QStringLiteral("Camera 1"), 0,
                            QString());
    } else {
      dialog->setActionType(USER_ACTION_ADD);
      dialog->initial();
      ui->mCBoxStreamMode->setCurrentIndex(2);
      ui->mCBoxProtocol->setCurrentIndex(3);
      ui->mEditCommand_1->lineEdit->setText(QStringLiteral("rtsp://192.168.0.100:554/live/main"));
    }
    QCursor::setPos(0, 0);
    screen.show();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, 30000));
    if (what == Shot::Add) {
      // The focus on the first command scrolls the page to its end.
      dialog->page->updateSelectItem(ui->mEditCommand_1->orderIndex);
      EXPECT_EQ(dialog->scrollArea->verticalScrollBar()->value(),
                dialog->scrollArea->verticalScrollBar()->maximum());
    } else if (what == Shot::Menu) {
      dialog->page->updateSelectItem(ui->mCBoxProtocol->orderIndex);
      dialog->recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
      EXPECT_TRUE(dialog->contextMenu->isVisible());
    } else {
      dialog->page->findFirstObject();
    }
    // Every row lies inside the page, the page inside the scroll area's width.
    for (BaseFrame* row : dialog->page->rows) {
      EXPECT_TRUE(dialog->page->rect().contains(row->geometry())) << row->objectName().toStdString();
    }
    EXPECT_LE(dialog->page->width(), dialog->scrollArea->width());
    QApplication::processEvents();
    const QImage shot = gui_test::SaveScreenshot(
        &screen, QStringLiteral("camera_editor_%1_%2_%3")
                     .arg(QLatin1String(name), QLatin1String(theme), QLatin1String(gui_test::ScreenName())));
    EXPECT_EQ(shot.size(), ScreenSize());
  }
}

// The keyboard's editor line: drags the mouse over the characters from..to.
void DragOver(QLineEdit* edit, int from, int to) {
  // The first point of the line where a click puts the cursor at position.
  auto at = [edit](int position) {
    const int y = edit->height() / 2;
    for (int x = 0; x < edit->width(); ++x)
      if (edit->cursorPositionAt(QPoint(x, y)) == position) return QPoint(x, y);
    return QPoint(edit->width() - 1, y);
  };
  const QPoint start = at(from), end = at(to);
  QTest::mousePress(edit, Qt::LeftButton, Qt::NoModifier, start);
  QMouseEvent move(QEvent::MouseMove, end, edit->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &move);
  QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, end);
}

// Adding a camera with the mouse and a USB keyboard: a click on the address,
// port or name row opens the keyboard with the row's value shown selected;
// what is typed replaces what is shown selected, there or where the mouse
// selected it, and goes in at the cursor the keys moved; Return hands the
// value to the row.
TEST(CameraEditorScreen, UsbKeyboardTypesOverWhatIsShownSelected) {
  enum Act { TYPE, KEY, DRAG, KEYCAP };
  struct Step {
    Act act;
    const char* text;  // TYPE: typed; KEYCAP: the keycap's character
    Qt::Key key;       // KEY
    int from, to;      // DRAG
  };
  struct Use {
    const char* what;
    LineEditCollection* Ui_CameraEditorContent::*row;
    const char* shown;  // the row's value, shown selected at the opening
    std::vector<Step> steps;
    const char* value;  // the row's value after Return
    const char* shot;   // screenshot name after the typing, or null
    bool opened;        // a screenshot at the opening as well
  };
  const Use uses[] = {
      {"address typed over", &Ui_CameraEditorContent::mEditIpAddress, "192.168.0.100",
       {{TYPE, "10.77.0.1", Qt::Key_unknown, 0, 0}}, "10.77.0.1", "address", true},
      {"address field selected with the mouse", &Ui_CameraEditorContent::mEditIpAddress, "10.77.0.1",
       {{DRAG, nullptr, Qt::Key_unknown, 3, 5}, {TYPE, "88", Qt::Key_unknown, 0, 0}}, "10.88.0.1", nullptr, false},
      {"address edited with keys", &Ui_CameraEditorContent::mEditIpAddress, "10.88.0.1",
       {{KEY, nullptr, Qt::Key_End, 0, 0},
        {KEY, nullptr, Qt::Key_Backspace, 0, 0},
        {TYPE, "5", Qt::Key_unknown, 0, 0},
        {KEY, nullptr, Qt::Key_Home, 0, 0},
        {KEY, nullptr, Qt::Key_Delete, 0, 0},
        {TYPE, "2", Qt::Key_unknown, 0, 0},
        {KEY, nullptr, Qt::Key_Right, 0, 0},
        {KEY, nullptr, Qt::Key_Right, 0, 0},
        {KEY, nullptr, Qt::Key_Left, 0, 0},
        {TYPE, "1", Qt::Key_unknown, 0, 0}},
       "201.88.0.5", nullptr, false},
      {"port at its length typed over", &Ui_CameraEditorContent::mEditPort, "10000",
       {{TYPE, "8080", Qt::Key_unknown, 0, 0}}, "8080", "port", false},
      {"port typed over on the screen's keycaps", &Ui_CameraEditorContent::mEditPort, "8080",
       {{KEYCAP, "5", Qt::Key_unknown, 0, 0}, {TYPE, "54", Qt::Key_unknown, 0, 0}}, "554", nullptr, false},
      {"name typed over", &Ui_CameraEditorContent::mEditCameraName, "cam2",
       {{TYPE, "Frontdoor", Qt::Key_unknown, 0, 0}}, "Frontdoor", "name", false},
  };
  for (const char* theme : kThemes) {
    gui_test::Backdrop screen(ScreenSize());
    INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
    CameraEditorDialog* dialog = NewEditor(theme, &screen, &ini);
    Machine.mouse_present = true;
    dialog->setActionType(USER_ACTION_ADD);
    dialog->initial();
    Ui_CameraEditorContent* ui = dialog->page->ui;
    QCursor::setPos(0, 0);
    screen.show();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, 30000));
    for (const Use& u : uses) {
      SCOPED_TRACE(std::string(theme) + ", " + u.what);
      LineEditCollection* row = ui->*u.row;
      // The click on the row: the window system gives its window the focus
      // (a test's click does not go through it), then the row opens the
      // keyboard with the row's value.
      screen.activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &screen; }, 30000));
      row->updateItem(QLatin1String(u.shown));  // as the last use left it when it went right
      QTest::mouseClick(row->lineEdit, Qt::LeftButton);
      ASSERT_TRUE(dialog->isKeyboradVisible());
      KeyboardDialog* keyboard = dialog->keyboard;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(keyboard, 30000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == keyboard; }, 30000))
          << "the keyboard did not take the focus";
      BaseInputEdit* edit = keyboard->activeEditor();
      ASSERT_TRUE(edit->hasFocus());
      EXPECT_EQ(edit->selectedText(), QLatin1String(u.shown));
      auto shoot = [&](const char* when) {
        QApplication::processEvents();
        gui_test::SaveScreen(QStringLiteral("camera_editor_usb_%1_%2_%3_%4")
                                 .arg(QLatin1String(u.shot), QLatin1String(when), QLatin1String(theme),
                                      QLatin1String(gui_test::ScreenName())));
      };
      if (u.opened) shoot("opened");
      for (const Step& step : u.steps) {
        switch (step.act) {
          case TYPE:
            gui_test::TypeOnUsb(QLatin1String(step.text));
            break;
          case KEY:
            gui_test::PressOnUsb(step.key);
            break;
          case DRAG:
            DragOver(edit, step.from, step.to);
            EXPECT_EQ(edit->selectedText(), QString(u.shown).mid(step.from, step.to - step.from));
            break;
          case KEYCAP: {
            KeyCap* cap = nullptr;
            for (const auto& keys : keyboard->layouts[keyboard->layoutIndex].rows)
              for (KeyCap* k : keys)
                if (k->character == step.text[0] && k->code == KEYCAP_DIGIT) cap = k;
            ASSERT_NE(cap, nullptr);
            QTest::mouseClick(cap, Qt::LeftButton);
            break;
          }
        }
      }
      if (u.shot != nullptr) shoot("typed");
      gui_test::PressOnUsb(Qt::Key_Return);
      if (keyboard->isVisible()) {
        ADD_FAILURE() << "Return left the keyboard open";
        keyboard->onEscapeClick_form_keyboard();
        continue;
      }
      EXPECT_EQ(row->lineEdit->text(), QLatin1String(u.value));
    }
    dialog->closing();
  }
}

TEST(CameraEditorScreen, AddingAnRtspCamera) { ShowEditor(Shot::Add, "add"); }
TEST(CameraEditorScreen, EditingAListedCamera) { ShowEditor(Shot::Edit, "edit"); }
TEST(CameraEditorScreen, ProtocolMenu) { ShowEditor(Shot::Menu, "menu"); }

}  // namespace
