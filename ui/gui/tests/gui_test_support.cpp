/*
 * Implements the GUI test helpers: starting the screen and saving shots through testscreen,
 * sending USB keys, preparing the global Machine record, filtering stub logs and finding texts
 * that do not fit. The screen's name is kept in one string, which has to be set before the screen
 * is started or measured; tests derive the size and the resolution name from it. UseTheme and
 * PlugStick write fields of Machine and touch no widget.
 */
#include "gui_test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QPalette>
#include <QStringList>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <string>

#include "core/MachineProperties.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "testscreen/TestScreen.h"

namespace gui_test {

namespace {
#ifdef GUI_TEST_SCREEN
std::string g_screen = GUI_TEST_SCREEN;
#else
std::string g_screen = "1920x1080";
#endif
}  // namespace

bool StartXvfbScreen(const char* size) { return testscreen::StartXvfbScreen(size); }

QImage SaveScreenshot(QWidget* widget, const QString& name) {
  return testscreen::SaveScreenshot(widget, QStringLiteral(GUI_SCREENSHOT_DIR), name);
}

QImage SaveScreen(const QString& name) { return testscreen::SaveScreen(QStringLiteral(GUI_SCREENSHOT_DIR), name); }

void TypeOnUsb(const QString& text) {
  // An upper-case letter is sent as its lower-case key with Shift, so S goes as s plus Shift.
  // Other characters go as they are, without Shift.
  for (const QChar c : text)
    QTest::keyClick(static_cast<QWidget*>(nullptr), c.toLower().toLatin1(),
                    c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
}

void PressOnUsb(Qt::Key key) { QTest::keyClick(static_cast<QWidget*>(nullptr), key); }

void UseTheme(const QString& theme, const QString& resolution, const QString& imageRoot) {
  Machine.theme_color = theme;
  Machine.resolution = resolution;
  // The root must end with a slash: /opt/box/images/ and gray_blue give
  // /opt/box/images/gray_blue/.
  Machine.image_path = imageRoot + theme + QLatin1Char('/');
}

// The pointer is valid only until the next SetScreenName, which may move the string's storage.
const char* ScreenName() { return g_screen.c_str(); }

void SetScreenName(const char* name) { g_screen = name; }

QSize ScreenSizeOf(const char* name) {
  const QStringList parts = QString::fromLatin1(name).split(QLatin1Char('x'));
  // The name must contain an x, since at(1) needs a second part; a part that is no number becomes
  // 0.
  return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

QString ResolutionOf(QSize screen) {
  return screen.height() <= 720 ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P");
}

Backdrop::Backdrop(QSize size) {
  setFixedSize(size);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  setPalette(p);
}

void PlugStick() {
  Machine.mount_enable = true;
  // Only the type is reset, so a mount point left in another port stays there.
  for (HOTPLUG_MSG& port : Machine.ports) port.dev_type = kHotplugEmptyPort;
  // The stick as the hotplug daemon reports it.
  Machine.ports[0].dev_type = 0;
  Machine.ports[0].mount_point = QStringLiteral("/mnt/USB1");
}

std::vector<std::string> StubLogLines(const char* path, const std::vector<std::string>& programs) {
  std::string text;
  oxa::ReadFile(path, &text);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    bool wanted = programs.empty();
    for (const std::string& p : programs) {
      // Comparing with the blank included keeps longer names out: reboot matches "reboot now" but
      // not "rebooter".
      if (line == p || line.compare(0, p.size() + 1, p + " ") == 0) wanted = true;
    }
    if (wanted) lines.push_back(line);
  }
  return lines;
}

QStringList CutTexts(QWidget* root) {
  QStringList cut;
  for (QLabel* l : root->findChildren<QLabel*>()) {
    // Visibility is judged relative to root, so root itself need not be shown yet. Labels with
    // line breaks are not measured.
    if (!l->isVisibleTo(root) || l->text().isEmpty() || l->text().contains(QLatin1Char('\n'))) continue;
    if (l->wordWrap()) {
      const int needed = l->heightForWidth(l->width());
      if (needed > l->height())
        cut << QStringLiteral("%1 (wrapped: %2 high in %3)").arg(l->text()).arg(needed).arg(l->height());
      continue;
    }
    const QFontMetrics fm = l->fontMetrics();
    const QRect r = l->contentsRect();
    // Where the line's ink lands: the line box placed as the alignment says.
    const Qt::Alignment a = l->alignment();
    int top = r.top() + (r.height() - fm.height()) / 2;
    if (a & Qt::AlignTop) top = r.top();
    // QRect::bottom() is the last row inside, hence the 1: in rows 0 to 39 a font 24 high starts
    // at 16.
    if (a & Qt::AlignBottom) top = r.bottom() + 1 - fm.height();
    // The tight rectangle is relative to the baseline, so the ascent is added to bring it into the
    // label's coordinates.
    const QRect ink = fm.tightBoundingRect(l->text()).translated(0, top + fm.ascent());
    if (fm.horizontalAdvance(l->text()) > r.width() || ink.top() < r.top() || ink.bottom() > r.bottom())
      cut << QStringLiteral("%1 (%2 wide, ink %3..%4, in %5x%6)")
                 .arg(l->text())
                 .arg(fm.horizontalAdvance(l->text()))
                 .arg(ink.top())
                 .arg(ink.bottom())
                 .arg(r.width())
                 .arg(r.height());
  }
  for (QGroupBox* g : root->findChildren<QGroupBox*>()) {
    if (!g->isVisibleTo(root) || g->title().isEmpty()) continue;
    // Keeps 40 pixels of the width free: a box 300 wide takes a title of up to 260.
    if (g->fontMetrics().horizontalAdvance(g->title()) > g->width() - 40)
      cut << QStringLiteral("group %1").arg(g->title());
  }
  return cut;
}

}  // namespace gui_test
