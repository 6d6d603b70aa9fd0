// Draws the GUI's theme images: every file the style builders can name, for
// both themes and both size sets, into <output>/<theme>/... . Run at build
// time on Qt's offscreen platform. A flat look: rounded controls whose
// normal, hover, down and disabled looks differ, icons from the Font Awesome
// font or simple paths, keycaps with their characters.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <cmath>
#include <cstdio>

#include "FontSetup.h"
#include "core/MachineProperties.h"
#include "widgets/ThemeCatalog.h"

namespace {

// Turns each image path that theme_catalog lists into a drawn PNG file. For each theme and
// resolution, main sets the global Machine, asks for the list and hands the part of the path below
// the theme folder to drawImage. That function strips the look, size and state endings from the
// file name; the folder and the remaining base then choose the canvas size, the glyph and the way
// of drawing. The palette carries the colours that differ between themes, while a few, such as the
// error red, are fixed in the drawing code. The application object and the font setup must come
// before any drawing, since icons and captions are text.
struct Palette {
  QColor accent;      // focus and pressed fills
  QColor base;        // control face
  QColor hover;       // control face under the pointer
  QColor pressed;     // pressed face of plain controls
  QColor glyph;       // icons and captions on light faces
  QColor panel;       // dialog and bar backgrounds
  QColor strip;       // tool-bar strip
  QColor stripGlyph;  // icons on the strip
};

// A name other than "light_orange" gets the second palette. The values are matched to the fields
// by position and all have the same type, so reordering the fields would swap colours without a
// compile error.
Palette paletteFor(const QString& theme) {
  if (theme == QLatin1String("light_orange")) {
    return {QColor("#F14F07"), QColor("#E2DCD4"), QColor("#F5F0E9"), QColor("#CDC2B3"),
            QColor("#40221D"), QColor("#F5F0E9"), QColor("#CDC2B3"), QColor("#40221D")};
  }
  return {QColor("#2894FF"), QColor("#B7BABE"), QColor("#D9D7D7"), QColor("#92969F"),
          QColor("#444B54"), QColor("#D9D7D7"), QColor("#444B54"), QColor("#FFFFFF")};
}

// kPlain stands for a name with no look ending. faceFor gives it the same face as kNormal.
enum Look { kPlain, kNormal, kHover, kDown, kDisable };

// Font Awesome 4.7 code points for the image bases.
const QHash<QString, ushort>& glyphs() {
  // The keys are names with their endings already removed: "btn_power_hover" is looked up as
  // "btn_power". A base that is not here yields 0, which drawGlyph takes as nothing to draw.
  static const QHash<QString, ushort> map = {
      {"btn_power", 0xf011},      {"btn_setting", 0xf013},     {"btn_camsetting", 0xf03d},
      {"btn_upgrate", 0xf093},    {"btn_search", 0xf002},      {"btn_add", 0xf067},
      {"btn_selectall", 0xf046},  {"btn_cancel", 0xf00d},      {"btn_selected", 0xf0ae},
      {"btn_sys_setting", 0xf085}, {"btn_sys_network", 0xf0e8}, {"btn_sys_date", 0xf017},
      {"btn_sys_account", 0xf007}, {"btn_sys_display", 0xf108}, {"btn_sys_camera", 0xf03d},
      {"focus_in", 0xf00e},       {"focus_out", 0xf010},       {"auto_focus", 0xf05b},
      {"load_default", 0xf0e2},   {"ic_checked", 0xf14a},      {"ic_uncheck", 0xf096},
      {"btn_right_sign", 0xf0da}, {"btn_left_sign", 0xf0d9},   {"btn_up_sign", 0xf0d8},
      {"btn_down_sign", 0xf0d7},  {"icon24_web", 0xf0ac},      {"icon24_mouse", 0xf245},
      {"icon24_HD", 0xf0a0},      {"icon24_SD", 0xf2db},       {"icon24_joystick", 0xf11b},
      {"volume-muted_24", 0xf026}, {"volume-low-zero_24", 0xf027}, {"volume-low_24", 0xf027},
      {"volume-medium_24", 0xf028}, {"volume-high_24", 0xf028}, {"icon16_checkbox", 0xf096},
      {"icon16_checkbox_check", 0xf046}, {"sta_error", 0xf057}, {"sta_alert", 0xf071},
      {"sta_account", 0xf2bd},    {"main_voice0", 0xf026},     {"main_voice1", 0xf027},
      {"main_voice2", 0xf027},    {"main_voice3", 0xf028},     {"OSD_LoopPlay", 0xf021},
      {"OSD_PTZ", 0xf047},        {"OSD_Screenshot", 0xf030},  {"OSD_Audio", 0xf028},
      {"OSD24_Dewarp", 0xf06e},   {"connection_lost", 0xf127}, {"resolution_error", 0xf065},
      {"codec_error", 0xf008},    {"video_lost", 0xf070},
      {"keyboard_share01", 0xf00d}, {"keyboard_share05", 0xf060}, {"keyboard_share06", 0xf061},
      {"keyboard_share07", 0xf177}, {"keyboard_share08", 0xf062}, {"keyboard_share081", 0xf063},
      {"keyboard_share09", 0xf149},
  };
  return map;
}

// Captions of the keycaps that carry text.
const QHash<QString, QString>& keyLabels() {
  static const QHash<QString, QString> map = {
      {"keyboard_share02", "abc"}, {"keyboard_share03", "#+="}, {"keyboard_share04", "123"},
      {"keyboard_share10", "space"},
  };
  return map;
}

// Finds the character for a sign keycap by its image name. An empty result tells drawImage that
// the key is not a sign and that its character must come from the name.
QString signFor(const QString& name) {
  for (int i = 0; i < theme_catalog::kKeyboardSignCount; ++i) {
    if (name == QLatin1String("keyboard_") + QLatin1String(theme_catalog::kKeyboardSigns[i].name)) {
      return QString(QLatin1Char(theme_catalog::kKeyboardSigns[i].sign));
    }
  }
  return {};
}

QColor faded(QColor c) {
  // Alpha 90 of 255 is about 35 percent opaque. The colour is passed by value, so the palette
  // entry stays as it was.
  c.setAlpha(90);
  return c;
}

// The icon is drawn as a character of the icon font, so its colour comes from the pen and its size
// from the height of the rectangle: a 96 pixel button at scale 0.5 gives a 48 pixel glyph. The
// floor of 6 keeps the pixel size positive, as QFont requires.
void drawGlyph(QPainter& p, const QRectF& r, ushort code, const QColor& colour, qreal scale = 0.62) {
  if (code == 0) return;
  QFont fa(QStringLiteral("FontAwesome"));
  fa.setPixelSize(std::max(6, static_cast<int>(r.height() * scale)));
  p.setFont(fa);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, QString(QChar(code)));
}

// The size follows the height alone and is not fitted to the width, so a long text needs a smaller
// scale from the caller. The "space" keycap, 70 pixels high at scale 0.36, gets 25 pixel text.
void drawText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour,
              qreal scale = 0.5, bool bold = false) {
  QFont f(QStringLiteral("NotoSansCJKtc"));
  f.setPixelSize(std::max(6, static_cast<int>(r.height() * scale)));
  f.setBold(bold);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, text);
}

// Grid layouts of the split buttons as cell rectangles in a unit square.
QList<QRectF> splitCells(const QString& base) {
  // Stays empty for a base that is not a split layout, and drawImage then draws a glyph instead.
  QList<QRectF> cells;
  // Takes columns first, while the names give rows first: "btn_split2x3" is three columns by two
  // rows.
  auto grid = [&](int cols, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) cells << QRectF(qreal(x) / cols, qreal(y) / rows, 1.0 / cols, 1.0 / rows);
  };
  if (base == QLatin1String("btn_split01")) grid(1, 1);
  else if (base == QLatin1String("btn_split04")) grid(2, 2);
  else if (base == QLatin1String("btn_split09")) grid(3, 3);
  else if (base == QLatin1String("btn_split2x3")) grid(3, 2);
  else if (base == QLatin1String("btn_split3x2")) grid(2, 3);
  else if (base == QLatin1String("btn_split04_1")) {
    // One cell two thirds wide at full height, with three stacked in the remaining third: four in
    // all.
    cells << QRectF(0, 0, 2.0 / 3, 1);
    for (int i = 0; i < 3; ++i) cells << QRectF(2.0 / 3, i / 3.0, 1.0 / 3, 1.0 / 3);
  } else if (base == QLatin1String("btn_split08")) {
    // One large cell, four down the right edge and three along the bottom make eight. The right
    // column includes the bottom corner, so the bottom row stops at three.
    cells << QRectF(0, 0, 0.75, 0.75);
    for (int i = 0; i < 4; ++i) cells << QRectF(0.75, i * 0.25, 0.25, 0.25);
    for (int i = 0; i < 3; ++i) cells << QRectF(i * 0.25, 0.75, 0.25, 0.25);
  }
  return cells;
}

// Scales the unit cells to the rectangle and outlines them. The brush is cleared because the face
// drawn before leaves its fill set, which would paint the cells solid. On a 96 pixel button the
// inner area is 48 wide, so the line is 2 pixels.
void drawSplit(QPainter& p, const QRectF& r, const QList<QRectF>& cells, const QColor& colour) {
  p.setPen(QPen(colour, std::max(1.5, r.width() / 24)));
  p.setBrush(Qt::NoBrush);
  for (const QRectF& c : cells) {
    p.drawRect(QRectF(r.x() + c.x() * r.width(), r.y() + c.y() * r.height(), c.width() * r.width(),
                      c.height() * r.height()));
  }
}

// A fill and the icon colour that goes on it are chosen together, so that the icon stands out from
// its face in each look.
struct Face {
  QColor fill;
  QColor glyph;
};

// The face of a control by its look.
Face faceFor(Look look, const Palette& pal) {
  switch (look) {
    case kHover:
      return {pal.hover, pal.accent};
    case kDown:
      return {pal.accent, QColor(Qt::white)};
    case kDisable:
      return {faded(pal.base), faded(pal.glyph)};
    // Covers both kNormal and kPlain.
    default:
      return {pal.base, pal.glyph};
  }
}

// An invalid edge colour, such as QColor(), means no outline. The 2 pixel pen is centred on the
// path, so the rectangle is pulled in by 1 pixel to keep the outer half of the line inside the
// image.
void roundedFace(QPainter& p, const QRectF& r, const Face& face, qreal radius, const QColor& edge) {
  p.setPen(edge.isValid() ? QPen(edge, 2) : Qt::NoPen);
  p.setBrush(face.fill);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
}

// One image, named by its path inside the theme folder.
QImage drawImage(const QString& rel, const Palette& pal) {
  // The first path part selects the drawing branch, so "keyboard/share/..." and
  // "keyboard/sign/..." are both handled as "keyboard". The stem has neither folder nor extension.
  const QString folder = rel.section(QLatin1Char('/'), 0, 0);
  QString stem = QFileInfo(rel).completeBaseName();
  // The dialog-bar faces are whole names, not a base and a look.
  if (folder == QLatin1String("button") &&
      (stem == QLatin1String("btn_normal") || stem == QLatin1String("btn_hover"))) {
    // This case must return before the endings are stripped; otherwise "btn_hover" would be
    // reduced to the base "btn" and drawn as a square button.
    QImage img(240, 72, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (stem == QLatin1String("btn_normal")) {
      roundedFace(p, QRectF(0, 0, 240, 72), {pal.base, pal.glyph}, 14, pal.pressed.darker(115));
    } else {
      roundedFace(p, QRectF(0, 0, 240, 72), {pal.accent, Qt::white}, 14, pal.accent.darker(120));
    }
    return img;
  }
  Look look = kPlain;
  const struct {
    const char* suffix;
    Look look;
  } suffixes[] = {{"_normal", kNormal}, {"_hover", kHover}, {"_down", kDown}, {"_disable", kDisable}};
  // The look is the last part of the name, so it comes off before the size mark:
  // "btn_sys_setting_720P_down" loses "_down" here, then "_720P", and leaves "btn_sys_setting" for
  // the glyph table.
  for (const auto& s : suffixes) {
    if (stem.endsWith(QLatin1String(s.suffix))) {
      look = s.look;
      stem.chop(static_cast<int>(qstrlen(s.suffix)));
      break;
    }
  }
  bool small = false;
  if (stem.endsWith(QLatin1String("_720P"))) {
    small = true;
    stem.chop(5);
  }
  QString base = stem;
  bool disabledIcon = false;
  if (folder == QLatin1String("icon") && base.endsWith(QLatin1String("_disable"))) {
    disabledIcon = true;
    base.chop(8);
  }
  if (folder == QLatin1String("button") && base.endsWith(QLatin1String("_disable"))) {
    disabledIcon = true;
    base.chop(8);
  }
  QString state;  // a tile status icon: plain, in use, or in error
  // "OSD_PTZ_error" splits into the base "OSD_PTZ" and the state "error", so the three states
  // share one glyph. The prefix test keeps names such as "sta_error" and "codec_error" whole,
  // which are glyph keys themselves.
  if (base.startsWith(QLatin1String("OSD")) &&
      (base.endsWith(QLatin1String("_use")) || base.endsWith(QLatin1String("_error")))) {
    state = base.section(QLatin1Char('_'), -1);
    base = base.section(QLatin1Char('_'), 0, -2);
  }
  const ushort glyph = glyphs().value(base, 0);
  const Face face = faceFor(look, pal);

  // The size that remains for a folder with no branch below.
  QSize size(64, 64);
  if (folder == QLatin1String("button")) {
    if (base.startsWith(QLatin1String("btn_sys_"))) size = small ? QSize(40, 40) : QSize(64, 64);
    else if (base.endsWith(QLatin1String("_sign"))) size = {40, 40};
    else size = {96, 96};
  } else if (folder == QLatin1String("icon")) {
    if (base.startsWith(QLatin1String("sta_"))) size = small ? QSize(40, 40) : QSize(64, 64);
    else if (base.startsWith(QLatin1String("ic_")) || base.isEmpty()) size = small ? QSize(32, 32) : QSize(48, 48);
    else if (base.startsWith(QLatin1String("main_voice"))) size = {48, 48};
    else size = {32, 32};
  } else if (folder == QLatin1String("ptz")) {
    size = {80, 80};
  } else if (folder == QLatin1String("keyboard")) {
    // Keycaps share a height of 70 and differ in width, with 96 as the common case.
    size = base == QLatin1String("keyboard_bg") ? QSize(1200, 420)
           : base == QLatin1String("keyboard_share10") ? QSize(180, 70)
           : base == QLatin1String("keyboard_share09") ? QSize(120, 70)
                                                        : QSize(96, 70);
  } else if (folder == QLatin1String("status")) {
    size = {480, 270};
  } else if (folder == QLatin1String("background")) {
    // The volume box's style sheet repeats its images: each is drawn at the
    // size of the frame it fills (the box 470 x 90, its slider frame 430 x 36).
    if (base == QLatin1String("main_voice_bg")) size = {470, 90};
    else if (base == QLatin1String("main_voice_bar")) size = {430, 36};
    else size = {1920, base == QLatin1String("search_cam_bg") ? 100 : 80};
  } else if (folder == QLatin1String("loading")) {
    size = {100, 100};
  }

  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before drawing; what is not painted
  // stays transparent.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF r(0, 0, size.width(), size.height());

  if (folder == QLatin1String("button")) {
    if (base.endsWith(QLatin1String("_sign"))) {
      drawGlyph(p, r, glyph, disabledIcon ? faded(Qt::white) : QColor(Qt::white), 0.8);
    } else if (base.startsWith(QLatin1String("btn_sys_"))) {
      // A page-menu icon sits at the left of its button; the button draws the face.
      drawGlyph(p, r, glyph, look == kDown ? QColor(Qt::white) : pal.glyph, 0.6);
    } else {
      // Just the down look gets an outline, a darker shade of the accent; the others pass an
      // invalid colour.
      roundedFace(p, r, face, 16, look == kDown ? pal.accent.darker(120) : QColor());
      const QList<QRectF> cells = splitCells(base);
      if (!cells.isEmpty()) {
        // The margin of 24 on each side leaves a centred 48 pixel square of the 96 pixel button
        // for the layout.
        drawSplit(p, r.adjusted(24, 24, -24, -24), cells, face.glyph);
      } else {
        drawGlyph(p, r, glyph, face.glyph, 0.5);
      }
    }
  } else if (folder == QLatin1String("icon")) {
    if (base.isEmpty()) {
      // Items without a mark: nothing to draw.
    } else if (base.startsWith(QLatin1String("ic_"))) {
      drawGlyph(p, r, glyph, look == kHover ? pal.accent : pal.glyph, 0.6);
    } else if (base.startsWith(QLatin1String("OSD"))) {
      // The disc behind the icon shows the state: accent when in use, red on error, and otherwise
      // a half-transparent black.
      const QColor ring = state == QLatin1String("use")     ? pal.accent
                          : state == QLatin1String("error") ? QColor("#E02020")
                                                            : QColor(0, 0, 0, 120);
      p.setPen(Qt::NoPen);
      p.setBrush(ring);
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
      drawGlyph(p, r, glyph, Qt::white, 0.55);
    } else if (base == QLatin1String("sta_error")) {
      drawGlyph(p, r, glyph, QColor("#E02020"), 0.9);
    } else if (base == QLatin1String("sta_alert")) {
      drawGlyph(p, r, glyph, QColor("#F0A000"), 0.9);
    } else if (base.startsWith(QLatin1String("main_voice"))) {
      // On the volume box's light panel, not on the tool-bar strip.
      drawGlyph(p, r, glyph, pal.glyph, 0.8);
    } else {
      drawGlyph(p, r, glyph, disabledIcon ? faded(pal.stripGlyph) : pal.stripGlyph, 0.8);
    }
  } else if (folder == QLatin1String("ptz")) {
    // These controls have their own faces: at rest a dark translucent disc with a white glyph. A
    // disabled look has no case here and is drawn as at rest.
    const Face f = look == kHover ? Face{pal.hover, pal.accent}
                   : look == kDown ? Face{pal.accent, Qt::white}
                                   : Face{QColor(0, 0, 0, 150), Qt::white};
    p.setPen(Qt::NoPen);
    p.setBrush(f.fill);
    p.drawEllipse(r.adjusted(2, 2, -2, -2));
    drawGlyph(p, r, glyph, f.glyph, 0.5);
  } else if (folder == QLatin1String("keyboard")) {
    if (base == QLatin1String("keyboard_bg")) {
      roundedFace(p, r, {pal.panel, pal.glyph}, 24, pal.pressed);
    } else {
      // Keycaps rest on white instead of the palette's base colour, so they choose their face here
      // and not through faceFor.
      const Face f = look == kHover ? Face{pal.hover, pal.accent}
                     : look == kDown ? Face{pal.accent, Qt::white}
                     : look == kDisable ? Face{faded(pal.base), faded(pal.glyph)}
                                        : Face{Qt::white, pal.glyph};
      roundedFace(p, r, f, 10, look == kHover ? pal.accent : pal.pressed);
      QString label = keyLabels().value(base);
      const QString name = base.section(QLatin1Char('/'), -1);
      // The order decides what a key shows: a glyph wins, then a fixed caption, then the sign
      // table, and last the character in the name itself.
      if (glyph) {
        drawGlyph(p, r, glyph, f.glyph, 0.5);
      } else if (!label.isEmpty()) {
        drawText(p, r, label, f.glyph, 0.36);
      } else {
        QString character = signFor(name);
        if (character.isEmpty()) {
          QString key = name.mid(9);  // after "keyboard_"
          // A trailing "1" marks upper case just when another character stands before it: "q1"
          // becomes "Q" and "q" stays "q". The length test keeps the digit key "1" from being cut
          // to nothing.
          character = key.endsWith(QLatin1Char('1')) && key.size() == 2 ? key.left(1).toUpper() : key;
        }
        drawText(p, r, character, f.glyph, 0.5);
      }
    }
  } else if (folder == QLatin1String("status")) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(r, 18, 18);
    if (base == QLatin1String("msg_logo")) {
      // The two texts have their own bands in the 270 pixel height. The first runs from 40 to 190
      // and gives 120 pixel letters, the second from 170 to 230 and gives 36 pixel letters.
      drawText(p, r.adjusted(0, 40, 0, -80), QStringLiteral("OXA"), pal.accent, 0.8, true);
      drawText(p, r.adjusted(0, 170, 0, -40), QStringLiteral("Network Video Decoder"), Qt::white, 0.6);
    } else {
      drawGlyph(p, r.adjusted(0, 20, 0, -90), glyph, pal.accent, 0.8);
      // The caption is made from the file name: "connection_lost" reads "Connection lost". The
      // base must not be empty, since its first character is accessed.
      QString caption = base;
      caption.replace(QLatin1Char('_'), QLatin1Char(' '));
      caption[0] = caption[0].toUpper();
      drawText(p, r.adjusted(0, 190, 0, -20), caption, Qt::white, 0.6);
    }
  } else if (folder == QLatin1String("background")) {
    if (base == QLatin1String("main_voice_bar")) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal.pressed);
      // Of the 36 pixel frame height, 10 are left clear above and below, which makes a 16 pixel
      // groove.
      p.drawRoundedRect(r.adjusted(0, 10, 0, -10), 4, 4);
    } else if (base == QLatin1String("main_voice_bg")) {
      roundedFace(p, r, {pal.panel, pal.glyph}, 20, pal.pressed);
    } else {
      // Shades from a lighter strip colour at the top to the plain one at the bottom, where a 3
      // pixel accent line closes the bar.
      QLinearGradient g(0, 0, 0, r.height());
      g.setColorAt(0, pal.strip.lighter(115));
      g.setColorAt(1, pal.strip);
      p.fillRect(r, g);
      p.fillRect(QRectF(0, r.height() - 3, r.width(), 3), pal.accent);
    }
  } else if (folder == QLatin1String("loading")) {
    // The number follows the four letters of "line", so "line05" gives 5.
    const int frame = base.mid(4).toInt();  // line01 .. line17
    QPen pen(pal.accent, 10, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, and negative ones run clockwise. Each frame
    // turns the 100 degree arc by 360/17, about 21.2 degrees; frame 17 starts at about 339, so
    // going back to frame 1 is one more equal step.
    p.drawArc(r.adjusted(12, 12, -12, -12), static_cast<int>(-(frame - 1) * 360.0 / 17 * 16),
              100 * 16);
    p.setPen(QPen(faded(pal.base), 10));
    // The full ring is laid over the arc, which shows through because the ring is faint.
    p.drawArc(r.adjusted(12, 12, -12, -12), 0, 360 * 16);
  }
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object is made, since the platform is chosen then. It
  // replaces a value from the environment, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Tested after the application is constructed because Qt removes the options it recognises from
  // argc and argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  installFontSubstitutions();
  // Without this check Qt would quietly fall back to another font, and the tool would report
  // success with icons that show the wrong or no symbol.
  if (!QFontDatabase().families().contains(QStringLiteral("FontAwesome"))) {
    std::fprintf(stderr, "theme_images: the FontAwesome font is not installed (fonts-font-awesome)\n");
    return 1;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  int written = 0;
  for (const char* theme : {"light_orange", "gray_blue"}) {
    // The closing slash is needed: cutting this prefix off a path must leave
    // "button/btn_power_hover.png", because drawImage reads the folder from the first part.
    const QString folder = out + QLatin1Char('/') + QLatin1String(theme) + QLatin1Char('/');
    const Palette pal = paletteFor(QLatin1String(theme));
    // Starts empty for each theme, since the themes have separate folders. Within a theme the two
    // resolutions can ask for the same file, which is then drawn and counted once.
    QSet<QString> done;
    for (const char* resolution : {"HD 1080P", "HD 720P"}) {
      // The request list is built from these global values, so they must be set before the call
      // below.
      Machine.theme_color = QLatin1String(theme);
      Machine.resolution = QLatin1String(resolution);
      Machine.image_path = folder;
      for (const QString& path : theme_catalog::themeImageRequests()) {
        if (done.contains(path)) continue;
        done.insert(path);
        const QString rel = path.mid(folder.size());
        // Creates missing parent folders, including nested ones such as "keyboard/share", and
        // succeeds when they exist already.
        QDir().mkpath(QFileInfo(path).path());
        // The first failed write ends the run with an error code. Images written up to then stay
        // on disk.
        if (!drawImage(rel, pal).save(path, "PNG")) {
          std::fprintf(stderr, "theme_images: cannot write %s\n", qPrintable(path));
          return 1;
        }
        ++written;
      }
    }
  }
  std::printf("theme_images: %d images in %s\n", written, qPrintable(out));
  return 0;
}
