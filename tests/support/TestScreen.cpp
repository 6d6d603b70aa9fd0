#include "testscreen/TestScreen.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "GlIntegration.h"
#include "oxa/run_program.h"

namespace testscreen {

namespace {
int g_xvfb_pid = -1;

void StopXvfb() {
  if (g_xvfb_pid > 0) {
    ::kill(g_xvfb_pid, SIGTERM);
    oxa::WaitProgram(g_xvfb_pid);
    g_xvfb_pid = -1;
  }
}

QImage Save(const QImage& image, const QString& folder, const QString& name) {
  QDir().mkpath(folder);
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
  return image;
}
}  // namespace

bool StartXvfbScreen(const char* size) {
  // A display number of our own: the sandbox has a fresh /tmp, but a run by
  // hand shares the host's.
  const int display = 100 + static_cast<int>(::getpid() % 800);
  const std::string name = ":" + std::to_string(display);
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  // No GLX: neither the server nor the program under test loads the
  // machine's GL driver, whose release the tests would then depend on.
  g_xvfb_pid = oxa::StartProgram(
      {"Xvfb", name, "-screen", "0", std::string(size) + "x24", "-nolisten", "tcp", "-extension", "GLX"});
  if (g_xvfb_pid < 0) return false;
  std::atexit(StopXvfb);
  QElapsedTimer clock;
  clock.start();
  struct stat st;
  while (::stat(socket.c_str(), &st) != 0) {
    if (clock.elapsed() > 60000) return false;
    QThread::msleep(20);
  }
  qputenv("DISPLAY", name.c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  skipUnusedGlIntegration();
  return true;
}

QImage SaveScreenshot(QWidget* widget, const QString& folder, const QString& name) {
  return Save(widget->grab().toImage(), folder, name);
}

QImage SaveScreen(const QString& folder, const QString& name) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QImage();
  return Save(screen->grabWindow(0).toImage(), folder, name);
}

}  // namespace testscreen
