/*
 * Pins the exact style sheet text, font sizes and widget state that the style builders produce for
 * two themes and two screen resolutions. The golden table pairs each theme and resolution with a
 * deferred builder call; its loop selects the pair through gui_test::UseTheme and only then runs
 * the call, because the builders are not handed a theme or resolution. That selection lives
 * outside the widgets, so a test that styles a widget must set it first. Other tests check what
 * text cannot show: the enabled state and cursor of a line edit, a drawn pixel, and how points
 * turn into pixels under QT_FONT_DPI.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <functional>

#include "FontSetup.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/StyleSheet.h"

namespace {

// The theme name doubles as a folder name: the expected texts load images from
// /opt/box/images/light_orange/ and /opt/box/images/gray_blue/.
const char kOrange[] = "light_orange";
const char kGrey[] = "gray_blue";
const char k1080[] = "HD 1080P";
// The one spelling that selects the small font set. The match is exact and case-sensitive, so "hd
// 720p" gets the large sizes.
const char k720[] = "HD 720P";

// An unlisted resolution falls to the large set instead of failing: "3840x2160" expects a normal
// size of 26, as 1080P does, while "HD 720P" expects 16.
TEST(FontSizes, SmallSetOnlyFor720P) {
  const struct {
    const char* resolution;
    // Expected point sizes, in the order of the checks below. At 720P small and ssmall are both
    // 12, so only the rows with 18 and 16 can tell those two getters apart.
    int title, big, normal, small, ssmall, tileSmall, tileLarge;
  } cases[] = {
      {"HD 720P", 28, 22, 16, 12, 12, 14, 20},
      {"HD 1080P", 48, 34, 26, 18, 16, 24, 32},
      {"3840x2160", 48, 34, 26, 18, 16, 24, 32},
      {"", 48, 34, 26, 18, 16, 24, 32},
      {"hd 720p", 48, 34, 26, 18, 16, 24, 32},
  };
  for (const auto& c : cases) {
    // These getters take the resolution as an argument, unlike the style builders, so this test
    // needs no UseTheme call.
    const QString r = QLatin1String(c.resolution);
    EXPECT_EQ(getTitleFontSize(r), c.title) << c.resolution;
    EXPECT_EQ(getBigFontBigSize(r), c.big) << c.resolution;
    EXPECT_EQ(getNormalFontSize(r), c.normal) << c.resolution;
    EXPECT_EQ(getSmallFontSize(r), c.small) << c.resolution;
    EXPECT_EQ(getSSmallFontSize(r), c.ssmall) << c.resolution;
    EXPECT_EQ(getControlScreenFontSize(r, CONTROL_SCREEN_SMALL), c.tileSmall) << c.resolution;
    EXPECT_EQ(getControlScreenFontSize(r, CONTROL_SCREEN_LARGE), c.tileLarge) << c.resolution;
    // A cast 0 must come out as the large tile size, 20 at 720P and 32 in the other rows, and not
    // as the small one, 14 or 24.
    EXPECT_EQ(getControlScreenFontSize(r, static_cast<eControlScreenSize>(0)), c.tileLarge);
  }
  // The font text ends with its own semicolon, so a builder can append the next property straight
  // after it. That is why some golden texts below read "NotoSansCJKtc;margin" with no blank and
  // are still well formed.
  EXPECT_EQ(getFontSytle(26), QStringLiteral("font: 26pt NotoSansCJKtc;"));
}

// One row of the golden table. It holds a function in place of finished text, so filling the table
// builds no widget and reads no theme.
struct Golden {
  // Shown when the row fails. The look numbers in these names stand for the status passed in the
  // same row: 0 normal, 1 hover, 2 focused, 3 disabled.
  const char* what;
  const char* theme;
  const char* resolution;
  // Must be called after the row's theme and resolution are selected; called earlier, it would
  // return the sheet of whatever was selected before.
  std::function<QString()> sheet;
  // Compared character by character, so blanks and letter case count: the focused grey line edit
  // expects #92969f, while the focused grey spin box expects #92969F.
  const char* want;
};

// Builds a widget of type W, applies the builder and returns its sheet.
template <typename W, typename F>
std::function<QString()> sheetOf(F f) {
  // Captures f by value because the returned function runs after sheetOf has returned; a reference
  // to the parameter would dangle by then.
  return [f] {
    // A new widget for each call keeps a sheet or caption from carrying over between rows. W must
    // be constructible without arguments.
    W w;
    f(&w);
    // Qt hands back the text as it was set, without parsing or tidying it, so the golden texts see
    // the exact spacing the builder wrote.
    return w.styleSheet();
  };
}

// Neighbouring string literals join with nothing between them, so a blank at the end of a piece
// belongs to the expected text; keep it when rewrapping. Disabled colours are the plain ones with
// an alpha of 102 out of 255, or 40 percent: #B7BABE is 183, 186, 190 and appears as rgba(183,
// 186, 190, 102).
TEST(StyleSheets, GoldenTexts) {
  // A base path without size, look or extension; the menu builder appends those. It is also used
  // in a grey row, where the expected url keeps light_orange: the builder takes the path as given
  // and does not swap in the current theme's folder.
  const QString img = QStringLiteral("/opt/box/images/light_orange/button/btn_sys_camera");
  const Golden cases[] = {
      {"tooltip", kOrange, k1080, sheetOf<QLabel>([](QLabel* l) { set_tooltip_style(l); }),
       "QLabel { color: #000000; background-color: #F8ECDC; font: 26pt NotoSansCJKtc; "
       "text-align: center; }"},
      {"tooltip", kGrey, k720, sheetOf<QLabel>([](QLabel* l) { set_tooltip_style(l); }),
       "QLabel { color: #000000; background-color: #FEFFD9; font: 16pt NotoSansCJKtc; "
       "text-align: center; }"},
      {"label font", kGrey, k1080,
       sheetOf<QLabel>([](QLabel* l) { set_label_font_style(l, "#FF0000", getFontSytle(12)); }),
       "QLabel { color: #FF0000; font: 12pt NotoSansCJKtc; text-align: left center; }"},
      {"frame colour", kOrange, k720,
       sheetOf<QFrame>([](QFrame* f) { set_frame_background_color(f, "#123456"); }),
       "QFrame { background-color: #123456; }"},
      {"frame image", kGrey, k720,
       sheetOf<QFrame>([](QFrame* f) { set_frame_border_image(f, "/x/y.png"); }),
       "QFrame { border-image: url(/x/y.png); }"},
      {"input edit", kOrange, k720, sheetOf<QLineEdit>([](QLineEdit* e) { set_input_edit_style(e); }),
       "QLineEdit { font: 16pt NotoSansCJKtc; color: #2A1C1C; background-color: #FFFFFF; }"},
      {"msgbox content", kGrey, k720,
       sheetOf<QLabel>([](QLabel* l) { set_msgbox_content_style(l); }),
       "QLabel { font: bold 32pt DroidSansFallbackFull; color: #000000; background-color: "
       "#DCDCDC; }"},
      {"msgbox description", kOrange, k1080,
       sheetOf<QLabel>([](QLabel* l) { set_msgbox_description_style(l); }),
       "QLabel { font: 26pt NotoSansCJKtc; color: #FF0000; }"},
      {"msgbox progress", kOrange, k720,
       sheetOf<QProgressBar>([](QProgressBar* b) { set_msgbox_progressbar_style(b); }),
       "QProgressBar { border: 2px solid grey; border-radius: 5px; text-align: center; font: "
       "8pt DroidSans;}QProgressBar::chunk { background-color: #CD96CD; width: 10px; margin: "
       "0.5px; }"},
      {"msgbox progress", kOrange, k1080,
       sheetOf<QProgressBar>([](QProgressBar* b) { set_msgbox_progressbar_style(b); }),
       "QProgressBar { border: 2px solid grey; border-radius: 5px; text-align: center; font: "
       "12pt DroidSans;}QProgressBar::chunk { background-color: #CD96CD; width: 10px; margin: "
       "0.5px; }"},
      {"container", kOrange, k1080, sheetOf<QFrame>([](QFrame* f) { set_container_style(f); }),
       "QFrame#BodyContainer { background-color: #F5F0E9; border-width: 16px; border-style: "
       "solid; border-color: #CDC2B3; border-radius: 25px; }"},
      {"container", "", k1080, sheetOf<QFrame>([](QFrame* f) { set_container_style(f); }),
       "QFrame#BodyContainer { background-color: #D9D7D7; border-width: 16px; border-style: "
       "solid; border-color: #B7BABE; border-radius: 25px; }"},
      {"progress", kGrey, k720, sheetOf<QProgressBar>([](QProgressBar* b) { set_progressBar_style(b); }),
       "QProgressBar { border: 2px solid #B7BABE; border-radius: 5px; text-align: "
       "center;}QProgressBar::chunk { background-color: #92969F; width: 10px; margin: 0.5px;}"},
      {"group box", kGrey, k720, sheetOf<QGroupBox>([](QGroupBox* g) { set_groupbox_style(g); }),
       "QGroupBox { color: #000000; border: 2px solid #464646; border-radius: 9px; margin-top: "
       "0.5em; font: 16pt NotoSansCJKtc;}QGroupBox::title { font: 16pt NotoSansCJKtc; "
       "subcontrol-origin: margin; left: 10px; padding: 0 3px 0 3px;}"},
      {"header", kOrange, k720,
       [] {
         // QHeaderView has no default constructor, since it needs an orientation, so the header
         // rows cannot go through sheetOf and spell out the same three steps.
         QHeaderView h(Qt::Horizontal);
         set_header_view_style(&h);
         return h.styleSheet();
       },
       "QHeaderView { background-color: #9E968C; font: 12pt NotoSansCJKtc; color: #FFFFFF; }"},
      {"header", kGrey, k1080,
       [] {
         QHeaderView h(Qt::Horizontal);
         // The header takes the ssmall size: 16pt here, where the table rows at 1080P expect the
         // small size of 18pt. At 720P both come to 12pt, so this row is the one that shows the
         // difference.
         set_header_view_style(&h);
         return h.styleSheet();
       },
       "QHeaderView { background-color: #444B54; font: 16pt NotoSansCJKtc; color: #FFFFFF; }"},
      // Common buttons: the font follows the rule with no blank.
      {"common look 2", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_common_button_style(b, CONTROL_FOCUSED); }),
       "QPushButton { color: #000000; text-align: center; border: none; outline: none; "
       "border-radius: 5px;font: 26pt NotoSansCJKtc;background-color: #CDC2B3; }"},
      {"common look 3", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_common_button_style(b, CONTROL_DISABLED); }),
       "QPushButton { color: rgba(0, 0, 0, 102); text-align: center; border: none; outline: "
       "none; border-radius: 5px;font: 16pt NotoSansCJKtc;background-color: rgba(183, 186, "
       "190, 102); }"},
      {"common look 1", kGrey, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_common_button_style(b, CONTROL_HOVER); }),
       "QPushButton { color: #000000; text-align: center; border: none; outline: none; "
       "border-radius: 5px;font: 26pt NotoSansCJKtc;background-color: #B7BABE; }"},
      // Page menu: "_720P" before the look at 720P only.
      {"menu look 2", kOrange, k720,
       sheetOf<QPushButton>([img](QPushButton* b) {
         // The focused look selects the "_down" image here, while the context menu button uses
         // "_hover" for the same look. Each builder has its own mapping from look to image.
         set_menu_button_style(b, img, CONTROL_FOCUSED, TEXT_ALIGN_LEFT);
       }),
       "QPushButton { background: url(/opt/box/images/light_orange/button/"
       "btn_sys_camera_720P_down.png) left center no-repeat; color: #FFFFFF; background-color: "
       "#F14F07; font: 16pt NotoSansCJKtc;margin: 5px; border: none; outline: none; text-align: "
       "left center; }"},
      {"menu look 3", kGrey, k1080,
       sheetOf<QPushButton>([img](QPushButton* b) {
         // The disabled look has no image of its own in this builder: it shows "_normal", and the
         // state appears in the colours. Centre alignment is written as the single word "center",
         // where left and right give two words.
         set_menu_button_style(b, img, CONTROL_DISABLED, TEXT_ALIGN_CENTER);
       }),
       "QPushButton { background: url(/opt/box/images/light_orange/button/"
       "btn_sys_camera_normal.png) left center no-repeat; color: #000000; background-color: "
       "#CECECE; font: 26pt NotoSansCJKtc;margin: 5px; border: none; outline: none; text-align: "
       "center; }"},
      {"menu look 1", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) {
         // Hover also keeps the "_normal" image and black text; at 1080P nothing goes between the
         // base and the look, so "m" becomes m_normal.png.
         set_menu_button_style(b, "m", CONTROL_HOVER, TEXT_ALIGN_RIGHT);
       }),
       "QPushButton { background: url(m_normal.png) left center no-repeat; color: #000000; "
       "background-color: #F5F0E9; font: 26pt NotoSansCJKtc;margin: 5px; border: none; outline: "
       "none; text-align: right center; }"},
      // Context menu: no blank before the font in the orange colours.
      {"context look 2", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) {
         set_context_menu_button_style(b, "ic", CONTROL_FOCUSED, TEXT_ALIGN_LEFT);
       }),
       "QPushButton { background: url(ic_hover.png) left center no-repeat; color: #000000; "
       "background-color: #CDC2B3;font: 26pt NotoSansCJKtc;margin: 5px; border: none; outline: "
       "none; text-align: left center; }"},
      {"context look 0", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) {
         // An alignment cast from 7 must give "left center", the same text TEXT_ALIGN_LEFT gives
         // in the row above, so the sheet never ends up with an empty alignment.
         set_context_menu_button_style(b, "ic", CONTROL_NORMAL, static_cast<eTextAlignment>(7));
       }),
       "QPushButton { background: url(ic_720P_normal.png) left center no-repeat; color: "
       "#000000; background-color: #CECECE; font: 16pt NotoSansCJKtc;margin: 5px; border: none; "
       "outline: none; text-align: left center; }"},
      {"colour item", kOrange, k720,
       sheetOf<QPushButton>([](QPushButton* b) {
         // The caption has to be set before the builder runs, because the builder reads it as the
         // colour name: "Red" yields "color: Red;". The next row sets no caption and gets "color:
         // ;".
         b->setText("Red");
         // The image name gets neither a size nor a look part: "c" becomes c.png even at 720P with
         // the hover look. The look acts on the background colour alone.
         set_color_button_style(b, "c", CONTROL_HOVER);
       }),
       "QPushButton { background: url(c.png) left center no-repeat; color: Red; "
       "background-color: #CDC2B3; border-style: inset; border-color: beige; border:none; "
       "padding: 3px; font: 16pt NotoSansCJKtc;margin: 5px; text-align: center; }"},
      {"colour item, no text", kGrey, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_color_button_style(b, "c", CONTROL_NORMAL); }),
       "QPushButton { background: url(c.png) left center no-repeat; color: ; "
       "background-color: #CECECE; border-style: inset; border-color: beige; border:none; "
       "padding: 3px; font: 26pt NotoSansCJKtc;margin: 5px; text-align: center; }"},
      {"tool look 1", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_tool_button_style(b, "t", CONTROL_HOVER); }),
       "QPushButton { font: 16pt NotoSansCJKtc; border-image: url(t_hover.png); }"},
      {"tool look 3", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_tool_button_style(b, "t", CONTROL_DISABLED); }),
       "QPushButton { font: 26pt NotoSansCJKtc; border-image: url(t_normal.png); }"},
      // A status button that is on shows "_down" whatever the look.
      {"status on, look 0", kGrey, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_status_button_style(b, "s", CONTROL_NORMAL, true); }),
       "QPushButton { font: 26pt NotoSansCJKtc; border-image: url(s_down.png); }"},
      {"status off, look 3", kOrange, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_status_button_style(b, "s", CONTROL_DISABLED, false); }),
       "QPushButton { font: 16pt NotoSansCJKtc; border-image: url(s_hover.png); }"},
      {"status off, look 0", kOrange, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_status_button_style(b, "s", CONTROL_NORMAL, false); }),
       "QPushButton { font: 16pt NotoSansCJKtc; border-image: url(s_normal.png); }"},
      {"ptz", kGrey, k720, sheetOf<QPushButton>([](QPushButton* b) { set_ptz_button_style(b, "p"); }),
       "QPushButton { border-image: url(p.png); }QPushButton:hover { border-image: "
       "url(p_hover.png); }QPushButton:pressed { border-image: url(p_down.png); }"},
      {"combo look 2", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_combobox_button_style(b, CONTROL_FOCUSED); }),
       "QPushButton { color: #000000; background-color: #C5BDB2; text-align: center; font: 26pt "
       "NotoSansCJKtc;border-style: solid; border-width: 3px; border-radius: 5px; border-color: "
       "#F14F07; }"},
      {"combo look 0", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_combobox_button_style(b, CONTROL_NORMAL); }),
       "QPushButton { color: #000000; background-color: #C8C8C8; text-align: center; font: 16pt "
       "NotoSansCJKtc;border-style: solid; border-width: 2px; border-radius: 5px; border-color: "
       "#646464; }"},
      // The focused dialog button shows btn_hover.png, with no blank before the font.
      {"dialog look 2", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_dialog_button_style(b, CONTROL_FOCUSED); }),
       "QPushButton { color: #FFFFFF;font: 16pt NotoSansCJKtc; border-image: "
       "url(/opt/box/images/gray_blue/button/btn_hover.png); }"},
      {"dialog look 1", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_dialog_button_style(b, CONTROL_HOVER); }),
       "QPushButton { color: #40221D; font: 26pt NotoSansCJKtc; border-image: "
       "url(/opt/box/images/light_orange/button/btn_normal.png); }"},
      {"dialog look 0", kGrey, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_dialog_button_style(b, CONTROL_NORMAL); }),
       "QPushButton { color: #576275; font: 26pt NotoSansCJKtc; border-image: "
       "url(/opt/box/images/gray_blue/button/btn_normal.png); }"},
      {"keycap focused", kOrange, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_key_cap_style(b, "k/keyboard_a", true); }),
       "QPushButton { border-image: url(k/keyboard_a_hover.png);}"},
      {"keycap", kGrey, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_key_cap_style(b, "k/keyboard_a", false); }),
       "QPushButton { border-image: url(k/keyboard_a_normal.png);}QPushButton:hover{ "
       "border-image: url(k/keyboard_a_hover.png);}QPushButton:pressed { border-image: "
       "url(k/keyboard_a_down.png);}QPushButton:disabled { border-image: "
       "url(k/keyboard_a_disable.png);}"},
      {"line edit focused", kGrey, k1080,
       sheetOf<QLineEdit>([](QLineEdit* e) { set_lineedit_style(e, true, true); }),
       "QLineEdit { color: #000000; background-color: #92969f; font: 26pt "
       "NotoSansCJKtc;border-radius: 5px; border: none; outline: none; "
       "lineedit-password-character: 42; padding: 0 1px; selection-background-color: darkgray; "
       "}"},
      {"line edit disabled", kOrange, k720,
       sheetOf<QLineEdit>([](QLineEdit* e) { set_lineedit_style(e, false, true); }),
       "QLineEdit { color: rgba(0, 0, 0, 102); background-color: rgba(226, 220, 212, 102); font: "
       "16pt NotoSansCJKtc;border-radius: 5px; border: none; outline: none; "
       "lineedit-password-character: 42; padding: 0 1px; selection-background-color: darkgray; "
       "}"},
      {"combo edit focused", kOrange, k1080,
       sheetOf<QLabel>([](QLabel* l) { set_combobox_edit_style(l, true, true); }),
       "QLabel { color: #000000; font: 26pt NotoSansCJKtc;background-color: #CDC2B3; }"},
      {"combo edit disabled", kGrey, k720,
       sheetOf<QLabel>([](QLabel* l) { set_combobox_edit_style(l, false, false); }),
       "QLabel { color: rgba(0, 0, 0, 102); background-color: rgba(183, 186, 190, 102); font: "
       "16pt NotoSansCJKtc; }"},
      {"right arrow", kOrange, k1080,
       sheetOf<QPushButton>([](QPushButton* b) { set_right_button_style(b, true); }),
       "QPushButton { border: none; border-top-right-radius: 5px; border-bottom-right-radius: "
       "5px; background: url(/opt/box/images/light_orange/button/btn_right_sign.png) center "
       "no-repeat; background-color: #9E968C; }"},
      {"left arrow disabled", kGrey, k720,
       sheetOf<QPushButton>([](QPushButton* b) { set_left_button_style(b, false); }),
       "QPushButton { border: none; border-top-left-radius: 5px; border-bottom-left-radius: 5px; "
       "background: url(/opt/box/images/gray_blue/button/btn_left_sign_disable.png) center "
       "no-repeat; background-color: rgba(146, 117, 132, 102); }"},
      {"colour bar", kGrey, k720, sheetOf<QLabel>([](QLabel* l) { set_color_bar_sytle(l, "Red"); }),
       "QLabel { background-color: Red; }"},
      {"spin box", kOrange, k720, sheetOf<QSpinBox>([](QSpinBox* s) { set_spinbox_style(s, false); }),
       "QSpinBox { color: #000000; font: 16pt NotoSansCJKtc; background-color: "
       "#E2DCD4;}QSpinBox::down-button { subcontrol-position: left; width: 26px; height: 40px; "
       "background: url(/opt/box/images/light_orange/button/btn_down_sign.png) left center "
       "no-repeat;}QSpinBox::up-button { subcontrol-position: right; width: 26px; height: 40px; "
       "background: url(/opt/box/images/light_orange/button/btn_up_sign.png) left center "
       "no-repeat;}"},
      {"spin box focused", kGrey, k1080,
       sheetOf<QSpinBox>([](QSpinBox* s) { set_spinbox_style(s, true); }),
       "QSpinBox { color: #000000; font: 26pt NotoSansCJKtc; background-color: "
       "#92969F;}QSpinBox::down-button { subcontrol-position: left; width: 40px; height: 60px; "
       "background: url(/opt/box/images/gray_blue/button/btn_down_sign.png) left center "
       "no-repeat;}QSpinBox::up-button { subcontrol-position: right; width: 40px; height: 60px; "
       "background: url(/opt/box/images/gray_blue/button/btn_up_sign.png) left center "
       "no-repeat;}"},
      // Tables: a focus other than 1 draws the thin grey border.
      {"table focus 1", kOrange, k720,
       sheetOf<QTableWidget>([](QTableWidget* t) { set_table_widget_style(t, 1); }),
       "QTableWidget { background-color: #FFFFFF; font: 12pt NotoSansCJKtc; border-color: "
       "#F14F07; border-style: solid; border-width: 3px; } QTableWidget::item{ "
       "selection-background-color: #F14F07; }"},
      {"table focus 2", kGrey, k1080,
       sheetOf<QTableWidget>([](QTableWidget* t) { set_table_widget_style(t, 2); }),
       "QTableWidget { background-color: #FFFFFF; font: 18pt NotoSansCJKtc; border-color: "
       "#B4B7B7; border-style: solid; border-width: 1px; }"},
      {"table focus 1", kGrey, k1080,
       sheetOf<QTableWidget>([](QTableWidget* t) { set_table_widget_style(t, 1); }),
       "QTableWidget { background-color: #FFFFFF; font: 18pt NotoSansCJKtc; border-color: "
       "#35CDFF; border-style: solid; border-width: 3px; }"},
  };
  for (const Golden& c : cases) {
    // Has to come before c.sheet(), which reads the selection as it builds. The two tooltip rows
    // run the same builder and differ only through this line: #F8ECDC with 26pt, then #FEFFD9 with
    // 16pt. Selecting anew for each row also makes the row order irrelevant.
    gui_test::UseTheme(QLatin1String(c.theme), QLatin1String(c.resolution));
    // Both sides are std::string, so the comparison is by content and a mismatch prints both
    // sheets as readable text.
    EXPECT_EQ(c.sheet().toStdString(), std::string(c.want))
        << c.what << " / " << c.theme << " / " << c.resolution;
  }
}

// Builds the scroll area sheet once per theme with the resolution held at 720P, so the theme is
// the only thing that could make the two texts differ.
TEST(StyleSheets, FixedSheetsIgnoreTheTheme) {
  // Menus and scroll bars have one sheet; menus take the font of the resolution.
  QString sheets[2];
  // Index into sheets, which has two slots for the two themes listed in the loop; a third theme
  // needs a larger array.
  int i = 0;
  for (const char* theme : {kOrange, kGrey}) {
    gui_test::UseTheme(QLatin1String(theme), QLatin1String(k720));
    // A plain QWidget is enough to carry the sheet. Its rules name QScrollBar, and Qt applies a
    // widget's sheet to the children inside it as well.
    QWidget w;
    set_scroll_area_style(&w);
    sheets[i++] = w.styleSheet();
  }
  EXPECT_EQ(sheets[0], sheets[1]);
  // Equality alone would also hold for two empty sheets; checking the beginning and the end shows
  // that a real sheet was set.
  EXPECT_TRUE(sheets[0].startsWith(QStringLiteral("QScrollBar:vertical { border-color: #424242;")));
  EXPECT_TRUE(sheets[0].endsWith(QStringLiteral("subcontrol-origin: margin; }")));
}

// Sends one line edit through both states, disabled first. A new QLineEdit starts enabled, so only
// this order shows that the builder also switches the state back on and does not merely switch it
// off.
TEST(StyleSheets, LineEditStateFollowsTheCall) {
  // Selects a known theme so that the builder does not depend on what an earlier test left
  // selected.
  gui_test::UseTheme(QLatin1String(kGrey), QLatin1String(k1080));
  QLineEdit edit;
  set_lineedit_style(&edit, false, false);
  EXPECT_FALSE(edit.isEnabled());
  // A disabled edit shows the arrow, so the pointer does not suggest that text can be typed there.
  EXPECT_EQ(edit.cursor().shape(), Qt::ArrowCursor);
  set_lineedit_style(&edit, true, false);
  EXPECT_TRUE(edit.isEnabled());
  // The I-beam must be set again by the second call, since the first one replaced the cursor on
  // this same widget.
  EXPECT_EQ(edit.cursor().shape(), Qt::IBeamCursor);
}

// What a person sees: a common button drawn with the theme's face colour.
TEST(StyleSheets, ButtonCentreShowsTheThemeColour) {
  // Each row names a theme, a look and the face colour expected on screen. The same look differs
  // by theme: focused is #92969F in grey and #CDC2B3 in orange.
  const struct {
    const char* theme;
    eObjControlStatus look;
    // qRgb fills the alpha byte with 0xFF; the comparison below masks it out.
    QRgb face;
  } cases[] = {
      {kGrey, CONTROL_FOCUSED, qRgb(0x92, 0x96, 0x9F)},
      {kGrey, CONTROL_NORMAL, qRgb(0xB7, 0xBA, 0xBE)},
      {kOrange, CONTROL_FOCUSED, qRgb(0xCD, 0xC2, 0xB3)},
      {kOrange, CONTROL_HOVER, qRgb(0xE2, 0xDC, 0xD4)},
  };
  for (const auto& c : cases) {
    gui_test::UseTheme(QLatin1String(c.theme), QLatin1String(k1080));
    QPushButton button;  // no caption: nothing covers the centre
    // An explicit size puts the sampled point, 100 and 40, at the middle of the button, well away
    // from the 5px rounded corners.
    button.resize(200, 80);
    set_common_button_style(&button, c.look);
    // grab draws the widget into a pixmap without showing a window, applying the style sheet as it
    // does so. The conversion to QImage is needed to read single pixels.
    const QImage image = button.grab().toImage();
    // The mask drops the alpha byte, so 0xFF92969F compares as 0x92969F and only red, green and
    // blue count. The sheet text could be right and this still fail, if Qt could not parse the
    // sheet or drew something over the face.
    EXPECT_EQ(image.pixel(100, 40) & 0xFFFFFF, c.face & 0xFFFFFF)
        << c.theme << " look " << c.look << " got " << std::hex << image.pixel(100, 40);
  }
}

// Points are drawn at 72 dots per inch (the test programs start as the gui
// does): a 26 point font is 26 dots high, the size the pages' rows hold.
TEST(FontResolution, PointsAreDrawnAtSeventyTwoDotsPerInch) {
  QFont font(QStringLiteral("NotoSansCJKtc"));
  // The size must be given in points: a pixel size would bypass the dots per inch and prove
  // nothing about them.
  font.setPointSize(26);
  // Pixels are points times dots per inch over 72: 26 * 72 / 72 = 26. At 96 dots per inch the same
  // font would come out near 35 and overfill rows laid out for 26.
  EXPECT_EQ(QFontInfo(font).pixelSize(), 26);
  // Nothing in this test has set the variable yet, so this checks what the program's start left in
  // the environment.
  EXPECT_EQ(qgetenv("QT_FONT_DPI"), QByteArray("72"));
  // An outside setting wins.
  qputenv("QT_FONT_DPI", "120");
  // Called with 120 already present, the function must leave that value alone.
  useFramebufferPointSize();
  EXPECT_EQ(qgetenv("QT_FONT_DPI"), QByteArray("120"));
  // Removing the variable leads to the other case, where no outside setting exists and the next
  // call has to supply 72 itself.
  qunsetenv("QT_FONT_DPI");
  useFramebufferPointSize();
  // The test ends with the value it began with, so later tests in the same process find the
  // environment unchanged. Swapping the two halves would leave 120 behind.
  EXPECT_EQ(qgetenv("QT_FONT_DPI"), QByteArray("72"));
}

}  // namespace
