// The camera setup the way a person uses it, in the sandbox under Xvfb: the
// main window with the real event service (Ambrel) and framed peers for the
// camera viewer and its neighbours; a search answered on the real queue by
// the queue peer; two found cameras dragged into windows 1 and 2; an RTSP
// camera added by hand with the remote and the on-screen keyboard; the save
// writes the three list files and the marker, and the viewer gets the new
// start sequence. The dialog is opened from the live view with the remote:
// the tool bar, its camera page button and the account of the locked box.

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "BlowfishUtil.h"
#include "ambrel_harness.h"
#include "camera/CameraListFile.h"
#include "camera/CameraSearchDialog.h"
#include "camera_editor_driver.h"
#include "core/HotplugReceiver.h"
#include "core/MachineProperties.h"
#include "dialogs/LoginDialogs.h"
#include "gui_test_support.h"
#include "hotplug_daemon_peer.h"
#include "live/ControlScreen.h"
#include "main/MainWindow.h"
#include "main_window_support.h"
#include "oxa/atomic_file.h"
#include "widgets/ToolBar.h"

namespace {

using ambrel_test::AmbrelProcess;
using framedpeer::Bytes;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;

bool Spin(const std::function<bool()>& pred, int timeout_ms = 20000) {
  return WaitUntil([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
  }, timeout_ms);
}

std::string ReadAll(const char* path) {
  std::string s;
  oxa::ReadFile(path, &s);
  return s;
}

std::string Field(const std::string& bytes, size_t at, size_t n) {
  const std::string raw = bytes.substr(at, n);
  return raw.substr(0, raw.find('\0'));
}

int32_t Word(const std::string& bytes, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class CameraSetupPath : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    ASSERT_TRUE(daemon_.Start());
    // A box past its first start: no first-login dialog.
    std::string ini = ReadAll(kFactorySystemIni);
    const std::string from = "System.First.Enable = 1";
    const size_t at = ini.find(from);
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, from.size(), "System.First.Enable = 0");
    // The operation lock on, with the account the first login stored.
    const std::string lock = "Account.AutoLogin.Enable = 0";
    const size_t lockAt = ini.find(lock);
    ASSERT_NE(lockAt, std::string::npos);
    ini.replace(lockAt, lock.size(), "Account.AutoLogin.Enable = 1");
    ::mkdir("/opt/user/conf", 0755);
    ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
    MachineProperties account;
    account.first_login = false;
    account.username = QStringLiteral("keeper");
    account.password = QStringLiteral("Gate#2031x");
    write_account_to_ini(&account);
  }
  void TearDown() override {
    if (poll_) poll_->stop();
    BaseTableWidget::setDragRunner(nullptr);
    if (window_) window_->hotplugReceiver->stop(0);
    daemon_.Stop();
    if (window_) {
      window_->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const int qid = msgget(ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), 0);
    if (qid >= 0) msgctl(qid, IPC_RMID, nullptr);
  }

  bool StartService() {
    return remote_.Listen() && viewer.Listen(ambrel_test::kCameraLoop) && recorder.Listen(ambrel_test::kCameraRecord) &&
           host.Listen(ambrel_test::kStreamServer) && player.Bind(ambrel_test::kPlayer) && ambrel.Start() &&
           viewer.WaitConnections(1) && host.WaitConnections(1);
  }

  // A key of the remote, through the IR service's socket and the main window.
  void Key(eKeyIdentity k) { ASSERT_TRUE(remote_.Press(k)); }

  // Plays the login once it opens inside a key's handling: the account's
  // password, then Yes with the remote.
  void ArmLogin() {
    poll_.reset(new QTimer);
    poll_->setInterval(20);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] {
      LoginDialog* login = window_->loginDialog;
      if (!login->isVisible()) return;
      poll_->stop();
      ++loginsAsked;
      login->page->mLineEditPassword->updateItem(Machine.password);
      for (eKeyIdentity k : {KEY_CANCEL, KEY_LEFT, KEY_OK}) EXPECT_TRUE(remote_.Press(k));  // Yes
      if (login->isVisible()) login->closeDialog();  // a driver that gave up
    });
    poll_->start();
  }

  bool ViewerGot(size_t from, uint32_t code) {
    auto frames = viewer.Frames();
    for (size_t i = from; i < frames.size(); ++i)
      if (frames[i].header.code == code) return true;
    return false;
  }

  // A menu button pressed with the remote from the menu.
  void MenuButton(int index) {
    dialog->focusArea = 0;
    dialog->menu->initialization();
    for (int i = 0; i < CameraSearchMenu::BUTTON_COUNT && dialog->menu->currentIndex != index; ++i) Key(KEY_RIGHT);
    ASSERT_EQ(dialog->menu->currentIndex, index);
    Key(KEY_OK);
  }

  // The search row of a camera clicked, then dragged with the mouse to a window.
  void DragToWindow(const QString& ip, int window) {
    SearchTableWidget* search = dialog->content->searchTable();
    int row = 0;
    while (row < search->dataCount && search->getIpaddress(row) != ip) ++row;
    ASSERT_LT(row, search->dataCount) << ip.toStdString();
    const QPoint at = search->visualRect(search->model()->index(row, 0)).center();
    QTest::mouseClick(search->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    CameraSearchContent* content = dialog->content;
    const QPoint target = content->windowTable(window)->geometry().center();
    BaseTableWidget::setDragRunner([content, target](QDrag* drag) {
      return content->dropCamera(drag->source(), target, drag->mimeData()->text()) ? Qt::MoveAction
                                                                                    : Qt::IgnoreAction;
    });
    QTest::mousePress(search->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const QPoint to = at + QPoint(QApplication::startDragDistance() + 2, 0);
    QMouseEvent move(QEvent::MouseMove, to, search->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(search->viewport(), &move);
    QTest::mouseRelease(search->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  gui_test::HotplugDaemonPeer daemon_{[] {
    Bytes all(472, 0);
    const uint32_t head[4] = {0x0061586F, 472, 456, 0x1704};
    std::memcpy(all.data(), head, sizeof head);
    return all;
  }()};
  framedpeer::FramedPeer viewer, recorder, host;
  framedpeer::DatagramPeer player;
  AmbrelProcess ambrel;
  gui_test::Remote remote_;
  std::unique_ptr<QTimer> poll_;
  int loginsAsked = 0;
  QPointer<MainWindow> window_;
  CameraSearchDialog* dialog = nullptr;
};

TEST_F(CameraSetupPath, SearchDragAddByHandSaveAndTheViewerRestarts) {
  ASSERT_TRUE(StartService()) << AmbrelProcess::Output();
  window_ = new MainWindow();
  remote_.Attach(window_);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data(), 15000));
  ASSERT_TRUE(viewer.WaitCode(0xF0205, 20000)) << AmbrelProcess::Output();
  ASSERT_TRUE(Machine.lock_enable && Machine.locked);

  // From the live view: Menu gives the tool bar, Right twice walks to the
  // camera page button, OK asks for the account and opens the page.
  dialog = window_->cameraDialog;
  ASSERT_EQ(window_->pageStatus, 4);
  Key(KEY_MENU);
  ASSERT_EQ(window_->pageStatus, 5);
  Key(KEY_RIGHT);
  Key(KEY_RIGHT);
  ASSERT_EQ(window_->toolBar->currentIndex, 2);
  const size_t opened = viewer.FrameCount();
  ArmLogin();
  Key(KEY_OK);
  EXPECT_EQ(loginsAsked, 1);
  EXPECT_FALSE(Machine.locked);
  ASSERT_EQ(window_->pageStatus, 2);
  EXPECT_FALSE(window_->toolBar->isVisible());
  EXPECT_FALSE(Machine.live_view_ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 15000));
  ASSERT_TRUE(Spin([&] { return ViewerGot(opened, 0xF0301); })) << "the video was not frozen";

  // Search: the queue peer answers for the search program.
  dialog->search->setProgram({QStringLiteral(SEARCH_PEER), QStringLiteral("rec:10.3.0.1"),
                              QStringLiteral("rec:10.3.0.2"), QStringLiteral("end")});
  MenuButton(CameraSearchMenu::BTN_SEARCH);
  ASSERT_TRUE(Spin([&] { return !dialog->searching() && dialog->content->dtaAmount(0) == 2; }));
  EXPECT_FALSE(dialog->progressDialog->isVisible());
  EXPECT_FALSE(dialog->cover->isVisible());

  // Grid 4; the found cameras into windows 1 and 2.
  MenuButton(CameraSearchMenu::BTN_GRID_4);
  DragToWindow(QStringLiteral("10.3.0.1"), 1);
  DragToWindow(QStringLiteral("10.3.0.2"), 2);
  ASSERT_EQ(dialog->selectedList.size(), 2);

  // An RTSP camera by hand: Add with the remote, the rows typed on the
  // on-screen keyboard, Save with the remote.
  MenuButton(CameraSearchMenu::BTN_ADD);
  CameraEditorDialog* ed = dialog->editor;
  ASSERT_TRUE(ed->isVisible());
  auto* ui = ed->page->ui;
  gui_test::EditorType(ed, ui->mEditCameraName, QStringLiteral("Porch"));
  gui_test::EditorChoose(ed, ui->mCBoxProtocol, CameraEditorContent::kRtspTcp);
  gui_test::EditorType(ed, ui->mEditCommand_1, QStringLiteral("rtsp://10.3.0.9:8554/stream1"));
  ed->changeDialogStatusEvent(DIALOG_STATUS_LEAVE_UP, DIALOG_LAYOUT_CONTENT);  // the Save button
  gui_test::EditorKey(ed, KEY_OK);
  ASSERT_FALSE(ed->isVisible());
  ASSERT_EQ(dialog->manualList.size(), 1);
  DragToWindow(QStringLiteral("10.3.0.9"), 2);
  ASSERT_EQ(dialog->selectedList.size(), 3);
  gui_test::SaveScreenshot(dialog, QStringLiteral("camera_setup_path_before_save"));

  // Yes on the bar.
  const size_t from = viewer.FrameCount();
  Machine.click_guard = false;
  dialog->focusArea = DIALOG_LAYOUT_BUTTONS;
  dialog->buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
  Key(KEY_OK);
  EXPECT_EQ(window_->pageStatus, 4);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(Machine.live_view_ready);
  EXPECT_EQ(Machine.split_type, 1);

  // The three files, record by record at their offsets.
  const std::string cams = ReadAll(kCamInfoListFile), nodes = ReadAll(kOxaCamInfoListFile),
                    extras = ReadAll(kCamExtInfoListFile);
  ASSERT_EQ(cams.size(), 3 * 544u);
  ASSERT_EQ(nodes.size(), 3 * 1568u);
  ASSERT_EQ(extras.size(), 3 * 384u);
  struct Want {
    const char* ip;
    const char* name;
    int window, protocol, connectProtocol, port;
    const char* url;
  } want[] = {{"10.3.0.1", "cam-10.3.0.1", 0, 2, 3, 80, ""},
              {"10.3.0.2", "cam-10.3.0.2", 1, 2, 3, 80, ""},
              {"10.3.0.9", "Porch", 1, 1, 1, 8554, "rtsp://10.3.0.9:8554/stream1"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string c = cams.substr(i * 544, 544), n = nodes.substr(i * 1568, 1568),
                      e = extras.substr(i * 384, 384);
    EXPECT_EQ(n.substr(0, 544), c);  // the node starts with the list record
    EXPECT_EQ(Field(c, 28, 64), want[i].name);
    EXPECT_EQ(Word(c, 104), want[i].protocol);
    EXPECT_EQ(Field(c, 112, 132), want[i].url);
    EXPECT_EQ(Field(c, 244, 16), want[i].ip);
    EXPECT_EQ(Word(c, 308), want[i].port);
    EXPECT_EQ(Word(c, 312), 0);
    EXPECT_EQ(Field(c, 316, 16), "TrwPE51XV8");
    EXPECT_EQ(c.substr(326, 6), std::string(6, '\0'));
    char plain[33] = {};
    str_decrypt(plain, 32, c.data() + 332, c.data() + 316, 16);
    EXPECT_EQ(QString::fromLatin1(plain), Machine.camera_username);  // no account given: the configured one
    EXPECT_EQ(Word(c, 508), want[i].window);
    EXPECT_EQ(Word(c, 512), static_cast<int32_t>(Machine.loop_time));
    // The connect record: protocol, name, address, port, index, URL, window, loop time.
    EXPECT_EQ(Word(n, 544 + 544), want[i].connectProtocol);
    EXPECT_EQ(Field(n, 544 + 548, 65), want[i].name);
    EXPECT_EQ(Field(n, 1157, 16), want[i].ip);
    EXPECT_EQ(Field(n, 544 + 629, 33), Machine.camera_username.toStdString());
    EXPECT_EQ(Word(n, 544 + 704), want[i].port);
    EXPECT_EQ(Word(n, 1256), 0);
    EXPECT_EQ(Field(n, 544 + 732, 129), want[i].url);
    EXPECT_EQ(Word(n, 544 + 868), want[i].window);
    EXPECT_EQ(Word(n, 544 + 872), static_cast<int32_t>(Machine.loop_time));
    EXPECT_EQ(e, std::string(384, '\0'));  // single stream: no second URL
  }
  EXPECT_EQ(Word(nodes.substr(2 * 1568), 544 + 724), 2);  // RTSP over TCP in the viewer's coding
  EXPECT_EQ(QDir(QStringLiteral("/opt/user/log")).entryList({QStringLiteral("GRID_TYPE*")}, QDir::Files),
            QStringList{QStringLiteral("GRID_TYPE_4")});

  // The viewer, through Ambrel: the layout, each connect record to its window, the extras, the end.
  ASSERT_TRUE(Spin([&] { return ViewerGot(from, 0xF0205); })) << AmbrelProcess::Output();
  // Unfrozen: sent as the dialog closes, which may come after the end.
  EXPECT_TRUE(Spin([&] { return ViewerGot(from, 0xF0302); })) << AmbrelProcess::Output();
  std::vector<framedpeer::Frame> got;
  auto frames = viewer.Frames();
  for (size_t i = from; i < frames.size(); ++i) got.push_back(frames[i]);
  std::vector<Bytes> records, extraFrames;
  std::vector<uint32_t> recordWindows;
  bool layout = false;
  for (const auto& f : got) {
    if (f.header.code == 0xF0002) layout = f.bytes == MakeFrame(0xF0002, 0, ambrel_test::Words({1, 4}));
    if (f.header.code == 0xF0001) {
      records.push_back(f.bytes);
      recordWindows.push_back(f.header.value);
    }
    if (f.header.code == 0xF0016) extraFrames.push_back(f.bytes);
  }
  EXPECT_TRUE(layout);
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string connect = nodes.substr(i * 1568 + 544, 1024);
    EXPECT_EQ(records[i], MakeFrame(0xF0001, static_cast<uint32_t>(want[i].window), connect.data(), connect.size()))
        << i;
  }
  EXPECT_EQ(recordWindows, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(extraFrames.size(), 3u);
  ASSERT_EQ(window_->tiles[1]->cameraNames.size(), 2);
  EXPECT_EQ(window_->tiles[1]->cameraName(1), QStringLiteral("Porch"));
}

}  // namespace
