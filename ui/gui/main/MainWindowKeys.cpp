// The main window's remote keys, one-second timer and page states: who gets
// a key by page status (page dialogs, tool bar, volume box, tiles and the
// overlays), opening and closing the pages, the volume box, the tool tip, the
// tool-bar strip under the pointer, and the login of locked operations.

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <cstring>

#include "camera/CameraSearchDialog.h"
#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "core/text_length.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "live/ControlScreen.h"
#include "main/MainWindow.h"
#include "widgets/BaseDialog.h"
#include "widgets/ContextMenu.h"
#include "widgets/CursorState.h"
#include "widgets/InputEdits.h"
#include "widgets/StyleSheet.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

namespace {

// Ticks between two network time synchronisations: twelve hours.
constexpr int kNtpPeriod = 43200;
// Counted in ticks of onTimerCount. idleCount is tested before it is raised, so 30 idle ticks
// bring it to 30 and the tick after that closes what is open.
constexpr int kIdleCloseSeconds = 30;

bool isDigitKey(uint32_t key) {
  switch (key) {
    case KEY_NUMERIC_0: case KEY_NUMERIC_1: case KEY_NUMERIC_2: case KEY_NUMERIC_3: case KEY_NUMERIC_4:
    case KEY_NUMERIC_5: case KEY_NUMERIC_6: case KEY_NUMERIC_7: case KEY_NUMERIC_8: case KEY_NUMERIC_9:
      return true;
    default:
      return false;
  }
}

// These keys work in each of the states 4 to 7: recvIrPressEvent takes them before it hands a key
// to the tool bar or to a tile.
bool isVolumeKey(uint32_t key) { return key == KEY_VOLUMEUP || key == KEY_VOLUMEDOWN || key == KEY_MUTE; }

}  // namespace

// ---- The timer ----------------------------------------------------------------

void MainWindow::createTimer() {
  ntpCount = 0;
  // An injected clock takes the place of the window's own, and with it the ticks, the time of day
  // and the pointer position that onTimerCount works from.
  clock = WindowClock::injected();
  if (!clock) clock = new WindowClock(this);
  // Read before the first tick, so that tick compares the pointer with a real position and does
  // not take a stale one for a move.
  lastCursorPos = clock->cursorPos();
  connect(clock, SIGNAL(tick()), this, SLOT(onTimerCount()));
  clock->start();
  // Typing in a dialog (USB keyboard, or the on-screen keyboard by pointer)
  // and clicks count as use, not only pointer moves and remote keys.
  qApp->installEventFilter(this);
}

// Installed on the application, so it sees the events of each widget. It only clears the idle
// count and hands the event on through the base class; returning true here would swallow the
// input.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
      // Spontaneous events come from the window system. Those the program sends to its own widgets
      // are not use and must not hold a page open.
      if (e->spontaneous()) {
        idleCount = 0;
        Machine.screen_idle = false;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::onTimerCount() {
  // While the first account is still to be set, nothing below runs: no idle close, no relock, no
  // time synchronisation.
  if (Machine.first_login) return;
  toolBar->updateClock(clock->now().toString(QStringLiteral(" yyyy/MM/dd  hh:mm:ss")));
  if (!settingDialog->isHidden()) settingDialog->updateClockTime();
  Machine.full_screen_click_ready = true;
  const QPoint cursor = clock->cursorPos();

  // After a run dhcpTick is 1, climbs to 5 over four ticks and runs again on the fifth, so the
  // body runs on every fifth tick. A value of 0 runs it too.
  if (dhcpTick % 5 == 0) {
    if (Machine.dhcp_enable) get_network_information(&Machine);
    // A mouse left well above the tool bar takes it away.
    if (is_mouse_visible() && pageStatus == 5 && toolBar->y() - cursor.y() > toolBar->height()) {
      // The bar and the state change together, or keys would still go to a hidden tool bar. With a
      // bar 80 high at y 1000, a pointer above y 920 takes it away.
      toolBar->setDisplay(false);
      pageStatus = 4;
    }
    dhcpTick = 1;
  } else {
    ++dhcpTick;
  }

  if (idleCount == kIdleCloseSeconds) {
    // A page holding unsaved edits stays: closing it would throw them away.
    const bool edits = pageStatus >= 0 && pageStatus < pages.size() && pages[pageStatus]->hasUnsavedEdits();
    // A firmware update holds the page open as well. The count goes back to 0 in either case.
    if (!Machine.fw_updating && !edits) changeMainwindowPageStatus(4, true);
    idleCount = 0;
    // Must follow the page change, which ends in initScreenSaverCount and would clear the flag
    // again.
    Machine.screen_idle = true;
    toolBar->setDisplay(false);
    setVolumnControlVisible(false);
  }
  Machine.click_guard = false;

  const bool still = cursor == lastCursorPos;
  if (!still) initScreenSaverCount(true);
  // Once screen_idle is set and the pointer rests, the count stays at 0, so the close does not
  // repeat every 30 ticks. A camera search also stops the count, so its dialog is not closed
  // halfway.
  if (!(still && Machine.screen_idle) && !cameraDialog->searching()) ++idleCount;

  // Remote keys do not count as use here: only the pointer keeps the box open.
  if (Machine.lock_enable && !Machine.locked) {
    // relockCount is the number of ticks in a row with a still pointer; a move sets it to 0. With
    // lock_wait_time 60, sixty still ticks bring it to 60 and the next one locks.
    if (relockCount == Machine.lock_wait_time) {
      relockCount = 0;
      Machine.locked = true;
    }
    relockCount = still ? relockCount + 1 : 0;
  }
  // Stored last, because the idle and relock counts above both need the position of the previous
  // tick.
  lastCursorPos = cursor;

  if (Machine.ntp_enable) {
    // Counting from 0, the first 43199 ticks only raise the count and the 43200th synchronises.
    // With NTP switched off the count stands still and later goes on from where it was.
    if (ntpCount == kNtpPeriod - 1) {
      ntpCount = 0;
      onNtpServerStart(Machine.ntp_server);
    } else {
      ++ntpCount;
    }
  }
}

// The argument decides only whether the pointer is shown; the idle count restarts either way.
// Pointer and keyboard use pass true, while remote keys and page changes pass false and so hide
// the pointer.
void MainWindow::initScreenSaverCount(bool visible) {
  setMouseCursorHidden(!visible);
  set_cursor_visible(visible);
  idleCount = 0;
  Machine.screen_idle = false;
}

void MainWindow::onKeyboardPressEvent() { initScreenSaverCount(true); }

// ---- One-step operations ----------------------------------------------------------

void MainWindow::getDhcpConnInformation(bool refresh) {
  if (refresh) get_network_information(&Machine);
}

void MainWindow::updateVideoWindowSetting() { import_wnd_ctrl_info(windowControls, Machine.keep_aspect_ratio); }

void MainWindow::resizeControlScreen(ControlScreen* tile, bool visible, int x, int y, int w, int h,
                                     eControlScreenSize size) {
  if (tile == nullptr) return;
  // The tile is placed before it is shown, so it does not appear at its old place first. A tile
  // being hidden keeps its last geometry.
  if (visible) tile->updateGeometry(x, y, w, h, size);
  tile->setVisible(visible);
}

void MainWindow::setVideoRotate(int rotation) {
  onLockScreenCloseEvent();
  send_video_rotate_command(rotation, static_cast<unsigned>(focusedTile));
}

// Only switches the sound off; switching it on goes through turnOnAudio(true) on the tile. An
// index outside the list is logged and ignored.
void MainWindow::setMute(int tile) {
  if (tile < 0 || tile >= tiles.size()) {
    qWarning() << "mute: no tile" << tile;
    return;
  }
  tiles[tile]->turnOnAudio(false);
}

void MainWindow::onMouseWheelEvent() { initScreenSaverCount(true); }

// ---- Remote keys ----------------------------------------------------------------

void MainWindow::onIrEvent(QByteArray record) {
  KeyStatus key{};
  // Only a record of exactly the size of KeyStatus is used. Another size is dropped without
  // touching the idle count, yet recordHandled is still emitted below.
  if (record.size() == static_cast<int>(sizeof key)) {
    std::memcpy(&key, record.constData(), sizeof key);
    // States 0 to 3 are also indexes into pages, so an open page gets its keys directly and the
    // main window's own handling is bypassed.
    if (pageStatus >= 0 && pageStatus <= 3 && pageStatus < pages.size())
      pages[pageStatus]->recvIrPressEvent(key);
    else
      recvIrPressEvent(key);
    initScreenSaverCount(false);
  }
  emit recordHandled(0);
}

// Offers the key to one receiver in a fixed order: message box, number input, menus, the two login
// dialogs, volume keys, then tool bar or tile. A visible overlay uses the key up even when it does
// nothing with it, so nothing behind it reacts.
void MainWindow::recvIrPressEvent(KeyStatus key) {
  if (pageStatus < 4 || pageStatus > 7) return;
  if (pageStatus == 7) toolBar->setDisplay(false);
  const bool pressed = key.status == KEY_STATE_PRESSED;
  const bool back = pressed && (key.key == KEY_CANCEL || key.key == KEY_BACK);

  // A box that reports a failure has no button: the remote's OK closes it.
  // An information box (rebooting) ignores the keys.
  if (messageBox->isVisible()) {
    messageBox->recvIrPressEvent(key);
    return;
  }

  if (numberInput->isVisible()) {
    if (back)
      onLockScreenCloseEvent();
    else
      numberInput->recvIrPressEvent(key);
    return;
  }
  ContextMenu* menu = tileMenu->isVisible() ? tileMenu : subMenu->isVisible() ? subMenu : nullptr;
  if (menu) {
    if (back)
      onLockScreenCloseEvent();
    else
      menu->recvIrPressEvent(key);
    return;
  }
  if (firstLoginDialog->isVisible()) {
    firstLoginDialog->recvIrPressEvent(key);
    return;
  }
  if (loginDialog->isVisible()) {
    loginDialog->recvIrPressEvent(key);
    return;
  }
  if (isVolumeKey(key.key) && key.status != KEY_STATE_RELEASED) {
    // Entering state 6 first shows the box, and a box that was hidden then loads Machine.volume,
    // so the step starts from the current level. While it is visible, repeats of a held key do not
    // reload it.
    changeMainwindowPageStatus(6, true);
    if (key.key == KEY_VOLUMEUP)
      volumeBox->setVolumnUpper();
    else if (key.key == KEY_VOLUMEDOWN)
      volumeBox->setVolumnLower();
    else
      volumeBox->setVolumnMute();
    return;
  }
  if (pageStatus == 5)
    onToolBarIrEvent(key);
  else
    onControlScreenIrEvent(key);
}

// Left and right also act on the repeats of a held key. The others act on the press alone, so
// holding OK does not open a page twice.
void MainWindow::onToolBarIrEvent(KeyStatus key) {
  const bool pressed = key.status == KEY_STATE_PRESSED;
  const bool held = key.status != KEY_STATE_RELEASED;
  switch (key.key) {
    case KEY_LEFT:
      if (held) toolBar->selectPreviousPage();
      break;
    case KEY_RIGHT:
      if (held) toolBar->selectNextPage();
      break;
    case KEY_OK:
      // The tool bar's index is used directly as the page number, so its items and the pages list
      // must keep the same order.
      if (pressed) onCurrentPageChangeEvent(toolBar->currentIndex);
      break;
    case KEY_CANCEL:
    case KEY_BACK:
      if (pressed) changeMainwindowPageStatus(4, true);
      break;
    case KEY_UP:
    case KEY_DOWN:
      if (pressed) changeMainwindowPageStatus(7, true);
      break;
    default:
      break;
  }
}

// Serves states 4, 6 and 7. The order of the tests matters: shortcuts and digits come before PTZ
// steering, and steering comes before menu, back, OK and the arrows.
void MainWindow::onControlScreenIrEvent(KeyStatus key) {
  if (focusedTile < 0 || focusedTile >= tiles.size()) return;
  ControlScreen* t = tiles[focusedTile];
  const bool pressed = key.status == KEY_STATE_PRESSED;
  const bool held = key.status != KEY_STATE_RELEASED;
  // Sets state 7 by hand instead of calling changeMainwindowPageStatus(7, true), which moves a
  // hidden focus to tile 0 unless the focused tile is full screen. The shortcut must keep the tile
  // it was pressed for.
  auto focusTile = [&] {
    setFocusScreenVisible(true);
    pageStatus = 7;
    focusShown = true;
  };
  // The shortcuts ask for the login of the matching locked operation, as the
  // tile menu does.
  if (pressed && key.key == KEY_CH1) {
    // The tile's ability is tested before the lock, so nobody is asked to log in for a picture the
    // tile cannot give.
    if (t->isHasVideo() && lockedOperationAllowed(Machine.lock_screenshot)) {
      focusTile();
      t->onScreenShotEvent();
    }
    return;
  }
  if (pressed && key.key == KEY_CH2) {
    if (t->isPtzSupport() && lockedOperationAllowed(Machine.lock_ptz)) {
      focusTile();
      t->setPtzEnable(!t->isPtzEnable());
    }
    return;
  }
  if (pressed && key.key == KEY_CH3) {
    if (lockedOperationAllowed(Machine.lock_full_screen)) {
      focusTile();
      onFullScreenClickEvent(focusedTile);
    }
    return;
  }
  if (pressed && key.key == KEY_CH4) {
    if (t->isHasVideo() && lockedOperationAllowed(Machine.lock_audio)) {
      focusTile();
      t->turnOnAudio(!t->isAudioEnable());
    }
    return;
  }
  if (pressed && isDigitKey(key.key)) {
    // The number input changes the window's camera, as the menu's "change
    // camera" does.
    if (focusShown && !t->isPtzEnable() && lockedOperationAllowed(Machine.lock_loop_play)) {
      cover->display();
      numberInput->setValue(t->loopPosition, t->cameraCount);
      // Centres the 160 by 75 box on the tile. A 960 by 540 tile at (960, 540) gives x = 960 + 400
      // = 1360 and y = 540 + 232 = 772.
      numberInput->updateGeometry(t->x() + (t->width() - 160) / 2, t->y() + (t->height() - 75) / 2, 160, 75);
      numberInput->raise();
      numberInput->show();
      // The digit that opened the box is passed on to it, or the first digit typed would be lost.
      numberInput->recvIrPressEvent(key);
    }
    return;
  }
  // Placed after KEY_CH2, which can therefore still end PTZ mode, and before back and the arrows,
  // which here belong to the camera.
  if (t->isPtzEnable()) {
    // In PTZ mode every further key steers the camera.
    focusTile();
    t->recvIrPressEvent(key);
    return;
  }
  if (pressed && key.key == KEY_MENU) {
    changeMainwindowPageStatus(5, true);
    return;
  }
  if (pressed && (key.key == KEY_CANCEL || key.key == KEY_BACK)) {
    changeMainwindowPageStatus(4, true);
    return;
  }
  if (pressed && key.key == KEY_OK) {
    // OK moves from the volume box to the tool bar, or from a focused tile to its menu. In state 4
    // it does nothing.
    if (pageStatus == 6)
      changeMainwindowPageStatus(5, true);
    else if (pageStatus == 7)
      openContextMenu(focusedTile);
    return;
  }
  if (pressed && key.key == KEY_RESTART) {
    if (lockedOperationAllowed(Machine.lock_loop_play)) t->setLoopPlayEnable(!t->isLoopEnable());
    return;
  }
  if (held && (key.key == KEY_LEFT || key.key == KEY_RIGHT || key.key == KEY_UP || key.key == KEY_DOWN)) {
    const int layout = Machine.split_type;
    // split_type counts from 1, so layout 4 reads moveTables[3]. The focus cannot move while it is
    // hidden or while the tile fills the screen.
    if (!focusShown || t->fullScreen || layout <= 0 || layout > moveTables.size()) return;
    const QList<IR_MOVE_STATUS>& table = moveTables[layout - 1];
    if (focusedTile >= table.size()) return;
    const IR_MOVE_STATUS& m = table[focusedTile];
    const int to = key.key == KEY_LEFT ? m.left : key.key == KEY_RIGHT ? m.right : key.key == KEY_UP ? m.up : m.down;
    // A neighbour outside the tile list means there is none on that side, and the focus stays.
    if (to >= 0 && to < tiles.size()) changeFocusScreen(to);
  }
}

// ---- Page states --------------------------------------------------------------

void MainWindow::changeMainwindowPageStatus(int status, bool on) {
  // Moves between live view (4), tool bar (5), volume box (6) and tile focus (7); states 0 to 3
  // are entered in onCurrentPageChangeEvent. For 4, `on` closes everything, while false closes
  // only what the present state shows. For 6 and 7, false changes nothing.
  if (loginDialog->isVisible()) loginDialog->closeDialog();
  auto dropFocus = [this] {
    focusShown = false;
    setFocusScreenVisible(false);
  };
  switch (status) {
    case 4:
      if (pageStatus == 4) break;
      if (on) {
        toolBar->setDisplay(false);
        setVolumnControlVisible(false);
        // The pages first: the cover does not close while the reboot dialog
        // is shown, and would stay over the live view.
        for (BaseDialog* d : pages) d->closing();
        onLockScreenCloseEvent();
        dropFocus();
      } else if (pageStatus == 5) {
        toolBar->setDisplay(false);
      } else if (pageStatus == 6) {
        toolBar->setDisplay(false);
        setVolumnControlVisible(false);
      } else if (pageStatus == 7) {
        dropFocus();
      } else if (pageStatus >= 0 && pageStatus <= 3) {
        // onDialogCloseEvent calls this method again with `on` true. That inner call closes the
        // pages and sets state 4, and it cannot recurse further because it takes the first branch.
        onDialogCloseEvent(DIALOG_RESULT_REJECT);
      }
      Machine.live_view_ready = true;
      send_play_command(0xF0302, 0xFFFF);
      pageStatus = 4;
      // Returns before the last line, so a close with `on` false leaves the pointer and the idle
      // count as they are.
      if (!on) return;
      break;
    case 5:
      if (on) {
        if (pageStatus == 6)
          setVolumnControlVisible(false);
        else if (pageStatus == 7)
          dropFocus();
        toolBar->setDisplay(true);
        toolBar->selectFirstPage();
        pageStatus = 5;
      } else {
        toolBar->setDisplay(false);
        pageStatus = 4;
      }
      break;
    case 6:
      if (!on) break;
      if (pageStatus == 7) dropFocus();
      setVolumnControlVisible(true);
      pageStatus = 6;
      break;
    case 7:
      if (!on) break;
      setVolumnControlVisible(false);
      toolBar->setDisplay(false);
      if (!focusShown) {
        focusShown = true;
        const bool full = focusedTile >= 0 && focusedTile < tiles.size() && tiles[focusedTile]->fullScreen;
        // A focus that was hidden starts again at the first tile, except when the focused tile is
        // full screen and the others are out of sight.
        changeFocusScreen(full ? focusedTile : 0);
      }
      pageStatus = 7;
      break;
    default:
      break;
  }
  initScreenSaverCount(false);
}

void MainWindow::onCurrentPageChangeEvent(int page) {
  if (page < 0 || page >= pages.size()) return;
  // True means the login was refused or is already being asked. Nothing has been changed yet, so
  // the tool bar simply stays.
  if (loginAccount()) return;
  cover->display();
  // From here the remote's keys go to the page. live_view_ready and 0xF0301 are undone by true and
  // 0xF0302 when the page closes.
  pageStatus = page;
  Machine.live_view_ready = false;
  send_play_command(0xF0301, 0xFFFF);
  BaseDialog* d = pages[page];
  d->setLanguage(languageFile);
  d->initial();
  d->show();
  toolBar->setDisplay(false);
}

void MainWindow::onDialogCloseEvent(eDialogResultDefine result) {
  cover->hide();
  system_sleep(50);
  // The accepted page is told by pageStatus, so this must run before the change to state 4 at the
  // end.
  if (result == DIALOG_RESULT_ACCEPT && pageStatus == 2) {
    initialCameraList(false);
  } else if (result == DIALOG_RESULT_ACCEPT && pageStatus == 1) {
    for (ControlScreen* t : tiles) t->changeLabelStyleSheet(Machine.font_color);
    // A changed network or window control setting rebuilds the camera list. The loop time is sent
    // by itself only when that rebuild is not made.
    if (settingDialog->isNetworkChanged || settingDialog->isWndCtrlChanged)
      initialCameraList(true);
    else if (settingDialog->isLooptimeChanged)
      send_play_command(0xF0804, static_cast<unsigned>(Machine.extend_loop_time));
    if (settingDialog->isThemeChanged) {
      toolBar->changeThemeType();
      firstLoginDialog->changeThemeType();
      loginDialog->changeThemeType();
      volumeBox->changeThemeType();
      for (BaseDialog* d : pages) d->changeThemeType();
    }
  }
  Machine.live_view_ready = true;
  send_play_command(0xF0302, 0xFFFF);
  changeMainwindowPageStatus(4, true);
}

// ---- Login ----------------------------------------------------------------------

bool MainWindow::loginAccount() {
  // Returns true when the caller must stop, not when the login worked. With the lock off or
  // already open it returns false without asking.
  if (!Machine.lock_enable || !Machine.locked) return false;
  // A login already being asked (its loop runs below us): refuse this one.
  if (loginDialog->isVisible()) return true;
  loginDialog->initial();
  loginDialog->setLanguage(languageFile);
  if (loginDialog->exec() != 0) return true;
  // The unlocking lasts until onTimerCount has counted lock_wait_time ticks without a pointer
  // move.
  Machine.locked = false;
  return false;
}

// ---- Tiles ----------------------------------------------------------------------

void MainWindow::setPtzDisable(int tile) {
  if (tile >= 0 && tile < tiles.size()) tiles[tile]->setPtzEnable(false);
}

void MainWindow::onControlScreenFocusRequest(int tile) {
  setVolumnControlVisible(false);
  if (tile >= 0 && tile < tiles.size()) focusedTile = tile;
}

void MainWindow::onControlScreenStatusChange(int tile) {
  // A sub menu opened for the tile's former status is closed rather than left on screen.
  if (tile == focusedTile && subMenu->isVisible()) onLockScreenCloseEvent();
}

void MainWindow::onContrlScreenMouseMove(int tile, QPoint pos) {
  if (tile < 0 || tile >= tiles.size()) return;
  // `pos` is relative to the tile, while toolBarArea is in window coordinates. A point (10, 20) in
  // a tile at (960, 540) becomes (970, 560).
  const QPoint p = tiles[tile]->pos() + pos;
  // A pointer that moved is in use: shown now rather than at the timer's next
  // tick, so its first move onto the strip brings the tool bar.
  if (Machine.mouse_present && !is_mouse_visible() && mapToGlobal(p) != lastCursorPos) initScreenSaverCount(true);
  if (!is_mouse_visible()) return;
  if (toolBar->isHidden()) {
    // Showing the bar by pointer leaves pageStatus alone, so the remote's keys keep going where
    // they went before.
    if (toolBarArea.contains(p)) toolBar->setDisplay(true);
  } else if (!toolBarArea.contains(p)) {
    toolBar->setDisplay(false);
    if (pageStatus == 5) pageStatus = 4;
  }
}

// ---- Volume and tool tip --------------------------------------------------------

void MainWindow::setVolumnControlVisible(bool visible) {
  if (visible) {
    if (volumeBox->isHidden()) {
      volumeBox->setVolumeValue(Machine.volume);
      volumeBox->raise();
      volumeBox->show();
    }
    // Without a mouse the tool bar comes up together with the volume box.
    if (!Machine.mouse_present && toolBar->isHidden()) toolBar->setDisplay(true);
    return;
  }
  if (!volumeBox->isHidden()) volumeBox->hide();
  // The level is written to the ini file here and not in onVolumnChange, so a run of volume steps
  // costs one write when the box closes. The write also happens when the box was already hidden.
  write_volumn_to_ini(Machine.volume);
}

void MainWindow::onVolumnControlLoad() { setVolumnControlVisible(volumeBox->isHidden()); }

void MainWindow::onVolumnChange(int level) {
  Machine.volume = level;
  toolBar->updateVolumnIcon(level);
  send_volume_change(0xF0405, static_cast<unsigned>(level));
}

void MainWindow::onToolBarFocusEvent(QString item, int x, int, int, int) {
  toolTip->setText(QStringLiteral(" %1 ").arg(item));
  const int w = get_text_length(getNormalFontSize(Machine.resolution), toolTip->text());
  // `x` counts from the tool bar's left edge, and the tip sits right on top of the bar: 30 high
  // over a bar at y 1000, it starts at y 970.
  toolTip->setGeometry(toolBar->x() + x, toolBar->y() - toolTip->height(), w, toolTip->height());
  toolTip->raise();
  toolTip->show();
}

void MainWindow::onToolTipHide() { toolTip->hide(); }
