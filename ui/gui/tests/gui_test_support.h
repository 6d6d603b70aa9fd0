#pragma once
// Helpers of the GUI tests: an Xvfb screen of the test's own, screenshots,
// remote keys sent as the IR receiver hands them over, and theme switching.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/GuiTypes.h"

namespace gui_test {

// Starts Xvfb at the size ("1920x1080") on a display of its own and points
// Qt's xcb platform at it. Call before QApplication; stopped at exit.
bool StartXvfbScreen(const char* size);

// Saves the widget's grab as <build>/ui/gui/screenshots/<name>.png and
// returns the image.
QImage SaveScreenshot(QWidget* widget, const QString& name);
// The same of the whole screen, every window on it.
QImage SaveScreen(const QString& name);

// The texts under root that do not fit their place: a one-line label cut
// at a side or whose ink runs out of it at the top or bottom, a wrapped
// label whose lines need more height, a group title wider than its box.
// Each with its measures, for the failure message.
QStringList CutTexts(QWidget* root);

// Sets the theme, resolution and image folder the style builders read.
void UseTheme(const QString& theme, const QString& resolution,
              const QString& imageRoot = QStringLiteral("/opt/box/images/"));

// The size of the test's screen, "1920x1080" unless set (the program's
// --oxa_variant, or its build's GUI_TEST_SCREEN).
const char* ScreenName();
void SetScreenName(const char* name);

// The size of a screen named "1920x1080".
QSize ScreenSizeOf(const char* name);

// The resolution the style builders know a screen by: "HD 720P" up to 720
// lines, else "HD 1080P".
QString ResolutionOf(QSize screen);

// The dark full-screen backdrop that a screen test shows its widgets on.
class Backdrop : public QWidget {
 public:
  explicit Backdrop(QSize size);
};

// Sets the record of a box with one USB stick, in its first port at
// /mnt/USB1 (the other ports empty), and mounting on.
void PlugStick();

// The lines of the recording stubs' log at `path`: those of the named
// programs (the line is the name, or starts with the name and a space), or
// every line when none is named.
std::vector<std::string> StubLogLines(const char* path, const std::vector<std::string>& programs = {});

// Keys of a USB keyboard as the window system hands them over: to the focus
// widget of the window that has the focus. Upper-case letters with Shift.
void TypeOnUsb(const QString& text);
void PressOnUsb(Qt::Key key);

// A remote key the way the IR receiver delivers it.
inline KeyStatus RemoteKey(eKeyIdentity key, uint32_t status = KEY_STATE_PRESSED) {
  return KeyStatus{static_cast<uint32_t>(key), status};
}

}  // namespace gui_test
