#pragma once
// An Xvfb screen of the test's own, and screenshots a person looks at.

#include <QImage>
#include <QString>

class QWidget;

namespace testscreen {

// Starts Xvfb at the size ("1920x1080") on a display of its own, without
// GLX, and points Qt's xcb platform at it, with no GL integration. Call
// before QApplication; stopped at exit.
bool StartXvfbScreen(const char* size);

// Saves the widget's grab as <folder>/<name>.png and returns the image.
QImage SaveScreenshot(QWidget* widget, const QString& folder, const QString& name);

// Saves the whole screen as <folder>/<name>.png and returns the image.
QImage SaveScreen(const QString& folder, const QString& name);

}  // namespace testscreen
