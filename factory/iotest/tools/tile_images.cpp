// Draws the IO test's tile images (device icons and the pass and fail
// marks) into a folder; run at build time on Qt's offscreen platform. The
// frames stretch them over their colour, so the icons are drawn on
// transparency.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "FontSetup.h"

namespace {

// The glyph is a single UTF-16 unit, which is enough because these codes lie below 0x10000. The
// colour is 0xAARRGGBB, so the leading ff makes it opaque.
struct Tile {
  const char* file;
  ushort glyph;  // FontAwesome 4.7
  const char* caption;
  QRgb colour;
};

const Tile kTiles[] = {
    {"usb_connect.png", 0xf287, "USB", 0xff202020},
    {"sdcard.png", 0xf0a0, "SD", 0xff202020},
    {"network.png", 0xf0e8, "LAN", 0xff202020},
    {"ir_receiver.png", 0xf1eb, "IR", 0xff202020},
    {"button.png", 0xf192, "RESET", 0xff202020},
    {"d_mouse_1.png", 0xf245, "MOUSE", 0xff202020},
    {"status_scuess.png", 0xf00c, "PASS", 0xff22bb33},
    {"status_error.png", 0xf00d, "FAIL", 0xffee2222},
};

QImage Draw(const Tile& t) {
  QImage img(300, 330, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, which would show around the icon without this.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont fa(QStringLiteral("FontAwesome"));
  fa.setPixelSize(170);
  p.setFont(fa);
  p.setPen(QColor::fromRgba(t.colour));
  // The icon's box runs from y 20 to 230 and the caption's from 230 to 320, which leaves 10 pixels
  // free at the bottom.
  p.drawText(QRectF(0, 20, 300, 210), Qt::AlignCenter, QString(QChar(t.glyph)));
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(54);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 230, 300, 90), Qt::AlignCenter, QLatin1String(t.caption));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform while QApplication is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Checked after QApplication, which removes the options Qt itself understands from argc and
  // argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  installFontSubstitutions();
  // Qt silently falls back to another font when one is missing, and the icons would then come out
  // as wrong or empty glyphs.
  if (!QFontDatabase().families().contains(QStringLiteral("FontAwesome"))) {
    std::fprintf(stderr, "tile_images: the FontAwesome font is not installed (fonts-font-awesome)\n");
    return 1;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out);
  for (const Tile& t : kTiles) {
    const QString path = out + QLatin1Char('/') + QLatin1String(t.file);
    if (!Draw(t).save(path, "PNG")) {
      std::fprintf(stderr, "tile_images: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
