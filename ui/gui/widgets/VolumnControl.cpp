/*
 * Shows a volume level as a slider and an icon, and reports changes to its owner. The setters, the
 * wheel and the user's dragging all act on the slider; its valueChanged signal runs
 * onVolumeValueChanged, which redraws the icon and emits onVolumeChangeEvent. The slider is thus
 * the one place the level is kept, and setting it from code is reported just like a drag.
 */
#include "widgets/VolumnControl.h"

#include <QWheelEvent>

#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

VolumnControl::VolumnControl(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      icon(nullptr),
      background(new QFrame(this)),
      sliderFrame(nullptr),
      slider(nullptr) {
  setAttribute(Qt::WA_TranslucentBackground);
  background->setObjectName(QStringLiteral("background"));
  icon = new QFrame(background);
  icon->resize(48, 48);
  sliderFrame = new QFrame(background);
  sliderFrame->setObjectName(QStringLiteral("sliderFrame"));
  slider = new QSlider(Qt::Horizontal, sliderFrame);
  slider->setRange(0, kMaxLevel);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  // Connected after the range is set and before any level is, so every later change reaches the
  // slot.
  connect(slider, SIGNAL(valueChanged(int)), this, SLOT(onVolumeValueChanged(int)));
  changeThemeType();
  updateIcon(0);
}

void VolumnControl::changeThemeType() {
  const QString folder = Machine.image_path + QLatin1String(kImageBackgroundFolder);
  // The selector names the object so that the image does not spread to the child frames inside it.
  background->setStyleSheet(theme_catalog::bundledSheet(
      QStringLiteral("QFrame#background { background: url(%1%2); }").arg(folder, QStringLiteral("main_voice_bg.png"))));
  sliderFrame->setStyleSheet(theme_catalog::bundledSheet(QStringLiteral("QFrame#sliderFrame { background: url(%1%2); }")
                                                             .arg(folder, QStringLiteral("main_voice_bar.png"))));
  const QString filled = Machine.theme_color == QLatin1String("light_orange") ? QStringLiteral("#F14F07")
                                                                              : QStringLiteral("#35CDFF");
  slider->setStyleSheet(
      QStringLiteral("QSlider::handle:horizontal { background-color: #FF0000; border-radius: 5px;}"
                     "QSlider::add-page:qlineargradient { background: #151515; border-top-left-radius: 0px; "
                     "border-bottom-left-radius: 0px; border-top-right-radius: 5px; "
                     "border-bottom-right-radius: 5px;}"
                     "QSlider::sub-page:qlineargradient { background: %1; border-top-left-radius: 5px; "
                     "border-bottom-left-radius: 5px; border-top-right-radius: 0px; "
                     "border-bottom-right-radius: 0px;}")
          .arg(filled));
}

// Hides QWidget::updateGeometry(), which takes no arguments. The slider is placed inside
// sliderFrame, so its left edge lies at 10 + 14 = 24 in the pop-up.
void VolumnControl::updateGeometry(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
  background->setGeometry(0, 0, width, height);
  sliderFrame->setGeometry(10, 48, 430, 36);
  slider->setGeometry(14, 10, 400, 15);
  icon->move((width - icon->width()) / 2, 0);
}

void VolumnControl::updateIcon(int level) {
  // There are four images for five levels: 3 and 4 both give main_voice3.png, and a negative level
  // gives main_voice0.png.
  const int n = std::min(std::max(level, 0), 3);
  set_frame_border_image(icon, QStringLiteral("%1%2main_voice%3.png")
                                   .arg(Machine.image_path, QLatin1String(kImageIconFolder))
                                   .arg(n));
}

void VolumnControl::setVolumeValue(int level) {
  slider->setValue(level);
  // QSlider emits nothing when the value is unchanged, so the icon is redrawn here as well.
  updateIcon(level);
}

void VolumnControl::setVolumnUpper() {
  if (slider->value() < kMaxLevel) slider->setValue(slider->value() + 1);
  updateIcon(slider->value());
}

void VolumnControl::setVolumnLower() {
  if (slider->value() > 0) slider->setValue(slider->value() - 1);
  updateIcon(slider->value());
}

void VolumnControl::setVolumnMute() {
  slider->setValue(0);
  updateIcon(0);
}

void VolumnControl::onVolumeValueChanged(int level) {
  updateIcon(level);
  emit onVolumeChangeEvent(level);
}

void VolumnControl::wheelEvent(QWheelEvent* e) {
  // QSlider clamps to its range: a step up from 4 stays at 4 and emits no change.
  slider->setValue(slider->value() + (e->angleDelta().y() > 0 ? 1 : -1));
  e->accept();
}
