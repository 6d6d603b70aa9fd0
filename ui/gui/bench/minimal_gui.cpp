// The start-up anchor of the gui bench: a minimal Qt 5 program that builds
// the widgets, windows and style sheets the gui reports at its start (the
// bench passes the gui's own counts), with theme images in the sheets and a
// one-second clock label, shows its full-screen window and logs the same
// line as the gui after the first paint.
//
//   minimal_gui [--widgets N] [--windows W] [--sheets S] [--images DIR]
//
// The style sheets go on the windows first, then on widgets in the order
// they are made, each a sheet for its own kind of widget.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "widgets/FirstPaintLog.h"

namespace {

QString windowSheet(const QString& images) {
  return QStringLiteral(
             "QPushButton { border-image: url(%1button/btn_normal.png); color: #000000; font: 18pt "
             "NotoSansCJKtc; }"
             "QPushButton:hover { border-image: url(%1button/btn_hover.png); }"
             "QPushButton:focus { border-image: url(%1button/btn_hover.png); }"
             "QLabel { color: #000000; font: 18pt NotoSansCJKtc; }"
             "QFrame#panel { background-color: #B7BABE; border: none; }")
      .arg(images);
}

// A widget's own sheet, for its kind (button, label or panel).
QString widgetSheet(int kind, const QString& images) {
  switch (kind) {
    case 0:
      return QStringLiteral(
                 "QPushButton { border-image: url(%1button/btn_normal.png); color: #000000; font: 18pt "
                 "NotoSansCJKtc; } QPushButton:focus { border-image: url(%1button/btn_hover.png); }")
          .arg(images);
    case 1:
      return QStringLiteral("QLabel { color: #000000; font: 18pt NotoSansCJKtc; }");
    default:
      return QStringLiteral("QFrame { background-color: #B7BABE; border: none; }");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int widgets = 0;
  int windows = 0;
  int sheets = 0;
  QString images = QStringLiteral("/opt/box/images/gray_blue/");
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--widgets")) widgets = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--windows")) windows = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--sheets")) sheets = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--images")) images = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (windows < 1 || widgets < windows + 1) {
    std::fprintf(stderr, "usage: %s --widgets N --windows W [--sheets S] [--images DIR] (N > W >= 1)\n", argv[0]);
    return 2;
  }

  // Like the gui: no OpenGL integration on X, so both pay the same start.
  if (!std::getenv("QT_XCB_GL_INTEGRATION")) ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  QApplication app(argc, argv);
  auto* window = new QWidget(nullptr, Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_TranslucentBackground);
  if (QScreen* screen = QGuiApplication::primaryScreen()) window->setGeometry(screen->geometry());
  window->setWindowState(Qt::WindowFullScreen);

  // Every window but the main one is a hidden dialog of it, as the gui's are.
  QList<QWidget*> holders{window};
  for (int i = 1; i < windows; ++i) {
    auto* d = new QDialog(window, Qt::Dialog | Qt::FramelessWindowHint);
    d->resize(1200, 800);
    d->hide();
    holders << d;
  }
  int sheetsLeft = sheets;
  for (QWidget* h : holders)
    if (sheetsLeft > 0) {
      h->setStyleSheet(windowSheet(images));
      --sheetsLeft;
    }

  // The rest round-robin over the windows: buttons, labels and panels (the
  // clock label below is the last widget).
  const int width = window->width() > 0 ? window->width() : 1920;
  for (int n = windows + 1, k = 0; n < widgets; ++n, ++k) {
    QWidget* parent = holders[k % windows];
    const int slot = k / windows;
    const QRect r((slot % 8) * (width / 8), (slot / 8) * 40, width / 8 - 4, 36);
    QWidget* w;
    switch (k % 3) {
      case 0:
        w = new QPushButton(QStringLiteral("Button %1").arg(k), parent);
        break;
      case 1:
        w = new QLabel(QStringLiteral("Label %1").arg(k), parent);
        break;
      default: {
        auto* f = new QFrame(parent);
        f->setObjectName(QStringLiteral("panel"));
        w = f;
        break;
      }
    }
    w->setGeometry(r);
    if (sheetsLeft > 0) {
      w->setStyleSheet(widgetSheet(k % 3, images));
      --sheetsLeft;
    }
  }

  // The live view's one-second clock, as the gui has.
  auto* clock = new QLabel(window);
  clock->setGeometry(10, 10, 400, 34);
  if (sheetsLeft > 0) clock->setStyleSheet(widgetSheet(1, images));
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, clock, [clock] {
    clock->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
  });
  tick.start(1000);

  FirstPaintLog firstPaint;
  window->installEventFilter(&firstPaint);
  window->show();
  const int rc = app.exec();
  delete window;
  return rc;
}
