/*
 * Shows an on-screen keyboard and returns the text entered on it. The constructor builds six
 * complete sets of keycaps on top of each other, and showLayout makes one set visible. A caller
 * picks the use with one of the setInput methods, which choose layout and editor, and then shows
 * the dialog. Mouse clicks and the remote's OK meet in onKeyCapClickEvent, which edits the active
 * editor, switches the layout or closes. The answer leaves through onKeyboardClosing, with a text
 * when accepted and without one when cancelled. layoutIndex, focusRow and focusColumn together
 * name the keycap that the remote acts on.
 */
#include "widgets/KeyboardDialog.h"

#include <QEvent>

#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

QHash<unsigned, QString> initFnKeyMap() {
  QHash<unsigned, QString> map;
  for (int i = 0; i < theme_catalog::kKeyboardFunctionKeyCount; ++i) {
    const auto& f = theme_catalog::kKeyboardFunctionKeys[i];
    map.insert(f.code, QLatin1String(f.name));
  }
  return map;
}

QHash<char, QString> initSignKeyMap() {
  QHash<char, QString> map;
  for (int i = 0; i < theme_catalog::kKeyboardSignCount; ++i) {
    const auto& s = theme_catalog::kKeyboardSigns[i];
    map.insert(s.sign, QLatin1String(s.name));
  }
  return map;
}

// Filled once at start-up. updateKeyCapStyleSheet builds picture paths from these names; a code or
// sign without an entry gives an empty name, not an error.
QHash<unsigned, QString> fnKeyMap = initFnKeyMap();
QHash<char, QString> signKeyMap = initSignKeyMap();

namespace {
}  // namespace

// ---- KeyCap ----

KeyCap::KeyCap(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

// code and character must be set first: Enter and Space replace the passed size with their own,
// and the picture is chosen from both members.
void KeyCap::setKeyCapLocation(int x, int y, int w, int h) {
  if (code == KEYCAP_ENTER) {
    w = smallScreen() ? 79 : 119;
    h = smallScreen() ? 46 : 69;
  } else if (code == KEYCAP_SPACE) {
    w = smallScreen() ? 119 : 179;
    h = smallScreen() ? 46 : 69;
  }
  setGeometry(x, y, w, h);
  updateKeyCapStyleSheet(false);
}

// Small letters and digits name their picture directly, so 'q' gives "keyboard/keyboard_q". A
// capital takes the small letter plus "1", so 'Q' gives "keyboard/keyboard_q1". Signs and function
// keys go through the two name maps.
void KeyCap::updateKeyCapStyleSheet(bool focused) {
  QString name;
  switch (code) {
    case KEYCAP_LOWER:
    case KEYCAP_DIGIT:
      name = QStringLiteral("keyboard/keyboard_") + QLatin1Char(character);
      break;
    case KEYCAP_UPPER:
      name = QStringLiteral("keyboard/keyboard_") + QChar(QLatin1Char(character)).toLower() +
             QLatin1Char('1');
      break;
    case KEYCAP_SIGN:
      name = QStringLiteral("keyboard/sign/keyboard_") + signKeyMap.value(character);
      break;
    default:
      name = QStringLiteral("keyboard/share/keyboard_") + fnKeyMap.value(code);
      break;
  }
  set_key_cap_style(this, Machine.image_path + name, focused);
}

// ---- KeyboardDialog ----

namespace {

// The cast keeps each code within 0 to 255 even where char is signed.
QList<unsigned> Codes(const char* text) {
  QList<unsigned> out;
  for (const char* p = text; *p; ++p) out << static_cast<unsigned char>(*p);
  return out;
}

}  // namespace

KeyboardDialog::KeyboardDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground, true);
  setFocusPolicy(Qt::NoFocus);
  // The size must be set before the background is made, which takes its geometry from width() and
  // height().
  if (smallScreen()) {
    resize(820, 248);
  } else {
    resize(1230, 373);
  }
  setStyleSheet(QStringLiteral("QWidget { background-color: transparent; };"));
  background = new QFrame(this);
  background->setGeometry(0, 0, width(), height());
  set_frame_border_image(background, QStringLiteral("%1%2%3").arg(
                                         Machine.image_path, QLatin1String(kImageKeyboardFolder),
                                         QStringLiteral("keyboard_bg.png")));
  background->show();

  // Both editors lie in the same rectangle, so one has to be hidden whenever the other is shown.
  const QRect editor = smallScreen() ? QRect(20, 29, 784, 32) : QRect(30, 44, 1176, 48);
  ipEdit = new IpEdit(this);
  ipEdit->setGeometry(editor);
  ipEdit->hide();
  ipEdit->installEventFilter(this);
  textEdit = new TextEdit(this);
  textEdit->setGeometry(editor);
  textEdit->show();
  textEdit->installEventFilter(this);
  // A USB keyboard's Return and Escape end either editor's use.
  for (BaseInputEdit* e : {static_cast<BaseInputEdit*>(ipEdit), static_cast<BaseInputEdit*>(textEdit)}) {
    connect(e, SIGNAL(send_enter_form_keyboard()), this, SLOT(onEnterClick_form_keyboard()));
    connect(e, SIGNAL(send_escape_from_keyboard()), this, SLOT(onEscapeClick_form_keyboard()));
    connect(e, SIGNAL(send_keyboard_press()), this, SIGNAL(onKeyboardPress()));
  }

  // These numbers fill the width exactly: the top row's 12 keys of 87 and 11 gaps of 12, starting
  // at 27, end at 1203, which leaves 27 of the 1230 on the right. On the small screen the row ends
  // at 802 of 820, again leaving the left margin's 18.
  const int x = smallScreen() ? 18 : 27;
  const int y = smallScreen() ? 70 : 105;
  const int w = smallScreen() ? 58 : 87;
  const int h = smallScreen() ? 46 : 69;
  const int gap = smallScreen() ? 8 : 12;
  layouts << createLowerCaseKeyboard(x, y, w, h, gap) << createUpperCaseKeyboard(x, y, w, h, gap)
          << createSign1CaseKeyboard(x, y, w, h, gap) << createSign2CaseKeyboard(x, y, w, h, gap)
          << createNumberKeyboard(x, y, w, h, gap) << createIpKeyboard(x, y, w, h, gap);
  hide();
}

// Deleting a child removes it from the dialog's child list, so the base destructor does not delete
// it again. The keycaps are left to that destructor.
KeyboardDialog::~KeyboardDialog() {
  delete background;
  delete ipEdit;
  delete textEdit;
}

// Sorts each code by its range: letters, digits, then the function keys from KEYCAP_TO_UPPER to
// KEYCAP_CLOSE; whatever remains is a sign. Function keys get a blank as character, which is what
// the Space key inserts.
QList<KeyCap*> KeyboardDialog::createKeyCap(const QList<unsigned>& codes, int x, int y, int w,
                                            int h, int gap) {
  QList<KeyCap*> row;
  for (unsigned v : codes) {
    auto* k = new KeyCap(this);
    k->rowIndex = row.size();
    if (v >= 'a' && v <= 'z') {
      k->code = KEYCAP_LOWER;
      k->character = char(v);
    } else if (v >= 'A' && v <= 'Z') {
      k->code = KEYCAP_UPPER;
      k->character = char(v);
    } else if (v >= '0' && v <= '9') {
      k->code = KEYCAP_DIGIT;
      k->character = char(v);
    } else if (v >= KEYCAP_TO_UPPER && v <= KEYCAP_CLOSE) {
      k->code = v;
      k->character = ' ';
    } else {
      k->code = KEYCAP_SIGN;
      k->character = char(v);
    }
    k->setKeyCapLocation(x, y, w, h);
    connect(k, SIGNAL(clicked()), this, SLOT(onKeyCapClick()));
    // Reads the real width back because Enter and Space are wider than w: a Space at 522 with
    // width 179 puts the next key at 713.
    x = k->x() + k->width() + gap;
    row << k;
  }
  return row;
}

// The middle row is indented to twice the left margin. The keys are hidden one by one because
// child widgets not hidden explicitly would appear with the dialog, and the layouts overlap.
_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createLayout(unsigned type, const QList<unsigned> (&rows)[3],
                                                   int x, int y, int w, int h, int gap) {
  _KEYBOARD_ATTRIBUTES_ layout;
  layout.layoutType = type;
  layout.rows << createKeyCap(rows[0], x, y, w, h, gap);
  layout.rows << createKeyCap(rows[1], 2 * x, y + h + gap, w, h, gap);
  layout.rows << createKeyCap(rows[2], x, y + 2 * (h + gap), w, h, gap);
  for (const auto& row : layout.rows) {
    for (KeyCap* k : row) k->hide();
  }
  return layout;
}

// The layouts share this shape: 12 keys in the top row and 11 in each of the other two, with Enter
// last in the middle row. Focus movement, initKeyCapStatus and layout switching depend on it, so a
// changed row needs the same count in the other layouts.
_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createLowerCaseKeyboard(int x, int y, int w, int h, int gap) {
  const QList<unsigned> rows[3] = {
      QList<unsigned>{KEYCAP_CLOSE} + Codes("qwertyuiop") + QList<unsigned>{KEYCAP_BACKSPACE},
      QList<unsigned>{KEYCAP_TO_SIGN1} + Codes("asdfghjkl") + QList<unsigned>{KEYCAP_ENTER},
      QList<unsigned>{KEYCAP_TO_UPPER} + Codes("zxcv") + QList<unsigned>{KEYCAP_SPACE} + Codes("bnm") +
          QList<unsigned>{KEYCAP_CURSOR_LEFT, KEYCAP_CURSOR_RIGHT},
  };
  return createLayout(KEYBOARD_LOWER, rows, x, y, w, h, gap);
}

_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createUpperCaseKeyboard(int x, int y, int w, int h, int gap) {
  const QList<unsigned> rows[3] = {
      QList<unsigned>{KEYCAP_CLOSE} + Codes("QWERTYUIOP") + QList<unsigned>{KEYCAP_BACKSPACE},
      QList<unsigned>{KEYCAP_TO_SIGN1} + Codes("ASDFGHJKL") + QList<unsigned>{KEYCAP_ENTER},
      QList<unsigned>{KEYCAP_TO_LOWER} + Codes("ZXCV") + QList<unsigned>{KEYCAP_SPACE} + Codes("BNM") +
          QList<unsigned>{KEYCAP_CURSOR_LEFT, KEYCAP_CURSOR_RIGHT},
  };
  return createLayout(KEYBOARD_UPPER, rows, x, y, w, h, gap);
}

_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createSign1CaseKeyboard(int x, int y, int w, int h, int gap) {
  const QList<unsigned> rows[3] = {
      QList<unsigned>{KEYCAP_CLOSE} + Codes("1234567890") + QList<unsigned>{KEYCAP_BACKSPACE},
      QList<unsigned>{KEYCAP_LETTERS} + Codes("{}[]():\\|") + QList<unsigned>{KEYCAP_ENTER},
      QList<unsigned>{KEYCAP_TO_SIGN2} + Codes("@#_-") + QList<unsigned>{KEYCAP_SPACE} + Codes(",./") +
          QList<unsigned>{KEYCAP_CURSOR_LEFT, KEYCAP_CURSOR_RIGHT},
  };
  return createLayout(KEYBOARD_SIGN1, rows, x, y, w, h, gap);
}

_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createSign2CaseKeyboard(int x, int y, int w, int h, int gap) {
  const QList<unsigned> rows[3] = {
      QList<unsigned>{KEYCAP_CLOSE} + Codes("1234567890") + QList<unsigned>{KEYCAP_BACKSPACE},
      QList<unsigned>{KEYCAP_LETTERS} + Codes("~`!$%^&*+") + QList<unsigned>{KEYCAP_ENTER},
      QList<unsigned>{KEYCAP_TO_SIGN1} + Codes("=;'\"") + QList<unsigned>{KEYCAP_SPACE} + Codes("<>?") +
          QList<unsigned>{KEYCAP_CURSOR_LEFT, KEYCAP_CURSOR_RIGHT},
  };
  return createLayout(KEYBOARD_SIGN2, rows, x, y, w, h, gap);
}

// Builds its own set of sign keycaps, so disabling some of them does not affect the normal sign
// layout, which has separate ones.
_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createNumberKeyboard(int x, int y, int w, int h, int gap) {
  _KEYBOARD_ATTRIBUTES_ layout = createSign1CaseKeyboard(x, y, w, h, gap);
  layout.layoutType = KEYBOARD_NUMBER;
  upadtaKeyboardLayout(layout);
  return layout;
}

_KEYBOARD_ATTRIBUTES_ KeyboardDialog::createIpKeyboard(int x, int y, int w, int h, int gap) {
  _KEYBOARD_ATTRIBUTES_ layout = createSign1CaseKeyboard(x, y, w, h, gap);
  // The type must be set before the update, which reads it to decide whether the dot stays
  // enabled.
  layout.layoutType = KEYBOARD_IP;
  upadtaKeyboardLayout(layout);
  return layout;
}

// The top row is left alone, so digits, Backspace and Close keep working. Enter must stay enabled
// in the middle row and the cursor keys in the bottom one, since the focus search expects a usable
// key in every row.
void KeyboardDialog::upadtaKeyboardLayout(_KEYBOARD_ATTRIBUTES_& layout) {
  for (KeyCap* k : layout.rows[1]) k->setEnabled(k->code == KEYCAP_ENTER);
  for (KeyCap* k : layout.rows[2]) {
    const bool cursor = k->code == KEYCAP_CURSOR_LEFT || k->code == KEYCAP_CURSOR_RIGHT;
    const bool dot = layout.layoutType == KEYBOARD_IP && k->code == KEYCAP_SIGN && k->character == '.';
    k->setEnabled(cursor || dot);
  }
}

void KeyboardDialog::initKeyCapStatus() {
  // The last key of the middle row is Enter, and each layout has its own.
  for (const auto& layout : layouts) layout.rows[1].last()->refreshKeyCap();
}

// Text, number and password entry share textEdit, told apart by its inputType.
BaseInputEdit* KeyboardDialog::activeEditor() const {
  if (editType == LINE_EDIT_IP) return ipEdit;
  return textEdit;
}

// Gives null for a position outside the current layout, so callers can pass a row or column that
// does not exist and test the result.
KeyCap* KeyboardDialog::keyCapAt(int row, int column) const {
  if (layoutIndex < 0 || layoutIndex >= layouts.size()) return nullptr;
  const auto& rows = layouts[layoutIndex].rows;
  if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size()) return nullptr;
  return rows[row][column];
}

void KeyboardDialog::showLayout(unsigned type, int row, int column) {
  shownType = type;
  for (int i = 0; i < layouts.size(); ++i) {
    const bool shown = layouts[i].layoutType == type;
    for (const auto& keys : layouts[i].rows) {
      for (KeyCap* k : keys) {
        if (shown) {
          k->show();
          k->refreshKeyCap();
        } else {
          k->hide();
        }
      }
    }
    if (shown) {
      layoutIndex = i;
      // Comes after the keys were refreshed and layoutIndex was set, because the focus call looks
      // its keycap up in the current layout. KEY_OK is no arrow, so row and column are taken as
      // they are, with no search for an enabled key.
      setKeyCapFocusStatus(row, column, KEY_OK);
    }
  }
}

void KeyboardDialog::initialKeyboardLayout(unsigned type) { showLayout(type, 0, 0); }

// Keeps the focus in place: KEYCAP_TO_UPPER and KEYCAP_TO_LOWER both sit at row 2, column 0, so
// pressing OK repeatedly switches back and forth.
void KeyboardDialog::updateKeyboardLayout(unsigned type) { showLayout(type, focusRow, focusColumn); }

void KeyboardDialog::setInputTextLayout(unsigned type, const QString& text, int maxLength_) {
  initialKeyboardLayout(KEYBOARD_LOWER);
  editType = static_cast<eLineEditType>(type);
  initialText = text;
  maxLength = maxLength_;
  // Set before updateText, which uses it to decide on masking.
  textEdit->inputType = static_cast<int>(type);
  textEdit->setInuptLimit(0, 0, maxLength);
  textEdit->updateText(text);
  textEdit->show();
  textEdit->clearFocus();
  ipEdit->hide();
}

// An empty text starts as the minimum. The limits are not applied while typing, where just the
// length counts, but when Enter is handled.
void KeyboardDialog::setInputNumLayout(unsigned type, const QString& text, int maxValue_,
                                       int minValue_, int maxLength_) {
  initialKeyboardLayout(KEYBOARD_NUMBER);
  editType = static_cast<eLineEditType>(type);
  initialText = text;
  maxValue = maxValue_;
  minValue = minValue_;
  maxLength = maxLength_;
  textEdit->inputType = static_cast<int>(type);
  textEdit->setInuptLimit(maxValue, minValue, maxLength);
  textEdit->updateText(text.isEmpty() ? QString::number(minValue) : text);
  textEdit->show();
  textEdit->clearFocus();
  ipEdit->hide();
}

void KeyboardDialog::setInputIpLayout(unsigned type, const QString& text, const QString& fallback) {
  initialKeyboardLayout(KEYBOARD_IP);
  editType = static_cast<eLineEditType>(type);
  initialText = text;
  // The field refuses a text with more than three dots and would keep the
  // last use's address: start from the empty one.
  ipEdit->updateText(QString());
  ipEdit->updateText(text.isEmpty() ? fallback : text);
  ipEdit->show();
  ipEdit->clearFocus();
  textEdit->hide();
}

// sender() is valid here because a keycap's signal made the call; the remote has no sender and
// goes straight to onKeyCapClickEvent.
void KeyboardDialog::onKeyCapClick() {
  if (auto* k = qobject_cast<KeyCap*>(sender())) onKeyCapClickEvent(k);
}

// Closing emits its signal before hiding, so directly connected receivers run while the dialog is
// still visible. The default case takes letters, digits, signs and Space, which insert their
// character.
void KeyboardDialog::onKeyCapClickEvent(KeyCap* k) {
  switch (k->code) {
    case KEYCAP_TO_UPPER:
      updateKeyboardLayout(KEYBOARD_UPPER);
      break;
    case KEYCAP_TO_LOWER:
    case KEYCAP_LETTERS:
      updateKeyboardLayout(KEYBOARD_LOWER);
      break;
    case KEYCAP_TO_SIGN1:
      updateKeyboardLayout(KEYBOARD_SIGN1);
      break;
    case KEYCAP_TO_SIGN2:
      updateKeyboardLayout(KEYBOARD_SIGN2);
      break;
    case KEYCAP_CURSOR_LEFT:
      onKeyFocusPreEvent();
      break;
    case KEYCAP_CURSOR_RIGHT:
      onKeyFocusNextEvent();
      break;
    case KEYCAP_BACKSPACE:
      onKeyCapBackSpaceEvent();
      break;
    case KEYCAP_ENTER:
      onKeyCapEnterEvent();
      break;
    case KEYCAP_CLOSE:
      emit onKeyboardClosing();
      hide();
      break;
    default:
      insertChar(k->character);
      break;
  }
}

// Calls the editor directly, not through its keyboard signals. The focus then returns to it with
// OtherFocusReason, which does not select the text; after a Tab-style focus QLineEdit selects
// everything, and the next key would type over it.
void KeyboardDialog::insertChar(char ch) {
  BaseInputEdit* e = activeEditor();
  e->insertChar(ch);
  e->setFocus(Qt::OtherFocusReason);
}

void KeyboardDialog::onKeyCapBackSpaceEvent() {
  BaseInputEdit* e = activeEditor();
  e->backSpaceText();
  e->setFocus(Qt::OtherFocusReason);
}

void KeyboardDialog::onKeyFocusPreEvent() { activeEditor()->setFocusPre(); }

void KeyboardDialog::onKeyFocusNextEvent() { activeEditor()->setFocusNext(); }

// A number is brought into its range here: with limits 1 to 255, "300" returns "255" and an empty
// text, which reads as 0, returns "1". A number within the range is returned as typed. initialText
// is updated before the signal, so receivers already find the accepted text there.
void KeyboardDialog::onKeyCapEnterEvent() {
  QString result = editType == LINE_EDIT_IP ? ipEdit->getValue() : textEdit->getValue();
  if (editType == LINE_EDIT_NUMBER) {
    const int n = result.toInt();
    if (n > maxValue) {
      result = QString::number(maxValue);
    } else if (n < minValue) {
      result = QString::number(minValue);
    }
  }
  initialText = result;
  emit onKeyboardClosing(result);
  hide();
}

void KeyboardDialog::onEscapeClick_form_keyboard() {
  emit onKeyboardClosing();
  hide();
}

// Wraps around three rows: -1 becomes 2 and 3 becomes 0.
int KeyboardDialog::seekNextRowItem(int row) const {
  const int rows = layouts.value(layoutIndex).rows.size();
  if (row < 0) return 2;
  return row < rows ? row : 0;
}

// Walks in the key's direction, wrapping at both ends, until a key is enabled. On the IP layout's
// bottom row, going right from the dot at column 7 tries 8, which is disabled, and stops at 9, the
// cursor-left key.
int KeyboardDialog::seekNextColumnItem(int row, int column, eKeyIdentity key) const {
  if (layoutIndex < 0 || layoutIndex >= layouts.size()) return column;
  const auto& rows = layouts[layoutIndex].rows;
  if (row < 0 || row >= rows.size()) return column;
  const QList<KeyCap*>& keys = rows[row];
  // Every row keeps an enabled keycap; the bound only guards against a row
  // that would not.
  for (int tries = 0; tries <= 2 * keys.size(); ++tries) {
    if (column < 0) column = keys.size() - 1;
    if (column >= keys.size()) column = 0;
    if (keys[column]->isEnabled()) return column;
    column += key == KEY_RIGHT ? 1 : -1;
  }
  return column;
}

// Up and Down keep the column if that key is usable and otherwise search to the right: on the
// number layout, Down from row 0, column 3 lands on Enter at column 10. Draws just the new focus,
// so the caller must redraw the old key first.
void KeyboardDialog::setKeyCapFocusStatus(int row, int column, eKeyIdentity key) {
  if (key == KEY_UP || key == KEY_DOWN) {
    row = seekNextRowItem(row);
    KeyCap* k = keyCapAt(row, column);
    if (!k || !k->isEnabled()) column = seekNextColumnItem(row, column, KEY_RIGHT);
  } else if (key == KEY_LEFT || key == KEY_RIGHT) {
    column = seekNextColumnItem(row, column, key);
  }
  focusRow = row;
  focusColumn = column;
  if (KeyCap* k = keyCapAt(row, column)) k->updateKeyCapStyleSheet(true);
}

void KeyboardDialog::recvIrPressEvent(KeyStatus key) {
  const bool arrow =
      key.key == KEY_RIGHT || key.key == KEY_LEFT || key.key == KEY_UP || key.key == KEY_DOWN;
  if (arrow) {
    // Arrows ignore nothing but the release, while OK below acts on the press alone, so one press
    // cannot insert twice.
    if (key.status == KEY_STATE_RELEASED) return;
    if (KeyCap* k = keyCapAt(focusRow, focusColumn)) k->refreshKeyCap();
    switch (key.key) {
      case KEY_RIGHT:
        setKeyCapFocusStatus(focusRow, focusColumn + 1, KEY_RIGHT);
        break;
      case KEY_LEFT:
        setKeyCapFocusStatus(focusRow, focusColumn - 1, KEY_LEFT);
        break;
      case KEY_DOWN:
        // Column 11 exists in the top row alone. Without this case the search would wrap Down from
        // Backspace to column 0; with it the focus goes to column 10, the right end of the next
        // row. Up does the same by way of row -1, which becomes row 2.
        if (focusRow == 0 && focusColumn == 11) {
          setKeyCapFocusStatus(1, 10, KEY_DOWN);
        } else {
          setKeyCapFocusStatus(focusRow + 1, focusColumn, KEY_DOWN);
        }
        break;
      default:
        if (focusRow == 0 && focusColumn == 11) {
          setKeyCapFocusStatus(-1, 10, KEY_UP);
        } else {
          setKeyCapFocusStatus(focusRow - 1, focusColumn, KEY_UP);
        }
        break;
    }
  } else if (key.key == KEY_OK && key.status == KEY_STATE_PRESSED) {
    if (KeyCap* k = keyCapAt(focusRow, focusColumn)) onKeyCapClickEvent(k);
  }
}

void KeyboardDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system that shows a new window does not always give it the
  // focus (X without a window manager leaves it where the last click was).
  activateWindow();
  // The editor needs the focus for USB keys to reach its keyPressEvent; editType must therefore be
  // set before the dialog is shown.
  activeEditor()->setFocus(Qt::ActiveWindowFocusReason);
}

// Records the selection made with the mouse as soon as the button is released. Returning true
// keeps the release from the field itself; presses and moves still reach it.
bool KeyboardDialog::eventFilter(QObject* obj, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (obj == ipEdit || obj == textEdit)) {
    static_cast<BaseInputEdit*>(obj)->getSelectData();
    return true;
  }
  return QDialog::eventFilter(obj, event);
}

// The layout call must come before setVisible, because showing the dialog focuses the editor
// chosen there. Nothing is written back to edit here; the new text arrives with onKeyboardClosing.
void set_text_keyboard_style(BaseLineEdit* edit, int maxLength, KeyboardDialog* keyboard, bool masked) {
  keyboard->initKeyCapStatus();
  keyboard->setInputTextLayout(masked ? LINE_EDIT_PASSWORD : LINE_EDIT_TEXT, edit->getValue(), maxLength);
  keyboard->setVisible(true);
}

void set_ip_keyboard_style(BaseLineEdit* edit, KeyboardDialog* keyboard, const QString& defaultText) {
  keyboard->initKeyCapStatus();
  keyboard->setInputIpLayout(LINE_EDIT_IP, edit->text(), defaultText);
  keyboard->setVisible(true);
}

void set_number_keyboard_style(BaseLineEdit* edit, int minimum, int maximum, int length,
                               KeyboardDialog* keyboard) {
  keyboard->initKeyCapStatus();
  // setInputNumLayout takes the maximum before the minimum, the reverse of this function's own
  // order.
  keyboard->setInputNumLayout(LINE_EDIT_NUMBER, edit->text(), maximum, minimum, length);
  keyboard->setVisible(true);
}
