// Under Xvfb at the screen size the program was built for: the camera editor
// adding an RTSP camera (dual stream, the page scrolled to the commands),
// editing a listed camera, and with the protocol menu open; saved as
// screenshots in both themes for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScrollBar>
#include <QTest>
#include <cstring>

#include "INIUtility.h"
#include "camera/CameraEditorDialog.h"
#include "camera/CameraListFile.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"

namespace {

QSize ScreenSize() { return gui_test::ScreenSizeOf(gui_test::ScreenName()); }

bool Small() { return ScreenSize().height() <= 720; }

const char* const kThemes[] = {"light_orange", "gray_blue"};

enum class Shot { Add, Edit, Menu };

void ShowEditor(Shot what, const char* name) {
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    Machine = MachineProperties();
    restore_device_info_default(&Machine);
    gui_test::UseTheme(QLatin1String(theme), Small() ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P"));
    Machine.screen_width = ScreenSize().width();
    Machine.screen_height = ScreenSize().height();
    Machine.loop_time = 30;
    gui_test::Backdrop screen(ScreenSize());
    auto* dialog = new CameraEditorDialog(&screen);
    dialog->setWindowFlags(Qt::Widget);
    const QSize size = Small() ? QSize(690, 640) : QSize(980, 950);
    dialog->updateGeometry((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2,
                           size.width(), size.height());
    INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
    dialog->setLanguage(&ini);
    dialog->changeThemeType();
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

TEST(CameraEditorScreen, AddingAnRtspCamera) { ShowEditor(Shot::Add, "add"); }
TEST(CameraEditorScreen, EditingAListedCamera) { ShowEditor(Shot::Edit, "edit"); }
TEST(CameraEditorScreen, ProtocolMenu) { ShowEditor(Shot::Menu, "menu"); }

}  // namespace
