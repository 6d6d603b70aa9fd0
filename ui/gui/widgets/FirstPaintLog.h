// Logs once, after a window's first paint has gone to the screen, how many
// widgets, windows and style sheets the program built: the marker the
// start-up bench waits for, in the gui and in its anchor alike.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class FirstPaintLog : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, [] {
        int windows = 0, sheets = 0;
        const QWidgetList all = QApplication::allWidgets();
        for (const QWidget* w : all) {
          if (w->isWindow()) ++windows;
          if (!w->styleSheet().isEmpty()) ++sheets;
        }
        std::printf("### gui main window drawn: %d widgets, %d windows, %d style sheets\n",
                    static_cast<int>(all.size()), windows, sheets);
        std::fflush(stdout);
      });
    }
    return false;
  }
};
