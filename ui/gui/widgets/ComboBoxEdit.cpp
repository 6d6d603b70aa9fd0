/*
 * Shows one item of a list and steps through it by arrow or wheel. No index is stored: the label's
 * text is the state, and currentIndex looks it up in items, so item texts need to be distinct.
 * Filling the list leaves the label as it was; call setCurrentIndex afterwards.
 */
#include "widgets/ComboBoxEdit.h"

#include "widgets/StyleSheet.h"

ComboBoxEdit::ComboBoxEdit(QWidget* parent)
    : QFrame(parent),
      textLabel(new BaseLabel(this)),
      leftButton(new BasePushButton(this)),
      rightButton(new BasePushButton(this)),
      colorBar(new BaseLabel(textLabel)) {
  connect(textLabel, SIGNAL(onMouseClicked()), this, SLOT(onLineEditClickEvent()));
  connect(textLabel, SIGNAL(onWheelEvent(int)), this, SLOT(onLineEditWheelEvent(int)));
  // The colour bar is a child of the text label and takes the mouse events over its own area, so
  // it is wired to the same slots.
  connect(colorBar, SIGNAL(onMouseClicked()), this, SLOT(onLineEditClickEvent()));
  connect(colorBar, SIGNAL(onWheelEvent(int)), this, SLOT(onLineEditWheelEvent(int)));
  connect(leftButton, SIGNAL(onMouseClicked()), this, SLOT(onLeftButtonClickEvent()));
  connect(rightButton, SIGNAL(onMouseClicked()), this, SLOT(onRightButtonClickEvent()));
  updatStatus(true, true);
}

void ComboBoxEdit::addItem(const QString& text) {
  colorMode = 0;
  colorBar->hide();
  items = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
}

void ComboBoxEdit::addColorItem(const QString& text) {
  colorMode = 1;
  colorBar->show();
  items = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
}

void ComboBoxEdit::setCurrentIndex(int i) {
  if (i < 0 || i >= items.size()) return;
  const QString& text = items.at(i);
  textLabel->setText(text);
  if (colorMode == 1) {
    QString colour = text;
    // These two item names are replaced by single colour names for the bar only; the label, and so
    // the index lookup, keeps the item's text.
    if (text == QLatin1String("Gray Blue")) {
      colour = QStringLiteral("Gray");
    } else if (text == QLatin1String("Light Orange")) {
      colour = QStringLiteral("Coral");
    }
    set_color_bar_sytle(colorBar, colour);
  }
  emit currentIndexChanged(i);
}

void ComboBoxEdit::onLeftButtonClickEvent() {
  if (!enabled || items.size() < 2) return;
  const int k = currentIndex();
  // A label text that is no item gives k = -1: left then goes to the last item, right to the
  // first.
  setCurrentIndex(k < 1 ? items.size() - 1 : k - 1);
}

void ComboBoxEdit::onRightButtonClickEvent() {
  if (!enabled || items.size() < 2) return;
  const int k = currentIndex();
  setCurrentIndex(k + 1 < items.size() ? k + 1 : 0);
}

void ComboBoxEdit::onLineEditWheelEvent(int step) {
  if (step == -1) {
    onRightButtonClickEvent();
  } else {
    onLeftButtonClickEvent();
  }
}

void ComboBoxEdit::onLineEditClickEvent() {
  if (enabled) emit onMouseClicked();
}

void ComboBoxEdit::updatStatus(bool enabled_, bool focused) {
  enabled = enabled_;
  set_combobox_edit_style(textLabel, enabled, focused);
  set_right_button_style(rightButton, enabled);
  set_left_button_style(leftButton, enabled);
}

void ComboBoxEdit::updateLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  leftButton->setGeometry(0, 0, h, h);
  textLabel->setGeometry(h, 0, w - 2 * h, h);
  rightButton->setGeometry(w - h, 0, h, h);
  // Relative to the text label, not to this frame: with h = 60 the bar is 60 by 40 pixels.
  colorBar->setGeometry(20, 10, h, h - 20);
}
