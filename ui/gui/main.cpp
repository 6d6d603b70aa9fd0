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
#include "GlIntegration.h"
#include "core/platform_args.h"
#include "main/MainWindow.h"
#include "widgets/FirstPaintLog.h"
#include "widgets/GuiTypes.h"
#include "widgets/ThemeCatalog.h"

int main(int argc, char** argv) {
  std::vector<std::string> words = guiPlatformArguments(argc > 0 ? argv[0] : "gui");
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(&w[0]);
  args.push_back(nullptr);
  int count = static_cast<int>(words.size());

  // Qt 5 keeps only the locale codec (no codecs for tr() and C strings).
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  useFramebufferPointSize();
  skipUnusedGlIntegration();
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
