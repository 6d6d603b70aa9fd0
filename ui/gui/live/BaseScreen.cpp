/*
 * Builds and places the widgets over one live window, and switches the tile between a logo, a
 * still picture, a looping animation and a see-through state. changeStatus picks one of these from
 * a status code; for the loading codes it starts loadingTimer, whose ticks run onTimerEvent and
 * pass the next frame to statusFrame. updateGeometry sizes the children for a new rectangle, then
 * has updateLayout restyle the labels and pack the icons in front of the name. Reactions to the
 * PTZ bar are left to the subclass.
 */
#include "live/BaseScreen.h"

#include <QPainter>
#include <QPixmapCache>

#include "core/MachineProperties.h"
#include "core/text_length.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {

const char kLabelSheet[] = "QLabel { background-color: transparent; }";
const char kPictureTileSheet[] =
    "QFrame#main { background-color:#000000; background-image:url(:none); border: 2px solid #4B4B4B; }";

QLabel* makeLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet(QLatin1String(kLabelSheet));
  return label;
}

StatusIcon* makeIcon(QWidget* parent, const char* prefix) {
  auto* icon = new StatusIcon(parent, 0, 4);
  icon->imagePrefix = QLatin1String(prefix);
  icon->setIconStauts(0);
  return icon;
}

QString statusPicture(const char* name) {
  return Machine.image_path + QLatin1String(kImageStatusFolder) + QLatin1String(name);
}
}  // namespace

// Drops the animation frame first, because paintEvent would otherwise stretch it over the border
// image. A non-empty picture_ tells showPixmap that a sheet is set.
void StatusFrame::showPicture(const QString& path) {
  pixmap_ = QPixmap();
  picture_ = path;
  set_frame_border_image(this, path);
}

void StatusFrame::showPixmap(const QPixmap& pixmap) {
  // Only the first frame after a still picture has a sheet to remove; later ticks find picture_
  // empty and go straight to the repaint.
  if (!picture_.isEmpty()) {
    picture_.clear();
    setStyleSheet(QString());
  }
  pixmap_ = pixmap;
  update();
}

void StatusFrame::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  if (pixmap_.isNull()) return;
  // Stretched over the whole square, as a border image is.
  QPainter painter(this);
  painter.drawPixmap(rect(), pixmap_);
}

BaseScreen::BaseScreen(QWidget* parent, int window)
    : QFrame(parent),
      window(window),
      ipLabel(makeLabel(this, "_ . _ . _ . _")),
      nameLabel(makeLabel(this, " . . . ")),
      countLabel(makeLabel(this, "_ / _")),
      loopIcon(makeIcon(this, "OSD_LoopPlay")),
      ptzIcon(makeIcon(this, "OSD_PTZ")),
      screenshotIcon(makeIcon(this, "OSD_Screenshot")),
      audioIcon(makeIcon(this, "OSD_Audio")),
      dewarpIcon(makeIcon(this, "OSD24_Dewarp")),
      ptzBar(nullptr),
      statusFrame(new StatusFrame(this)),
      loadingTimer(new QTimer(this)),
      tooltip(nullptr) {
  // The tile sheets select QFrame#main, so they depend on this name; the child frames are QFrames
  // too but do not match.
  setObjectName(QStringLiteral("main"));
  countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // String-based connections are resolved at run time: a renamed signal or slot still compiles but
  // no longer connects.
  connect(screenshotIcon, SIGNAL(onTimerClose()), this, SLOT(onTimeOutEvent()));
  connect(loadingTimer, SIGNAL(timeout()), this, SLOT(onTimerEvent()));
  changeStatus(0xC000);

  ptzBar = new PtzControlBar(this);
  ptzBar->insertButton(QStringLiteral("focus_in"), QStringLiteral("Focus In"), BUTTON_TYPE_PTZ, TEXT_ALIGN_LEFT);
  ptzBar->insertButton(QStringLiteral("focus_out"), QStringLiteral("Focus Out"), BUTTON_TYPE_PTZ, TEXT_ALIGN_LEFT);
  ptzBar->insertButton(QStringLiteral("auto_focus"), QStringLiteral("Auto Focus"), BUTTON_TYPE_PTZ,
                       TEXT_ALIGN_LEFT);
  ptzBar->insertButton(QStringLiteral("load_default"), QStringLiteral("Default"), BUTTON_TYPE_PTZ,
                       TEXT_ALIGN_LEFT);
  ptzBar->setLayout(200, 100, 80, 300);
  connect(ptzBar, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onPtzControlBarChangeEvent(int)));
  connect(ptzBar, SIGNAL(onToolTipDisplay(QString, int, int, int, int)), this,
          SLOT(onPtzBarFocusIn(QString, int, int, int, int)));
  connect(ptzBar, SIGNAL(onToolBarHiding()), this, SLOT(onPtzBarFocusOut()));
  ptzBar->hide();

  for (int i = 0; i < 4; ++i) {
    auto* bar = new QFrame(this);
    set_frame_background_color(bar, QStringLiteral("#F9F900"));
    bar->hide();
    focusBars.append(bar);
  }
  tooltip = new QLabel(this);
  tooltip->setGeometry(10, 10, 400, 34);
  set_tooltip_style(tooltip);
  tooltip->hide();
}

QString BaseScreen::cameraName(int index) const {
  if (index < 0 || index >= cameraNames.size()) return QString();
  return cameraNames[index].camera_name;
}

QString BaseScreen::loadingPicture(int frame) {
  return QStringLiteral("%1%2%3%4")
      .arg(Machine.image_path, QStringLiteral("loading/line"),
           QStringLiteral("%1").arg(frame, 2, 10, QLatin1Char('0')), QStringLiteral(".png"));
}

void BaseScreen::setTileStyle(const QString& sheet) {
  // A repeated status keeps its sheet: no second style pass over the tile.
  const QString themed = theme_catalog::bundledSheet(sheet);
  // Compares the themed text, since that is what styleSheet() returns; the raw sheet would look
  // different whenever the theme alters it.
  if (styleSheet() != themed) setStyleSheet(themed);
}

void BaseScreen::changeStatus(int code) {
  // Stopped for every code, because a tick arriving after a still picture was set would replace
  // it: showPixmap clears the picture.
  loadingTimer->stop();
  const char* picture = nullptr;
  switch (code) {
    case 0xC001:
    case 0xC002:
    case 0xC00D:
      setTileStyle(QLatin1String(kPictureTileSheet));
      // Draws a frame at once instead of waiting 100 ms for the first tick. The frame number is
      // not reset, so the animation resumes where it stopped.
      onTimerEvent();
      statusFrame->show();
      loadingTimer->start(kLoadingIntervalMs);
      return;
    case 0xC003:
    case 0xC004:
    case 0xC005:
    case 0xC006:
    case 0xC009:
      picture = "connection_lost.png";
      break;
    case 0xC007:
      picture = "resolution_error.png";
      break;
    case 0xC008:
      picture = "codec_error.png";
      break;
    case 0xC00B:
      picture = "video_lost.png";
      break;
    case 0xC00E:
      setTileStyle(QStringLiteral("QFrame#main { background-color:transparent; }"));
      statusFrame->hide();
      return;
    default:
      setTileStyle(QStringLiteral("QFrame#main { border-image:url(%1%2msg_logo.png); background-image:url(:none); }")
                       .arg(Machine.image_path, QLatin1String(kImageStatusFolder)));
      statusFrame->hide();
      return;
  }
  setTileStyle(QLatin1String(kPictureTileSheet));
  statusFrame->showPicture(statusPicture(picture));
  statusFrame->show();
}

void BaseScreen::onTimerEvent() {
  const QString path = loadingPicture(animationFrame);
  QPixmap pixmap;
  // The full path is the key, so all tiles share the loaded frames and a different image path gets
  // entries of its own.
  if (!QPixmapCache::find(path, &pixmap)) {
    pixmap.load(path);
    QPixmapCache::insert(path, pixmap);
  }
  statusFrame->showPixmap(pixmap);
  animationFrame = animationFrame >= kLoadingFrames ? 1 : animationFrame + 1;
}

void BaseScreen::updateGeometry(int x, int y, int width, int height, eControlScreenSize kind) {
  setGeometry(x, y, width, height);
  sizeKind = kind;
  const bool s = smallScreen();
  const bool smallTile = kind == CONTROL_SCREEN_SMALL;
  const int m = s ? (smallTile ? 24 : 32) : (smallTile ? 32 : 48);
  nameLabel->setGeometry(10, 4, s ? 300 : 450, m);
  // Any other size kind leaves these labels and icons as they were. For a large 1920 by 1080 tile
  // with s false, m is 48, the bottom row starts at 1080 - 48 - 10 = 1022, and the count spans
  // 1790 to 1910.
  if (kind == CONTROL_SCREEN_LARGE || kind == CONTROL_SCREEN_SMALL) {
    int ipY, ipW, countX, countW, iconSide;
    if (s) {
      ipY = height - m - (smallTile ? 4 : 10);
      ipW = 200;
      countX = width - 100;
      countW = 90;
      iconSide = smallTile ? 24 : 32;
    } else {
      ipY = height - m - 10;
      ipW = 300;
      countX = width - 130;
      countW = 120;
      iconSide = smallTile ? 32 : 48;
    }
    ipLabel->setGeometry(10, ipY, ipW, m);
    countLabel->setGeometry(countX, ipY, countW, m);
    for (StatusIcon* icon : {loopIcon, ptzIcon, screenshotIcon, audioIcon, dewarpIcon})
      icon->updateSize(iconSide, iconSide);
  }
  focusBars[0]->setGeometry(0, 0, width, 5);
  focusBars[1]->setGeometry(width - 5, 0, 5, height);
  focusBars[2]->setGeometry(0, height - 5, width, 5);
  focusBars[3]->setGeometry(0, 0, 5, height);
  // Must follow the icon resize and the new sizeKind: the icon row is spaced by current icon
  // widths, and the font depends on sizeKind.
  updateLayout();
  const int side = s ? 100 : 125;
  statusFrame->setGeometry((width - side) / 2, (height - side) / 2, side, side);
  onGeometryChanged();
}

void BaseScreen::updateLayout() {
  changeLabelStyleSheet(Machine.font_color);
  const int x = changeIconStatus();
  nameLabel->move(x, nameLabel->y());
}

void BaseScreen::changeLabelStyleSheet(const QString& colour) {
  const QString font = getFontSytle(getControlScreenFontSize(Machine.resolution, sizeKind));
  for (QLabel* label : {ipLabel, nameLabel, countLabel}) set_label_font_style(label, colour, font);
  nameLabel->setVisible(Machine.show_device_name);
  ipLabel->setVisible(Machine.show_ip);
  countLabel->setVisible(Machine.show_count);
}

// Packs the shown icons from the left and returns the x where the name starts. Two 24-pixel icons
// other than audio on a small tile stand at 6 and 34, giving 62.
int BaseScreen::changeIconStatus() {
  const bool smallTile = sizeKind == CONTROL_SCREEN_SMALL;
  int x = smallTile ? 6 : 10;
  for (StatusIcon* icon : {loopIcon, ptzIcon, dewarpIcon, audioIcon, screenshotIcon}) {
    if (!icon->isDisplay() || icon->isHidden()) continue;
    icon->move(x, 4);
    x += icon == audioIcon ? 38 : icon->width() + (smallTile ? 4 : 6);
  }
  return x;
}

void BaseScreen::focus(bool on) {
  for (QFrame* bar : focusBars) {
    if (on) {
      bar->raise();
      bar->show();
    } else {
      bar->hide();
    }
  }
}

void BaseScreen::onPtzBarFocusIn(QString item, int x, int y, int width, int height) {
  Q_UNUSED(x);
  tooltip->setText(QStringLiteral(" %1 ").arg(item));
  // The text is set first because the width is measured from it. The box grows leftwards from the
  // item's right edge: with the bar at 1830, an item 70 wide and a text of 120, it runs from 1780
  // to 1900.
  const int w = get_text_length(getNormalFontSize(Machine.resolution), tooltip->text());
  tooltip->setGeometry(ptzBar->x() + width - w, ptzBar->y() + y + height + 5, w, tooltip->height());
  tooltip->raise();
  tooltip->show();
}

void BaseScreen::onPtzBarFocusOut() { tooltip->hide(); }
