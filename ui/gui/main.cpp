// The gui program: the on-screen interface drawn over the video plane.

#include <QApplication>
#include <QEvent>
#include <QTextCodec>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "FontSetup.h"
#include "core/platform_args.h"
#include "main/MainWindow.h"
#include "widgets/GuiTypes.h"
#include "widgets/ThemeCatalog.h"

namespace {

// Logs once, after the main window's first paint has gone to the screen, how
// many widgets, windows and style sheets the start built.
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words = guiPlatformArguments(argc > 0 ? argv[0] : "gui");
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(&w[0]);
  args.push_back(nullptr);
  int count = static_cast<int>(words.size());

  // Qt 5 keeps only the locale codec (no codecs for tr() and C strings).
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  useFramebufferPointSize();
  QApplication app(count, args.data());
  installFontSubstitutions();
  theme_catalog::installImageCache();
  theme_catalog::registerThemeBundles();
  registerGuiMetaTypes();
  std::printf("\33[36m### gui started on %s\33[0m\n", qPrintable(QGuiApplication::platformName()));
  std::fflush(stdout);
  // The window deletes itself on close; on the box the loop runs until reboot.
  auto* window = new MainWindow();
  FirstPaintLog firstPaint;
  window->installEventFilter(&firstPaint);
  window->show();
  return app.exec();
}
