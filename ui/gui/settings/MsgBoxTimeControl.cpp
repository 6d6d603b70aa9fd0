/*
 * Edits a date or a time in three spin boxes, with the Yes and Cancel buttons after them in the
 * focus order. changeInputLimit() picks the mode and its ranges and has to run before setValue(),
 * since the boxes hold values to their current limits. Remote keys enter through
 * recvIrPressEvent(), which moves focusItem or hands the key to changeValue(); mouse presses
 * arrive at onSpinBoxPressEvent(). In time mode each updateClockTime() call moves the shown time
 * on by one second.
 */
#include "settings/MsgBoxTimeControl.h"

#include <QDate>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "settings/SettingsPage.h"
#include "widgets/StyleSheet.h"

using settings_page::smallScreen;

MsgBoxTimeControl::MsgBoxTimeControl(QWidget* parent) : BaseMessageBox(parent, MESSAGE_BOX_QUESTION) {
  setFocusPolicy(Qt::NoFocus);
  for (int i = 0; i < 3; ++i) {
    spinBoxes[i] = new BaseSpinBox(bodyFrame, i);
    connect(spinBoxes[i], SIGNAL(onMousePress(int)), this, SLOT(onSpinBoxPressEvent(int)));
    connect(spinBoxes[i], SIGNAL(onWheelEvent()), this, SLOT(onSpinBoxWheelEvent()));
  }
  firstButton->setText(QStringLiteral("Yes"));
  secondButton->setText(QStringLiteral("Cancel"));
  // Both calls use the three boxes, so they follow the loop. A virtual call in a constructor runs
  // this class's updateLayout(), not a subclass's.
  updateLayout();
  changeInputLimit(LINE_EDIT_DATE);
}

void MsgBoxTimeControl::setLanguage(INIUtility* ini) {
  firstButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")));
  secondButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
}

void MsgBoxTimeControl::updateLayout() {
  const bool small = smallScreen();
  const int w = small ? 140 : 200;
  const int step = small ? 170 : 230;
  const int h = small ? 40 : 60;
  // Leaves 65 pixels on both sides: on a small screen the width is 130 + 340 + 140 = 610, and the
  // last box spans 405 to 545.
  const int boxW = 65 * 2 + 2 * step + w;
  const int boxH = small ? 220 : 330;
  resize(boxW, boxH);
  bodyFrame->setGeometry(0, 0, boxW, boxH);
  initialTitle(MESSAGE_BOX_QUESTION);
  // Needs the title placed by initialTitle(). QRect::bottom() is the last row inside the
  // rectangle, hence the + 1.
  const int top = titleLabel->geometry().bottom() + 1 + (small ? 21 : 31);
  for (int i = 0; i < 3; ++i) spinBoxes[i]->setGeometry(65 + i * step, top, w, h);
}

void MsgBoxTimeControl::init() { setFocusItem(0); }

void MsgBoxTimeControl::changeInputLimit(eLineEditType type) {
  editType = type == LINE_EDIT_DATE ? LINE_EDIT_DATE : LINE_EDIT_TIME;
  if (editType == LINE_EDIT_DATE) {
    // The arguments are the digit count, the largest and the smallest value.
    spinBoxes[0]->setLimitValue(4, 2037, 2017);
    spinBoxes[1]->setLimitValue(2, 12, 1);
    spinBoxes[2]->setLimitValue(2, 31, 1);
  } else {
    spinBoxes[0]->setLimitValue(2, 23, 0);
    spinBoxes[1]->setLimitValue(2, 59, 0);
    spinBoxes[2]->setLimitValue(2, 59, 0);
  }
  focusItem = 0;
  if (!Machine.mouse_present) setFocusItem(0);
  for (BaseSpinBox* box : spinBoxes) box->releaseFocus();
}

void MsgBoxTimeControl::setValue(int a, int b, int c) {
  spinBoxes[0]->setValue(a);
  spinBoxes[1]->setValue(b);
  spinBoxes[2]->setValue(c);
}

void MsgBoxTimeControl::setFocusItem(int item) {
  focusItem = item;
  for (int i = 0; i < 3; ++i) set_spinbox_style(spinBoxes[i], i == item);
  firstButton->updateButtonStyleSheet(item == 3 ? CONTROL_FOCUSED : CONTROL_NORMAL);
  secondButton->updateButtonStyleSheet(item == 4 ? CONTROL_FOCUSED : CONTROL_NORMAL);
}

void MsgBoxTimeControl::updateClockTime() {
  if (editType != LINE_EDIT_TIME) return;
  // Counts on from the boxes, not from a clock, so an edit by the user is kept: 10:59:59 becomes
  // 11:00:00 and 23:59:59 becomes 0:00:00.
  int h = getSpinBox1(), m = getSpinBox2(), s = getSpinBox3();
  if (s < 59) {
    ++s;
  } else {
    s = 0;
    if (m < 59) {
      ++m;
    } else {
      m = 0;
      h = h > 22 ? 0 : h + 1;
    }
  }
  setValue(h, m, s);
}

void MsgBoxTimeControl::changeValue(int index, eKeyIdentity key) {
  if (index < 0 || index > 2) return;
  BaseSpinBox* box = spinBoxes[index];
  QString text = QString::number(box->value());
  switch (key) {
    case KEY_UP:
      box->setValue(box->value() + 1);
      return;
    case KEY_DOWN:
      box->setValue(box->value() - 1);
      return;
    case KEY_ALTERASE:
      // Drops the last digit, so 45 becomes 4.
      text.chop(1);
      box->setValue(text.toInt());  // empty gives 0; the range clamps
      box->releaseFocus();
      return;
    default:
      break;
  }
  static const eKeyIdentity digits[] = {KEY_NUMERIC_0, KEY_NUMERIC_1, KEY_NUMERIC_2, KEY_NUMERIC_3,
                                        KEY_NUMERIC_4, KEY_NUMERIC_5, KEY_NUMERIC_6, KEY_NUMERIC_7,
                                        KEY_NUMERIC_8, KEY_NUMERIC_9};
  // The position in the table is the digit, so the key codes need not be consecutive. A box at 1
  // that gets key 2 is offered "12".
  for (int d = 0; d < 10; ++d) {
    if (digits[d] == key) {
      box->updateValue(text + QString::number(d));
      return;
    }
  }
}

void MsgBoxTimeControl::recvIrPressEvent(KeyStatus status) {
  const auto key = static_cast<eKeyIdentity>(status.key);
  if (!keyActsOnState(status.key, status.status)) return;
  switch (key) {
    case KEY_UP:
    case KEY_DOWN:
      if (focusItem <= 2) changeValue(focusItem, key);
      break;
    case KEY_LEFT:
      setFocusItem(findPreviousItem(focusItem));
      break;
    case KEY_RIGHT:
      setFocusItem(findNextItem(focusItem));
      break;
    case KEY_OK:
      if (focusItem == 3) onButtonPressEvent(BaseButtonAttr{0, DIALOG_RESULT_ACCEPT});
      if (focusItem == 4) onButtonPressEvent(BaseButtonAttr{1, DIALOG_RESULT_REJECT});
      break;
    case KEY_CANCEL:
    case KEY_BACK:
      // Only moves the focus to Cancel; OK is still needed to reject.
      setFocusItem(4);
      break;
    default:
      if (focusItem <= 2) changeValue(focusItem, key);
      break;
  }
}

void MsgBoxTimeControl::onSpinBoxPressEvent(int index) {
  setFocusItem(index);
  if (editType == LINE_EDIT_DATE && (index == 0 || index == 1)) {
    // The day limit follows the year and month shown at this press: 2024 and 2 give 29, 2023 and 2
    // give 28.
    const int days = QDate(getSpinBox1(), getSpinBox2(), 1).daysInMonth();
    spinBoxes[2]->setLimitValue(2, days, 1);
  }
}

void MsgBoxTimeControl::onSpinBoxWheelEvent() { emit onMouseWheel(); }

// Being virtual, an override also receives the OK key presses from recvIrPressEvent().
void MsgBoxTimeControl::onButtonPressEvent(BaseButtonAttr attr) { BaseMessageBox::onButtonClickEvent(attr); }
