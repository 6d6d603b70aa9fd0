/*
 * Builds the interface window and turns key, mouse, menu and dialog events into commands for the
 * viewer. A tile's signal reaches a slot here, which may ask for a login, then acts through the
 * tile or sends a command; applyDisplayStatus carries the viewer's reports back into the tiles and
 * the layout. Settings and state live in the shared Machine record, while focusedTile, menuTile
 * and windowControls tell the menus which tile they act on and what to tick. The builders depend
 * on one another, so the constructor's call order matters.
 */
#include "main/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "camera/CameraListFile.h"
#include "camera/CameraSearchDialog.h"
#include "core/CameraListSender.h"
#include "core/HotplugReceiver.h"
#include "core/IrReceiver.h"
#include "core/LocalReceivers.h"
#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "dialogs/FwUpdateDialog.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "ipc_message/DisplayStatusTag.h"
#include "live/ControlScreen.h"
#include "oxa/atomic_file.h"
#include "settings/DateContent.h"
#include "widgets/BaseDialog.h"
#include "widgets/ContextMenu.h"
#include "widgets/CursorState.h"
#include "widgets/InputEdits.h"
#include "widgets/LanguageText.h"
#include "widgets/MessageBox.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

const char kUserSystemIni[] = "/opt/user/conf/System.ini";
const char kFactorySystemIni[] = "/opt/box/config/System.ini";

namespace {


}  // namespace

// Runs the builders, then the steps that need the finished window: the camera list, the first
// login and the clock. The first login blocks in exec(), so the NTP start waits until that dialog
// has closed.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Needed for the nearly transparent fill in paintEvent: without an alpha channel the window
  // would be opaque and cover the video.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::FramelessWindowHint);
  // Qt 5 sizes a full-screen window only when shown: take the screen's size now.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  setWindowState(Qt::WindowFullScreen);
  setMouseCursorHidden(true);
  set_cursor_visible(false);
  lastCursorPos = QCursor::pos();
  qDebug().noquote() << QStringLiteral("\33[36mThis is VantrelTrevik ! width: %1 ,height: %2\33[0m")
                            .arg(width())
                            .arg(height());

  // The order is fixed by what each step reads. The folders must exist before System.ini is copied
  // into one, defaults are set before the import overwrites them, createIpcServer swaps the tool
  // bar's settleWait, and setLanguage hands its file to the tool bar, the tiles and the progress
  // dialog.
  initFolderStatus();
  initMachineProperties();
  importDeviceInfo();
  createToolBar();
  createControlScreen();
  createDialog();
  createIpcServer();
  createTimer();
  setLanguage();
  // Possible only after createIpcServer, which makes hotplugReceiver.
  hotplugReceiver->set_led_green_on();
  toolBar->setDisplay(false);
  pageStatus = 4;
  updateExtraINI();

  const int W = width(), H = height();
  tileMenu = new ContextMenu(this);
  tileMenu->hide();
  connect(tileMenu, SIGNAL(onScreenActionClicked(int)), this, SLOT(onContextMenuClick(int)));
  subMenu = new ContextMenu(this);
  subMenu->hide();
  connect(subMenu, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onSubpageMenuClick(int)));
  numberInput = new InputNumberWidget(this);
  // Centred by halving what is left over: on a 1920x1080 screen the 200x100 box lands at (860,
  // 490).
  numberInput->updateGeometry((W - 200) / 2, (H - 100) / 2, 200, 100);
  numberInput->hide();
  connect(numberInput, SIGNAL(onInputNumberScuess(int)), this, SLOT(onInputNumberScuessEvent(int)));

  // A cut list is rebuilt from a whole one before the live view reads them.
  repairCameraLists();
  initialCameraList(true);
  // A QRect made from two points includes the second one, hence the -1: a bar at y 1000 that is 80
  // high ends at row 1079.
  toolBarArea = QRect(QPoint(0, toolBar->y()), QPoint(toolBar->width() - 1, toolBar->y() + toolBar->height() - 1));

  // Only the result 0 stores the new account, and it is written to the INI at once. With another
  // result first_login stays set and nothing is saved.
  if (Machine.first_login) {
    firstLoginDialog->initial();
    firstLoginDialog->setLanguage(languageFile);
    if (firstLoginDialog->exec() == 0) {
      Machine.username = firstLoginDialog->getUserName();
      Machine.password = firstLoginDialog->getPassword();
      Machine.first_login = false;
      write_account_to_ini(&Machine);
    }
  }
  if (Machine.ntp_enable) {
    onNtpServerStart(Machine.ntp_server);
    setup_time_zone(Machine.timezone);
  }
}

// Takes the window apart by hand because order matters here: events and clock ticks are cut off
// first, then widgets go, then receivers. Deleting a child explicitly also takes it off its
// parent's list, so the base destructor does not delete it again.
MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  disconnect(clock, nullptr, this, nullptr);
  delete toolBar;
  delete volumeBox;
  delete firstLoginDialog;
  delete loginDialog;
  delete rebootDialog;
  delete settingDialog;
  delete cameraDialog;
  delete updateDialog;
  delete tileMenu;
  delete subMenu;
  // The receiver threads have no end of their own: stop them first.
  delete hotplugReceiver;
  delete cameraReceiver;
  delete webReceiver;
  // Destroying a QThread that is still running ends the program, so the thread is told to stop and
  // waited for before the delete.
  irReceiver->stop();
  irReceiver->wait();
  delete irReceiver;
  qDeleteAll(languageFiles_);
}

// ---- Builders ---------------------------------------------------------------

void MainWindow::initFolderStatus() {
  // Must come before importDeviceInfo, which copies the factory System.ini into the conf folder.
  create_folder(QStringLiteral("/opt/user/log/"));
  create_folder(QStringLiteral("/opt/user/conf/"));
  // What a save killed between its link and its rename left behind.
  for (const char* folder : {"/opt/user", "/opt/user/conf", "/opt/user/log"}) {
    const int removed = oxa::RemoveStaleTemporariesIn(folder);
    if (removed > 0) std::printf("[MainWindow] %d unfinished temporary files removed from %s\n", removed, folder);
  }
}

// Gives the shared Machine record and the window's counters their starting values. It runs before
// importDeviceInfo and updateExtraINI, so a value those two read from a file replaces the one set
// here; called later it would wipe them.
void MainWindow::initMachineProperties() {
  Machine.fw_updating = false;
  Machine.extend_screen_enable = false;
  Machine.extend_screen_id = -1;
  Machine.extend_loop_time = 10;
  Machine.full_screen_click_ready = true;
  Machine.locked = true;
  Machine.screen_idle = false;
  Machine.lock_image_rotate = false;
  Machine.lock_image_flip = false;
  Machine.mount_enable = true;
  pageStatus = 4;
  // The converted text is split at spaces, the first part being the version and the second the
  // date. value() gives an empty string for a missing part, so a text without a space leaves
  // fw_date empty instead of failing.
  const QStringList version =
      conversion_fw_verion(QString::number(get_firmware_version())).split(QLatin1Char(' '));
  Machine.fw_version = version.value(0);
  Machine.fw_date = version.value(1);
  dhcpTick = idleCount = relockCount = 0;
  Machine.panel_query_pending = false;
  Machine.panel_on = true;
  // Already the screen's size, since the constructor set the geometry before calling the builders.
  Machine.screen_width = width();
  Machine.screen_height = height();
  Machine.click_guard = false;
  Machine.dewarp_drag_sent = false;
  Machine.theme_color = QStringLiteral("gray_blue");
  Machine.image_path = QLatin1String(kThemeImageRoot) + Machine.theme_color + QLatin1Char('/');
  for (int i = 0; i < 4; ++i) {
    Machine.ports[i].dev_type = kHotplugEmptyPort;
    Machine.ports[i].mount_point.clear();
  }
  Machine.utility.util_DW_P = 0;
  Machine.split_type = 0;
  Machine.live_view_ready = false;
  Machine.stream_mode = 0;
  Machine.keep_aspect_ratio = false;
  Machine.loop_time = 30;
  restore_device_info_default(&Machine);
  Machine.mac = get_mac();
  // Tile 0 has the focus from the start, so keys and menus have a target, but no mark is drawn
  // until onControlScreenPressEvent sets focusShown.
  focusShown = false;
  focusedTile = 0;
}

// Makes sure a user System.ini exists, checks it for damage, loads it into Machine and applies the
// network mode. The check has to precede import_device_info, so that a file restored from its copy
// is the one that gets read.
void MainWindow::importDeviceInfo() {
  if (!QFile::exists(QLatin1String(kUserSystemIni))) {
    // Happens only when the user file is missing; an existing one keeps its own SERIES_ID.
    execute_process(QStringList{QStringLiteral("cp"), QLatin1String(kFactorySystemIni), QLatin1String(kUserSystemIni)});
    SystemConfigSetValue("SERIES_ID", "1001");
  }
  // A damaged file is read from its last good copy (and rewritten from it);
  // with none, its account stays locked rather than reopen the box.
  switch (SystemConfigCheck()) {
    case SystemConfigState::kFromCopy:
      std::printf("[MainWindow] %s was damaged: restored from its last good copy\n", kUserSystemIni);
      break;
    case SystemConfigState::kDamaged:
      std::printf("[MainWindow] %s is damaged and has no good copy: the account is locked until the "
                  "factory settings are restored\n", kUserSystemIni);
      break;
    default:
      break;
  }
  std::fflush(stdout);
  import_device_info(&Machine);
  // A stored 720P setting is raised to 1080P and written back, so the next start reads the new
  // value and skips this branch.
  if (Machine.resolution == QLatin1String("HD 720P")) {
    Machine.resolution = QStringLiteral("HD 1080P");
    write_resolution_to_ini(Machine.resolution);
  }
  // While this thread waits for the set-up's programs, the images the
  // window's build loads are decoded beside it; the build finds them cached.
  theme_catalog::ImageWarmer images(theme_catalog::startImagePaths());
  // Uses the dhcp_enable just imported, so it cannot move above import_device_info.
  setup_network_mode(Machine.dhcp_enable);
  images.handOver();
}

void MainWindow::createToolBar() {
  const int W = width(), H = height();
  toolTip = new QLabel(this);
  toolTip->setGeometry(10, 10, 400, 34);
  toolTip->hide();
  set_tooltip_style(toolTip);

  toolBar = new ToolBar(this);
  const char* const buttons[4][2] = {{"btn_power", "Reboot"},
                                     {"btn_setting", "System Setting"},
                                     {"btn_camsetting", "Camera Setting"},
                                     {"btn_upgrate", "Firmware Update"}};
  // The buttons stand in the same order as the dialogs createDialog appends to pages: reboot,
  // settings, camera, update. The click signal carries only an int, so keep both lists in step
  // when adding or moving a button.
  for (const auto& b : buttons)
    toolBar->insertButton(QLatin1String(b[0]), QLatin1String(b[1]), BUTTON_TYPE_TOOL, TEXT_ALIGN_LEFT);
  if (smallScreen())
    toolBar->setLayout(0, H - 54, W, 54);
  else
    toolBar->setLayout(0, H - 80, W, 80);
  // These SIGNAL/SLOT strings are matched at run time. Renaming a signal or slot still compiles
  // and leaves only a console warning and a dead button.
  connect(toolBar, SIGNAL(onButtonClicked(int)), this, SLOT(onCurrentPageChangeEvent(int)));
  connect(toolBar, SIGNAL(onVolumnPressEvent()), this, SLOT(onVolumnControlLoad()));
  connect(toolBar, SIGNAL(onToolTipDisplay(QString, int, int, int, int)), this,
          SLOT(onToolBarFocusEvent(QString, int, int, int, int)));
  connect(toolBar, SIGNAL(onToolBarHiding()), this, SLOT(onToolTipHide()));
  toolBar->updateVolumnIcon(Machine.volume);

  volumeBox = new VolumnControl(this);
  // Placed from the tool bar's position, so it has to follow setLayout. The box is 90 high and
  // starts 90 above the bar, ending flush with its top edge; its 470 width from W - 490 leaves a
  // 20 pixel gap on the right.
  volumeBox->updateGeometry(W - 490, toolBar->y() - 90, 470, 90);
  volumeBox->hide();
  connect(volumeBox, SIGNAL(onVolumeChangeEvent(int)), this, SLOT(onVolumnChange(int)));
}

// Creates the sixteen tiles and the hooks through which the live view's start drives them. Tiles
// and windowControls grow together, so one index, 0 to 15, selects the same window in both lists.
void MainWindow::createControlScreen() {
  const int W = width(), H = height();
  for (int i = 0; i < 16; ++i) {
    auto* tile = new ControlScreen(this, i);
    // A placeholder size covering the screen; changeScreenLayout gives a tile its real place once
    // a layout is chosen.
    tile->updateGeometry(0, 0, W, H, CONTROL_SCREEN_LARGE);
    connect(tile, SIGNAL(channelChange(int)), this, SLOT(onControlScreenStatusChange(int)));
    connect(tile, SIGNAL(mousePressed(int)), this, SLOT(onControlScreenPressEvent(int)));
    connect(tile, SIGNAL(fullScreenClicked(int)), this, SLOT(onFullScreenClickEvent(int)));
    connect(tile, SIGNAL(sendMousePos(int, QPoint)), this, SLOT(onContrlScreenMouseMove(int, QPoint)));
    // The tile's right click and KEY_OK open its menu here.
    connect(tile, &ControlScreen::contextMenuRequest, this, &MainWindow::openContextMenu);
    connect(tile, SIGNAL(ptzDisableRequest(int)), this, SLOT(setPtzDisable(int)));
    connect(tile, SIGNAL(focusRequest(int)), this, SLOT(onControlScreenFocusRequest(int)));
    connect(tile, SIGNAL(loginRequest()), this, SLOT(loginAccount()));
    tiles.append(tile);
    windowControls.append(VIDEO_WINDOW_CONTROL{i, 0, 0});
  }
  moveTables = splitMoveTables();

  LiveViewStart::Hooks hooks;
  hooks.change_layout = [this](int type) {
    // The viewer's start ends any full screen: the new layout shows every tile.
    for (ControlScreen* t : tiles) t->fullScreen = false;
    changeScreenLayout(type);
  };
  // ptz_window is kept as text. When it holds no number toInt clears ok, and there is no PTZ to
  // end.
  hooks.end_ptz = [this] {
    bool ok = false;
    const int tile = Machine.ptz_window.toInt(&ok);
    if (ok) setPtzDisable(tile);
  };
  hooks.init_tiles = [this](int count) { initControlScreenInfo(count, false); };
  // Hands out pointers to the tiles' own name lists, not copies, so what is written through them
  // appears in the tiles at once. They are valid only as long as the tiles live.
  hooks.tiles = [this] {
    QList<CameraNameList*> lists;
    for (ControlScreen* t : tiles) lists.append(&t->cameraNames);
    return lists;
  };
  hooks.window_controls = &windowControls;
  liveView = LiveViewStart(hooks);
}

// Builds the dialogs, the cover and the message boxes, and leaves the pages and both login dialogs
// hidden. Sizes depend on smallScreen() for the small dialogs, while the settings, camera and
// update pages take the whole window.
void MainWindow::createDialog() {
  const int W = width(), H = height();
  rebootDialog = new RebootDialog(this);
  if (smallScreen())
    rebootDialog->updateGeometry((W - 650) / 2, (H - 160) / 2, 650, 160);
  else
    rebootDialog->updateGeometry((W - 1000) / 2, (H - 220) / 2, 1000, 220);
  connect(rebootDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onDialogCloseEvent(eDialogResultDefine)));
  connect(rebootDialog, SIGNAL(onRebooting()), this, SLOT(onRebootEvent()));
  pages.append(rebootDialog);

  settingDialog = new SysSettingDialog(this);
  settingDialog->updateGeometry(0, 0, W, H);
  connect(settingDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onDialogCloseEvent(eDialogResultDefine)));
  connect(settingDialog, SIGNAL(onRtcWrited()), this, SLOT(onRtcWriteEvent()));
  connect(settingDialog, SIGNAL(onDefualtButtonClicked()), this, SLOT(onLoadDefaultEvent()));
  connect(settingDialog, SIGNAL(onRebooting()), this, SLOT(onRebootEvent()));
  connect(settingDialog, SIGNAL(onNtpServerEnable(QString)), this, SLOT(onNtpServerStart(QString)));
  connect(settingDialog, SIGNAL(onMouseWheel()), this, SLOT(onMouseWheelEvent()));
  connect(settingDialog, SIGNAL(onKeyboardPress()), this, SLOT(onKeyboardPressEvent()));
  pages.append(settingDialog);
  if (Machine.buffering_enable) settingDialog->setupBufferingTime();

  cameraDialog = new CameraSearchDialog(this);
  cameraDialog->updateGeometry(0, 0, W, H);
  connect(cameraDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onDialogCloseEvent(eDialogResultDefine)));
  connect(cameraDialog, SIGNAL(onKeyboardPress()), this, SLOT(onKeyboardPressEvent()));
  pages.append(cameraDialog);

  updateDialog = new FwUpdateDialog(this);
  updateDialog->updateGeometry(0, 0, W, H);
  connect(updateDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onDialogCloseEvent(eDialogResultDefine)));
  connect(updateDialog, SIGNAL(onRebooting()), this, SLOT(onFirmwareRebootEvent()));
  pages.append(updateDialog);

  firstLoginDialog = new FirstLoginDialog(this);
  if (smallScreen())
    firstLoginDialog->updateGeometry((W - 600) / 2, (H - 280) / 3, 600, 300);
  else
    firstLoginDialog->updateGeometry((W - 900) / 2, (H - 380) / 3, 900, 430);
  firstLoginDialog->setFirstLogin();
  connect(firstLoginDialog, SIGNAL(onKeyboardPress()), this, SLOT(onKeyboardPressEvent()));

  loginDialog = new LoginDialog(this);
  if (smallScreen())
    loginDialog->updateGeometry((W - 600) / 2, (H - 220) / 2, 600, 220);
  else
    loginDialog->updateGeometry((W - 800) / 2, (H - 320) / 2, 800, 320);
  connect(loginDialog, SIGNAL(onKeyboardPress()), this, SLOT(onKeyboardPressEvent()));

  // A click on the cover runs onLockScreenCloseEvent, which is how clicking beside a menu closes
  // it.
  cover = new LockScreenWidget(this, LOCK_SCREEN_FAINT, W, H);
  cover->hide();
  connect(cover, SIGNAL(onMouseClicked()), this, SLOT(onLockScreenCloseEvent()));
  messageBox = new MessageBox(this);
  messageBox->hide();
  progressDialog = new UpdateProgressDialog(this);
  progressDialog->move((Machine.screen_width - progressDialog->width()) / 2,
                       (Machine.screen_height - progressDialog->height()) / 2);
  connect(progressDialog, SIGNAL(finish()), this, SLOT(onFwUpdateFinish()));
  // The login dialogs are not in pages, so this loop misses them and they are hidden separately
  // below.
  for (BaseDialog* d : pages) d->hide();
  firstLoginDialog->hide();
  loginDialog->hide();
}

void MainWindow::createIpcServer() {
  // No "pkill udhcpc" here: the network mode was applied just before and the
  // DHCP client it started must keep running.
  execute_process(QStringList{QStringLiteral("rm"), QStringLiteral("/tmp/plus_web")});
  execute_process(QStringList{QStringLiteral("rm"), QStringLiteral("/tmp/server_ui")});

  webReceiver = new WebReceiver(QStringLiteral("plus_web"), this);
  // Queued, so onWebEvent runs from the window's event loop and not inside the receiver's own
  // call.
  connect(webReceiver, &WebReceiver::messageReceived, this, &MainWindow::onWebEvent, Qt::QueuedConnection);
  cameraReceiver = new CameraReceiver(QStringLiteral("server_ui"), this);
  connect(cameraReceiver, &CameraReceiver::messageReceived, this, &MainWindow::onCameraEvent,
          Qt::QueuedConnection);

  // Automatic: the thread's records come queued, the query's answer below is
  // handled at once, before query_io_status returns.
  hotplugReceiver = new HotplugReceiver();
  connect(hotplugReceiver, &HotplugReceiver::messageReceived, this, &MainWindow::onHotplugEvent);
  // Started after the connect, so the thread's first record already has a receiver.
  hotplugReceiver->start(QThread::InheritPriority);
  // A link-up in the answer restarts the DHCP client and waits for it; here
  // that wait serves no events: a record the servers or the hotplug thread
  // bring now would meet a window not yet whole (no language file, no timer)
  // and is handled once the window is built.
  const std::function<void(int)> settle = toolBar->settleWait;
  // The wait is clamped at 0 because a negative number cast to unsigned long would become an
  // enormous sleep.
  toolBar->settleWait = [](int ms) { QThread::msleep(static_cast<unsigned long>(std::max(ms, 0))); };
  hotplugReceiver->query_io_status();
  // From here on, waits run the tool bar's own way again; leaving the sleep in place would freeze
  // the interface during later ones.
  toolBar->settleWait = settle;

  irReceiver = new IrReceiver(this);
  connect(irReceiver, &IrReceiver::messageReceived, this, &MainWindow::onIrEvent, Qt::QueuedConnection);
  irReceiver->start(QThread::InheritPriority);
}

// Loads the translation for Machine.language and passes it on. The name is lowercased for the
// path, so "English" would load /opt/box/translator/english.ini.
void MainWindow::setLanguage() {
  languageFile = new INIUtility(QStringLiteral("/opt/box/translator/") + Machine.language.toLower() +
                                QStringLiteral(".ini"));
  // Widgets keep the pointer they were given: earlier files live on.
  languageFiles_.append(languageFile);
  toolBar->setLanguage(languageFile);
  // openContextMenu picks these texts by position, 0 being Menu_Loop and 7 Menu_ExtendScreen, so a
  // new key belongs at the end. Clearing first keeps a second language change from appending after
  // the old texts.
  menuTexts.clear();
  for (LanguageKey key : {languageKey("Menu_Loop"), languageKey("Menu_ChangeCamera"),
                          languageKey("Menu_CaptureSnapshot"), languageKey("PTZ"), languageKey("PTZ_ToolBar"),
                          languageKey("Fisheye"),
                          languageKey("Menu_Audio"), languageKey("Menu_ExtendScreen"),
                          languageKey("Display_VideoRotate"), languageKey("Display_VideoFlip")})
    menuTexts << QStringLiteral("       %1").arg(languageText(languageFile, key));
  for (ControlScreen* t : tiles) t->setLanguage(languageFile);
  progressDialog->setLanguage(languageFile);
}

void MainWindow::updateExtraINI() {
  // Without the extra file the defaults from initMachineProperties stand, among them mount_enable
  // being true, which the next line passes to the tool bar.
  if (QFile::exists(QLatin1String(kExtraSettingFile))) import_extra_info(&Machine);
  toolBar->setBtnUpdateEnable(Machine.mount_enable);
  const QList<HOTPLUG_MSG> devices = get_device_item();
  if (!devices.isEmpty()) toolBar->updateStorageIcon(devices);
}

// ---- Layouts ----------------------------------------------------------------

void MainWindow::changeScreenLayout(int type) {
  // Remembered first, because setFullScreen comes back to this type when a tile leaves full
  // screen. A type without tiles returns below and leaves the screen as it is.
  Machine.split_type = type;
  const QList<TileRect> shown = splitLayoutTiles(type, width(), height());
  if (shown.isEmpty()) return;
  for (const TileRect& r : shown) {
    tiles[r.tile]->updateGeometry(r.x, r.y, r.width, r.height, r.kind);
    tiles[r.tile]->setVisible(true);
  }
  const int count = getSplitCount(type);
  // The shown tiles are the first ones: with a count of 4, tiles 4 to 15 are hidden.
  for (int i = count; i < tiles.size(); ++i) tiles[i]->setVisible(false);
  // The keys act on the focused tile: one the new layout no longer shows
  // hands the focus to the first (a full-screen tile keeps it).
  const bool full = std::any_of(tiles.begin(), tiles.end(), [](ControlScreen* t) { return t->fullScreen; });
  // For example, with tile 6 focused, a change to four tiles moves the focus to tile 0.
  if (!full && (focusedTile < 0 || focusedTile >= count)) moveFocusTo(0);
}

// Lets one tile cover the window, or puts the current layout back. An index outside the list is
// ignored.
void MainWindow::setFullScreen(int tile, bool full) {
  if (tile < 0 || tile >= tiles.size()) return;
  if (full) {
    for (int i = 0; i < tiles.size(); ++i) {
      // The flag is set here, where the tile covers the screen, so that its
      // next switch sends the way back; one window at a time, as the viewer.
      tiles[i]->fullScreen = i == tile;
      if (i == tile) {
        tiles[i]->updateGeometry(0, 0, width(), height(), CONTROL_SCREEN_LARGE);
        tiles[i]->setVisible(true);
      } else {
        tiles[i]->setVisible(false);
      }
    }
    // The keys act on the focused tile: the one on the screen.
    moveFocusTo(tile);
    return;
  }
  // A tile that is not full screen has nothing to undo, so repeated status records with
  // full_screen 0 do not lay the tiles out again.
  if (!tiles[tile]->fullScreen) return;
  // Cleared before the layout call, which looks at this flag to decide whether the focus may stay
  // on a tile it does not show.
  tiles[tile]->fullScreen = false;
  changeScreenLayout(Machine.split_type);
}

// Moves the focus and redraws the marks only if they are already shown; before the first press
// just the number changes.
void MainWindow::moveFocusTo(int tile) {
  if (tile == focusedTile) return;
  if (focusShown)
    changeFocusScreen(tile);
  else
    focusedTile = tile;
}

void MainWindow::changeFocusScreen(int tile) {
  focusedTile = tile;
  for (int i = 0; i < tiles.size(); ++i) tiles[i]->focus(i == tile);
}

// Switches the mark of the focused tile without moving the focus.
void MainWindow::setFocusScreenVisible(bool visible) {
  if (focusedTile >= 0 && focusedTile < tiles.size()) tiles[focusedTile]->focus(visible);
}

void MainWindow::initControlScreenInfo(int count, bool reset) {
  for (int i = 0; i < count && i < tiles.size(); ++i) tiles[i]->initial(reset);
}

void MainWindow::initialCameraList(bool first) { liveView.request(first); }

// Only records the value, sending nothing to the viewer. openRotationMenu reads it back to tick
// the current row.
void MainWindow::updateVideoRotate(int tile, int rotation) {
  if (tile < 0 || tile >= windowControls.size()) return;
  windowControls[tile].rotation = rotation;
}

void MainWindow::updateVideoFlip(int tile, int flip) {
  if (tile < 0 || tile >= windowControls.size()) return;
  windowControls[tile].flip = flip;
}

// Sends the flip and saves windowControls. The new value must already be in that list, so
// onSubpageMenuClick calls updateVideoFlip first; otherwise the old flip would be exported.
void MainWindow::setVideoFlip(int flip) {
  onLockScreenCloseEvent();
  sned_video_flip_command(flip, static_cast<unsigned>(focusedTile));
  export_wnd_ctrl_info(windowControls, Machine.keep_aspect_ratio);
}

void MainWindow::setCurrentChannel(int index) {
  onLockScreenCloseEvent();
  // Menu rows count from 0 and changeContent from 1: choosing the third row gives index 2 and asks
  // for camera 3.
  if (focusedTile >= 0 && focusedTile < tiles.size()) tiles[focusedTile]->changeContent(index + 1);
}

// ---- Menus ------------------------------------------------------------------

bool MainWindow::lockedOperationAllowed(bool lock_flag) { return !lock_flag || !loginAccount(); }

// Fills the tile's menu with just the entries that apply to it now and shows it above the cover.
// Each entry carries its action code, so onContextMenuClick does not depend on which rows were
// left out.
void MainWindow::openContextMenu(int tile) {
  if (tile < 0 || tile >= tiles.size()) return;
  ControlScreen* t = tiles[tile];
  // With no video and at most one camera there would be nothing useful to offer.
  if (!t->isHasVideo() && t->cameraCount <= 1) return;
  const QString checked = QStringLiteral("ic_checked"), unchecked = QStringLiteral("ic_uncheck");
  auto onOff = [&](bool on) { return on ? checked : unchecked; };
  cover->display();
  tileMenu->clear();
  auto add = [&](int text, const QString& icon, eControlScreenAction action) {
    tileMenu->insertControlScreenItem(menuTexts.value(text), icon, TEXT_ALIGN_LEFT, action);
  };
  if (t->cameraCount > 1) {
    add(0, onOff(t->isLoopEnable()), SCREEN_ACTION_LOOP);
    add(1, QString(), SCREEN_ACTION_CHANGE_CAMERA);
  }
  if (Machine.extend_screen_enable) add(7, onOff(Machine.extend_screen_id == tile), SCREEN_ACTION_EXTEND_SCREEN);
  if (t->isHasVideo()) {
    add(6, onOff(t->isAudioEnable()), SCREEN_ACTION_AUDIO);
    if (Machine.mount_enable) add(2, QString(), SCREEN_ACTION_SCREENSHOT);
    add(8, QString(), SCREEN_ACTION_ROTATE);
    if (t->isPtzSupport()) {
      add(3, onOff(t->isPtzEnable()), SCREEN_ACTION_PTZ);
      // The visual PTZ entry appears only while PTZ is on, and onContextMenuClick tests the same
      // condition again.
      if (t->isPtzEnable()) add(4, onOff(t->isVisualPtzEnable()), SCREEN_ACTION_VISUAL_PTZ);
    }
    if (t->isDewarpSupport()) add(5, unchecked, SCREEN_ACTION_DEWARP);
  }
  tileMenu->setCurrentIndex(0);
  const int W = width(), H = height();
  if (smallScreen())
    tileMenu->setLayout((W - 357) / 2, (H - 427) / 2, 357, 427);
  else
    tileMenu->setLayout((W - 600) / 2, (H - 700) / 2, 600, 700);
  tileMenu->changeThemeType();
  // Raised after the cover is displayed, so the menu lies on top and takes the clicks.
  tileMenu->raise();
  tileMenu->show();
  menuTile = tile;
  // The menu's actions and sub-menus act on the focused tile: the menu's own
  // (a right click the click guard kept from focusing it).
  moveFocusTo(tile);
}

void MainWindow::onContextMenuClick(int action) {
  if (menuTile < 0 || menuTile >= tiles.size()) return;
  ControlScreen* t = tiles[menuTile];
  if (t->cameraCount == 0) return;
  // Closes the menu before the action runs. Done afterwards, it would also hide the sub-menu that
  // the camera, rotate and flip actions open.
  onLockScreenCloseEvent();
  switch (action) {
    case SCREEN_ACTION_LOOP:
      // lockedOperationAllowed asks for a login only when the lock flag is set, and goes on when
      // loginAccount returns false. A refused login leaves the tile unchanged, here and in the
      // other guarded cases.
      if (lockedOperationAllowed(Machine.lock_loop_play)) t->setLoopPlayEnable(!t->isLoopEnable());
      break;
    case SCREEN_ACTION_CHANGE_CAMERA:
      if (lockedOperationAllowed(Machine.lock_loop_play)) openChangeCameraMenu();
      break;
    case SCREEN_ACTION_AUDIO:
      if (lockedOperationAllowed(Machine.lock_audio)) t->turnOnAudio(!t->isAudioEnable());
      break;
    case SCREEN_ACTION_SCREENSHOT:
      if (lockedOperationAllowed(Machine.lock_screenshot)) t->onScreenShotEvent();
      break;
    case SCREEN_ACTION_ROTATE:
      if (lockedOperationAllowed(Machine.lock_image_rotate)) openRotationMenu();
      break;
    case SCREEN_ACTION_FLIP:
      if (lockedOperationAllowed(Machine.lock_image_flip)) openFlipMenu();
      break;
    case SCREEN_ACTION_PTZ:
      if (lockedOperationAllowed(Machine.lock_ptz)) t->setPtzEnable(!t->isPtzEnable());
      break;
    case SCREEN_ACTION_VISUAL_PTZ:
      if (lockedOperationAllowed(Machine.lock_ptz) && t->isPtzEnable())
        t->setVisualPtzEnable(!t->isVisualPtzEnable());
      break;
    case SCREEN_ACTION_DEWARP:
      if (lockedOperationAllowed(Machine.lock_dewarp)) t->setDewarpEnable(!t->isDewarpEnable());
      break;
    case SCREEN_ACTION_EXTEND_SCREEN:
      // Compares the focused tile with the one already extended: with id 2, choosing this on tile
      // 5 makes the id 5 and sends 0xF0802, while choosing it on tile 2 sends 0xF0803.
      if (focusedTile != Machine.extend_screen_id) {
        Machine.extend_screen_id = focusedTile;
        send_play_command(0xF0802, static_cast<unsigned>(focusedTile));
      } else {
        send_play_command(0xF0803, static_cast<unsigned>(focusedTile));
      }
      break;
    default:
      break;
  }
}

// Shared by the camera, rotation and flip lists. kind is kept so that onSubpageMenuClick knows
// what the chosen row means, and a checked value outside the list ticks no row.
void MainWindow::showSubMenu(int kind, const QStringList& texts, int checked) {
  cover->display();
  subMenu->clear();
  subMenuKind = kind;
  QString longest;
  for (int i = 0; i < texts.size(); ++i) {
    subMenu->insertControlScreenItem(texts[i], i == checked ? QStringLiteral("ic_checked") : QStringLiteral("ic_uncheck"),
                                     TEXT_ALIGN_LEFT, SCREEN_ACTION_NONE);
    // The longest text by character count sets the menu's width; on a tie the later one is taken.
    if (texts[i].size() >= longest.size()) longest = texts[i];
  }
  setSubpageMenuSize(longest);
  subMenu->changeThemeType();
  subMenu->raise();
  subMenu->show();
}

// Relies on onContextMenuClick having checked menuTile, as it indexes the tiles without a test.
void MainWindow::openChangeCameraMenu() {
  ControlScreen* t = tiles[menuTile];
  QStringList texts;
  for (int i = 0; i < t->cameraCount; ++i)
    texts << QStringLiteral("        <%1> %2").arg(i + 1).arg(t->cameraName(i));
  // loopPosition counts from 1, so position 3 ticks row 2; a position of 0 gives -1 and ticks
  // nothing.
  showSubMenu(2, texts, t->loopPosition - 1);
}

void MainWindow::openRotationMenu() {
  QStringList texts;
  for (const QString& s : QStringLiteral("0°/90°/180°/270°").split(QLatin1Char('/')))
    texts << QStringLiteral("        %1").arg(s);
  // The stored rotation is the row number, not the angle: 2 ticks 180°. The same number goes to
  // the viewer, so the order of the texts must not change.
  showSubMenu(5, texts, windowControls.value(focusedTile).rotation);
}

void MainWindow::openFlipMenu() {
  QStringList texts;
  for (LanguageKey key : {languageKey("Display_VideoFlip_NORMAL"), languageKey("Display_VideoFlip_HORIZONTAL"),
                          languageKey("Display_VideoFlip_VERTICAL"), languageKey("Display_VideoFlip_BOTH")})
    texts << QStringLiteral("        %1").arg(languageText(languageFile, key));
  // As with rotation, the row is the value: 0 normal, 1 horizontal, 2 vertical, 3 both.
  showSubMenu(6, texts, windowControls.value(focusedTile).flip);
}

void MainWindow::onSubpageMenuClick(int index) {
  if (index < 0) return;
  // The numbers must match those passed to showSubMenu: 2 for cameras, 5 for rotation, 6 for flip.
  switch (subMenuKind) {
    case 2:
      setCurrentChannel(index);
      break;
    case 5:
      updateVideoRotate(focusedTile, index);
      onLockScreenCloseEvent();
      send_video_rotate_command(index, static_cast<unsigned>(focusedTile));
      break;
    case 6:
      updateVideoFlip(focusedTile, index);
      setVideoFlip(index);
      break;
    default:
      break;
  }
}

void MainWindow::setSubpageMenuSize(const QString& text) {
  QFont font(QStringLiteral("NotoSansCJKtc"));
  font.setPointSize(getNormalFontSize(Machine.resolution));
  // The text's pixel width plus a fixed margin: a 300 pixel text on a large screen gives a 400
  // wide menu, starting at x 760 when the window is 1920 wide.
  const int w = QFontMetrics(font).horizontalAdvance(text) + (smallScreen() ? 70 : 100);
  subMenu->setLayout((width() - w) / 2, (height() - 427) / 2, w, smallScreen() ? 427 : 700);
}

// ---- Slots ------------------------------------------------------------------

void MainWindow::onLockScreenCloseEvent() {
  // The reboot dialog and the message box keep the cover up; while one of them is visible, nothing
  // is closed.
  if (rebootDialog->isVisible() || messageBox->isVisible()) return;
  cover->hide();
  tileMenu->hide();
  subMenu->hide();
  numberInput->hide();
}

void MainWindow::onControlScreenPressEvent(int tile) {
  pageStatus = 7;
  // Set before the focus changes, so that moveFocusTo also redraws the marks from now on.
  focusShown = true;
  changeFocusScreen(tile);
}

void MainWindow::onFullScreenClickEvent(int tile) {
  if (tile < 0 || tile >= tiles.size()) return;
  // Only passes the request to the tile. The window itself is rearranged by setFullScreen, which
  // applyDisplayStatus calls with the viewer's answer.
  if (lockedOperationAllowed(Machine.lock_full_screen)) tiles[tile]->onFullScreenEvent();
}

// A negative number means no camera was chosen and just closes the input.
void MainWindow::onInputNumberScuessEvent(int index) {
  if (index >= 0)
    setCurrentChannel(index);
  else
    onLockScreenCloseEvent();
}

// Called at start-up and again from the settings dialog; each call starts a thread of its own,
// with the window as parent.
void MainWindow::onNtpServerStart(QString server) {
  auto* ntp = new NtpServer(this, server);
  ntp->start(QThread::InheritPriority);
}

void MainWindow::onRtcWriteEvent() { hotplugReceiver->write_rtc(); }

void MainWindow::applyDisplayStatus(const QByteArray& payload) {
  _DisplayStatusTag r;
  // A record too short for the structure is dropped before the copy could read past its end. A
  // longer one is accepted and its tail ignored.
  if (payload.size() < static_cast<int>(sizeof r)) {
    std::printf("\33[31m[error] UI_DISPLAY_STATUS of %d bytes\33[0m\n", payload.size());
    return;
  }
  // Copied rather than cast, since the payload's bytes need not be aligned for the structure.
  std::memcpy(&r, payload.constData(), sizeof r);
  if (r.channel < 0 || r.channel >= tiles.size()) {
    std::printf("\33[31m[error] from server_video recv UI_DISPLAY_STATUS index: %d ,channel: %d\33[0m\n", r.index,
                r.channel);
    return;
  }
  // Read again with every valid record, so the menu's extend-screen tick follows the stored
  // setting.
  Machine.extend_screen_id = getConfigValue(QStringLiteral("Display.ExtendScreen.ID")).toInt();
  ControlScreen* t = tiles[r.channel];
  if (r.status == 0xC000) {
    // The viewer's empty window is not full screen: neither is the layout.
    const bool full = t->fullScreen;
    // The full-screen flag was read just above because this call resets the tile.
    t->initial(true);
    if (full) changeScreenLayout(Machine.split_type);
    return;
  }
  setFullScreen(r.channel, r.full_screen != 0);
  // Stores what the viewer reports without sending a command back, so the sub-menus tick the real
  // state and no echo starts.
  updateVideoRotate(r.channel, r.rotation);
  updateVideoFlip(r.channel, r.flip);
  t->updateLoopPlayStatus(r.loop != 0);
  t->updateAudioStatus(r.audio != 0);
  t->updateCameraStatus(r);
}


void MainWindow::paintEvent(QPaintEvent*) {
  // Almost fully transparent, so the video plane beneath shows through.
  QPainter p(this);
  // Source mode replaces the old pixels, alpha included. The default mode would blend a fill of
  // alpha 1 over them and leave earlier drawing visible.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), QColor(255, 0, 1, 1));
}
