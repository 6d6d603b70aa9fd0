/*
 * Adapts Qt's stock widgets to report presses, wheel steps and menu choices through signals of
 * their own. The press handlers of the button, label and line edit do not call Qt's handler, so
 * clicked(), the text cursor and mouse selection play no part there. The spin box does call it,
 * compares the value before and after, and wraps when nothing moved. StatusIcon draws through
 * BaseIcon and adds a timer that takes it back to hidden.
 */
#include "widgets/BaseControls.h"

#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"

BasePushButton::BasePushButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void BasePushButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit onMouseClicked();
}

BaseLabel::BaseLabel(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAlignment(Qt::AlignCenter);
}

void BaseLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit onMouseClicked();
}

void BaseLabel::wheelEvent(QWheelEvent* e) { emit onWheelEvent(e->angleDelta().y() > 0 ? 1 : -1); }

BaseLineEdit::BaseLineEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Qt delivers no mouse press to a disabled widget, so onMouseClicked stays silent until the edit
  // is enabled.
  setEnabled(false);
}

void BaseLineEdit::setMaskEnable(bool on) {
  maskEnabled = on;
  // The echo mode changes only what is drawn; getValue() still returns the real text.
  setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void BaseLineEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit onMouseClicked();
}

BaseSpinBox::BaseSpinBox(QWidget* parent, int index) : QSpinBox(parent), index(index) {
  setAlignment(Qt::AlignHCenter);
  setContextMenuPolicy(Qt::NoContextMenu);
  set_spinbox_style(this, false);
  // The inner line edit is the spin box's focus proxy: a policy set on the
  // spin box is passed on to it, so the box's own policy is set last.
  lineEdit()->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
}

void BaseSpinBox::setLimitValue(int maxLength_, int maximum, int minimum) {
  maxLength = maxLength_;
  // The maximum goes first: Qt lowers the minimum if needed, and the next call then sets it. From
  // 100..200 to 0..50 the range passes through 50..50 and ends as 0..50.
  setMaximum(maximum);
  setMinimum(minimum);
}

// maxLength is 0 until setLimitValue() runs, so before that any non-empty text is refused. Text
// that is no number counts as 0, and setValue() clamps to the range: "75" with a maximum of 59
// gives 59.
void BaseSpinBox::updateValue(const QString& text) {
  if (text.size() > maxLength) return;
  setValue(text.toInt());
  releaseFocus();
}

void BaseSpinBox::releaseFocus() {
  // Puts the cursor behind the last digit, position 2 for the value 12, before the inner edit
  // gives up the focus.
  lineEdit()->setCursorPosition(QString::number(value()).size());
  lineEdit()->clearFocus();
}

void BaseSpinBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int old = value();
  QSpinBox::mousePressEvent(e);
  releaseFocus();
  // Qt stops at the ends, so an unchanged value there means the step was blocked. In a range of
  // 0..23, the down arrow at 0 gives 23 and the up arrow at 23 gives 0.
  if (value() == old) {
    if (old == minimum()) {
      setValue(maximum());
    } else if (old == maximum()) {
      setValue(minimum());
    }
  }
  emit onMousePress(index);
}

void BaseSpinBox::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0) return;
  const int old = value();
  QSpinBox::wheelEvent(e);
  // Same wrap for the wheel: in 0..23, turning down at 0 gives 23 and turning up at 23 gives 0.
  if (value() == old) setValue(delta < 0 ? maximum() : minimum());
  releaseFocus();
  emit onMousePress(index);
  emit onWheelEvent();
}

BaseIcon::BaseIcon(QWidget* parent, int x, int y, int size) : QFrame(parent) {
  setFocusPolicy(Qt::NoFocus);
  setGeometry(x, y, size, size);
}

void BaseIcon::setIconPath(const QString& name) {
  iconName = name;
  updateIconImage(name);
}

// Draws an image without recording it in iconName, so StatusIcon can switch variants freely. The
// three-argument arg() fills the places in one pass, so a percent sign in a path is not expanded
// again.
void BaseIcon::updateIconImage(const QString& name) {
  set_frame_border_image(
      this, QStringLiteral("%1%2%3").arg(Machine.image_path, QLatin1String(kImageIconFolder), name));
}

void BaseIcon::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && clickable) emit onMousePressed();
}

StatusIcon::StatusIcon(QWidget* parent, int x, int y) : BaseIcon(parent, x, y, 32), timer(new QTimer(this)) {
  connect(timer, SIGNAL(timeout()), this, SLOT(onTimeOutEvent()));
}

// The image name is imagePrefix plus a suffix for the state, so imagePrefix must be set before
// state 1, 2 or 3. States 2 and 3 leave supported as it was.
void StatusIcon::setIconStauts(int status) {
  iconStatus = status;
  switch (status) {
    case 0:
      supported = true;
      hide();
      break;
    case 1:
      supported = true;
      updateIconImage(imagePrefix + QStringLiteral(".png"));
      show();
      break;
    case 2:
      updateIconImage(imagePrefix + QStringLiteral("_use.png"));
      show();
      break;
    case 3:
      updateIconImage(imagePrefix + QStringLiteral("_error.png"));
      show();
      // Starting a running timer restarts it, so a repeated error is shown for the full time
      // again.
      timer->start(kErrorClearMs);
      break;
    case 4:
      supported = false;
      hide();
      break;
    default:
      break;
  }
  update();
}

void StatusIcon::onTimeOutEvent() {
  setIconStauts(0);
  // The timer is not single-shot and would fire again every interval if it were not stopped here.
  timer->stop();
  emit onTimerClose();
}

BaseAction::BaseAction(QWidget* parent, unsigned kind, int id) : QAction(parent), kind(kind), id(id) {
  connect(this, SIGNAL(triggered()), this, SLOT(onTriggered()));
}

void BaseAction::setCheckState(bool checked) {
  // The check images lie in the theme's "icon/" folder like every other icon.
  const QString file = checked ? QStringLiteral("icon16_checkbox_check.png")
                               : QStringLiteral("icon16_checkbox.png");
  setIcon(QIcon(Machine.image_path + QStringLiteral("%1%2").arg(QLatin1String(kImageIconFolder), file)));
}

void BaseAction::onTriggered() {
  // One id field serves both kinds; the kind alone decides which signal carries it.
  if (kind == kChannelKind) {
    emit onActChannelTriggered(id);
  } else {
    emit onActCommandTriggered(id);
  }
}
