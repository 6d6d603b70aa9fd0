/*
 * Builds the rows of a settings page, pairing the base class's label with one control. A control's
 * signals enter the row's slots, which bring the row's state up to date and send it on as row
 * signals. In the two combo box rows, code writes the row's fields before touching the box, so the
 * box's echo finds nothing left to change. Text rows can also rate a password and colour three
 * bars by the result.
 */
#include "widgets/BaseFrame.h"

#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"

namespace {

QString normalFont() { return getFontSytle(getNormalFontSize(Machine.resolution)); }

// The characters that count as special in a password.
const QString& specialCharacters() {
  // Built once on first use and then shared, since checkPwdStrong may look up many characters of
  // one password here.
  static const QString set = QStringLiteral("!@#$%^&*()-_=+`~|[{]};'") + QLatin1Char('"') +
                             QStringLiteral("<>,.?/");
  return set;
}

// Indexed by the level 0 to 2 that checkPwdStrong sets, so the order runs from weakest to
// strongest and must match the bound in displayStrongLevel.
const char* const kMeterSheets[] = {
    "QLabel {background-color: #E74C3C; border-width: 2px; min-width: 4em; padding: 2px;}",
    "QLabel {background-color: #E67E22; border-width: 2px; min-width: 4em; padding: 2px;}",
    "QLabel {background-color: #2ECC71; border-width: 2px; min-width: 4em; padding: 2px;}",
};

}  // namespace

BaseFrame::BaseFrame(QWidget* parent, int kind) : QFrame(parent), label(new QLabel(this)), itemKind(kind) {
  setFocusPolicy(Qt::NoFocus);
  set_label_font_style(label, QStringLiteral("#000000"), normalFont());
}

void BaseFrame::setContextMode(int x, int width, int height, eObjContextDisplayFlag display,
                               eObjAlignmentFlag align) {
  displayFlag = display;
  alignFlag = align;
  switch (display) {
    case CONTEXT_SHOWN:
    case CONTEXT_SHOWN_ALSO:
      label->show();
      break;
    case CONTEXT_HIDDEN:
      label->hide();
      break;
    // Returning here skips setGeometry, so the label keeps the place and size it had before.
    case CONTEXT_HIDDEN_KEEP_GEOMETRY:
      label->hide();
      return;
    default:
      break;
  }
  // The label starts at the top edge when it sits beside its control and 5 pixels down when it
  // sits above it. An on/off row has no stacked layout, so it uses 0 whatever align says.
  const int y = (itemKind == ONOFF_ROW || align == ALIGNMENT_SIDE_BY_SIDE) ? 0 : 5;
  label->setGeometry(x, y, width, height);
}

void BaseFrame::enterEvent(QEvent* e) {
  QFrame::enterEvent(e);
  emit onMouseEnter(orderIndex);
}

void BaseFrame::leaveEvent(QEvent* e) {
  QFrame::leaveEvent(e);
  emit onMouseLeave();
}

// ---- on/off row ----

CheckBoxCollection::CheckBoxCollection(QWidget* parent)
    : BaseFrame(parent, ONOFF_ROW), comboBox(new ComboBoxEdit(this)), itemsText(QStringLiteral(" OFF/ ON")) {
  // One string carries both items, with a slash between them. The signals are connected after this
  // setup, so an index change made here reaches no slot.
  comboBox->addItem(itemsText);
  comboBox->setCurrentIndex(0);
  connect(comboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(onIndexChangeEvent(int)));
  connect(comboBox, SIGNAL(onMouseClicked()), this, SLOT(onMouseClickEvent()));
}

void CheckBoxCollection::setAllowInput(bool allow) {
  allowInput = allow;
  comboBox->updatStatus(allowInput, false);
}

void CheckBoxCollection::setFocus(bool focused) { comboBox->updatStatus(allowInput, focused); }

void CheckBoxCollection::setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                                   eObjAlignmentFlag align, int order) {
  orderIndex = order;
  setGeometry(x, y, w, h);
  // The control takes the right three fifths less margins: for w = 500 it spans 240 to 490, while
  // the label spans 10 to 210.
  comboBox->updateLayout(2 * w / 5 + 40, 0, 3 * w / 5 - 50, h);
  setContextMode(10, 2 * w / 5, 2 * h / 3, display, align);
}

void CheckBoxCollection::updateStatus(bool on) {
  checkStatus = on;
  // Set before the box, so that onIndexChangeEvent sees an equal index and does not toggle
  // checkStatus a second time.
  shownIndex = on ? 1 : 0;
  comboBox->setCurrentIndex(shownIndex);
}

void CheckBoxCollection::changeStatus() {
  checkStatus = !checkStatus;
  shownIndex = checkStatus ? 1 : 0;
  comboBox->setCurrentIndex(shownIndex);
}

// An index that differs from shownIndex came from the box itself, so the value is toggled to
// follow it. An equal index is the echo of updateStatus or changeStatus. The signal goes out in
// both cases.
void CheckBoxCollection::onIndexChangeEvent(int index) {
  if (index != shownIndex) {
    shownIndex = comboBox->currentIndex();
    checkStatus = !checkStatus;
  }
  emit onCurrentIndexChanged(checkStatus);
}

void CheckBoxCollection::onMouseClickEvent() {
  emit onMouseClicked(itemKind, itemsText, orderIndex, shownIndex);
}

// ---- choice row ----

ComboBoxCollection::ComboBoxCollection(QWidget* parent)
    : BaseFrame(parent, CHOICE_ROW), comboBox(new ComboBoxEdit(this)) {
  connect(comboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(onIndexChangeEvent(int)));
  connect(comboBox, SIGNAL(onMouseClicked()), this, SLOT(onMouseClickEvent()));
}

void ComboBoxCollection::addItem(const QString& text) {
  itemsText = text;
  comboBox->addItem(text);
}

void ComboBoxCollection::updateItem(const QString& text) {
  // Without a match the box keeps its item while currentIndex holds the negative result. From -1,
  // findNextItem goes to item 0 and findPreviousItem to the last one.
  currentIndex = comboBox->findItem(text);
  if (currentIndex >= 0) comboBox->setCurrentIndex(currentIndex);
}

void ComboBoxCollection::setAllowInput(bool allow) {
  allowInput = allow;
  comboBox->updatStatus(allowInput, false);
}

void ComboBoxCollection::setFocus(bool focused) { comboBox->updatStatus(allowInput, focused); }

void ComboBoxCollection::setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                                   eObjAlignmentFlag align, int order) {
  orderIndex = order;
  setGeometry(x, y, w, h);
  if (align == ALIGNMENT_SIDE_BY_SIDE) {
    comboBox->updateLayout(2 * w / 5 + 40, 0, 3 * w / 5 - 50, h);
    setContextMode(10, 2 * w / 5, 2 * h / 3, display, align);
  } else {
    // Stacked, the box takes the middle third of the row: for h = 90 it spans 30 to 60.
    comboBox->updateLayout(5, h / 3, w - 10, h / 3);
    setContextMode(5, w, h, display, align);
  }
}

void ComboBoxCollection::setCurrentIndex(int index) {
  currentIndex = index;
  comboBox->setCurrentIndex(index);
}

void ComboBoxCollection::insertItem(const QString& text) {
  if (text.isEmpty()) return;
  // After "A" and "B" itemsText is "A/B". The two-argument arg() fills both places in one pass, so
  // a percent sign inside an item is not taken for a placeholder.
  itemsText = itemsText.isEmpty() ? text : QStringLiteral("%1/%2").arg(itemsText, text);
  comboBox->insertItem(text);
}

void ComboBoxCollection::addColorItem(const QString& text) {
  itemsText = text;
  comboBox->addColorItem(text);
}

void ComboBoxCollection::clearItem() {
  comboBox->items.clear();
  comboBox->textLabel->clear();
}

void ComboBoxCollection::findPreviousItem() {
  const int count = comboBox->items.size();
  if (count == 0) return;
  // Wraps at the front: with three items, 0 goes to 2 and 2 goes to 1.
  currentIndex = currentIndex < 1 ? count - 1 : currentIndex - 1;
  comboBox->setCurrentIndex(currentIndex);
}

void ComboBoxCollection::findNextItem() {
  const int count = comboBox->items.size();
  if (count == 0) return;
  // Wraps at the end: with three items, 1 goes to 2 and 2 goes to 0.
  currentIndex = currentIndex + 1 < count ? currentIndex + 1 : 0;
  comboBox->setCurrentIndex(currentIndex);
}

void ComboBoxCollection::onIndexChangeEvent(int index) {
  if (index != currentIndex) currentIndex = comboBox->currentIndex();
  emit onCurrentIndexChanged(currentIndex);
  emit onCurrentItemChanged(comboBox->textLabel->text());
}

void ComboBoxCollection::onMouseClickEvent() {
  emit onMouseClicked(itemKind, itemsText, orderIndex, currentIndex);
}

// ---- text row ----

LineEditCollection::LineEditCollection(QWidget* parent)
    : BaseFrame(parent, TEXT_ROW), lineEdit(new BaseLineEdit(this)) {
  lineEdit->setFocusPolicy(Qt::NoFocus);
  // The loop variable is a reference to the array slot, so the new labels are stored in meterBars.
  // They stay hidden until displayStrongLevel shows them.
  for (QLabel*& bar : meterBars) {
    bar = new QLabel(this);
    bar->hide();
  }
  set_lineedit_style(lineEdit, allowInput, false);
  connect(lineEdit, SIGNAL(selectionChanged()), this, SLOT(onSelectionChanged()));
  connect(lineEdit, SIGNAL(textChanged(QString)), this, SLOT(textChangeEvent(QString)));
  connect(lineEdit, SIGNAL(onMouseClicked()), this, SLOT(onMouseClickEvent()));
}

// Keeps the edit free of a selection. deselect() can raise selectionChanged again; the test stops
// that second call from going further.
void LineEditCollection::onSelectionChanged() {
  if (lineEdit->hasSelectedText()) lineEdit->deselect();
}

void LineEditCollection::updateItem(const QString& text) {
  valueText = text;
  lineEdit->setText(text);
}

void LineEditCollection::setAllowInput(bool allow) {
  allowInput = allow;
  set_lineedit_style(lineEdit, allowInput, false);
}

void LineEditCollection::setFocus(bool focused) { set_lineedit_style(lineEdit, allowInput, focused); }

void LineEditCollection::setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                                   eObjAlignmentFlag align, int order) {
  orderIndex = order;
  setGeometry(x, y, w, h);
  if (align == ALIGNMENT_SIDE_BY_SIDE) {
    lineEdit->setGeometry(2 * w / 5 + 40, 0, 3 * w / 5 - 50, h);
    setContextMode(10, 2 * w / 5, 2 * h / 3, display, align);
    const QRect e = lineEdit->geometry();
    // Three equal bars with gaps of 5 lie inside the edit near its lower edge. For w = 500 the
    // edit starts at 240 and is 250 wide, so b is 76 and the bars start at 245, 326 and 407.
    const int b = (e.width() - 20) / 3;
    int bx = e.x() + 5;
    for (QLabel* bar : meterBars) {
      bar->setGeometry(bx, e.y() + e.height() - 7, b, 5);
      bx += b + 5;
    }
  } else {
    // For h = 90 the label spans 5 to 40 and the edit 40 to 75.
    lineEdit->setGeometry(5, h / 2 - 5, w - 10, h / 2 - 10);
    setContextMode(5, w - 10, h / 2 - 10, display, align);
  }
}

void LineEditCollection::setInputFormat(eLineEditType type, const QString& defaultText_,
                                        int length_) {
  inputType = type;
  defaultText = defaultText_;
  length = length_;
  selectInputType(type);
}

void LineEditCollection::setInputFormat(eLineEditType type, int minimum_, int maximum_,
                                        int length_) {
  inputType = type;
  minimum = minimum_;
  maximum = maximum_;
  length = length_;
  selectInputType(type);
}

void LineEditCollection::selectInputType(eLineEditType type) {
  lineEdit->setMaskEnable(type == LINE_EDIT_PASSWORD);
}

// Asks for an editor by signal, chosen by inputType; the mouse slot and the page's OK key both
// come through here.
void LineEditCollection::selectInputFormat() {
  if (!allowInput) return;
  switch (inputType) {
    case LINE_EDIT_IP:
      emit onIpaddressInputed(lineEdit, defaultText);
      break;
    case LINE_EDIT_NUMBER:
      emit onNumberInputed(lineEdit, minimum, maximum, length);
      break;
    case LINE_EDIT_TEXT:
    case LINE_EDIT_PASSWORD:
      emit onTextInputed(lineEdit, length, lineEdit->maskEnabled);
      // With a direct connection emit returns after the slots have run, so a text they leave empty
      // is replaced by defaultText here.
      if (lineEdit->text().isEmpty()) lineEdit->setText(defaultText);
      break;
    case LINE_EDIT_DATE:
    case LINE_EDIT_TIME:
      emit onTimeInputed(inputType);
      break;
    default:
      break;
  }
}

// The click is reported even when input is not allowed. A text row has no item index, hence -1.
void LineEditCollection::onMouseClickEvent() {
  selectInputFormat();
  emit onMouseClicked(itemKind, valueText, orderIndex, -1);
}

void LineEditCollection::setPwdStrong() {
  pwdMeterOn = true;
  // The bars lie within the edit's rectangle, so they are raised above it to be seen.
  for (QLabel* bar : meterBars) bar->raise();
  displayStrongLevel(pwdLevel);
}

bool LineEditCollection::checkSpecialWord(const QString& s) {
  return s.size() == 1 && specialCharacters().contains(s.at(0));
}

// Sets pwdLevel from the length and the kinds of character found. Five characters or fewer give 0
// whatever they are.
void LineEditCollection::checkPwdStrong(const QString& password) {
  if (password.size() <= 5) {
    pwdLevel = 0;
    return;
  }
  bool digit = false, upper = false, lower = false, special = false;
  // The tests exclude each other, so a character counts for one kind. One that fits none, such as
  // a space, adds to the length alone.
  for (const QChar c : password) {
    if (c.isDigit()) {
      digit = true;
    } else if (c.category() == QChar::Letter_Uppercase) {
      upper = true;
    } else if (c.category() == QChar::Letter_Lowercase) {
      lower = true;
    } else if (checkSpecialWord(QString(c))) {
      special = true;
    }
  }
  // Three of the four kinds are needed to pass level 0. "Abc123" has three and gets 1; "Abcdef123"
  // has nine characters but no special one and also gets 1; "Abcdef12!" gets 2.
  const int marks = int(digit) + int(upper) + int(lower) + int(special);
  if (marks < 3) {
    pwdLevel = 0;
  } else {
    pwdLevel = password.size() > 8 && special ? 2 : 1;
  }
}

// Shows level + 1 bars in the colour of that level: one red bar for 0, two orange for 1, three
// green for 2. A level outside that range changes nothing.
void LineEditCollection::displayStrongLevel(int level) {
  if (level < 0 || level > 2) return;
  for (int i = 0; i < 3; ++i) {
    if (i <= level) {
      meterBars[i]->setStyleSheet(QLatin1String(kMeterSheets[level]));
      meterBars[i]->show();
    } else {
      meterBars[i]->hide();
    }
  }
}

// Rates before showing, since displayStrongLevel draws the level just stored. The text is passed
// on with or without the meter.
void LineEditCollection::textChangeEvent(const QString& text) {
  if (pwdMeterOn) {
    checkPwdStrong(text);
    displayStrongLevel(pwdLevel);
  }
  emit textChange(text);
}

// ---- button row ----

ButtonCollection::ButtonCollection(QWidget* parent)
    : BaseFrame(parent, BUTTON_ROW),
      button(new BaseButton(this, 0, DIALOG_RESULT_NONE, BUTTON_TYPE_COMMON, QString(), QString())) {
  button->updateButtonStyleSheet(CONTROL_NORMAL);
  connect(button, SIGNAL(onMouseClicked(BaseButtonAttr)), this, SLOT(onButtonClickEvent(BaseButtonAttr)));
  connect(button, SIGNAL(onFocusIn(BaseButtonAttr)), this, SLOT(onButtonFocusInEvent(BaseButtonAttr)));
}

void ButtonCollection::setAllowInput(bool allow) {
  allowInput = allow;
  enabled = allow;
  button->enabled = allow;
  button->updateButtonStyleSheet(allow ? CONTROL_FOCUSED : CONTROL_DISABLED);
}

// The disabled look wins over focus, so moving the selection across a disabled button does not
// change it.
void ButtonCollection::setFocus(bool focused) {
  if (!enabled) {
    button->updateButtonStyleSheet(CONTROL_DISABLED);
  } else {
    button->updateButtonStyleSheet(focused ? CONTROL_FOCUSED : CONTROL_NORMAL);
  }
}

void ButtonCollection::setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                                 eObjAlignmentFlag align, int order) {
  orderIndex = order;
  setGeometry(x, y, w, h);
  if (align == ALIGNMENT_SIDE_BY_SIDE) {
    button->setGeometry(2 * w / 5 + 40, 0, 3 * w / 5 - 50, h);
    setContextMode(10, 2 * w / 5, 2 * h / 3, display, align);
  } else {
    button->setGeometry(5, h / 3, w - 10, h / 3);
    setContextMode(5, w, h, display, align);
  }
}

void ButtonCollection::onButtonClickEvent(BaseButtonAttr) { press(); }

// Focus on the button is reported as a mouse entry, so the page selects the row by the same path.
void ButtonCollection::onButtonFocusInEvent(BaseButtonAttr) {
  if (enabled) emit onMouseEnter(orderIndex);
}
