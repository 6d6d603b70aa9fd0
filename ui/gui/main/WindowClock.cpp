/*
 * Wraps Qt's timer, date and cursor calls behind virtual methods, beside a process-wide pointer to
 * a replacement clock.
 */
#include "main/WindowClock.h"

#include <QCursor>
#include <QTimer>

namespace {
WindowClock* g_injected = nullptr;
}

WindowClock::WindowClock(QObject* parent) : QObject(parent) {}

void WindowClock::start() {
  // Created and connected once, so a repeated start restarts the interval without doubling ticks.
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &WindowClock::tick);
  }
  timer_->start(1000);
}

QDateTime WindowClock::now() const { return QDateTime::currentDateTime(); }

QPoint WindowClock::cursorPos() const { return QCursor::pos(); }

void WindowClock::inject(WindowClock* clock) { g_injected = clock; }

WindowClock* WindowClock::injected() { return g_injected; }
