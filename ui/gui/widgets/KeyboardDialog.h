#pragma once
// The on-screen keyboard: an editor line over three rows of image keycaps in
// six layouts (lower case, upper case, sign 1, sign 2, number, IPv4), used
// with the mouse or walked with the remote.

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPushButton>
#include <QString>

#include "widgets/BaseControls.h"
#include "widgets/GuiTypes.h"
#include "widgets/InputEdits.h"

// Keycap codes.
enum : unsigned {
  KEYCAP_UPPER = 0x2001,
  KEYCAP_LOWER = 0x2002,
  KEYCAP_DIGIT = 0x2003,
  KEYCAP_SIGN = 0x2004,
  KEYCAP_TO_UPPER = 0x2005,
  KEYCAP_TO_LOWER = 0x2006,
  KEYCAP_LETTERS = 0x2007,
  KEYCAP_TO_SIGN1 = 0x2008,
  KEYCAP_TO_SIGN2 = 0x2009,
  KEYCAP_CURSOR_LEFT = 0x200A,
  KEYCAP_CURSOR_RIGHT = 0x200B,
  KEYCAP_SPACE = 0x200C,
  KEYCAP_BACKSPACE = 0x200D,
  KEYCAP_ENTER = 0x200E,
  KEYCAP_CLOSE = 0x200F,
};

// Layout types.
enum : unsigned {
  KEYBOARD_LOWER = 0x2101,
  KEYBOARD_UPPER = 0x2102,
  KEYBOARD_SIGN1 = 0x2103,
  KEYBOARD_SIGN2 = 0x2104,
  KEYBOARD_IP = 0x2105,
  KEYBOARD_NUMBER = 0x2106,
};

// Image names of the function keycaps by code, and of the signs by character.
extern QHash<unsigned, QString> fnKeyMap;
extern QHash<char, QString> signKeyMap;
QHash<unsigned, QString> initFnKeyMap();
QHash<char, QString> initSignKeyMap();

class KeyCap : public QPushButton {
  Q_OBJECT
 public:
  explicit KeyCap(QWidget* parent);

  void setKeyCapLocation(int x, int y, int w, int h);
  void updateKeyCapStyleSheet(bool focused);
  void refreshKeyCap() { updateKeyCapStyleSheet(false); }

  int rowIndex = 0;
  char character = ' ';
  unsigned code = 0;
};

struct _KEYBOARD_ATTRIBUTES_ {
  unsigned layoutType = 0;
  QList<QList<KeyCap*>> rows;
};

class KeyboardDialog : public QDialog {
  Q_OBJECT
 public:
  explicit KeyboardDialog(QWidget* parent);
  ~KeyboardDialog() override;

  void initKeyCapStatus();
  void setInputTextLayout(unsigned type, const QString& text, int maxLength);
  void setInputNumLayout(unsigned type, const QString& text, int maxValue, int minValue,
                         int maxLength);
  void setInputIpLayout(unsigned type, const QString& text, const QString& fallback);
  void recvIrPressEvent(KeyStatus key);

  void onKeyCapClickEvent(KeyCap* keycap);
  void insertChar(char ch);
  void onKeyCapBackSpaceEvent();
  void onKeyFocusPreEvent();
  void onKeyFocusNextEvent();
  void onKeyCapEnterEvent();
  void onKeyCapBackEvent() { onEscapeClick_form_keyboard(); }
  void initialKeyboardLayout(unsigned type);
  void updateKeyboardLayout(unsigned type);
  void setKeyCapFocusStatus(int row, int column, eKeyIdentity key);
  int seekNextColumnItem(int row, int column, eKeyIdentity key) const;
  int seekNextRowItem(int row) const;

  // The keycap at (row, column) of the shown layout; null outside it.
  KeyCap* keyCapAt(int row, int column) const;
  BaseInputEdit* activeEditor() const;

  QFrame* background;
  unsigned shownType = KEYBOARD_LOWER;
  eLineEditType editType = LINE_EDIT_TEXT;
  IpEdit* ipEdit;
  TextEdit* textEdit;
  QString initialText;
  int maxValue = 0;
  int minValue = 0;
  int maxLength = 0;
  QList<_KEYBOARD_ATTRIBUTES_> layouts;
  int focusRow = 0;
  int focusColumn = 0;
  int layoutIndex = 0;

 signals:
  void onKeyboardClosing(QString value);
  void onKeyboardClosing();
  void onKeyboardPress();

 public slots:
  void onKeyCapClick();
  void onEnterClick_form_keyboard() { onKeyCapEnterEvent(); }
  void onEscapeClick_form_keyboard();

 protected:
  bool eventFilter(QObject* obj, QEvent* event) override;
  // Opened, the keyboard takes the focus and its editor line the keys: a
  // USB keyboard types into that line at once.
  void showEvent(QShowEvent* event) override;

 private:
  QList<KeyCap*> createKeyCap(const QList<unsigned>& codes, int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createLayout(unsigned type, const QList<unsigned> (&rows)[3], int x, int y,
                                     int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createLowerCaseKeyboard(int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createUpperCaseKeyboard(int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createSign1CaseKeyboard(int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createSign2CaseKeyboard(int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createNumberKeyboard(int x, int y, int w, int h, int gap);
  _KEYBOARD_ATTRIBUTES_ createIpKeyboard(int x, int y, int w, int h, int gap);
  void upadtaKeyboardLayout(_KEYBOARD_ATTRIBUTES_& layout);
  void showLayout(unsigned type, int row, int column);
};

// The openers: load a row's line edit into the keyboard and show it.
void set_text_keyboard_style(BaseLineEdit* edit, int maxLength, KeyboardDialog* keyboard, bool masked);
void set_ip_keyboard_style(BaseLineEdit* edit, KeyboardDialog* keyboard, const QString& defaultText);
// The keyboard takes the maximum before the minimum.
void set_number_keyboard_style(BaseLineEdit* edit, int minimum, int maximum, int length,
                               KeyboardDialog* keyboard);
