/*
 * Turns key presses into edits of a text, an IPv4 address or a channel number. keyPressEvent sends
 * characters and Backspace out as signals tied back to the field's own slots, so they end in the
 * subclass's insertChar or backSpaceText. These edits copy cursor and selection into a shared
 * record with getSelectData, work from that record, and renew it with resetRecord once the text
 * has changed. The channel-number widget stands apart: it collects remote-control digits in a
 * label and reports an index on OK.
 */
#include "widgets/InputEdits.h"

#include <QKeyEvent>

#include "widgets/StyleSheet.h"

// ---- BaseInputEdit ----

BaseInputEdit::BaseInputEdit(QWidget* parent) : QLineEdit(parent) {
  setContextMenuPolicy(Qt::NoContextMenu);
  setDragEnabled(false);
  set_input_edit_style(this);
  connect(this, SIGNAL(send_char_form_keyboard(char)), this, SLOT(recv_char_form_keyboard(char)));
  connect(this, SIGNAL(send_backspace_form_keyboard()), this, SLOT(recv_backspace_form_keyboard()));
}

// Qt's key codes for printable ASCII equal the characters, with letters under their capitals, so
// the table is computed: 'A' (65) maps to 'a' (97) and the lower-case codes are skipped.
const QHash<int, char>& BaseInputEdit::keyMap() {
  static const QHash<int, char> map = [] {
    QHash<int, char> m;
    for (int code = 33; code <= 126; ++code) {
      if (code >= 'a' && code <= 'z') continue;
      m.insert(code, code >= 'A' && code <= 'Z' ? char(code - 'A' + 'a') : char(code));
    }
    return m;
  }();
  return map;
}

// With a selection, cursorPos is its start, whichever end the cursor is on; without one it is the
// cursor itself.
void BaseInputEdit::getSelectData() {
  if (hasSelectedText()) {
    cursorPos = selectionStart();
    selectText = selectedText();
    selectLength = selectText.size();
  } else {
    resetRecord();
  }
}

void BaseInputEdit::resetRecord() {
  cursorPos = cursorPosition();
  selectLength = 0;
  selectText.clear();
}

void BaseInputEdit::setFocusPre() {
  getSelectData();
  if (cursorPos <= 0) return;
  --cursorPos;
  setCursorPosition(cursorPos);
  setFocus();
}

void BaseInputEdit::setFocusNext() {
  getSelectData();
  if (cursorPos < text().size()) {
    ++cursorPos;
    setCursorPosition(cursorPos);
  }
  setFocus();
}

// Works as a step right followed by a backspace: in "abc" with the cursor at 1 it moves to 2 and
// erases "b". The virtual backSpaceText applies the subclass's own rules.
void BaseInputEdit::deleteText() {
  getSelectData();
  if (selectLength == 0) {
    if (cursorPos >= text().size()) return;
    setCursorPosition(cursorPos + 1);
    resetRecord();
  }
  backSpaceText();
}

QString BaseInputEdit::replaceSelectText(char ch, const QString& s) const {
  QString out = s;
  out.remove(cursorPos, selectLength);
  out.insert(cursorPos, QLatin1Char(ch));
  return out;
}

// QLineEdit's own handler is not called, so no key changes the shown text without insertChar or
// backSpaceText knowing. The signals run the field's slots directly, so an edit is finished before
// send_keyboard_press goes out.
void BaseInputEdit::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  switch (key) {
    case Qt::Key_Escape:
      emit send_escape_from_keyboard();
      break;
    case Qt::Key_Return:
      emit send_enter_form_keyboard();
      break;
    case Qt::Key_Backspace:
      emit send_backspace_form_keyboard();
      break;
    case Qt::Key_Space:
      emit send_char_form_keyboard(' ');
      break;
    case Qt::Key_Left:
      setFocusPre();
      break;
    case Qt::Key_Right:
      setFocusNext();
      break;
    case Qt::Key_Home:
      setCursorPosition(0);
      resetRecord();
      break;
    case Qt::Key_End:
      setCursorPosition(text().size());
      resetRecord();
      break;
    case Qt::Key_Delete:
      deleteText();
      break;
    default:
      if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const bool upper = (e->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        emit send_char_form_keyboard(char(upper ? key : key - 'A' + 'a'));
      } else {
        const auto it = keyMap().constFind(key);
        if (it != keyMap().constEnd()) emit send_char_form_keyboard(it.value());
      }
      break;
  }
  emit send_keyboard_press();
}

// ---- TextEdit ----

TextEdit::TextEdit(QWidget* parent) : BaseInputEdit(parent) {}

void TextEdit::setInuptLimit(int maximum_, int minimum_, int maxLength_) {
  maximum = maximum_;
  minimum = minimum_;
  maxLength = maxLength_;
}

// inputType must be set before this call: it decides whether the text goes to the field or to
// plainText, with one asterisk per character shown.
void TextEdit::updateText(const QString& t) {
  if (inputType == LINE_EDIT_PASSWORD) {
    plainText = t;
    setText(setMaskPassowrd(t.size()));
  } else {
    setEchoMode(QLineEdit::Normal);
    setText(t);
  }
  setCursorPosition(text().size());
  resetRecord();
}

QString TextEdit::getValue() const { return inputType == LINE_EDIT_PASSWORD ? plainText : text(); }

// A password's plainText and its shown text have equal length, so one position serves both.
// Replacing a selection needs no length check because the text cannot grow.
void TextEdit::insertChar(char ch) {
  getSelectData();
  const int at = cursorPos;
  if (inputType == LINE_EDIT_NUMBER || inputType == LINE_EDIT_TEXT) {
    if (selectLength > 0) {
      setText(replaceSelectText(ch, text()));
    } else if (text().size() < maxLength) {
      QString t = text();
      t.insert(at, QLatin1Char(ch));
      setText(t);
    } else {
      return;
    }
  } else if (inputType == LINE_EDIT_PASSWORD) {
    if (selectLength > 0) {
      plainText = replaceSelectText(ch, plainText);
    } else if (text().size() < maxLength) {
      plainText.insert(at, QLatin1Char(ch));
    } else {
      return;
    }
    // Just the character typed last is readable: adding "c" to "ab" shows "**c", and the next one
    // typed masks it.
    QString shown = setMaskPassowrd(plainText.size());
    shown[at] = QLatin1Char(ch);
    setText(shown);
  } else {
    return;
  }
  setCursorPosition(at + 1);
  resetRecord();
}

void TextEdit::backSpaceText() {
  getSelectData();
  // plainText is cut here from the recorded position, because backspace() below changes nothing
  // but the shown text.
  if (inputType == LINE_EDIT_PASSWORD) {
    if (selectLength > 0) {
      plainText.remove(cursorPos, selectLength);
    } else if (cursorPos > 0) {
      plainText.remove(cursorPos - 1, 1);
    }
  }
  if (selectLength > 0) {
    setSelection(cursorPos, selectLength);
  } else {
    setCursorPosition(cursorPos);
  }
  backspace();
  resetRecord();
}

// ---- IpEdit ----

IpEdit::IpEdit(QWidget* parent) : BaseInputEdit(parent) {
  connect(this, SIGNAL(cursorPositionChanged(int, int)), this, SLOT(forgetJump()));
}

// Missing dots are added at the end, "10.0" becoming "10.0..", because the editing methods count
// on three dots to tell the fields apart.
void IpEdit::updateText(const QString& t) {
  if (t.count(QLatin1Char('.')) <= 3) {
    QString s = t;
    while (s.count(QLatin1Char('.')) < 3) s += QLatin1Char('.');
    setText(s);
  }
  setCursorPosition(text().size());
  resetRecord();
}

QString IpEdit::getValue() const {
  QStringList parts = text().split(QLatin1Char('.'), Qt::KeepEmptyParts);
  for (QString& p : parts) {
    if (p.isEmpty()) p = QStringLiteral("255");
  }
  return parts.join(QLatin1Char('.'));
}

// "300" gives "255", "012" gives "12" and an emptied field gives "0", while "25" and "0" are
// accepted and give the empty text.
QString IpEdit::validateIpField(const QString& field) {
  bool ok = false;
  const int v = field.toInt(&ok);
  if (ok && v >= 256) return QStringLiteral("255");
  if (!ok || v < 1) return field == QLatin1String("0") ? QString() : QStringLiteral("0");
  if (field.startsWith(QLatin1Char('0'))) return field.mid(1);
  return QString();
}

int IpEdit::seekNextDotPos(const QString& s, int from) {
  const int dot = s.indexOf(QLatin1Char('.'), from);
  return dot < 0 ? -1 : dot + 1;
}

int IpEdit::seekCurPartIndex(const QString& s, int pos) { return s.left(pos).count(QLatin1Char('.')); }

// A digit is tried on a copy, so one that would make a field four digits long leaves the address
// untouched. With "25..." and the cursor at 2, a 6 makes "256", which becomes "255", and the
// cursor jumps to 4, the start of the next field.
void IpEdit::insertChar(char ch) {
  // An address takes digits and dots only (a USB keyboard has other keys).
  if (ch != '.' && (ch < '0' || ch > '9')) return;
  getSelectData();
  // The dot is swallowed once: after a jump to 4 in "255..." the first dot does nothing and a
  // second moves the cursor to 5.
  if (ch == '.' && selectLength == 0 && cursorPos == jumpedTo) {
    forgetJump();
    return;
  }
  if (selectLength > 0 && selectText == text()) {
    // The whole address selected is typed over, as backspace erases it.
    setText(QStringLiteral("..."));
    setCursorPosition(0);
    resetRecord();
  }
  const int at = cursorPos;
  QString work = text();
  if (selectLength == 0) {
    if (ch == '.') {
      const int next = seekNextDotPos(work, at);
      setCursorPosition(next < 0 ? 0 : next);
      resetRecord();
      return;
    }
    work.insert(at, QLatin1Char(ch));
  } else {
    // Either case would change the number of dots.
    if (ch == '.' || selectText.contains(QLatin1Char('.'))) return;
    work = replaceSelectText(ch, work);
  }
  const int field = seekCurPartIndex(work, at);
  QStringList parts = work.split(QLatin1Char('.'), Qt::KeepEmptyParts);
  if (field >= parts.size() || parts[field].size() > 3) return;
  // The jump goes by what was typed, not by the corrected text: "012" shrinks to "12" but still
  // counts as a full field.
  const QString typed = parts[field];
  const QString corrected = validateIpField(typed);
  if (!corrected.isEmpty()) {
    parts[field] = corrected;
    work = parts.join(QLatin1Char('.'));
  }
  setText(work);
  if (typed.size() == 3 || typed == QLatin1String("0")) {
    const int next = seekNextDotPos(work, at);
    setCursorPosition(next < 0 ? work.size() : next);
    // Must follow setCursorPosition, whose signal resets jumpedTo to -1.
    if (next >= 0) jumpedTo = next;
  } else {
    setCursorPosition(at + 1);
  }
  resetRecord();
}

// Dots are stepped over, not erased: in "1.2.." with the cursor at 5 it moves to 3 and the "2"
// goes. With nothing but dots before it, the cursor ends at 0.
void IpEdit::backSpaceText() {
  getSelectData();
  if (selectLength == 0) {
    int at = cursorPos;
    const QString t = text();
    while (at > 0 && t.at(at - 1) == QLatin1Char('.')) --at;
    setCursorPosition(at);
    if (at > 0) backspace();
  } else if (selectText == text()) {
    setText(QStringLiteral("..."));
    setCursorPosition(0);
  } else if (!selectText.contains(QLatin1Char('.'))) {
    QString t = text();
    t.remove(cursorPos, selectLength);
    setText(t);
    setCursorPosition(t.size());
  } else {
    return;  // a selection over a dot is not erased
  }
  resetRecord();
}

// In "1.2.." with the cursor at 1, it first passes the dot to 2; the base method then steps to 3
// and has backSpaceText erase the "2".
void IpEdit::deleteText() {
  getSelectData();
  if (selectLength == 0) {
    const QString t = text();
    int at = cursorPos;
    while (at < t.size() && t.at(at) == QLatin1Char('.')) ++at;
    setCursorPosition(at);
    resetRecord();
  }
  BaseInputEdit::deleteText();
}

// ---- InputNumberWidget ----

InputNumberWidget::InputNumberWidget(QWidget* parent)
    : QWidget(parent), numberLabel(new QLabel(QStringLiteral("1"), this)) {
  setStyleSheet(QStringLiteral("QWidget { background-color: #000000; }"));
  numberLabel->setAlignment(Qt::AlignCenter);
  numberLabel->setStyleSheet(QStringLiteral(
      "QLabel { font: bold 60pt DroidSansFallbackFull; color: #FF0000; background-color: "
      "transparent; }"));
}

void InputNumberWidget::updateGeometry(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  numberLabel->setGeometry(0, 0, w, h);
}

// The current value is ignored; the label starts empty, so the first digit key begins a new
// number.
void InputNumberWidget::setValue(int, int maximum) {
  numberLabel->clear();
  maxNumber = maximum;
}

void InputNumberWidget::insertValue(const QString& digit) {
  if (numberLabel->text().size() < 3) numberLabel->setText(numberLabel->text() + digit);
}

void InputNumberWidget::recvIrPressEvent(KeyStatus key) {
  if (key.status != KEY_STATE_PRESSED) return;
  static const struct {
    eKeyIdentity key;
    char digit;
  } digits[] = {
      {KEY_NUMERIC_0, '0'}, {KEY_NUMERIC_1, '1'}, {KEY_NUMERIC_2, '2'}, {KEY_NUMERIC_3, '3'},
      {KEY_NUMERIC_4, '4'}, {KEY_NUMERIC_5, '5'}, {KEY_NUMERIC_6, '6'}, {KEY_NUMERIC_7, '7'},
      {KEY_NUMERIC_8, '8'}, {KEY_NUMERIC_9, '9'},
  };
  for (const auto& d : digits) {
    if (key.key == d.key) {
      insertValue(QString(QLatin1Char(d.digit)));
      return;
    }
  }
  if (key.key == KEY_ALTERASE) {
    QString t = numberLabel->text();
    t.chop(1);
    numberLabel->setText(t);
  } else if (key.key == KEY_OK) {
    // The signal carries a zero-based index: "12" with a maximum of 16 gives 11, while "20" gives
    // -1. An empty label reads as 0 and also gives -1.
    const int n = numberLabel->text().toInt();
    emit onInputNumberScuess(n > maxNumber ? -1 : n - 1);
  }
}
