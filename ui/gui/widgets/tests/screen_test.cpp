// Under Xvfb with xcb at the screen size the program was built for: the
// themed controls laid out full screen in both themes, saved as screenshots
// for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "FontSetup.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {

// Splits a name of the form width x height, so "1280x720" gives 1280 by 720. Both parts must be
// there, as at(1) needs a second entry.
QSize ScreenSize() {
  const QStringList parts = QString::fromLatin1(gui_test::ScreenName()).split(QLatin1Char('x'));
  return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

// Picks the metrics by height alone: 720 lines or fewer use the 720P set, anything taller the
// 1080P set.
QString Resolution() {
  return ScreenSize().height() <= 720 ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P");
}

// Every family of control in its looks, placed on a page the size of the screen.
class Gallery : public QWidget {
 public:
  // Builds the whole page in the constructor, reading Machine.resolution and Machine.image_path as
  // it goes, so the theme must be chosen before a Gallery is made. Positions are multiples of
  // unit, which keeps one arrangement for both sizes: 10 * unit is 20 pixels at 720P and 30 at
  // 1080P. The widgets are children of the page or of the strip, and Qt deletes them with it.
  explicit Gallery(const QSize& size) {
    setFixedSize(size);
    const bool small = Machine.resolution == QLatin1String("HD 720P");
    const int unit = small ? 2 : 3;  // layout step, 720P and 1080P
    const QString buttons = Machine.image_path + QLatin1String(kImageButtonFolder);
    const QString icons = Machine.image_path + QLatin1String(kImageIconFolder);

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("BodyContainer"));
    body->setGeometry(10 * unit, 10 * unit, size.width() - 20 * unit, size.height() - 20 * unit);
    set_container_style(body);

    // Made after the body, so it is stacked above it where they overlap. At 1920 by 1080 the strip
    // covers y 999 to 1080, while the body reaches down to 1050.
    auto* strip = new QFrame(this);
    strip->setGeometry(0, size.height() - 27 * unit, size.width(), 27 * unit);
    set_frame_border_image(strip, Machine.image_path + QStringLiteral("background/main_bg.png"));
    int x = 10 * unit;
    for (const char* base : {"btn_power", "btn_setting", "btn_camsetting", "btn_upgrate"}) {
      auto* b = new QPushButton(strip);
      b->setGeometry(x, 3 * unit, 21 * unit, 21 * unit);
      // x still has its starting value only for the first button, so that one alone is drawn
      // focused.
      set_tool_button_style(b, buttons + QLatin1String(base),
                            x == 10 * unit ? CONTROL_FOCUSED : CONTROL_NORMAL);
      x += 25 * unit;
    }

    // Page menu: the six settings pages, the first focused.
    int y = 20 * unit;
    const char* const* page = theme_catalog::kPageMenuImages;
    const char* const captions[] = {"System", "Network", "Date && Time", "Account", "Display", "Camera"};
    // The picture list ends with a null pointer and sets the number of buttons. captions is
    // indexed alongside it, so a picture added to the list needs a caption here too. The doubled
    // ampersand in one caption is drawn as a single one.
    for (int i = 0; page[i]; ++i) {
      auto* b = new QPushButton(QStringLiteral("      ") + QLatin1String(captions[i]), this);
      b->setGeometry(20 * unit, y, 110 * unit, 22 * unit);
      set_menu_button_style(b, buttons + QLatin1String(page[i]),
                            i == 0 ? CONTROL_FOCUSED : i == 1 ? CONTROL_HOVER : CONTROL_NORMAL,
                            TEXT_ALIGN_LEFT);
      y += 24 * unit;
    }

    // Common buttons in their four looks; dialog bar buttons.
    const char* const looks[] = {"Normal", "Hover", "Focused", "Disabled"};
    y = 20 * unit;
    // The loop number is cast to eObjControlStatus, so looks must follow the order of that enum.
    // If the order changed, captions and looks would part, and the gallery test's check for the
    // text "Focused" would fail.
    for (int look = 0; look < 4; ++look) {
      auto* b = new QPushButton(QLatin1String(looks[look]), this);
      b->setGeometry(140 * unit, y, 80 * unit, 16 * unit);
      set_common_button_style(b, static_cast<eObjControlStatus>(look));
      if (look == CONTROL_FOCUSED) focusedCommon = b;
      auto* d = new QPushButton(QLatin1String(looks[look]), this);
      d->setGeometry(230 * unit, y, 80 * unit, 16 * unit);
      set_dialog_button_style(d, static_cast<eObjControlStatus>(look));
      auto* c = new QPushButton(QStringLiteral("1 / 3"), this);
      c->setGeometry(320 * unit, y, 60 * unit, 16 * unit);
      set_combobox_button_style(c, static_cast<eObjControlStatus>(look));
      y += 20 * unit;
    }

    // Split and status buttons, PTZ buttons.
    x = 140 * unit;
    int i = 0;
    // The list ends with a null pointer; i runs beside it to pick the second button for the hover
    // look and the third for the flag.
    for (const char* const* b = theme_catalog::kStatusButtonImages; *b; ++b, ++i) {
      auto* s = new QPushButton(this);
      s->setGeometry(x, y + 4 * unit, 21 * unit, 21 * unit);
      set_status_button_style(s, buttons + QLatin1String(*b), i == 1 ? CONTROL_HOVER : CONTROL_NORMAL,
                              i == 2);
      x += 24 * unit;
    }
    // x carries on from the status buttons, so the PTZ buttons continue the same line.
    for (const char* const* b = theme_catalog::kPtzImages; *b; ++b) {
      auto* p = new QPushButton(this);
      p->setGeometry(x, y + 4 * unit, 21 * unit, 21 * unit);
      set_ptz_button_style(p, Machine.image_path + QStringLiteral("ptz/") + QLatin1String(*b));
      x += 24 * unit;
    }
    y += 30 * unit;

    // Edit controls.
    auto* edit = new QLineEdit(QStringLiteral("192.168.0.100"), this);
    edit->setGeometry(140 * unit, y, 100 * unit, 16 * unit);
    set_lineedit_style(edit, true, true);
    // Latin and Chinese text in one field lets a person see whether both scripts are drawn with
    // matching fonts.
    auto* plain = new QLineEdit(QStringLiteral("Lobby 大廳"), this);
    plain->setGeometry(250 * unit, y, 100 * unit, 16 * unit);
    set_lineedit_style(plain, true, false);
    auto* off = new QLineEdit(QStringLiteral("disabled"), this);
    off->setGeometry(360 * unit, y, 80 * unit, 16 * unit);
    set_lineedit_style(off, false, false);
    y += 20 * unit;
    auto* left = new QPushButton(this);
    // The two arrows and the label between them touch: 140 + 14 = 154, 154 + 72 = 226, and the
    // right arrow ends at 240, the same width as the edit field above.
    left->setGeometry(140 * unit, y, 14 * unit, 16 * unit);
    set_left_button_style(left, true);
    auto* combo = new QLabel(QStringLiteral("  Gray Blue"), this);
    combo->setGeometry(154 * unit, y, 72 * unit, 16 * unit);
    set_combobox_edit_style(combo, true, false);
    auto* right = new QPushButton(this);
    right->setGeometry(226 * unit, y, 14 * unit, 16 * unit);
    set_right_button_style(right, false);
    auto* spin = new QSpinBox(this);
    spin->setRange(1, 10);
    spin->setValue(5);
    spin->setGeometry(250 * unit, y, 70 * unit, 20 * unit);
    set_spinbox_style(spin, false);
    y += 26 * unit;

    auto* table = new QTableWidget(4, 3, this);
    table->setGeometry(140 * unit, y, 300 * unit, 70 * unit);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("IP"), QStringLiteral("MAC")});
    for (int r = 0; r < 4; ++r) {
      // The table takes ownership of its items. The number added to r keeps the cells of the four
      // rows distinct, with addresses ending in 20 to 23.
      table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("Camera %1").arg(r + 1)));
      table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("192.168.0.%1").arg(20 + r)));
      table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("001A2B3C4D5%1").arg(r)));
    }
    set_table_widget_style(table, 1);
    set_header_view_style(table->horizontalHeader());
    y += 76 * unit;

    auto* group = new QGroupBox(QStringLiteral("Default IP Setting"), this);
    group->setGeometry(140 * unit, y, 140 * unit, 40 * unit);
    set_groupbox_style(group);
    auto* bar = new QProgressBar(this);
    bar->setGeometry(290 * unit, y + 10 * unit, 150 * unit, 14 * unit);
    bar->setValue(60);
    set_progressBar_style(bar);
    auto* tip = new QLabel(QStringLiteral("Camera Search"), this);
    tip->setGeometry(290 * unit, y + 28 * unit, 100 * unit, 14 * unit);
    set_tooltip_style(tip);

    // Keycaps: letters, an upper-case one, signs and function keys, one focused.
    x = 460 * unit;
    y = 20 * unit;
    const QList<QPair<unsigned, QChar>> keys = {
        {0x2002, QLatin1Char('a')}, {0x2002, QLatin1Char('b')}, {0x2001, QLatin1Char('Q')},
        {0x2003, QLatin1Char('7')}, {0x2004, QLatin1Char('@')}, {0x2004, QLatin1Char('{')},
        {0x200D, QLatin1Char(' ')}, {0x2005, QLatin1Char(' ')}, {0x200E, QLatin1Char(' ')},
        {0x200C, QLatin1Char(' ')}, {0x200F, QLatin1Char(' ')}, {0x2008, QLatin1Char(' ')}};
    // Made before the caps so that it lies behind them; widgets created later under the same
    // parent are stacked on top.
    auto* keyboard = new QFrame(this);
    keyboard->setGeometry(x - 6 * unit, y - 6 * unit, 150 * unit, 112 * unit);
    set_frame_border_image(keyboard, Machine.image_path + QStringLiteral("keyboard/keyboard_bg.png"));
    int k = 0;
    for (const auto& key : keys) {
      auto* cap = new QPushButton(this);
      cap->setGeometry(x + (k % 4) * 34 * unit, y + (k / 4) * 30 * unit, 30 * unit, 24 * unit);
      set_key_cap_style(cap, Machine.image_path + theme_catalog::keycapImageBase(key.first, key.second),
                        k == 3);
      // The key at index 5, the brace, shows the disabled look, and the one at index 3, the 7, was
      // given the focused one.
      cap->setEnabled(k != 5);
      ++k;
    }
    y += 110 * unit;

    // Tile pictures and icons.
    x = 460 * unit;
    for (const char* picture : {"status/connection_lost.png", "status/msg_logo.png",
                                "loading/line05.png"}) {
      auto* f = new QFrame(this);
      const bool square = QLatin1String(picture).startsWith(QLatin1String("loading/"));
      // Loading pictures get a square frame and the others a wide one. The step of 60 units leaves
      // room for the wider 56.
      f->setGeometry(x, y, (square ? 32 : 56) * unit, 32 * unit);
      set_frame_border_image(f, Machine.image_path + QLatin1String(picture));
      x += 60 * unit;
    }
    y += 38 * unit;
    x = 460 * unit;
    for (const char* icon : {"icon/icon24_web.png", "icon/icon24_mouse_disable.png",
                             "icon/volume-high_24.png", "icon/icon24_SD.png",
                             "icon/icon24_joystick.png", "icon/OSD_PTZ_use.png",
                             "icon/OSD_Audio.png", "icon/OSD_Screenshot_error.png",
                             "icon/sta_alert.png", "icon/sta_error.png"}) {
      auto* f = new QFrame(this);
      f->setGeometry(x, y, 14 * unit, 14 * unit);
      set_frame_border_image(f, Machine.image_path + QLatin1String(icon));
      // Ten icons at 18 units fill the rest of the line: the last ends at 460 + 162 + 14 = 636
      // units, or 1272 of 1280 pixels at 720P. An eleventh would fall off the page.
      x += 18 * unit;
    }
    y += 20 * unit;
    x = 460 * unit;
    for (const char* item : {"ic_checked", "ic_uncheck"}) {
      auto* b = new QPushButton(QStringLiteral("        Loop Play"), this);
      b->setGeometry(x, y, 140 * unit, 18 * unit);
      // The fourth letter tells the two pictures apart: c in ic_checked, u in ic_uncheck.
      set_context_menu_button_style(b, icons + QLatin1String(item),
                                    item[3] == 'c' ? CONTROL_FOCUSED : CONTROL_NORMAL, TEXT_ALIGN_LEFT);
      y += 18 * unit;
    }
  }

  // Points to a child of the gallery, so it is valid only while the gallery exists.
  QPushButton* focusedCommon = nullptr;
};

TEST(Screen, XvfbScreenHasTheBuiltSize) {
  // Checked first and fatal on failure, because a screen size reported by another platform plugin
  // would say nothing about the X server.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), ScreenSize());
}

// The interface paints with the raster engine: a window shown on the X
// server loads no GL integration and no GL driver of the machine's.
TEST(Screen, AShownWindowLoadsNoGlDriver) {
  QWidget window;
  window.resize(320, 240);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Grabbing paints the window, so libraries loaded on first paint are already mapped when the
  // list is read.
  EXPECT_FALSE(window.grab().isNull());
  // On Linux this file lists what is mapped into the running process. It covers the whole process,
  // so a GL library loaded by an earlier test would fail this one too.
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  for (const char* gl : {"xcbglintegrations", "/dri/", "libGLX_mesa", "libEGL_mesa"})
    EXPECT_FALSE(mapped.contains(gl)) << gl << " is loaded";
}

TEST(Screen, FamiliesOfTheSheetsResolveToInstalledFonts) {
  for (const char* family : {"NotoSansCJKtc", "DroidSansFallbackFull", "DroidSans"}) {
    const QFont font{QLatin1String(family)};
    const QString used = QFontInfo(font).family();
    // QFontInfo gives the family really used, which may differ from the one asked for. It has to
    // be one of the substitutes set up for that name; an arbitrary fallback font fails.
    EXPECT_TRUE(fontSubstitutes(QLatin1String(family)).contains(used))
        << family << " drawn with " << used.toStdString();
  }
  // The CJK family draws Chinese characters.
  QFontMetrics metrics{QFont(QStringLiteral("NotoSansCJKtc"))};
  EXPECT_TRUE(metrics.inFont(QChar(0x5B58)));
}

TEST(Screen, ThemeGalleryInBothThemes) {
  QImage shots[2];
  int n = 0;
  for (const char* theme : {"light_orange", "gray_blue"}) {
    // Must come before the gallery is built, since its constructor reads the theme's paths and
    // resolution.
    gui_test::UseTheme(QLatin1String(theme), Resolution());
    Gallery gallery(ScreenSize());
    gallery.move(0, 0);
    gallery.show();
    // Waits up to 30 seconds for the window to appear, as a screenshot taken earlier could miss
    // content. The test stops here if it never does.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery, 30000));
    const QString name = QStringLiteral("theme_gallery_%1_%2").arg(QLatin1String(theme),
                                                                   QLatin1String(gui_test::ScreenName()));
    const QImage shot = gui_test::SaveScreenshot(&gallery, name);
    // An image of exactly the screen size means one image pixel per widget pixel, which the pixel
    // lookup below relies on.
    ASSERT_EQ(shot.size(), ScreenSize());
    // The focused common button shows the theme's pressed face at its centre.
    QPushButton* focused = gallery.focusedCommon;
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->text(), QStringLiteral("Focused"));
    // The point is moved down from the middle to miss the caption. A button 48 high has its centre
    // at row 23; adding 24 - 3 = 21 gives row 44, three above the last row. The button is a direct
    // child of the gallery, so its geometry is already in image coordinates.
    const QPoint centre = focused->geometry().center() + QPoint(0, focused->height() / 2 - 3);
    const QRgb want = QLatin1String(theme) == QLatin1String("light_orange") ? qRgb(0xCD, 0xC2, 0xB3)
                                                                          : qRgb(0x92, 0x96, 0x9F);
    // The mask drops the alpha byte, so just the colour is compared.
    EXPECT_EQ(shot.pixel(centre) & 0xFFFFFF, want & 0xFFFFFF) << theme;
    shots[n++] = shot;
  }
  // Compares the pixels of the two shots. Equal images would mean that the second UseTheme call
  // had no effect on the controls.
  EXPECT_NE(shots[0], shots[1]);
}

}  // namespace
