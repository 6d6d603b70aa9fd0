/*
 * Hides and restores the application's mouse cursor behind one flag.
 */
#include "widgets/CursorState.h"

#include <QApplication>
#include <QCursor>

namespace {
bool g_hidden = false;
}

bool isMouseCursorHidden() { return g_hidden; }

void setMouseCursorHidden(bool hidden) {
  // Qt stacks override cursors, so a second hide would need a second restore.
  if (hidden == g_hidden) return;
  g_hidden = hidden;
  if (hidden) {
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}
