// Draws the device test's pictures (the ":/images/" resource tree) into a
// folder at build time: simple line icons on a transparent ground.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using Draw = std::function<void(QPainter&)>;

// Round caps and joins reach half the pen width past each end point: at width 8, a line ending at
// y 114 paints down to about 118. Leave that margin when placing shapes near the edge.
QPen Pen(const QColor& c, int width = 8) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Builds the map on the first call and returns the same one afterwards. The key is both the PNG's
// file name and its alias in the resource list, so a new entry here needs no change in main.
// Coordinates assume the 128 by 128 canvas that main creates.
const std::map<QString, Draw>& Pictures() {
  static const std::map<QString, Draw> pictures = {
      {"hard-drive.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawRoundedRect(16, 36, 96, 56, 10, 10);
         // Set after the body is drawn, so only the small disc is filled and the body stays an
         // outline.
         p.setBrush(QColor(0, 210, 255));
         p.drawEllipse(QPoint(92, 64), 8, 8);
       }},
      {"microphone.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawRoundedRect(48, 14, 32, 60, 16, 16);
         // QPainter takes angles in sixteenths of a degree, counter-clockwise from three o'clock.
         // Start 180 and span 180 give the lower half of the ellipse, whose lowest point is y 40 +
         // 56 = 96, where the stand begins.
         p.drawArc(32, 40, 64, 56, 180 * 16, 180 * 16);
         p.drawLine(64, 96, 64, 114);
         p.drawLine(44, 114, 84, 114);
       }},
      {"power.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white, 10));
         p.drawArc(24, 24, 80, 80, 120 * 16, -240 * 16);
         p.drawLine(64, 14, 64, 62);
       }},
      {"wireless.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         // Radii 20, 50 and 80 share the centre (64, 100), and each arc covers 45 to 135 degrees.
         // The largest circle's box starts at x -16, but the quarter drawn spans only about x 7 to
         // 121, so it fits the canvas.
         for (int r = 20; r <= 80; r += 30) p.drawArc(64 - r, 100 - r, 2 * r, 2 * r, 45 * 16, 90 * 16);
       }},
      {"remove_link.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawRoundedRect(14, 48, 44, 32, 14, 14);
         p.drawRoundedRect(70, 48, 44, 32, 14, 14);
         p.setPen(Pen(QColor(255, 60, 60)));
         p.drawLine(56, 30, 72, 98);
       }},
      {"download.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawLine(64, 16, 64, 88);
         p.drawLine(40, 64, 64, 88);
         p.drawLine(88, 64, 64, 88);
         p.drawLine(24, 110, 104, 110);
       }},
      {"mute.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawPolygon(QPolygon({QPoint(20, 50), QPoint(44, 50), QPoint(70, 26), QPoint(70, 102),
                                 QPoint(44, 78), QPoint(20, 78)}));
         p.drawLine(84, 48, 112, 80);
         p.drawLine(112, 48, 84, 80);
       }},
      {"usb_connect.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawLine(64, 12, 64, 104);
         p.drawLine(64, 76, 36, 52);
         p.drawLine(64, 64, 92, 42);
         p.setBrush(Qt::white);
         p.drawEllipse(QPoint(64, 108), 10, 10);
         p.drawRect(86, 34, 12, 12);
         p.drawEllipse(QPoint(36, 50), 7, 7);
       }},
      {"sync.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         // The two arcs run from 30 to 180 and from 210 to 360 degrees, leaving two 30 degree gaps
         // opposite each other.
         p.drawArc(24, 24, 80, 80, 30 * 16, 150 * 16);
         p.drawArc(24, 24, 80, 80, 210 * 16, 150 * 16);
       }},
      {"network.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawRect(40, 12, 48, 36);
         p.drawRect(12, 80, 40, 32);
         p.drawRect(76, 80, 40, 32);
         // The trunk leaves the upper box at its bottom edge, 12 + 36 = 48; the branches drop at x
         // 32 and 96, the middles of the lower boxes.
         p.drawLine(64, 48, 64, 64);
         p.drawLine(32, 64, 96, 64);
         p.drawLine(32, 64, 32, 80);
         p.drawLine(96, 64, 96, 80);
       }},
      {"speaker.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawPolygon(QPolygon({QPoint(16, 50), QPoint(40, 50), QPoint(66, 26), QPoint(66, 102),
                                 QPoint(40, 78), QPoint(16, 78)}));
         p.drawArc(60, 40, 40, 48, -60 * 16, 120 * 16);
         p.drawArc(56, 22, 64, 84, -60 * 16, 120 * 16);
       }},
      {"refresh-bold.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white, 12));
         // Runs from 60 to 350 degrees; the filled triangle covers the starting end, near (85,
         // 28).
         p.drawArc(22, 22, 84, 84, 60 * 16, 290 * 16);
         p.setBrush(Qt::white);
         p.drawPolygon(QPolygon({QPoint(92, 10), QPoint(108, 42), QPoint(74, 40)}));
       }},
      {"approve.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white, 14));
         // With a 14 wide pen the ring paints from about 3 to 125, just inside the canvas.
         p.drawEllipse(10, 10, 108, 108);
         p.drawLine(36, 66, 56, 88);
         p.drawLine(56, 88, 94, 42);
       }},
      {"d_mouse_1.png",
       [](QPainter& p) {
         p.setPen(Pen(Qt::white));
         p.drawRoundedRect(32, 20, 64, 92, 30, 30);
         p.drawLine(64, 20, 64, 56);
         p.drawLine(32, 56, 96, 56);
       }},
  };
  return pictures;
}

}  // namespace

// No application object is created, which is enough for shapes on a QImage; drawing text would
// need a QGuiApplication. Returns 2 for wrong arguments and 1 when a file can't be written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <qrc file>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/images\">\n");
  for (const auto& entry : Pictures()) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    // A new painter for each picture keeps one entry's pen and brush from leaking into the next.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    entry.second(painter);
    painter.end();
    const QString path = folder + QLatin1Char('/') + entry.first;
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    // The alias joins the prefix, giving names such as ":/images/sync.png". rcc resolves a
    // relative path from the .qrc file's folder, while save uses the working directory, so an
    // absolute folder suits both.
    qrc += QStringLiteral("    <file alias=\"%1\">%2</file>\n").arg(entry.first, path);
  }
  qrc += QStringLiteral("  </qresource>\n</RCC>\n");
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(qrc.toUtf8()) < 0) return 1;
  return 0;
}
