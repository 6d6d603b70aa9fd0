#pragma once
// The small leaf controls of the GUI: push button, label, display-only line
// edit, wrapping spin box, image icon, the timed status icon of a video tile
// and the menu action. None takes the keyboard focus (but the spin box);
// mouse signals are sent for the left button only.

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTimer>

class BasePushButton : public QPushButton {
  Q_OBJECT
 public:
  explicit BasePushButton(QWidget* parent = nullptr);
 signals:
  void onMouseClicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class BaseLabel : public QLabel {
  Q_OBJECT
 public:
  explicit BaseLabel(QWidget* parent = nullptr);
 signals:
  void onMouseClicked();
  void onWheelEvent(int step);  // +1 or -1

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

// Display-only: its text is edited through the on-screen keyboard. Disabled
// until its row enables it.
class BaseLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit BaseLineEdit(QWidget* parent = nullptr);

  void setValue(const QString& text) { setText(text); }
  QString getValue() const { return text(); }
  void clearValue() { setText(QString()); }
  void setMaskEnable(bool on);

  bool maskEnabled = false;

 signals:
  void onMouseClicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// A spin box whose arrows and wheel wrap around at the ends.
class BaseSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  BaseSpinBox(QWidget* parent, int index);

  void setLimitValue(int maxLength, int maximum, int minimum);
  QString getCurrentValue() const { return QString::number(value()); }
  // Takes a typed text when it has at most maxLength characters.
  void updateValue(const QString& text);
  void releaseFocus();

  int index;
  int maxLength = 0;

 signals:
  void onMousePress(int index);
  void onWheelEvent();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

// A square frame drawn by one image of the theme's "icon/" folder.
class BaseIcon : public QFrame {
  Q_OBJECT
 public:
  BaseIcon(QWidget* parent, int x, int y, int size);

  void setIconPath(const QString& name);
  void updateIconImage(const QString& name);
  void updateSize(int w, int h) { resize(w, h); }

  QString iconName;
  bool clickable = false;

 signals:
  void onMousePressed();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// A video tile's 32-pixel feature icon. States: 0 hidden, 1 shown, 2 in use,
// 3 error (cleared to 0 after 5 seconds), 4 not supported (hidden).
class StatusIcon : public BaseIcon {
  Q_OBJECT
 public:
  StatusIcon(QWidget* parent, int x, int y);

  static constexpr int kErrorClearMs = 5000;

  void setIconStauts(int status);
  bool isDisplay() const { return iconStatus != 0 && iconStatus != 4; }
  bool isUse() const { return iconStatus == 2; }
  bool isSupport() const { return supported; }
  void startCount(int ms) { timer->start(ms); }
  void changeLocation(int x, int y) { move(x, y); }

  int iconStatus = 0;
  bool supported = true;
  QString imagePrefix;
  QTimer* timer;

 signals:
  void onTimerClose();

 public slots:
  void onTimeOutEvent();
};

class BaseAction : public QAction {
  Q_OBJECT
 public:
  static constexpr unsigned kChannelKind = 0x3101;

  BaseAction(QWidget* parent, unsigned kind, int id);
  void setCheckState(bool checked);

  unsigned kind;
  int id;

 signals:
  void onActChannelTriggered(int id);
  void onActCommandTriggered(int id);

 public slots:
  void onTriggered();
};
