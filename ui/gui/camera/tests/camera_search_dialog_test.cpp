// The camera setup dialog under Xvfb in the sandbox: opening with saved
// lists, the 64-camera limit, drops on the window tables with mouse drags,
// folding windows on a split change, edits and adds through the editor, the
// saves (nothing changed, no cameras, a read-only folder, a kill at each
// step of the save), the remote's moves between the tables, and screenshots
// in both themes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "camera/CameraListFile.h"
#include "camera/CameraSearchDialog.h"
#include "camera_editor_driver.h"
#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "gui_test_support.h"
#include "oxa/atomic_file.h"
#include "oxa/records/camera_credentials.h"
#include "oxa/run_program.h"
#include "widgets/KeyboardDialog.h"
#include "widgets/MessageBox.h"

namespace {

using gui_test::RemoteKey;

template <size_t N>
void SetText(char (&field)[N], const QString& text) {
  std::memset(field, 0, N);
  std::strncpy(field, text.toLatin1().constData(), N - 1);
}

template <size_t N>
QString Text(const char (&field)[N]) {
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}

// A camera as the search program reports it: address, last MAC byte (0: a
// camera entered by hand), camera index, window.
_SEL_EXTRA_NODE_ Cam(const QString& ip, int macLast, int camIdx = 0, int window = 0,
                     const QString& name = QString()) {
  _SEL_EXTRA_NODE_ n;
  std::memset(&n, 0, sizeof n);
  CameraConnectDataST& d = n.node.connect;
  SetText(d.ip, ip);
  SetText(n.node.camera.ip, ip);
  SetText(d.name, name.isEmpty() ? QStringLiteral("cam-") + ip : name);
  SetText(n.node.camera.name, Text(d.name));
  SetText(d.user, QStringLiteral("viewer"));
  SetText(d.password, QStringLiteral("secret"));
  d.camera_index = static_cast<uint32_t>(camIdx);
  n.node.camera.camera_index = camIdx;
  d.window = window;
  d.port = 80;
  d.protocol = 3;
  d.loop_time = 20;
  if (macLast != 0) {
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<uint8_t>(macLast)};
    std::memcpy(n.node.camera.mac, mac, 6);
  }
  return n;
}

QString MacOf(int last) { return QStringLiteral("001A2B3C4D%1").arg(last, 2, 16, QLatin1Char('0')).toUpper(); }

QString Row(const _SEL_EXTRA_NODE_& n) {
  return cameraRowText(Text(n.node.connect.name), Text(n.node.connect.ip), cameraMacText(n.node.camera.mac),
                       QStringLiteral("Camera %1").arg(n.node.connect.camera_index + 1));
}

std::string ReadAll(const char* path) {
  std::string s;
  oxa::ReadFile(path, &s);
  return s;
}

// The saved lists as a save writes them (node and extra files), and the marker.
void WriteSavedLists(const QList<_SEL_EXTRA_NODE_>& nodes, int grid) {
  QDir().mkpath(QStringLiteral("/opt/user/log"));
  std::string n, e, c;
  for (const _SEL_EXTRA_NODE_& x : nodes) {
    n.append(reinterpret_cast<const char*>(&x.node), sizeof x.node);
    e.append(reinterpret_cast<const char*>(&x.extra), sizeof x.extra);
    c.append(reinterpret_cast<const char*>(&x.node.camera), sizeof x.node.camera);
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoListFile, n));
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamExtInfoListFile, e));
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, c));
  remove_screen_split();
  save_screen_split_type(grid);
}

// The windows (connect record 868) and addresses of the saved node file.
std::vector<std::pair<int, QString>> SavedWindows() {
  const std::string bytes = ReadAll(kOxaCamInfoListFile);
  std::vector<std::pair<int, QString>> out;
  for (size_t at = 0; at + sizeof(_SEL_NODE_) <= bytes.size(); at += sizeof(_SEL_NODE_)) {
    _SEL_NODE_ node;
    std::memcpy(&node, bytes.data() + at, sizeof node);
    out.emplace_back(node.connect.window, Text(node.connect.ip));
  }
  return out;
}

QStringList Markers() {
  return QDir(QStringLiteral("/opt/user/log")).entryList({QStringLiteral("GRID_TYPE*")}, QDir::Files);
}

void DragMove(QWidget* viewport, QPoint to) {
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

class CameraSetup : public ::testing::Test {
 protected:
  void SetUp() override { Build(QStringLiteral("gray_blue")); }
  void TearDown() override {
    BaseTableWidget::setDragRunner(nullptr);
    setCameraListRenameHook(nullptr);
  }

  // The dialog of a box at a screen size (both fit the test's screen).
  void Build(const QString& theme, QSize screen = QSize(1920, 1080)) {
    dialog.reset();
    Machine = MachineProperties();
    restore_device_info_default(&Machine);
    gui_test::UseTheme(theme, gui_test::ResolutionOf(screen));
    Machine.screen_width = screen.width();
    Machine.screen_height = screen.height();
    Machine.loop_time = 20;
    dialog = std::make_unique<CameraSearchDialog>(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->updateGeometry(0, 0, screen.width(), screen.height());
    dialog->setLanguage(&language);
    dialog->changeThemeType();
    closings = std::make_unique<QSignalSpy>(dialog.get(), SIGNAL(onDialogClosing(eDialogResultDefine)));
  }

  void Open() {
    dialog->initial();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 15000));
  }

  // Cameras a search found, merged as the search's end merges them.
  void Found(const QList<_SEL_EXTRA_NODE_>& nodes) {
    for (const _SEL_EXTRA_NODE_& n : nodes) dialog->searchList.append(n);
    dialog->onCameraSearchMerge();
  }

  void Key(eKeyIdentity k) {
    dialog->recvIrPressEvent(RemoteKey(k, KEY_STATE_RELEASED));
    dialog->recvIrPressEvent(RemoteKey(k));
  }

  // A menu button pressed with the remote: focus on the menu, Right to it, OK.
  void MenuButton(int index) {
    dialog->focusArea = 0;
    dialog->menu->initialization();
    for (int i = 0; i < CameraSearchMenu::BUTTON_COUNT && dialog->menu->currentIndex != index; ++i) Key(KEY_RIGHT);
    ASSERT_EQ(dialog->menu->currentIndex, index);
    Key(KEY_OK);
  }

  // OK on the bar: what the Yes button does.
  void SaveWithOk() {
    Machine.click_guard = false;
    dialog->buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
    dialog->focusArea = DIALOG_LAYOUT_BUTTONS;
    Key(KEY_OK);
  }

  CameraSearchContent* content() const { return dialog->content; }
  SearchTableWidget* search() const { return content()->searchTable(); }
  SelectTableWidget* window(int i) const { return content()->windowTable(i); }

  QPoint SearchCell(int row) const { return search()->visualRect(search()->model()->index(row, 0)).center(); }

  // Drops reach the content where the test says, as the window system would
  // deliver them at the end of the drag.
  void DropAt(std::function<QPoint()> target) {
    BaseTableWidget::setDragRunner([this, target](QDrag* drag) {
      return content()->dropCamera(drag->source(), target(), drag->mimeData()->text()) ? Qt::MoveAction
                                                                                        : Qt::IgnoreAction;
    });
  }
  QPoint CentreOf(QWidget* w) const { return w->geometry().center(); }

  // A mouse drag from a row of a table (press, move past the drag distance).
  void Drag(BaseTableWidget* from, int row) {
    const QPoint at = from->visualRect(from->model()->index(row, 0)).center();
    QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    DragMove(from->viewport(), at + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  QString Lang(const char* key) { return language.getStringValueByKey(QLatin1String(key)); }

  INIUtility language{QStringLiteral("/opt/box/translator/english.ini")};
  std::unique_ptr<CameraSearchDialog> dialog;
  std::unique_ptr<QSignalSpy> closings;
};

// ---- opening ---------------------------------------------------------------

TEST_F(CameraSetup, OpeningShowsSavedCamerasInTheirWindowsAndOnceInTheSearchTable) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1, 0, 0), b = Cam("10.0.0.2", 2, 1, 2), hand = Cam("10.0.0.9", 0, 0, 1);
  WriteSavedLists({a, b, hand}, GRID_TYPE_4);
  Machine.split_type = GRID_TYPE_4;
  // A search before found a and another camera.
  dialog->searchList.append(a);
  dialog->searchList.append(Cam("10.0.0.3", 3));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Open();
    EXPECT_EQ(dialog->splitType, GRID_TYPE_4);
    EXPECT_TRUE(dialog->menu->status(CameraSearchMenu::BTN_GRID_4));
    EXPECT_EQ(content()->windowRows(1), QStringList{Row(a)});
    EXPECT_EQ(content()->windowRows(2), QStringList{Row(hand)});
    EXPECT_EQ(content()->windowRows(3), QStringList{Row(b)});
    EXPECT_TRUE(content()->windowRows(4).isEmpty());
    // a not twice; b joins the found cameras, the hand-entered one the manual part.
    ASSERT_EQ(dialog->searchList.size(), 3);
    ASSERT_EQ(dialog->manualList.size(), 1);
    EXPECT_EQ(search()->dataCount, 4);
    // Rows by name: a, b, 10.0.0.3; the hand-entered camera last.
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(search()->isLockStatus(row), search()->getIpaddress(row) != QLatin1String("10.0.0.3")) << row;
    EXPECT_EQ(dialog->menu->countLabel->text(), Lang("Camera_Count") + QStringLiteral(": 3 / 64"));
    EXPECT_FALSE(dialog->menu->isMultiSelect());
    EXPECT_EQ(content()->currentTable, -1);  // every table released, none styled
    EXPECT_FALSE(dialog->dataChanged || dialog->menu->gridChanged || content()->isDataChange());
  }
}

// ---- the limit -------------------------------------------------------------

TEST_F(CameraSetup, SixtyFifthCameraIsRefusedWithTheOverflowMessage) {
  struct Case {
    const char* name;
    int saved;     // cameras already assigned
    int assigned;  // of the five marked rows
  } cases[] = {{"62 assigned, five marked", 62, 2}, {"64 assigned", 64, 0}, {"60 assigned", 60, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<_SEL_EXTRA_NODE_> saved;
    for (int i = 0; i < c.saved; ++i) saved.append(Cam(QStringLiteral("10.1.0.%1").arg(i + 1), 0x80 + i % 64, i / 64));
    WriteSavedLists(saved, GRID_TYPE_4);
    Machine.split_type = GRID_TYPE_4;
    dialog->searchList.clear();
    dialog->manualList.clear();
    Open();
    ASSERT_EQ(dialog->selectedList.size(), c.saved);
    QList<_SEL_EXTRA_NODE_> found;
    for (int i = 0; i < 5; ++i) found.append(Cam(QStringLiteral("10.2.0.%1").arg(i + 1), 0x10 + i));
    dialog->searchList = found;
    dialog->onCameraSearchMerge();
    ASSERT_EQ(search()->getIpaddress(0), QStringLiteral("10.2.0.1"));

    // Multi-select from the menu, five rows marked with the mouse, one dragged to window 2.
    MenuButton(CameraSearchMenu::BTN_MULTI_SELECT);
    ASSERT_TRUE(search()->multiSelect);
    for (int row = 0; row < 5; ++row)
      QTest::mouseClick(search()->viewport(), Qt::LeftButton, Qt::NoModifier, SearchCell(row));
    ASSERT_EQ(search()->chosenRows.size(), 5);
    DropAt([this] { return CentreOf(window(2)); });
    Drag(search(), 0);

    EXPECT_EQ(dialog->selectedList.size(), c.saved + c.assigned);
    EXPECT_EQ(content()->windowRows(2).size(), c.assigned);
    for (int row = 0; row < c.assigned; ++row) EXPECT_TRUE(search()->isLockStatus(row)) << row;
    const bool refused = c.saved + 5 > 64;
    EXPECT_EQ(dialog->messageBox->isVisible(), refused);
    if (refused) {
      EXPECT_EQ(dialog->messageBox->titleLabel->text(), Lang("Msg_CameraListOverFlow"));
      EXPECT_EQ(dialog->lastError, ERROR_CAMERA_LIST_OVERFLOW);
      EXPECT_EQ(dialog->menu->countLabel->text(), Lang("Camera_Count") + QStringLiteral(": 64 / 64"));
      // OK closes the box; the dialog goes on.
      Key(KEY_OK);
      EXPECT_FALSE(dialog->messageBox->isVisible());
    }
  }
}

// ---- drops -----------------------------------------------------------------

TEST_F(CameraSetup, DropsOnTheWindowTables) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2), c = Cam("10.0.0.3", 3),
                        d = Cam("10.0.0.4", 4);
  Open();
  Found({a, b, c, d});
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  QSignalSpy selected(content(), SIGNAL(onCameraSelected(int,QString,QString,int,quint32)));
  QSignalSpy deselected(content(), SIGNAL(onCameraDeselected(QString,QString,int,quint32)));

  // A search row onto window 1 and one onto window 3 (single selection: the dragged row).
  for (auto [row, target] : {std::pair<int, int>{0, 1}, {1, 3}}) {
    QTest::mouseClick(search()->viewport(), Qt::LeftButton, Qt::NoModifier, SearchCell(row));
    DropAt([this, target = target] { return CentreOf(window(target)); });
    Drag(search(), row);
  }
  EXPECT_EQ(selected.size(), 2);
  EXPECT_EQ(content()->windowRows(1), QStringList{Row(a)});
  EXPECT_EQ(content()->windowRows(3), QStringList{Row(b)});
  ASSERT_EQ(dialog->selectedList.size(), 2);
  EXPECT_EQ(dialog->selectedList.at(1).node.connect.window, 2);

  // A window's row: onto its own window or the search table it stays; onto
  // the place of a window the layout does not show nothing happens; onto
  // another window it moves to the end of its list, without a signal.
  window(2)->addItem(Row(c));
  dialog->onCameraSelectEvent(2, QStringLiteral("10.0.0.3"), MacOf(3), 0);
  struct Case {
    const char* name;
    std::function<QPoint()> at;
    QStringList w1, w2;
  } cases[] = {
      {"own window", [this] { return CentreOf(window(1)); }, {Row(a)}, {Row(c)}},
      {"search table", [this] { return CentreOf(search()); }, {Row(a)}, {Row(c)}},
      {"another window", [this] { return CentreOf(window(2)); }, {}, {Row(c), Row(a)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DropAt(k.at);
    Drag(window(1), 0);
    EXPECT_EQ(content()->windowRows(1), k.w1);
    EXPECT_EQ(content()->windowRows(2), k.w2);
  }
  EXPECT_EQ(selected.size(), 2);
  EXPECT_EQ(deselected.size(), 0);
  EXPECT_EQ(content()->currentTable, 2);  // the target reported its click

  // Only the shown windows are targets: after Grid 9, the place of window 9
  // lies in window 4 of Grid 4, and a drop there goes to window 4.
  MenuButton(CameraSearchMenu::BTN_GRID_9);
  const QPoint placeOfWindow9 = CentreOf(window(9));
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  ASSERT_FALSE(window(9)->isVisible());
  QTest::mouseClick(search()->viewport(), Qt::LeftButton, Qt::NoModifier, SearchCell(3));
  DropAt([placeOfWindow9] { return placeOfWindow9; });
  Drag(search(), 3);
  EXPECT_EQ(content()->windowRows(4), QStringList{Row(d)});
  EXPECT_TRUE(content()->windowRows(9).isEmpty());
}

// ---- split changes ---------------------------------------------------------

TEST_F(CameraSetup, SplitNineToFourFoldsTheVanishedWindowsIntoWindowOne) {
  QList<_SEL_EXTRA_NODE_> saved;
  // Two cameras in windows 1, 5 and 9, one in every other window.
  for (int w = 0; w < 9; ++w) {
    const int count = (w == 0 || w == 4 || w == 8) ? 2 : 1;
    for (int k = 0; k < count; ++k)
      saved.append(Cam(QStringLiteral("10.9.%1.%2").arg(w + 1).arg(k + 1), 0x20 + w * 2 + k, 0, w));
  }
  WriteSavedLists(saved, GRID_TYPE_9);
  Machine.split_type = GRID_TYPE_9;
  Open();
  ASSERT_EQ(content()->windowRows(9).size(), 2);
  QStringList w1 = content()->windowRows(1);
  const QStringList w2 = content()->windowRows(2);
  for (int w = 5; w <= 9; ++w) w1 += content()->windowRows(w);

  MenuButton(CameraSearchMenu::BTN_GRID_4);
  EXPECT_EQ(dialog->splitType, GRID_TYPE_4);
  EXPECT_EQ(content()->windowRows(1), w1);
  EXPECT_EQ(content()->windowRows(2), w2);
  for (int w = 5; w <= 16; ++w) EXPECT_TRUE(content()->windowRows(w).isEmpty()) << w;
  for (int w = 1; w <= 16; ++w) EXPECT_EQ(window(w)->isVisible(), w <= 4) << w;
  gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_folded_grid4_gray_blue"));

  SaveWithOk();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  EXPECT_EQ(Markers(), QStringList{QStringLiteral("GRID_TYPE_4")});
  EXPECT_EQ(Machine.split_type, GRID_TYPE_4);
  const auto windows = SavedWindows();
  ASSERT_EQ(windows.size(), saved.size());
  // Window 1 first: its own, then 5 to 9 in window and row order; then 2, 3, 4.
  std::vector<std::pair<int, QString>> want;
  for (int w : {1, 5, 6, 7, 8, 9, 2, 3, 4})
    for (const _SEL_EXTRA_NODE_& n : saved)
      if (n.node.connect.window == w - 1) want.emplace_back(w <= 4 ? w - 1 : 0, Text(n.node.connect.ip));
  EXPECT_EQ(windows, want);

  // Clear selection: every assignment gone, Grid 1, nothing locked.
  Open();
  MenuButton(CameraSearchMenu::BTN_CLEAR);
  EXPECT_EQ(dialog->splitType, GRID_TYPE_1);
  EXPECT_TRUE(dialog->selectedList.isEmpty());
  for (int w = 1; w <= 16; ++w) EXPECT_TRUE(content()->windowRows(w).isEmpty()) << w;
  for (int row = 0; row < search()->dataCount; ++row) EXPECT_FALSE(search()->isLockStatus(row)) << row;
}

// ---- edits and adds --------------------------------------------------------

TEST_F(CameraSetup, EditAndAddThroughTheEditor) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1, 0, 0, QStringLiteral("Gate"));
  WriteSavedLists({a}, GRID_TYPE_1);
  dialog->searchList.append(a);
  Open();
  CameraEditorDialog* ed = dialog->editor;
  auto* ui = ed->page->ui;

  // Edit from window 1 with the remote: into the content, Right to window
  // 1, OK to choose, OK for the table menu, down to Edit, OK. The name
  // changes in the assigned node and the window row, not in the found node.
  Machine.click_guard = true;  // left by an earlier save of the editor
  dialog->focusArea = 0;
  Key(KEY_DOWN);
  Key(KEY_RIGHT);
  ASSERT_EQ(content()->currentTable, 1);
  Key(KEY_OK);
  ASSERT_EQ(window(1)->tableState, 2);
  Key(KEY_OK);
  ASSERT_TRUE(dialog->contextMenu->isVisible());
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  Key(KEY_OK);  // Menu_Edit
  ASSERT_TRUE(ed->isVisible());
  EXPECT_FALSE(Machine.click_guard);  // cleared by the opening
  gui_test::EditorType(ed, ui->mEditCameraName, QStringLiteral("Front"));
  gui_test::EditorType(ed, ui->mEditUserName, QStringLiteral("other"));
  ed->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
  EXPECT_FALSE(ed->isVisible());
  EXPECT_TRUE(dialog->dataChanged);
  EXPECT_EQ(Text(dialog->selectedList.at(0).node.connect.name), QStringLiteral("Front"));
  EXPECT_EQ(Text(dialog->selectedList.at(0).node.connect.user), QStringLiteral("other"));
  EXPECT_EQ(Text(dialog->searchList.at(0).node.connect.name), QStringLiteral("Gate"));
  EXPECT_EQ(Text(dialog->searchList.at(0).node.connect.user), QStringLiteral("other"));
  EXPECT_EQ(content()->windowRows(1), QStringList{QStringLiteral("Front-10.0.0.1-001A2B3C4D01-Camera 1")});

  // Adds: a camera by hand is accepted once; the same address and camera
  // number again is refused and the editor stays open with its values;
  // another camera number at that address is accepted.
  struct Add {
    const char* index;
    bool refused;
  } adds[] = {{"1", false}, {"1", true}, {"2", false}};
  for (const Add& add : adds) {
    SCOPED_TRACE(add.index);
    Machine.click_guard = true;
    dialog->onButtonMenuClickEvent(CameraSearchMenu::BTN_ADD);
    ASSERT_TRUE(ed->isVisible());
    EXPECT_FALSE(Machine.click_guard);
    gui_test::EditorType(ed, ui->mEditCameraName, QStringLiteral("Dock"));
    gui_test::EditorChoose(ed, ui->mCBoxProtocol, CameraEditorContent::kRtspTcp);
    gui_test::EditorType(ed, ui->mEditCommand_1, QStringLiteral("10.5.5.5/live"));
    gui_test::EditorType(ed, ui->mEditCameraIdx, QString::fromLatin1(add.index));
    const int manual = dialog->manualList.size();
    ed->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
    EXPECT_EQ(ed->isVisible(), add.refused);
    EXPECT_EQ(dialog->manualList.size(), manual + (add.refused ? 0 : 1));
    if (add.refused) {
      EXPECT_EQ(dialog->messageBox->titleLabel->text(), Lang("Msg_IPAaddressRepeat"));
      EXPECT_EQ(ed->ip(), QStringLiteral("10.5.5.5"));
      Key(KEY_OK);  // closes the box, the editor's cover goes with it
      EXPECT_FALSE(dialog->messageBox->isVisible());
      EXPECT_TRUE(ed->isVisible());
      Machine.click_guard = false;  // the main window's second
      ed->onDialogCloseEvent(DIALOG_RESULT_REJECT);
      EXPECT_FALSE(ed->isVisible());
    }
  }
  ASSERT_EQ(dialog->manualList.size(), 2);
  EXPECT_EQ(Text(dialog->manualList.at(1).node.connect.rtsp_url), QStringLiteral("rtsp://10.5.5.5:554/live/"));
  EXPECT_EQ(dialog->manualList.at(1).node.connect.camera_index, 1u);
  EXPECT_EQ(search()->dataCount, 3);
}

// ---- saving ----------------------------------------------------------------

TEST_F(CameraSetup, SavesWithoutAChangeOrWithoutCameras) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1);
  // Nothing changed: result 1, the files untouched although the box showed.
  WriteSavedLists({a}, GRID_TYPE_1);
  const std::string before = ReadAll(kOxaCamInfoListFile);
  Open();
  SaveWithOk();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_REJECT);
  EXPECT_EQ(ReadAll(kOxaCamInfoListFile), before);
  EXPECT_FALSE(dialog->isVisible());

  // Grid 9 after Clear selection: no list file at all, only the marker.
  Open();
  MenuButton(CameraSearchMenu::BTN_CLEAR);
  MenuButton(CameraSearchMenu::BTN_GRID_9);
  SaveWithOk();
  ASSERT_EQ(closings->size(), 2);
  EXPECT_EQ(closings->at(1).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  for (const char* f : {kCamInfoListFile, kOxaCamInfoListFile, kCamExtInfoListFile})
    EXPECT_FALSE(QFile::exists(QLatin1String(f))) << f;
  EXPECT_EQ(Markers(), QStringList{QStringLiteral("GRID_TYPE_9")});
  EXPECT_FALSE(QFile::exists(QLatin1String(kCameraListJournal)));

  // Back and Cancel: KEY_BACK in the menu goes to Cancel, OK closes without writing.
  Open();
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  dialog->focusArea = 0;
  Key(KEY_BACK);
  EXPECT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_BUTTONS));
  Machine.click_guard = false;
  Key(KEY_OK);
  ASSERT_EQ(closings->size(), 3);
  EXPECT_EQ(closings->at(2).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_REJECT);
  EXPECT_EQ(Markers(), QStringList{QStringLiteral("GRID_TYPE_9")});
}

// The folder of the lists refuses writes: a box says so, nothing closes, the
// old lists and marker stand; once it takes writes the same save goes through.
TEST_F(CameraSetup, SaveThatCannotBeWrittenKeepsTheOldListAndSaysSo) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2);
  WriteSavedLists({a}, GRID_TYPE_1);
  const std::string nodes = ReadAll(kOxaCamInfoListFile), cams = ReadAll(kCamInfoListFile),
                    extras = ReadAll(kCamExtInfoListFile);
  Open();
  Found({b});
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  QTest::mouseClick(search()->viewport(), Qt::LeftButton, Qt::NoModifier, SearchCell(1));
  ASSERT_EQ(search()->getIpaddress(1), QStringLiteral("10.0.0.2"));
  DropAt([this] { return CentreOf(window(2)); });
  Drag(search(), 1);
  ASSERT_EQ(dialog->selectedList.size(), 2);

  // Read-only: the folder bound over itself and remounted so.
  ASSERT_EQ(::mount("/opt/user/log", "/opt/user/log", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/opt/user/log", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  SaveWithOk();
  EXPECT_EQ(closings->size(), 0);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->messageBox->isVisible());
  EXPECT_EQ(dialog->messageBox->titleLabel->text(), Lang("Msg_CameraListSaveError"));
  // The box is a window of its own.
  gui_test::SaveScreenshot(dialog->messageBox, QStringLiteral("camera_setup_save_failed_box_gray_blue"));
  ASSERT_EQ(::umount("/opt/user/log"), 0) << strerror(errno);
  EXPECT_EQ(ReadAll(kOxaCamInfoListFile), nodes);
  EXPECT_EQ(ReadAll(kCamInfoListFile), cams);
  EXPECT_EQ(ReadAll(kCamExtInfoListFile), extras);
  EXPECT_EQ(Markers(), QStringList{QStringLiteral("GRID_TYPE_1")});
  EXPECT_EQ(Machine.split_type, GRID_TYPE_1);
  QStringList left = QDir(QStringLiteral("/opt/user/log")).entryList(QDir::Files);
  left.sort();
  EXPECT_EQ(left, (QStringList{QStringLiteral("CamExtInfoList"), QStringLiteral("CamInfoList"),
                               QStringLiteral("GRID_TYPE_1"), QStringLiteral("OXACamInfoList")}));

  Key(KEY_OK);  // closes the box
  EXPECT_FALSE(dialog->messageBox->isVisible());
  SaveWithOk();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  EXPECT_EQ(SavedWindows(), (std::vector<std::pair<int, QString>>{{0, QStringLiteral("10.0.0.1")},
                                                                 {1, QStringLiteral("10.0.0.2")}}));
  EXPECT_EQ(Markers(), QStringList{QStringLiteral("GRID_TYPE_4")});
}

// The GUI killed at each step of a save: after its restart (the dialog is
// built again) the lists are the old set or the new one, never a mix.
TEST_F(CameraSetup, KilledDuringTheSaveLeavesTheOldOrTheNewList) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2, 0, 1), c = Cam("10.0.0.3", 3, 0, 1);
  struct Case {
    const char* name;
    const char* killAt;  // the step's file
    bool newSet;
  } cases[] = {
      {"before the journal", kCameraListJournal, false},
      {"at the first rename", kCamInfoListFile, true},
      {"at the second rename", kOxaCamInfoListFile, true},
      {"at the last rename", kCamExtInfoListFile, true},
  };
  QList<_SEL_EXTRA_NODE_> next = {a, b, c};
  // The new set: a in window 1, b and c in window 2.
  const CameraWindowRows rows = [&](int w) {
    return w == 1 ? QStringList{Row(a)} : w == 2 ? QStringList{Row(b), Row(c)} : QStringList{};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteSavedLists({a}, GRID_TYPE_1);
    const std::string oldNodes = ReadAll(kOxaCamInfoListFile), oldCams = ReadAll(kCamInfoListFile),
                      oldExtras = ReadAll(kCamExtInfoListFile);
    const CameraListBytes fresh = buildCameraList(4, rows, &next);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const QString killAt = QLatin1String(k.killAt);
      setCameraListRenameHook([killAt](const QString& path) {
        if (path == killAt) ::raise(SIGKILL);
      });
      saveCameraListSet(GRID_TYPE_4, 4, rows, &next);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The restarted GUI builds its dialog first.
    dialog.reset();
    dialog = std::make_unique<CameraSearchDialog>(nullptr);
    EXPECT_EQ(ReadAll(kOxaCamInfoListFile), k.newSet ? fresh.nodes : oldNodes);
    EXPECT_EQ(ReadAll(kCamInfoListFile), k.newSet ? fresh.cameras : oldCams);
    EXPECT_EQ(ReadAll(kCamExtInfoListFile), k.newSet ? fresh.extras : oldExtras);
    EXPECT_EQ(Markers(), QStringList{QLatin1String(k.newSet ? "GRID_TYPE_4" : "GRID_TYPE_1")});
    QStringList left = QDir(QStringLiteral("/opt/user/log")).entryList(QDir::Files);
    EXPECT_EQ(left.filter(QStringLiteral(".new")), QStringList{});
    EXPECT_FALSE(left.contains(QStringLiteral("CamListSave")));
  }
}

// ---- the remote ------------------------------------------------------------

TEST_F(CameraSetup, RemoteMovesBetweenTheTables) {
  Open();
  struct Case {
    const char* name;
    int grid, from;
    eKeyIdentity key;
    int to;  // -1: the menu, 100: the button bar
  } cases[] = {
      {"Grid 1+3, Up on the search table", GRID_TYPE_1_3, 0, KEY_UP, 2},
      {"Grid 9, Right on window 6 wraps", GRID_TYPE_9, 6, KEY_RIGHT, 4},
      {"Grid 9, Right on window 9 wraps", GRID_TYPE_9, 9, KEY_RIGHT, 7},
      {"Grid 9, Right on window 3: the search table", GRID_TYPE_9, 3, KEY_RIGHT, 0},
      {"Grid 4, Down on window 2", GRID_TYPE_4, 2, KEY_DOWN, 4},
      {"Grid 1+7, Down on window 5 leaves for the buttons", GRID_TYPE_1_7, 5, KEY_DOWN, 100},
      {"Grid 4, Up on window 1 leaves for the menu", GRID_TYPE_4, 1, KEY_UP, -1},
      {"Grid 3x2, Left on window 5", GRID_TYPE_3_2, 5, KEY_LEFT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    content()->changeSplitType(c.grid);
    content()->splitType = c.grid;
    // Into the content with Down from the menu (the search table focused), then to the start table.
    dialog->focusArea = 0;
    Key(KEY_DOWN);
    ASSERT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_CONTENT));
    ASSERT_TRUE(content()->tableFocused);
    ASSERT_EQ(content()->currentTable, 0);
    if (c.from != 0) {
      content()->tableList[0]->setFocusMode(false);
      content()->currentTable = c.from;
      content()->tableList[c.from]->setFocusMode(true);
    }
    Key(c.key);
    if (c.to == -1 || c.to == 100) {
      EXPECT_FALSE(content()->tableFocused);
      EXPECT_EQ(dialog->focusArea, c.to == -1 ? 0 : int(DIALOG_LAYOUT_BUTTONS));
    } else {
      EXPECT_EQ(content()->currentTable, c.to);
      EXPECT_EQ(content()->tableList[c.to]->tableState, 1);
      EXPECT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_CONTENT));
    }
    content()->releaseAllSelection();
  }
}

// A found camera assigned with the remote: OK enters the table, OK starts
// choosing, OK opens the table menu, Move to Window opens the channel box,
// Down and OK answer Save.
TEST_F(CameraSetup, AssignWithTheRemoteAndTheChannelBox) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2);
  Open();
  Found({a, b});
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  Key(KEY_DOWN);  // menu -> content, search table focused
  Key(KEY_OK);    // choosing
  ASSERT_EQ(search()->tableState, 2);
  Key(KEY_DOWN);  // second row
  Key(KEY_OK);    // the table menu
  ASSERT_TRUE(dialog->contextMenu->isVisible());
  Key(KEY_OK);  // Move to Window
  ASSERT_TRUE(content()->isMsgEditChannelVisible());
  Key(KEY_RIGHT);
  Key(KEY_RIGHT);  // window 3
  Key(KEY_DOWN);
  Key(KEY_OK);  // Save
  EXPECT_FALSE(content()->isMsgEditChannelVisible());
  EXPECT_EQ(content()->windowRows(3), QStringList{Row(b)});
  ASSERT_EQ(dialog->selectedList.size(), 1);
  EXPECT_EQ(dialog->selectedList.at(0).node.connect.window, 2);

  // Hovering the row shows where the camera sits: two spaces before the window.
  search()->mycellEntered(1, 0);
  EXPECT_EQ(content()->lastToolTip, Row(b) + QStringLiteral("-") + Lang("Camera_Grid") + QStringLiteral("  3"));
  search()->mycellEntered(0, 0);
  EXPECT_EQ(content()->lastToolTip, Row(a));
}

// ---- deleting from the search table ----------------------------------------

// The search table's addresses, row by row.
QStringList SearchIps(SearchTableWidget* t) {
  QStringList ips;
  for (int row = 0; row < t->dataCount; ++row) ips << t->getIpaddress(row);
  return ips;
}

QStringList ListIps(const QList<_SEL_EXTRA_NODE_>& list) {
  QStringList ips;
  for (const _SEL_EXTRA_NODE_& n : list) ips << Text(n.node.connect.ip);
  return ips;
}

// Delete from the table menu (OK on the chosen row, Down, OK) deletes the
// cameras that were marked or chosen, whatever the marking order and a sort
// in between; a camera in a window that was not chosen keeps its window and
// stays selected; a chosen one in a window leaves it.
TEST_F(CameraSetup, DeleteFromTheTableMenuDeletesWhatWasChosen) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2), c = Cam("10.0.0.3", 3),
                        d = Cam("10.0.0.4", 4);
  const _SEL_EXTRA_NODE_ cInWindow1 = Cam("10.0.0.3", 3, 0, 0);
  struct Case {
    const char* name;
    bool cAssigned;     // 10.0.0.3 sits in window 1
    bool multi;         // multiple-selection mode
    QList<int> clicks;  // rows clicked (marked in multiple-selection mode)
    bool sortDescending;  // a click on the name header between choosing and deleting
    QStringList left;   // addresses left, in list order
  } cases[] = {
      {"two marked", false, true, {0, 1}, false, {"10.0.0.3", "10.0.0.4"}},
      {"two marked, an unmarked one assigned", true, true, {0, 1}, false, {"10.0.0.3", "10.0.0.4"}},
      {"two marked in reverse order", false, true, {3, 1}, false, {"10.0.0.1", "10.0.0.3"}},
      {"marked, then sorted", false, true, {0}, true, {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
      {"two marked, then sorted", true, true, {0, 1}, true, {"10.0.0.3", "10.0.0.4"}},
      {"chosen, then sorted", false, false, {0}, true, {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
      {"the assigned camera chosen", true, false, {2}, false, {"10.0.0.1", "10.0.0.2", "10.0.0.4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Build(QStringLiteral("gray_blue"));
    WriteSavedLists(k.cAssigned ? QList<_SEL_EXTRA_NODE_>{cInWindow1} : QList<_SEL_EXTRA_NODE_>{}, GRID_TYPE_1);
    Machine.split_type = GRID_TYPE_1;
    dialog->searchList = {a, b, c, d};
    Open();
    ASSERT_EQ(SearchIps(search()), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    ASSERT_EQ(search()->isLockStatus(2), k.cAssigned);
    if (k.multi) MenuButton(CameraSearchMenu::BTN_MULTI_SELECT);
    ASSERT_EQ(search()->multiSelect, k.multi);
    QStringList chosen;
    for (int row : k.clicks) {
      chosen << search()->getIpaddress(row);
      QTest::mouseClick(search()->viewport(), Qt::LeftButton, Qt::NoModifier, SearchCell(row));
    }
    if (k.multi) {
      ASSERT_EQ(search()->chosenRows, k.clicks);
      for (int row : k.clicks) EXPECT_TRUE(search()->isMarked(row)) << row;
    }
    if (k.sortDescending) {
      QHeaderView* header = search()->horizontalHeader();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
      ASSERT_EQ(search()->sortOrderType(), 1);
      ASSERT_EQ(SearchIps(search()), (QStringList{"10.0.0.4", "10.0.0.3", "10.0.0.2", "10.0.0.1"}));
      // The marks went with their rows, and so did the choice.
      if (k.multi) {
        for (int row = 0; row < 4; ++row)
          EXPECT_EQ(search()->isMarked(row), chosen.contains(search()->getIpaddress(row))) << row;
      }
    }
    ASSERT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_CONTENT));
    ASSERT_EQ(search()->tableState, 2);
    Key(KEY_OK);
    ASSERT_TRUE(dialog->contextMenu->isVisible());
    Key(KEY_DOWN);
    Key(KEY_OK);  // Menu_Delete
    EXPECT_FALSE(dialog->contextMenu->isVisible());

    EXPECT_EQ(ListIps(dialog->searchList), k.left);
    EXPECT_TRUE(dialog->manualList.isEmpty());
    QStringList shown = SearchIps(search());
    shown.sort();
    EXPECT_EQ(shown, k.left);
    EXPECT_TRUE(search()->chosenRows.isEmpty());
    // An assigned camera keeps its window unless it was the one deleted.
    const bool cKept = k.cAssigned && k.left.contains(QStringLiteral("10.0.0.3"));
    EXPECT_EQ(content()->windowRows(1), cKept ? QStringList{Row(cInWindow1)} : QStringList{});
    EXPECT_EQ(ListIps(dialog->selectedList), cKept ? QStringList{"10.0.0.3"} : QStringList{});
    for (int row = 0; row < search()->dataCount; ++row)
      EXPECT_EQ(search()->isLockStatus(row), cKept && search()->getIpaddress(row) == QLatin1String("10.0.0.3"));
  }
}

// "Select All" marks every free row of the shown page (not the assigned ones,
// not the next page's); Delete then takes exactly those.
TEST_F(CameraSetup, SelectAllMarksThePageAndDeleteTakesIt) {
  QList<_SEL_EXTRA_NODE_> found, saved;
  for (int i = 0; i < 30; ++i) found.append(Cam(QStringLiteral("10.3.0.%1").arg(i + 10), 0x40 + i));
  // Two of page 1 sit in windows.
  for (int i : {3, 7}) saved.append(Cam(QStringLiteral("10.3.0.%1").arg(i + 10), 0x40 + i, 0, 0));
  WriteSavedLists(saved, GRID_TYPE_1);
  Machine.split_type = GRID_TYPE_1;
  dialog->searchList = found;
  Open();
  ASSERT_EQ(search()->rowsPerPage, 24);
  ASSERT_EQ(dialog->menu->pageCount(), QStringLiteral("1 / 2"));
  MenuButton(CameraSearchMenu::BTN_SELECT_ALL);
  EXPECT_TRUE(dialog->menu->isMultiSelect());
  EXPECT_TRUE(search()->multiSelect);
  for (int row = 0; row < 30; ++row)
    EXPECT_EQ(search()->isMarked(row), row < 24 && row != 3 && row != 7) << row;
  EXPECT_EQ(search()->chosenRows.size(), 22);
  gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_select_all_gray_blue"));

  Key(KEY_DOWN);  // the search table focused
  Key(KEY_OK);    // choosing
  ASSERT_EQ(search()->tableState, 2);
  EXPECT_EQ(search()->chosenRows.size(), 22);
  Key(KEY_OK);
  ASSERT_TRUE(dialog->contextMenu->isVisible());
  Key(KEY_DOWN);
  Key(KEY_OK);  // Menu_Delete
  QStringList want;
  for (int i : {3, 7}) want << QStringLiteral("10.3.0.%1").arg(i + 10);
  for (int i = 24; i < 30; ++i) want << QStringLiteral("10.3.0.%1").arg(i + 10);
  EXPECT_EQ(ListIps(dialog->searchList), want);
  EXPECT_EQ(ListIps(dialog->selectedList), (QStringList{"10.3.0.13", "10.3.0.17"}));
  EXPECT_EQ(content()->windowRows(1).size(), 2);
  EXPECT_EQ(dialog->menu->pageCount(), QStringLiteral("1 / 1"));
}

// The remote marks rows with KEY_LEFTCTRL in multiple-selection mode: a
// second press unmarks, an assigned row is not marked, and without the mode
// the key marks nothing.
TEST_F(CameraSetup, LeftCtrlMarksRowsWithTheRemote) {
  const _SEL_EXTRA_NODE_ a = Cam("10.0.0.1", 1), b = Cam("10.0.0.2", 2), c = Cam("10.0.0.3", 3, 0, 0),
                        d = Cam("10.0.0.4", 4);
  WriteSavedLists({c}, GRID_TYPE_1);
  Machine.split_type = GRID_TYPE_1;
  dialog->searchList = {a, b, c, d};
  Open();
  auto enterTable = [&] {
    dialog->focusArea = 0;
    dialog->menu->initialization();
    Key(KEY_DOWN);  // the search table focused
    Key(KEY_OK);    // choosing: the page's first row
    ASSERT_EQ(search()->tableState, 2);
    ASSERT_EQ(search()->activeRow, 0);
  };
  // Without multiple selection: nothing marked.
  enterTable();
  Key(KEY_LEFTCTRL);
  EXPECT_TRUE(search()->chosenRows.isEmpty());
  EXPECT_FALSE(search()->isMarked(0));
  Key(KEY_BACK);
  Key(KEY_BACK);

  MenuButton(CameraSearchMenu::BTN_MULTI_SELECT);
  ASSERT_TRUE(search()->multiSelect);
  enterTable();
  Key(KEY_LEFTCTRL);  // row 0
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  Key(KEY_LEFTCTRL);  // row 2: assigned, not marked
  Key(KEY_DOWN);
  Key(KEY_LEFTCTRL);  // row 3
  Key(KEY_UP);
  Key(KEY_UP);
  Key(KEY_LEFTCTRL);  // row 1
  Key(KEY_LEFTCTRL);  // row 1 again: unmarked
  EXPECT_EQ(search()->chosenRows, (QList<int>{0, 3}));
  for (int row = 0; row < 4; ++row) EXPECT_EQ(search()->isMarked(row), row == 0 || row == 3) << row;
  gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_marked_with_remote_gray_blue"));
  // Back leaves the choosing and drops the marks.
  Key(KEY_BACK);
  EXPECT_TRUE(search()->chosenRows.isEmpty());
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(search()->isMarked(row)) << row;
}

// The page button opens the number keyboard with the shown page; the page
// typed there is shown (a number past the last page is taken as the last).
TEST_F(CameraSetup, PageButtonGoesToTheTypedPage) {
  // No cameras, no pages: the button opens nothing.
  Open();
  MenuButton(CameraSearchMenu::BTN_PAGE);
  EXPECT_FALSE(dialog->isKeyboradVisible());

  QList<_SEL_EXTRA_NODE_> found;
  for (int i = 0; i < 60; ++i) found.append(Cam(QStringLiteral("10.4.0.%1").arg(i + 10), i + 1));
  Found(found);
  ASSERT_EQ(dialog->menu->pageCount(), QStringLiteral("1 / 3"));
  struct Case {
    const char* typed;
    int page;
  } cases[] = {{"3", 3}, {"2", 2}, {"9", 3}, {"1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString before = QString::number(content()->currentPage);
    MenuButton(CameraSearchMenu::BTN_PAGE);
    ASSERT_TRUE(dialog->isKeyboradVisible());
    KeyboardDialog* kb = dialog->keyboard;
    EXPECT_EQ(kb->activeEditor()->getValue(), before);
    kb->activeEditor()->updateText(QString());
    for (const char* ch = c.typed; *ch; ++ch) kb->insertChar(*ch);
    if (c.page == 2) gui_test::SaveScreenshot(kb, QStringLiteral("camera_setup_page_keyboard_gray_blue"));
    kb->onKeyCapEnterEvent();
    EXPECT_FALSE(dialog->isKeyboradVisible());
    EXPECT_EQ(content()->currentPage, c.page);
    EXPECT_EQ(dialog->menu->pageCount(), QStringLiteral("%1 / 3").arg(c.page));
    EXPECT_EQ(search()->scrollPosition(), (c.page - 1) * 24);
    EXPECT_EQ(search()->scrollBar->value(), (c.page - 1) * 24);
  }
}

// ---- a running search ------------------------------------------------------

// While a search runs its progress box covers the dialog: remote keys do
// nothing (Right and OK do not open the editor under it); once it is over
// the keys work again.
TEST_F(CameraSetup, RemoteKeysWaitForARunningSearch) {
  dialog->search->setProgram({});  // no search program: the search runs until told
  Open();
  Found({Cam("10.0.0.1", 1)});
  MenuButton(CameraSearchMenu::BTN_SEARCH);
  ASSERT_TRUE(dialog->searching());
  ASSERT_TRUE(dialog->progressDialog->isVisible());
  const int menuAt = dialog->menu->currentIndex;
  const int areaAt = dialog->focusArea;
  for (eKeyIdentity k : {KEY_RIGHT, KEY_OK, KEY_DOWN, KEY_OK, KEY_OK, KEY_BACK, KEY_UP, KEY_OK, KEY_LEFTCTRL}) {
    Key(k);
    EXPECT_FALSE(dialog->editor->isVisible()) << k;
    EXPECT_FALSE(dialog->contextMenu->isVisible()) << k;
    EXPECT_FALSE(dialog->isKeyboradVisible()) << k;
  }
  EXPECT_EQ(dialog->menu->currentIndex, menuAt);
  EXPECT_EQ(dialog->focusArea, areaAt);
  EXPECT_EQ(closings->size(), 0);
  EXPECT_TRUE(dialog->progressDialog->isVisible());
  gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_searching_gray_blue"));

  // The search runs out: the keys are the dialog's again.
  dialog->search->onCameraSearchTimeOut();
  ASSERT_FALSE(dialog->searching());
  ASSERT_FALSE(dialog->progressDialog->isVisible());
  Key(KEY_RIGHT);
  EXPECT_EQ(dialog->menu->currentIndex, CameraSearchMenu::BTN_ADD);
  Key(KEY_OK);
  EXPECT_TRUE(dialog->editor->isVisible());
  dialog->editor->onDialogCloseEvent(DIALOG_RESULT_REJECT);
}

// ---- screenshots -----------------------------------------------------------

// ---- cameras that share address, MAC and camera index ----------------------

// Five cameras at one address, as a list holds them: the maker's, RTSP and
// ONVIF ones side by side, each its own account, name and stream.
struct ListCamera {
  const char* name;
  int protocol;  // as the list codes it: 0 the maker's, 1 RTSP, 2 ONVIF
  int port;
  const char* user;
  const char* password;
  const char* url;
  int stream;
};
const ListCamera kFiveCameras[] = {
    {"cam1", 1, 554, "viewer", "one1", "rtsp://10.77.0.1:8554/main", 0},
    {"cam2", 1, 554, "viewer", "two2", "rtsp://10.77.0.1:8554/sub", 1},
    {"cam3", 0, 10000, "admin", "secret", "", 0},
    {"cam4", 2, 8080, "onvif", "four4", "", 2},
    {"cam5", 1, 554, "other", "five5", "rtsp://10.77.0.1:8554/h265/main", 0},
};

// The list record the PC utility uploads for one of them (the utility
// server stores the records whole, as they came).
VANTREL_CONNECT_STRU UploadedRecord(const ListCamera& c, const char* name, int window) {
  VANTREL_CONNECT_STRU r;
  std::memset(&r, 0, sizeof r);
  r.in_use = 1;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.protocol = c.protocol;
  r.is_third_party = c.protocol != 0 ? 1 : 0;
  r.camera_type = c.protocol == 1 ? 187 : c.protocol == 2 ? 218 : 0;
  r.rtsp_mode = c.protocol == 1 ? 1 : 0;
  std::strncpy(r.rtsp_url, c.url, sizeof r.rtsp_url - 1);
  std::strncpy(r.ip, "10.77.0.1", sizeof r.ip - 1);
  r.port = c.port;
  r.camera_index = 0;
  uint8_t user[kCredentialFieldLength] = {0}, password[kCredentialFieldLength] = {0};
  std::strncpy(reinterpret_cast<char*>(user), c.user, sizeof user - 1);
  std::strncpy(reinterpret_cast<char*>(password), c.password, sizeof password - 1);
  EXPECT_TRUE(oxa::SealCameraCredentials(&r, GuiCameraListKey(), user, password));
  r.stream_mode = c.stream;
  r.window = window;
  r.loop_time = 30;
  return r;
}

// One line per camera of the saved lists, in list order: what the viewer
// is sent from the GUI's own list, and what the web tool and the PC utility
// read from CamInfoList (its account deciphered).
std::vector<std::string> SavedCameras() {
  std::vector<std::string> out;
  auto describe = [&out](const char* file, const CameraConnectDataST& d, int protocol, int stream, int window) {
    out.push_back(std::string(file) + ": window " + std::to_string(window + 1) + " " + Text(d.ip).toStdString() +
                  ":" + std::to_string(d.port) + " protocol " + std::to_string(protocol) + " " +
                  Text(d.user).toStdString() + "/" + Text(d.password).toStdString() + " " +
                  Text(d.name).toStdString() + " <" + Text(d.rtsp_url).toStdString() + "> stream " +
                  std::to_string(stream));
  };
  const std::string cameras = ReadAll(kCamInfoListFile);
  for (size_t at = 0; at + sizeof(VANTREL_CONNECT_STRU) <= cameras.size(); at += sizeof(VANTREL_CONNECT_STRU)) {
    VANTREL_CONNECT_STRU r;
    std::memcpy(&r, cameras.data() + at, sizeof r);
    CameraConnectDataST d;
    std::memset(&d, 0, sizeof d);
    get_camera_connect_data_by_kor(&d, r);
    describe("CamInfoList", d, r.protocol, r.stream_mode, r.window);
  }
  const std::string nodes = ReadAll(kOxaCamInfoListFile);
  for (size_t at = 0; at + sizeof(_SEL_NODE_) <= nodes.size(); at += sizeof(_SEL_NODE_)) {
    _SEL_NODE_ n;
    std::memcpy(&n, nodes.data() + at, sizeof n);
    describe("OXACamInfoList", n.connect, static_cast<int>(n.connect.protocol), static_cast<int>(n.connect.stream_mode),
             n.connect.window);
  }
  return out;
}

// The saved list of five cameras at one address, one of them deleted or
// edited in the camera setup as a user does it (right click on its window
// entry, Delete or Edit, then Yes): every other camera is saved as it was.
// Lists as the run saves its cameras (the web tool's code, a camera index
// each) and as the PC utility uploads them (all at camera index 0, so the
// box sees one identity five times), the latter also under one name with
// two of them looping in one window.
TEST_F(CameraSetup, CamerasAtOneAddressStayAsTheyWereWhenAnotherIsDeletedOrEdited) {
  enum Source { kRunSaves, kUploaded, kUploadedOneName };
  struct Case {
    const char* name;
    Source source;
    int windows[5];  // from 0
    int window;      // the touched row's window (from 1) and row
    int row;
    int camera;      // which of the five that row is
    bool edit;       // Edit (the name) rather than Delete
  } cases[] = {
      {"as the run saves them, one deleted", kRunSaves, {0, 1, 2, 3, 4}, 3, 0, 2, false},
      {"as the PC utility uploads them, one deleted", kUploaded, {0, 1, 2, 3, 4}, 3, 0, 2, false},
      {"uploaded under one name, the second of window 2 deleted", kUploadedOneName, {0, 1, 1, 2, 3}, 2, 1, 2, false},
      {"as the PC utility uploads them, one edited", kUploaded, {0, 1, 2, 3, 4}, 3, 0, 2, true},
      {"uploaded under one name, the second of window 2 edited", kUploadedOneName, {0, 1, 1, 2, 3}, 2, 1, 2, true},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Case& k = cases[c];
    SCOPED_TRACE(k.name);
    const QString theme = c % 2 == 0 ? QStringLiteral("gray_blue") : QStringLiteral("light_orange");
    Build(theme);
    for (const char* f : {kCamInfoListFile, kOxaCamInfoListFile, kCamExtInfoListFile}) QFile::remove(QLatin1String(f));
    QDir().mkpath(QStringLiteral("/opt/user/log"));
    if (k.source == kRunSaves) {
#ifdef WEBCTL_BIN
      // The run's saver is the web tool's code: its -save_cam options, a
      // camera index each (the maker's camera keeps 0, its channel).
      const int indexes[5] = {1, 2, 0, 3, 4};
      for (int i = 0; i < 5; ++i) {
        const ListCamera& c = kFiveCameras[i];
        std::vector<std::string> argv = {WEBCTL_BIN, "-save_cam", "-file", kCamInfoListFile, "-name", c.name,
                                         "-channel", std::to_string(k.windows[i] + 1), "-protocol",
                                         std::to_string(c.protocol), "-ip", "10.77.0.1", "-port",
                                         std::to_string(c.port), "-login", c.user, c.password, "-cam",
                                         std::to_string(indexes[i])};
        if (c.protocol == 1) argv.insert(argv.end(), {"-rtsp", "1", "-url", c.url});
        const oxa::RunResult saved = oxa::RunProgram(argv, true);
        ASSERT_EQ(ReadAll(kCamInfoListFile).size(), (i + 1) * sizeof(VANTREL_CONNECT_STRU)) << saved.output;
      }
      // The stream mode is the GUI's: the run saves every camera single stream.
      std::string cameras = ReadAll(kCamInfoListFile);
      for (int i = 0; i < 5; ++i) {
        VANTREL_CONNECT_STRU r;
        std::memcpy(&r, cameras.data() + i * sizeof r, sizeof r);
        r.stream_mode = kFiveCameras[i].stream;
        cameras.replace(i * sizeof r, sizeof r, reinterpret_cast<const char*>(&r), sizeof r);
      }
      ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, cameras));
#else
      GTEST_SKIP() << "no web tool in this build";
#endif
    } else {
      std::string cameras;
      for (int i = 0; i < 5; ++i) {
        const VANTREL_CONNECT_STRU r =
            UploadedRecord(kFiveCameras[i], k.source == kUploaded ? kFiveCameras[i].name : "IPCam", k.windows[i]);
        cameras.append(reinterpret_cast<const char*>(&r), sizeof r);
      }
      ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, cameras));
      ASSERT_TRUE(oxa::WriteFileAtomic(kCamExtInfoListFile, std::string(5 * sizeof(CameraExtraConnectDataST), '\0')));
    }
    // The notice of a changed list: the GUI rebuilds its own from CamInfoList.
    ASSERT_TRUE(create_camera_list_for_oxa());
    if (!QFile::exists(QLatin1String(kCamExtInfoListFile))) {
      ASSERT_TRUE(oxa::WriteFileAtomic(kCamExtInfoListFile, std::string(5 * sizeof(CameraExtraConnectDataST), '\0')));
    }
    remove_screen_split();
    save_screen_split_type(GRID_TYPE_3_2);
    Machine.split_type = GRID_TYPE_3_2;
    const std::vector<std::string> before = SavedCameras();
    ASSERT_EQ(before.size(), 10u);

    Open();
    ASSERT_EQ(dialog->selectedList.size(), 5);
    SelectTableWidget* table = window(k.window);
    ASSERT_GT(table->rowCount(), k.row);
    const QPoint at = table->visualRect(table->model()->index(k.row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(dialog->contextMenu->isVisible());
    ASSERT_EQ(dialog->contextMenu->menu->buttons.size(), 5);
    const QString edited = QStringLiteral("Porch");
    if (k.edit) {
      QTest::mouseClick(dialog->contextMenu->menu->buttons.at(2), Qt::LeftButton);  // Menu_Edit
      ASSERT_TRUE(dialog->editor->isVisible());
      EXPECT_EQ(dialog->editor->page->ui->mEditPassword->item(),
                QString::fromLatin1(kFiveCameras[k.camera].password));
      gui_test::EditorType(dialog->editor, dialog->editor->page->ui->mEditCameraName, edited);
      Machine.click_guard = false;
      dialog->editor->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);  // the editor's Save
      ASSERT_FALSE(dialog->editor->isVisible());
    } else {
      QTest::mouseClick(dialog->contextMenu->menu->buttons.at(1), Qt::LeftButton);  // Menu_Delete
      EXPECT_EQ(dialog->selectedList.size(), 4);
    }
    EXPECT_FALSE(dialog->contextMenu->isVisible());
    gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_one_address_%1_%2").arg(c + 1).arg(theme));
    QTest::mouseClick(dialog->buttonBar->firstButton, Qt::LeftButton);  // Yes
    ASSERT_EQ(closings->size(), 1);
    EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);

    // What each list held, less the deleted camera, or with the edited
    // camera's new name: camera by camera.
    std::vector<std::string> expected;
    for (size_t i = 0; i < before.size(); ++i) {
      if (static_cast<int>(i % 5) != k.camera) {
        expected.push_back(before[i]);
      } else if (k.edit) {
        std::string line = before[i];
        const std::string old = k.source == kUploadedOneName ? " IPCam <" : std::string(" ") + kFiveCameras[k.camera].name + " <";
        const size_t name = line.find(old);
        ASSERT_NE(name, std::string::npos) << line;
        line.replace(name, old.size(), " " + edited.toStdString() + " <");
        expected.push_back(line);
      }
    }
    EXPECT_EQ(SavedCameras(), expected);
  }
}

TEST_F(CameraSetup, Screenshots) {
  for (const QSize screen : {QSize(1920, 1080), QSize(1280, 720)}) {
    for (const QString& theme : {QStringLiteral("gray_blue"), QStringLiteral("light_orange")}) {
      const QString name = QStringLiteral("%1_%2x%3").arg(theme).arg(screen.width()).arg(screen.height());
      SCOPED_TRACE(name.toStdString());
      Build(theme, screen);
      EXPECT_EQ(dialog->menu->height(), screen.height() == 720 ? 60 : 88);
      EXPECT_EQ(dialog->editor->size(), screen.height() == 720 ? QSize(690, 640) : QSize(980, 950));
      QList<_SEL_EXTRA_NODE_> saved;
      for (int i = 0; i < 6; ++i)
        saved.append(Cam(QStringLiteral("192.168.1.%1").arg(20 + i), 0x40 + i, 0, i % 4,
                         i == 0 ? QStringLiteral("Lobby-East") : QString()));
      WriteSavedLists(saved, GRID_TYPE_4);
      Machine.split_type = GRID_TYPE_4;
      Open();
      // Lobby-East keeps its "-" in its row and its keys.
      EXPECT_EQ(content()->windowRows(1).value(0), QStringLiteral("Lobby-East-192.168.1.20-001A2B3C4D40-Camera 1"));
      QList<_SEL_EXTRA_NODE_> found;
      for (int i = 0; i < 30; ++i) found.append(Cam(QStringLiteral("192.168.2.%1").arg(i + 1), i + 1));
      Found(found);
      // Every window table inside the content, the content between the menu and the bar.
      for (int w = 1; w <= 4; ++w) EXPECT_TRUE(content()->rect().contains(window(w)->geometry())) << w;
      EXPECT_LE(content()->geometry().bottom(), dialog->buttonBar->geometry().top());
      EXPECT_GE(content()->geometry().top(), dialog->menu->geometry().bottom());
      gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_grid4_") + name);
      // The page's free rows marked by Select All, then unmarked again.
      dialog->onButtonMenuClickEvent(CameraSearchMenu::BTN_SELECT_ALL);
      EXPECT_FALSE(search()->chosenRows.isEmpty());
      gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_select_all_") + name);
      dialog->onButtonMenuClickEvent(CameraSearchMenu::BTN_MULTI_SELECT);
      EXPECT_TRUE(search()->chosenRows.isEmpty());
      dialog->onContextMenuOpenEvent(TABLE_SELECT);
      gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_table_menu_") + name);
      Key(KEY_BACK);
      dialog->onButtonMenuClickEvent(CameraSearchMenu::BTN_ADD);
      ASSERT_TRUE(dialog->editor->isVisible());
      // The editor is a window of its own, over the covered dialog.
      gui_test::SaveScreenshot(dialog.get(), QStringLiteral("camera_setup_add_covered_") + name);
      gui_test::SaveScreenshot(dialog->editor, QStringLiteral("camera_setup_add_editor_") + name);
      dialog->editor->onDialogCloseEvent(DIALOG_RESULT_REJECT);
      EXPECT_FALSE(dialog->editor->isVisible());
      // A search running: its box over the covered dialog.
      dialog->search->setProgram({});
      dialog->onButtonMenuClickEvent(CameraSearchMenu::BTN_SEARCH);
      ASSERT_TRUE(dialog->progressDialog->isVisible());
      gui_test::SaveScreenshot(dialog->progressDialog, QStringLiteral("camera_setup_search_progress_") + name);
      dialog->search->onCameraSearchTimeOut();
      ASSERT_FALSE(dialog->searching());
    }
  }
}

}  // namespace
