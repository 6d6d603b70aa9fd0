#pragma once
// The edit fields of the on-screen keyboard: TextEdit (text, numbers and
// passwords with their own asterisk masking) and IpEdit (dotted IPv4 with
// per-field correction), both turning USB keyboard keys into the keycaps'
// character signals and taking them; and the channel-number overlay of the
// control screen. What a field shows selected is what its next key acts on.

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "widgets/GuiTypes.h"

class BaseInputEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit BaseInputEdit(QWidget* parent);

  // Refreshes the cursor/selection record from the field; each edit and
  // cursor step starts with it.
  void getSelectData();
  void setFocusPre();
  void setFocusNext();
  // The USB keyboard's Delete: the selection, as backspace erases it, or
  // what follows the cursor.
  virtual void deleteText();
  // s with the selectLength characters at cursorPos replaced by ch.
  QString replaceSelectText(char ch, const QString& s) const;

  virtual void updateText(const QString& text) = 0;
  virtual void insertChar(char ch) = 0;
  virtual void backSpaceText() = 0;
  virtual QString getValue() const = 0;

  // The USB key code to character table (68 printable keys).
  static const QHash<int, char>& keyMap();

  int cursorPos = 0;
  int selectLength = 0;
  QString selectText;
  int inputType = LINE_EDIT_TEXT;

 public slots:
  // The field's own character and backspace signals: a USB keyboard edits
  // it directly.
  void recv_char_form_keyboard(char ch) { insertChar(ch); }
  void recv_backspace_form_keyboard() { backSpaceText(); }

 signals:
  void send_char_form_keyboard(char ch);
  void send_backspace_form_keyboard();
  void send_enter_form_keyboard();
  void send_escape_from_keyboard();
  void send_keyboard_press();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // The record after an edit: the cursor, nothing selected.
  void resetRecord();
};

class TextEdit : public BaseInputEdit {
  Q_OBJECT
 public:
  explicit TextEdit(QWidget* parent);

  void setInuptLimit(int maximum, int minimum, int maxLength);
  static QString setMaskPassowrd(int n) { return QString(n, QLatin1Char('*')); }
  void updateText(const QString& text) override;
  void insertChar(char ch) override;
  void backSpaceText() override;
  QString getValue() const override;

  int maximum = 0;
  int minimum = 0;
  int maxLength = 0;
  QString plainText;
};

class IpEdit : public BaseInputEdit {
  Q_OBJECT
 public:
  explicit IpEdit(QWidget* parent);

  void updateText(const QString& text) override;
  void insertChar(char ch) override;
  void backSpaceText() override;
  // The dots after the cursor are stepped over: the digit after them goes.
  void deleteText() override;
  // Empty fields read as "255".
  QString getValue() const override;

  // The corrected field, or an empty text when it is right as typed.
  static QString validateIpField(const QString& field);
  // The position after the first dot at or after `from`; -1 when none.
  static int seekNextDotPos(const QString& s, int from);
  // The number of dots before pos: the index of the field holding pos.
  static int seekCurPartIndex(const QString& s, int pos);

 private slots:
  void forgetJump() { jumpedTo = -1; }

 private:
  // Where the cursor jumped to the next field after a full one, until it
  // moves: a dot typed there is the dot the jump already passed.
  int jumpedTo = -1;
};

// The large red channel number typed with the remote's digit keys.
class InputNumberWidget : public QWidget {
  Q_OBJECT
 public:
  explicit InputNumberWidget(QWidget* parent);

  void updateGeometry(int x, int y, int w, int h);
  void setValue(int current, int maximum);
  void insertValue(const QString& digit);
  void recvIrPressEvent(KeyStatus key);

  QLabel* numberLabel;
  int maxNumber = 0;

 signals:
  void onInputNumberScuess(int index);
};
