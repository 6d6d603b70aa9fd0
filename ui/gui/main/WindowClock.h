#pragma once
// What the main window's one-second timer reads: the tick itself, the local
// date and time, and the pointer's position. The window takes the real one
// unless another was handed in before it was built (tests drive ticks and
// time by hand and place the pointer).

#include <QDateTime>
#include <QObject>
#include <QPoint>

class QTimer;

class WindowClock : public QObject {
  Q_OBJECT
 public:
  explicit WindowClock(QObject* parent = nullptr);

  // Ticks once a second from now on.
  virtual void start();
  virtual QDateTime now() const;
  virtual QPoint cursorPos() const;

  // The clock of the windows built from now on; null puts the real one back.
  // A clock handed in must outlive those windows.
  static void inject(WindowClock* clock);
  static WindowClock* injected();

 signals:
  void tick();

 private:
  QTimer* timer_ = nullptr;
};
