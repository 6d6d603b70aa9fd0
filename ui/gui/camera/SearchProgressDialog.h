#pragma once
// The camera search's progress box: the search text over a bar that counts
// 1, 2, 3, 4, 0 once a second; at the 31st tick it hides and reports the
// time-out. The count is a SearchProgressTimer: its own, or the camera
// search session's, so the box shows the count the session acts on.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QString>

#include "camera/CameraSearch.h"

class SearchProgressDialog : public QDialog {
  Q_OBJECT
 public:
  // count: the session's count (not owned); nullptr: a count of its own.
  explicit SearchProgressDialog(QWidget* parent, SearchProgressTimer* count = nullptr);

  void setContext(const QString& text) { textLabel->setText(text); }
  // Restarts the count (the argument does not change the 31 ticks).
  void setWaitTime(int seconds);
  // Hides the box and stops the count.
  void stop();
  void changeThemeType();
  int tickCount() const { return timer->tickCount(); }
  SearchProgressTimer* progressTimer() { return timer; }

  QFrame* bodyContainer;
  QLabel* textLabel;
  QProgressBar* progressBar;

 signals:
  void timeOut();

 public slots:
  // One second of the count (the timer's slot; tests drive it).
  void tick() { timer->tick(); }

 private slots:
  void onValueChanged(int value);
  void onTimeOut();

 private:
  void updateLayout();
  SearchProgressTimer* timer;
};
