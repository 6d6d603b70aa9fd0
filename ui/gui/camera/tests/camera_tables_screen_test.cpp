// Under Xvfb at the screen size the program was built for: the search menu
// over the search table filled with found cameras (one locked, two marked)
// and window tables, the search progress box, and the channel-move and sort
// boxes, in both themes. Saved as screenshots for a person to look at; the
// checks are on placement only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "INIUtility.h"
#include "camera/CameraSearchMenu.h"
#include "camera/CameraTables.h"
#include "camera/MsgBoxDataSort.h"
#include "camera/MsgBoxEditChannel.h"
#include "camera/SearchProgressDialog.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"

namespace {

// Splits a name such as "1920x1080" at the 'x' and gives QSize(1920, 1080). The name must hold an
// 'x', since parts.at(1) has no element to read without one.
QSize ScreenSize() {
  const QStringList parts = QString::fromLatin1(gui_test::ScreenName()).split(QLatin1Char('x'));
  return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

// Chooses between the two sets of sizes used below: a screen of 1280x720 takes the small one,
// 1920x1080 the large one.
bool Small() { return ScreenSize().height() <= 720; }

// The theme and the screen are part of the name, so the runs for the two themes do not overwrite
// each other's pictures, for example "camera_sort_box_gray_blue_1920x1080". The three-argument
// arg() fills all places in one pass, so a '%' inside one text is not replaced again.
QString ShotName(const QString& what, const char* theme) {
  return QStringLiteral("%1_%2_%3").arg(what, QLatin1String(theme), QLatin1String(gui_test::ScreenName()));
}

// The whole screen as it shows: top-level boxes composed by the X server.
void GrabScreen(const QString& name) {
  // Pending paint and layout events must run first, or the grab could show the widgets as they
  // were before the last change.
  QApplication::processEvents();
  QDir().mkpath(QStringLiteral(GUI_SCREENSHOT_DIR));
  // Window id 0 stands for the whole screen, so boxes that are windows of their own appear in the
  // picture together with what lies behind them.
  QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
      QStringLiteral(GUI_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"), "PNG");
}

// The node starts out zeroed and each copy stops one byte before the end of its field, so a text
// that is too long is cut and still ends with a zero. The low 16 bits of mac become the last two
// address bytes: 0x101 gives 001A2B3C0101.
_SEL_EXTRA_NODE_ Node(const char* name, const char* ip, int camera, int mac) {
  _SEL_EXTRA_NODE_ node{};
  std::strncpy(node.node.connect.name, name, sizeof node.node.connect.name - 1);
  std::strncpy(node.node.connect.ip, ip, sizeof node.node.connect.ip - 1);
  node.node.connect.camera_index = static_cast<uint32_t>(camera);
  const uint8_t bytes[6] = {0x00, 0x1a, 0x2b, 0x3c, static_cast<uint8_t>(mac >> 8), static_cast<uint8_t>(mac)};
  for (int i = 0; i < 6; ++i) node.node.camera.mac[i] = bytes[i];
  return node;
}

// The parameter is the theme name. Each run starts from a fresh Machine, a global that would
// otherwise carry values over from the test before.
class CameraTablesScreen : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    gui_test::UseTheme(QLatin1String(GetParam()), Small() ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P"));
    // Set after Machine was replaced above, which would wipe them. The tests below centre their
    // boxes with these two values.
    Machine.screen_width = ScreenSize().width();
    Machine.screen_height = ScreenSize().height();
  }
};

TEST_P(CameraTablesScreen, SearchTableWithFoundCamerasUnderTheMenu) {
  const QSize screen = ScreenSize();
  const bool small = Small();
  INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
  QWidget dialog;
  dialog.setGeometry(0, 0, screen.width(), screen.height());
  // The selector names the object "cameraSetup", so the grey background applies to the dialog
  // alone and is not inherited by the tables and boxes inside it.
  dialog.setStyleSheet(QStringLiteral("QWidget#cameraSetup { background-color: #E8E8E8; }"));
  dialog.setObjectName(QStringLiteral("cameraSetup"));

  // The menu, the tables and the progress box are children of the dialog, which deletes them when
  // it goes out of scope. That is why none of them is deleted here.
  CameraSearchMenu* menu = new CameraSearchMenu(&dialog);
  menu->insertDefaultButtons();
  menu->setLanguage(&ini);
  const int barH = small ? 60 : 88;
  menu->setLayout(0, 0, screen.width(), barH);
  menu->setGridStatus(1);
  menu->setMultiSelectStauts(true);
  menu->updateSelectCameraCount(3);

  SearchTableWidget* table = new SearchTableWidget(&dialog);
  const int rowH = small ? 26 : 36;
  const int perPage = small ? 20 : 24;
  const int tableW = small ? 760 : 1140;
  // Room for the header, one page of rows and 4 pixels more: 36 * 25 + 4 = 904 on the large
  // screen, 26 * 21 + 4 = 550 on the small one. The exact height is set after the dialog is shown,
  // when the viewport has its real size.
  table->setGeometry(10, barH + 10, tableW, rowH * (perPage + 1) + 4);
  table->rowsPerPage = perPage;
  table->verticalHeader()->setDefaultSectionSize(rowH);
  table->horizontalHeader()->setFixedHeight(rowH);
  table->createHeader({ini.getStringValueByKey(QStringLiteral("lbl_CameraName")),
                       ini.getStringValueByKey(QStringLiteral("Net_IP")),
                       ini.getStringValueByKey(QStringLiteral("Net_MAC")),
                       ini.getStringValueByKey(QStringLiteral("Camera_CameraIndex"))});
  table->setLanguage(&ini);
  QList<_SEL_EXTRA_NODE_> found, manual, selected;
  const char* names[] = {"Entrance", "Lobby-East", "Parking", "Loading dock", "Stairs", "Roof"};
  for (int i = 0; i < 30; ++i) {
    char name[40], ip[16];
    std::snprintf(name, sizeof name, "%s %d", names[i % 6], i / 6 + 1);
    std::snprintf(ip, sizeof ip, "192.168.1.%d", 20 + i);
    found.append(Node(name, ip, i % 3 == 2 ? 1 : 0, 0x100 + i));
  }
  manual.append(Node("Gate (by hand)", "10.77.0.9", 0, 0));
  // Has the address, MAC and camera index of found row 1 (i = 1), so that row becomes the locked
  // one and takes the name "Front door".
  selected.append(Node("Front door", "192.168.1.21", 0, 0x101));
  QList<int> pages;
  // Connected before updateData(), whose report of the first page would be missed otherwise.
  QObject::connect(table, &SearchTableWidget::onSliderChanged, [&](int page, int) { pages << page; });
  // 30 found cameras and 1 added by hand make 31 rows, which is two pages with 20 as well as with
  // 24 rows per page.
  table->updateData(&found, &manual, &selected);
  menu->setPageCount(QStringLiteral("%1 / %2").arg(table->shownPage).arg(table->pageCount));
  table->allowMultiSelect(true);
  table->setRowFocus(3);
  table->setRowFocus(5);

  const int windowsX = table->geometry().right() + 20;
  // Two columns of windows share the space right of the table. On 1920x1080 the table ends at
  // 1149, so windowsX is 1169, windowW is (1920 - 1169 - 20) / 2 - 10 = 355 and windowH is (1080 -
  // 88 - 30) / 2 - 10 = 471.
  const int windowW = (screen.width() - windowsX - 20) / 2 - 10;
  const int windowH = (screen.height() - barH - 30) / 2 - 10;
  QList<SelectTableWidget*> windows;
  for (int w = 0; w < 4; ++w) {
    auto* t = new SelectTableWidget(&dialog, w + 1);
    // w % 2 is the column and w / 2 the row, so the fourth window (w = 3) stands at the lower
    // right.
    t->setGeometry(windowsX + (w % 2) * (windowW + 10), barH + 10 + (w / 2) * (windowH + 10), windowW, windowH);
    t->verticalHeader()->setDefaultSectionSize(rowH);
    t->createHeader({QStringLiteral("Grid %1").arg(w + 1)});
    windows << t;
  }
  windows[0]->addItem(QStringLiteral("Front door-192.168.1.21-001A2B3C0101-Camera 1"));
  windows[1]->addItem(QStringLiteral("Yard-West-10.77.0.5-001A2B3C0200-Camera 2"));
  windows[1]->addItem(QStringLiteral("Garage-10.77.0.6-001A2B3C0201-Camera 1"));
  windows[1]->setFocusMode(true);
  windows[1]->setSelectMode(true);

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // As the owner does: the table's height shows exactly one page of rows.
  table->resize(tableW, table->height() - table->viewport()->height() + rowH * perPage);
  QApplication::processEvents();
  // Exactly one report: marking rows, showing the dialog and resizing the table must not announce
  // a page again.
  EXPECT_EQ(pages, QList<int>{1});
  EXPECT_EQ(table->pageCount, 2);
  EXPECT_TRUE(table->isLockStatus(1));
  EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("Front door"));
  // The header's four columns fill the table inside its frame.
  int columns = 0;
  for (int c = 0; c < 4; ++c) columns += table->columnWidth(c);
  EXPECT_EQ(columns, table->viewport()->width());
  // A page fills the table: its last row is on screen, the next page's first is not.
  EXPECT_EQ(table->rowAt(table->viewport()->height() - 2), perPage - 1);
  // 450 is the width of the count label, so the limit for the last grid button is the label's
  // right end.
  EXPECT_LE(menu->buttons[12]->geometry().right(), menu->countLabel->geometry().left() + 450);
  GrabScreen(ShotName(QStringLiteral("camera_search_table"), GetParam()));

  table->pageDown();
  menu->setPageCount(QStringLiteral("%1 / %2").arg(table->shownPage).arg(table->pageCount));
  // Marking ends before the remote's modes are turned on, so this picture shows one chosen row
  // instead of marked ones.
  table->allowMultiSelect(false);
  table->setFocusMode(true);
  table->setSelectMode(true);
  table->nextItem();
  // Select mode starts on the first row of the shown page, which is row perPage, and nextItem()
  // goes one further: 24 and then 25 on the large screen.
  EXPECT_EQ(table->activeRow, perPage + 1);
  EXPECT_EQ(table->rowAt(1), perPage);
  GrabScreen(ShotName(QStringLiteral("camera_search_table_page2"), GetParam()));

  SearchProgressDialog* progress = new SearchProgressDialog(&dialog);
  progress->setContext(ini.getStringValueByKey(QStringLiteral("Msg_SearchCamera")));
  progress->setWaitTime(30);
  progress->progressTimer()->stop();  // the ticks are driven here
  // Three ticks put the bar at 3, a partly filled state that is the same in each run.
  for (int i = 0; i < 3; ++i) progress->tick();
  progress->move((Machine.screen_width - progress->width()) / 2, (Machine.screen_height - progress->height()) / 2);
  progress->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
  GrabScreen(ShotName(QStringLiteral("camera_search_progress"), GetParam()));
  progress->stop();
}

TEST_P(CameraTablesScreen, ChannelAndSortBoxes) {
  INIUtility ini(QStringLiteral("/opt/box/translator/english.ini"));
  const bool small = Small();
  MsgBoxEditChannel channel(nullptr);
  channel.resize(small ? 640 : 960, small ? 220 : 320);
  channel.updateLayout();
  channel.setLanguage(&ini);
  // Set before init(), which picks the number to show from it. Layout 5 offers eight windows, so 3
  // is a valid choice and stays.
  channel.currentChannel = 3;
  channel.init(5);
  channel.move((Machine.screen_width - channel.width()) / 2, (Machine.screen_height - channel.height()) / 2);
  channel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&channel));
  EXPECT_EQ(channel.channelBox->textLabel->text(), QStringLiteral("3"));
  EXPECT_TRUE(channel.rect().contains(channel.channelBox->geometry()));
  GrabScreen(ShotName(QStringLiteral("camera_channel_box"), GetParam()));
  channel.hide();

  MsgBoxDataSort sort(nullptr);
  // An empty function replaces the wait, so the key presses below are handled without a pause.
  sort.settleWait = [](int) {};
  sort.resize(small ? 700 : 1100, small ? 330 : 480);
  sort.updateLayout();
  sort.setLanguage(&ini);
  sort.init();
  sort.move((Machine.screen_width - sort.width()) / 2, (Machine.screen_height - sort.height()) / 2);
  sort.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sort));
  for (ComboBoxCollection* row : sort.rowList) EXPECT_TRUE(sort.rect().contains(row->geometry()));
  GrabScreen(ShotName(QStringLiteral("camera_sort_box"), GetParam()));
  sort.recvIrPressEvent(gui_test::RemoteKey(KEY_DOWN));
  sort.recvIrPressEvent(gui_test::RemoteKey(KEY_OK));
  // Down moves the focus from the first row to the second, and OK opens that row's list; rows
  // count from 0.
  EXPECT_EQ(sort.openRow(), 1);
  GrabScreen(ShotName(QStringLiteral("camera_sort_box_list"), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Themes, CameraTablesScreen, ::testing::Values("light_orange", "gray_blue"));

}  // namespace
