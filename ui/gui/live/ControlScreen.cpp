/*
 * Keeps one tile in step with the status records it receives and translates user input into
 * command codes. The icons double as mode state: whether loop, PTZ, audio or dewarp is in use is
 * read back from them, and that decides what a drag or a wheel turn means. Some modes change their
 * icon at once, while loop and audio requests only send a command and wait for an update. The
 * Machine object holds what the tiles share, such as which window owns PTZ or audio, so a change
 * here can affect other tiles.
 */
#include "live/ControlScreen.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>
#include <cstring>

#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"

namespace {

QString fieldText(const char* field, size_t size) {
  // The length is capped at the field size, so a name that fills its field without a terminating
  // zero is not read past its end.
  return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}
}  // namespace

ControlScreen::ControlScreen(QWidget* parent, int window)
    : BaseScreen(parent, window), ptzMoves(new PtzMoveSender(this, static_cast<unsigned>(window))) {
  // Without tracking, moves with no button held would not arrive, and sendMousePos would not be
  // emitted for them.
  setMouseTracking(true);
}

void ControlScreen::command(unsigned code) { send_play_command(code, static_cast<unsigned>(window)); }

void ControlScreen::initial(bool reset) {
  for (StatusIcon* icon : {loopIcon, ptzIcon, screenshotIcon, audioIcon}) icon->setIconStauts(0);
  ptzMoves->cancel();
  loopPosition = 0;
  cameraCount = 0;
  ptzBar->hide();
  ipLabel->setText(QString());
  nameLabel->setText(QString());
  countLabel->setText(QString());
  // Blocks onFullScreenEvent until a record has been shown again.
  hasStatus = false;
  if (reset) {
    fullScreen = false;
    // Field and picture are set together, since updateCameraStatus compares a new status with this
    // field alone. Without a reset, both keep their last value.
    connectionStatus = 0xC000;
    changeStatus(0xC000);
  }
  resetPipControl();
}

void ControlScreen::updateCameraStatus(const _DisplayStatusTag& record) {
  cameraCount = record.total;
  loopPosition = record.index;
  loopIcon->setIconStauts(record.loop && cameraCount > 1 ? 2 : 0);
  if (record.ptz == 0) {
    ptzIcon->setIconStauts(4);
  } else if (!ptzIcon->isUse()) {
    ptzIcon->setIconStauts(1);
  }
  if (!Machine.show_ptz) ptzIcon->hide();
  dewarpIcon->setIconStauts(4);
  if (!(audioIcon->isUse() && Machine.audio_window == QString::number(window))) audioIcon->setIconStauts(0);
  // Until the live view is ready, texts and picture wait. connectionStatus is not updated either,
  // so the first record after that still brings up its picture if the status differs.
  if (Machine.live_view_ready) {
    ipLabel->setText(fieldText(record.ip_address, sizeof record.ip_address));
    nameLabel->setText(fieldText(record.name, sizeof record.name));
    countLabel->setText(QStringLiteral("%1/%2").arg(loopPosition).arg(cameraCount));
    hasStatus = true;
    const int x = changeIconStatus();
    nameLabel->move(x, nameLabel->y());
    // An unchanged status is skipped; calling changeStatus again would restart the loading timer
    // and jump the animation ahead by a frame.
    if (record.status != connectionStatus) {
      changeStatus(record.status);
      connectionStatus = record.status;
    }
  }
  lastStatus = record;
  emit channelChange(window);
}

void ControlScreen::updateLoopPlayStatus(bool on) { loopIcon->setIconStauts(on ? 2 : 0); }

void ControlScreen::updateAudioStatus(bool on) {
  // Every window's record comes after a switch: one without audio leaves the
  // window that has it named.
  const QString self = QString::number(window);
  if (on)
    Machine.audio_window = self;
  else if (Machine.audio_window == self)
    Machine.audio_window.clear();
  audioIcon->setIconStauts(on ? 2 : 0);
}

// Only asks for the change; the icon follows through updateLoopPlayStatus or the next record.
// turnOnAudio works the same way with updateAudioStatus.
void ControlScreen::setLoopPlayEnable(bool on) { command(on ? 0xF000E : 0xF000F); }

void ControlScreen::turnOnAudio(bool on) { command(on ? 0xF0403 : 0xF0404); }

void ControlScreen::setPtzEnable(bool on) {
  const QString self = QString::number(window);
  if (!Machine.ptz_window.isEmpty() && Machine.ptz_window != self) {
    bool ok = false;
    const int other = Machine.ptz_window.toInt(&ok);
    // Sent before ptz_window is set below, because setPtzEnable(false) on the other window clears
    // that field. The other window finds its own number there, so it sends no request back.
    if (ok) emit ptzDisableRequest(other);
  }
  if (on) {
    command(0xF0010);
    ptzIcon->setIconStauts(2);
    Machine.ptz_window = self;
    setVisualPtzEnable(true);
  } else {
    ptzMoves->cancel();
    command(0xF0011);
    ptzIcon->setIconStauts(0);
    Machine.ptz_window.clear();
    setVisualPtzEnable(false);
  }
}

void ControlScreen::setVisualPtzEnable(bool on) {
  if (!on) {
    ptzBar->hide();
    return;
  }
  int side;
  if (smallScreen())
    side = width() <= 430 ? 22 : 48;
  else
    side = width() <= 644 ? 35 : 70;
  // Room for four square buttons, centred vertically near the right edge. A 960 by 540 tile off
  // the small screen gets side 70, height 280, x 870 and y 130.
  const int barHeight = 4 * side;
  const int x = width() - side - (smallScreen() ? 10 : 20);
  const int y = (height() - barHeight) / 2;
  ptzBar->setLayout(x, y, side, barHeight);
  ptzBar->raise();
  ptzBar->show();
}

void ControlScreen::onGeometryChanged() {
  if (isVisualPtzEnable()) setVisualPtzEnable(true);
}

void ControlScreen::setDewarpEnable(bool on) {
  if (on) {
    send_dewarp_enable(static_cast<unsigned>(window), lastStatus.camera_hash);
    dewarpIcon->setIconStauts(2);
  } else {
    send_dewarp_command(VIDEO_CMD_DEWARP_DISABLE, static_cast<unsigned>(window));
    dewarpIcon->setIconStauts(1);
  }
}

bool ControlScreen::checkStorageDevice() const {
  // The index is range-checked before it is used on ports, and an index outside 0 to 4 counts as
  // no storage. Port 4 needs a different dev_type from the others.
  const int port = get_storage_index(Machine.storage);
  if (port == 4) return Machine.ports[4].dev_type == 1;
  if (port >= 0 && port < 4) return Machine.ports[port].dev_type == 0;
  return false;
}

void ControlScreen::onScreenShotEvent() {
  if (checkStorageDevice()) {
    screenshotIcon->setIconStauts(2);
    send_camera_screenshot(0xF0009, static_cast<unsigned>(window));
  } else {
    screenshotIcon->setIconStauts(3);
  }
  // Runs for success and failure alike. When the icon reports its timeout, onTimeOutEvent lays out
  // the row again.
  screenshotIcon->startCount(StatusIcon::kErrorClearMs);
}

void ControlScreen::setScreenSheetIcon(bool ok) {
  screenshotIcon->setIconStauts(ok ? 2 : 3);
  screenshotIcon->startCount(StatusIcon::kErrorClearMs);
}

void ControlScreen::onFullScreenEvent() {
  if (!hasStatus) return;
  command(fullScreen ? 0xF0006 : 0xF0005);
  if (isVisualPtzEnable()) setVisualPtzEnable(true);
}

void ControlScreen::changeContent(int position) {
  loopIcon->setIconStauts(0);
  resetPipControl();
  // Zoom and PTZ are ended before the new position is sent, so their closing commands go out ahead
  // of the switch.
  if (isPtzEnable()) setPtzEnable(false);
  send_play_status_change(static_cast<unsigned>(position), static_cast<unsigned>(window));
  loopPosition = position;
  updateLayout();
}

void ControlScreen::onActChannelTriggerEvent(int channel) { changeContent(channel); }

void ControlScreen::resetPipControl() {
  // pipZoom counts the zoom-in commands sent, and one 0xF0703 goes out for each: a zoom of 3 sends
  // it three times.
  if (pipZoom <= 0) return;
  while (pipZoom > 0) {
    --pipZoom;
    command(0xF0703);
  }
  setCursor(Qt::ArrowCursor);
}

void ControlScreen::setLanguage(INIUtility* ini) { ptzBar->setLanguage(ini); }

void ControlScreen::setMount(eDewarpMountType type, unsigned code) {
  // A repeated choice sends nothing, so mountType has to match the state in force. This is why
  // resetDewarp puts the ceiling mount and quad view back into the fields.
  if (mountType == type) return;
  mountType = type;
  send_dewarp_command(static_cast<VIDEO_CMD_TYPE>(code), static_cast<unsigned>(window));
}

void ControlScreen::setView(eDewarpLensMode mode, unsigned code) {
  if (viewMode == mode) return;
  viewMode = mode;
  send_dewarp_command(static_cast<VIDEO_CMD_TYPE>(code), static_cast<unsigned>(window));
}

void ControlScreen::setCeilingMount() { setMount(DEWARP_MOUNT_CEILING, 0xF0108); }
void ControlScreen::setWallMount() { setMount(DEWARP_MOUNT_WALL, 0xF0109); }
void ControlScreen::setGroundMount() { setMount(DEWARP_MOUNT_GROUND, 0xF010A); }
void ControlScreen::setFilterView() { setView(DEWARP_VIEW_RENDER, 0xF0106); }
void ControlScreen::setQuadViewMode() { setView(DEWARP_VIEW_QUAD, 0xF010B); }
void ControlScreen::set360ViewMode() { setView(DEWARP_VIEW_360, 0xF010C); }
void ControlScreen::set180ViewMode() { setView(DEWARP_VIEW_180, 0xF010D); }
void ControlScreen::setPtzViewMode() { setView(DEWARP_VIEW_PTZ, 0xF010E); }

void ControlScreen::resetDewarp() {
  send_dewarp_command(VIDEO_CMD_DEWARP_RESET, static_cast<unsigned>(window));
  viewMode = DEWARP_VIEW_QUAD;
  mountType = DEWARP_MOUNT_CEILING;
}

void ControlScreen::onActCommandTriggerEvent(int cmd) {
  switch (cmd) {
    case 0: onScreenShotEvent(); break;
    case 1: command(isLoopEnable() ? 0xF000F : 0xF000E); break;
    case 2: setPtzEnable(!isPtzEnable()); break;
    case 3: setVisualPtzEnable(!isVisualPtzEnable()); break;
    case 4: turnOnAudio(!isAudioEnable()); break;
    case 5: emit loginRequest(); break;
    case 6: setWallMount(); break;
    case 7: setGroundMount(); break;
    case 8: setCeilingMount(); break;
    case 9: setQuadViewMode(); break;
    case 10: set360ViewMode(); break;
    case 11: set180ViewMode(); break;
    case 12: setPtzViewMode(); break;
    case 13: setFilterView(); break;
    case 14: setDewarpEnable(!isDewarpEnable()); break;
    case 15: resetDewarp(); break;
    default: break;
  }
  // Run for every command, since a toggled icon may change the room the row needs.
  updateLayout();
}

void ControlScreen::onTimeOutEvent() { updateLayout(); }

void ControlScreen::onPtzControlBarChangeEvent(int idx) {
  switch (idx) {
    case 0: command(0xF0501); command(0xF0503); break;
    case 1: command(0xF0502); command(0xF0503); break;
    case 2: command(0xF0504); break;
    case 3: command(0xF0505); break;
    default: break;
  }
}

void ControlScreen::recvIrPressEvent(KeyStatus key) {
  // Releasing any key stops the movement, whichever key it was.
  if (key.status == KEY_STATE_RELEASED) {
    ptzMoves->stop();
    return;
  }
  switch (key.key) {
    // Directions are numbered as in getPtzDirection, so 4 to 7 are the diagonals. The second value
    // is packed as in getPtzSpeed: 0x30000 is pan 3 alone, 0x300 tilt 3 alone, 0x30300 both.
    case KEY_LEFT: ptzMoves->post(0, 0x30000); break;
    case KEY_RIGHT: ptzMoves->post(1, 0x30000); break;
    case KEY_UP: ptzMoves->post(2, 0x300); break;
    case KEY_DOWN: ptzMoves->post(3, 0x300); break;
    case KEY_BACK: ptzMoves->post(4, 0x30300); break;
    case KEY_MENU: ptzMoves->post(5, 0x30300); break;
    case KEY_PAGEUP: ptzMoves->post(6, 0x30300); break;
    case KEY_PAGEDOWN: ptzMoves->post(7, 0x30300); break;
    case KEY_OK: command(0xF0505); break;
    case KEY_A: command(0xF0506); break;
    case KEY_B: command(0xF0507); break;
    case KEY_C: command(0xF0501); command(0xF0503); break;
    case KEY_D: command(0xF0502); command(0xF0503); break;
    case KEY_CANCEL: setPtzEnable(false); break;
    default: ptzMoves->stop(); break;
  }
}

int ControlScreen::getPtzSpeed(int x1, int y1, int x2, int y2) const {
  // A tile narrower than 5 pixels (not yet placed) counts as one step per pixel.
  const int stepX = std::max(width() / 5, 1);
  const int stepY = std::max(height() / 5, 1);
  // Speed rises by one for each fifth of the tile covered, starting at 1. On a 960 by 540 tile, a
  // drag of 400 across and 50 down gives pan 3 and tilt 1, packed as 0x30100.
  const int pan = std::abs(x2 - x1) / stepX + 1;
  const int tilt = std::abs(y2 - y1) / stepY + 1;
  return (pan << 16) | (tilt << 8);
}

int ControlScreen::getPtzDirection(int x1, int y1, int x2, int y2) const {
  // An axis counts only beyond 4 percent of the tile's size; 8 means neither did. On a 960 by 540
  // tile the limits are 38 and 21, so moving 100 right and 30 up gives 5.
  const int zoneX = static_cast<int>(width() * 0.04);
  const int zoneY = static_cast<int>(height() * 0.04);
  const int dx = x2 - x1;
  const int dy = y2 - y1;
  const bool h = std::abs(dx) > zoneX;
  const bool v = std::abs(dy) > zoneY;
  if (!h && !v) return 8;
  if (h && !v) return dx > 0 ? 1 : 0;
  if (!h && v) return dy > 0 ? 3 : 2;
  if (dx > 0) return dy > 0 ? 7 : 5;
  return dy > 0 ? 6 : 4;
}

bool ControlScreen::cursorInside(const QPoint& globalPos) const {
  // In the parent's coordinates (the main window's, which are the screen's).
  const QPoint p = parentWidget() ? parentWidget()->mapFromGlobal(globalPos) : globalPos;
  return p.x() >= x() && p.x() <= x() + width() && p.y() >= y() && p.y() <= y() + height();
}

void ControlScreen::mousePressEvent(QMouseEvent* e) {
  if (!Machine.mouse_present || Machine.click_guard || !Machine.panel_on) return;
  emit focusRequest(window);
  if (e->buttons() & ~e->button()) {
    QFrame::mousePressEvent(e);
    return;
  }
  emit mousePressed(window);
  if (e->button() != Qt::LeftButton) return;
  e->accept();
  // Further presses are ignored while this shared flag is set.
  Machine.click_guard = true;
  pressPos = e->globalPos();
  if (isPtzEnable()) {
    dragStart = e->pos();
    dragEnd = e->pos();
  }
}

void ControlScreen::mouseMoveEvent(QMouseEvent* e) {
  if (!Machine.panel_on) return;
  if (isLoopEnable() || !(e->buttons() & Qt::LeftButton)) {
    emit sendMousePos(window, e->pos());
    return;
  }
  const QPoint cursor = e->globalPos();
  // Set before the distance test below, so even a tiny move keeps leftRelease from treating the
  // release as a full-screen click.
  dragging = true;
  if (isPtzEnable()) {
    if (e->type() == QEvent::MouseMove) {
      dragEnd = e->pos();
      update();
    }
    if (cursorInside(cursor)) {
      ptzMoves->post(getPtzDirection(pressPos.x(), pressPos.y(), cursor.x(), cursor.y()),
                     getPtzSpeed(pressPos.x(), pressPos.y(), cursor.x(), cursor.y()));
    } else {
      leftRelease(cursor);
    }
    // Returns without moving pressPos, so direction and speed are always measured from where the
    // button went down.
    return;
  }
  // Small moves add up, because pressPos stays put until one is sent: at 15 pixels nothing
  // happens, at 25 the whole distance goes out.
  if (std::abs(cursor.x() - pressPos.x()) <= 20 && std::abs(cursor.y() - pressPos.y()) <= 20) return;
  if (isDewarpEnable()) {
    if (!Machine.dewarp_drag_sent) {
      send_dewarp_mouse_event(VIDEO_CMD_DEWARP_MOVE, pressPos.x(), pressPos.y(), 0, cursor.x(), cursor.y(),
                              static_cast<unsigned>(window));
      Machine.dewarp_drag_sent = true;
    }
  } else {
    int mx = pressPos.x() - cursor.x();
    int my = pressPos.y() - cursor.y();
    // The factor grows with the zoom: at pipZoom 2, dragging 30 pixels to the left sends 120.
    switch (pipZoom) {
      case 0: mx *= 2; my *= 2; break;
      case 1: mx = static_cast<int>(mx * 2.6); my = static_cast<int>(my * 2.6); break;
      case 2: mx *= 4; my *= 4; break;
      default: mx *= 8; my *= 8; break;
    }
    send_PIP_move_command(mx, my, static_cast<unsigned>(window));
  }
  pressPos = cursor;
}

void ControlScreen::leftRelease(const QPoint& globalPos) {
  // Also reached from mouseMoveEvent when a PTZ drag leaves the tile, so the camera stops without
  // waiting for the button. dragging is read here before it is cleared below.
  if (dragging && isPtzEnable()) ptzMoves->stop();
  if (!dragging && Machine.full_screen_click_ready && globalPos == pressPos) {
    Machine.full_screen_click_ready = false;
    emit fullScreenClicked(window);
  }
  // The next drag reports its first dewarp move again.
  if (dragging) Machine.dewarp_drag_sent = false;
  dragging = false;
  if (isPtzEnable()) update();
}

void ControlScreen::mouseReleaseEvent(QMouseEvent* e) {
  if (!Machine.panel_on) return;
  if (e->button() == Qt::RightButton) {
    QFrame::mousePressEvent(e);
    if (!isDewarpEnable()) emit contextMenuRequest(window);
    return;
  }
  if (e->button() == Qt::LeftButton) leftRelease(e->globalPos());
}

void ControlScreen::wheelEvent(QWheelEvent* e) {
  // The modes take the wheel in a fixed order: PTZ, then dewarp, then picture zoom.
  if (cameraCount == 0 || isLoopEnable()) return;
  const bool up = e->angleDelta().y() > 0;
  if (isPtzEnable()) {
    command(up ? 0xF0506 : 0xF0507);
  } else if (isDewarpEnable()) {
    const QPoint g = e->globalPosition().toPoint();
    send_dewarp_mouse_event(VIDEO_CMD_DEWARP_MOVE, g.x(), g.y(), up ? 1 : -1, 0, 0,
                            static_cast<unsigned>(window));
  } else if (up && pipZoom < kMaxPipZoom) {
    ++pipZoom;
    command(0xF0702);
  } else if (!up && pipZoom > 0) {
    --pipZoom;
    command(0xF0703);
  }
}

void ControlScreen::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  if (isLoopEnable()) return;
  QPainter painter(this);
  if (dragging) {
    painter.setPen(QPen(Qt::red));
    // Both ends are in tile coordinates, unlike pressPos, which is global.
    painter.drawLine(dragStart, dragEnd);
  } else {
    painter.setPen(Qt::transparent);
    painter.drawRect(rect());
  }
}
