/*
 * Turns a control's state into Qt style sheet text and sets it on the widget. A setter joins
 * fragments: the rule's opening, colours that pick chooses for the orange or grey theme, a font
 * sized for the resolution, and a part that closes the rule; setSheet then applies the result.
 * Nothing is remembered between calls, since theme, resolution and image folder are read while the
 * text is built. After such a change a widget therefore keeps its old look until its setter runs
 * again.
 */
#include "widgets/StyleSheet.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "core/MachineProperties.h"
#include "widgets/ThemeCatalog.h"

// Each folder ends in a slash because it is joined directly between Machine.image_path and a file
// name.
const char kImageButtonFolder[] = "button/";
const char kImageIconFolder[] = "icon/";
const char kImagePtzFolder[] = "ptz/";
const char kImageKeyboardFolder[] = "keyboard/";
const char kImageStatusFolder[] = "status/";
const char kImageBackgroundFolder[] = "background/";

namespace {

const char kFontFamily[] = "NotoSansCJKtc";

using L = QLatin1String;

// Every sheet goes through here: images of a mapped theme bundle are read
// from it.
void setSheet(QWidget* widget, const QString& sheet) {
  // setStyleSheet replaces the widget's former sheet as a whole, so a caller has to pass the
  // complete look and cannot add a single property.
  widget->setStyleSheet(theme_catalog::bundledSheet(sheet));
}

// Matches this exact text; any other resolution name gets the larger sizes.
bool smallResolution(const QString& resolution) { return resolution == L("HD 720P"); }

// Orange text or grey text by the current theme.
QString pick(const char* orangeText, const char* greyText) {
  // Both texts have to fit the same place in the sheet: if one closes the rule with a brace, the
  // other must too.
  return QLatin1String(orangeTheme() ? orangeText : greyText);
}

QString normalFont() { return getFontSytle(getNormalFontSize(Machine.resolution)); }

// Closes the rule's brace, so it has to be the last fragment joined. Values other than centre and
// right align left.
QString alignmentText(eTextAlignment alignment) {
  switch (alignment) {
    case TEXT_ALIGN_CENTER:
      return QStringLiteral("text-align: center; }");
    case TEXT_ALIGN_RIGHT:
      return QStringLiteral("text-align: right center; }");
    default:
      return QStringLiteral("text-align: left center; }");
  }
}

// The border-image sheet of the tool-bar and status families.
QString borderImageSheet(const QString& image, const char* suffix) {
  // The image comes without state or extension: "a" with "_down" reads a_down.png.
  return L("QPushButton { ") + normalFont() + L(" border-image: url(") + image + L(suffix) +
         L(".png); }");
}

}  // namespace

QString getFontSytle(int points) {
  // Ends in a semicolon so that further declarations can follow directly: 26 gives "font: 26pt
  // NotoSansCJKtc;".
  return QStringLiteral("font: %1pt %2;").arg(points).arg(QLatin1String(kFontFamily));
}

int getTitleFontSize(const QString& r) { return smallResolution(r) ? 28 : 48; }
int getBigFontBigSize(const QString& r) { return smallResolution(r) ? 22 : 34; }
int getNormalFontSize(const QString& r) { return smallResolution(r) ? 16 : 26; }
int getSmallFontSize(const QString& r) { return smallResolution(r) ? 12 : 18; }
// Differs from getSmallFontSize on large screens, 16 against 18; at 720P both give 12.
int getSSmallFontSize(const QString& r) { return smallResolution(r) ? 12 : 16; }

int getControlScreenFontSize(const QString& r, eControlScreenSize size) {
  // Sizes other than CONTROL_SCREEN_SMALL share the larger pair below.
  if (size == CONTROL_SCREEN_SMALL) return smallResolution(r) ? 14 : 24;
  return smallResolution(r) ? 20 : 32;
}

void set_tooltip_style(QLabel* label) {
  // The %1 is where arg puts the font, so both theme texts need it.
  const QString sheet =
      pick("QLabel { color: #000000; background-color: #F8ECDC; %1 text-align: center; }",
           "QLabel { color: #000000; background-color: #FEFFD9; %1 text-align: center; }");
  setSheet(label, sheet.arg(normalFont()));
}

// The colour is a bare value, but the font must be a whole declaration with its semicolon, as
// getFontSytle returns it, because text-align follows straight after.
void set_label_font_style(QLabel* label, const QString& colour, const QString& font) {
  setSheet(label, L("QLabel { color: ") + colour + L("; ") + font +
                       L(" text-align: left center; }"));
}

// A sheet also reaches the widget's children, and a QLabel is a QFrame: frames and labels inside
// take this colour unless their own sheet sets another.
void set_frame_background_color(QFrame* frame, const QString& colour) {
  setSheet(frame, L("QFrame { background-color: ") + colour + L("; }"));
}

void set_frame_border_image(QFrame* frame, const QString& path) {
  // A border image is stretched to the frame's size, whereas a background image would keep its
  // own.
  setSheet(frame, L("QFrame { border-image: url(") + path + L("); }"));
}

void set_common_button_style(QPushButton* button, eObjControlStatus look) {
  // An alpha of 102 out of 255 is 40 percent, which fades the text and, further down, the
  // background of a disabled button. The rule stays open here; the background fragment closes it.
  QString sheet = look == CONTROL_DISABLED
                      ? L("QPushButton { color: rgba(0, 0, 0, 102); text-align: center; border: "
                          "none; outline: none; border-radius: 5px;")
                      : L("QPushButton { color: #000000; text-align: center; border: none; "
                          "outline: none; border-radius: 5px;");
  sheet += normalFont();
  switch (look) {
    case CONTROL_FOCUSED:
      sheet += pick("background-color: #CDC2B3; }", "background-color: #92969F; }");
      break;
    case CONTROL_DISABLED:
      sheet += pick("background-color: rgba(226, 194, 179, 102); }",
                    "background-color: rgba(183, 186, 190, 102); }");
      break;
    // Hover has no look of its own here and shares the normal one.
    default:
      sheet += pick("background-color: #E2DCD4; }", "background-color: #B7BABE; }");
      break;
  }
  setSheet(button, sheet);
}

void set_menu_button_style(QPushButton* button, const QString& image, eObjControlStatus look,
                           eTextAlignment alignment) {
  // Small screens read separate image files: "a" becomes "a_720P", and focused it reads
  // a_720P_down.png.
  const QString base = smallScreen() ? image + L("_720P") : image;
  QString sheet;
  if (look == CONTROL_FOCUSED) {
    // The background shorthand resets the colour, so background-color has to come after it; in the
    // other order the colour would be lost.
    sheet = L("QPushButton { background: url(") + base + L("_down.png) left center no-repeat; ");
    sheet += pick("color: #FFFFFF; background-color: #F14F07; ",
                  "color: #FFFFFF; background-color: #444B54; ");
  } else {
    sheet = L("QPushButton { background: url(") + base + L("_normal.png) left center no-repeat; ");
    if (look == CONTROL_HOVER) {
      sheet += pick("color: #000000; background-color: #F5F0E9; ",
                    "color: #000000; background-color: #92969F; ");
    } else {
      sheet += pick("color: #000000; background-color: #E5E1DB; ",
                    "color: #000000; background-color: #CECECE; ");
    }
  }
  sheet += normalFont();
  sheet += L("margin: 5px; border: none; outline: none; ");
  // Comes last because it closes the rule.
  sheet += alignmentText(alignment);
  setSheet(button, sheet);
}

void set_context_menu_button_style(QPushButton* button, const QString& image,
                                   eObjControlStatus look, eTextAlignment alignment) {
  const QString base = smallScreen() ? image + L("_720P") : image;
  QString sheet;
  // Hover and focus look the same in a context menu, unlike in set_menu_button_style, where focus
  // has its own image and white text.
  if (look == CONTROL_HOVER || look == CONTROL_FOCUSED) {
    sheet = L("QPushButton { background: url(") + base + L("_hover.png) left center no-repeat; ");
    sheet += pick("color: #000000; background-color: #CDC2B3;",
                  "color: #000000; background-color: #92969F; ");
  } else {
    sheet = L("QPushButton { background: url(") + base + L("_normal.png) left center no-repeat; ");
    sheet += pick("color: #000000; background-color: #F5F0E9;",
                  "color: #000000; background-color: #CECECE; ");
  }
  sheet += normalFont();
  sheet += L("margin: 5px; border: none; outline: none; ");
  sheet += alignmentText(alignment);
  setSheet(button, sheet);
}

void set_color_button_style(QPushButton* button, const QString& image, eObjControlStatus look) {
  QString sheet = L("QPushButton { background: url(") + image + L(".png) left center no-repeat; ");
  // The button's text doubles as its colour value, so it must be a colour that style sheets
  // understand and must be set before this call. A button reading "#FF0000" shows that text in
  // red.
  const QString colour = button->text();
  if (look == CONTROL_HOVER || look == CONTROL_FOCUSED) {
    sheet += L("color: ") + colour +
             pick("; background-color: #CDC2B3; ", "; background-color: #92969F; ");
  } else {
    sheet += L("color: ") + colour +
             pick("; background-color: #F5F0E9; ", "; background-color: #CECECE; ");
  }
  sheet += L("border-style: inset; border-color: beige; border:none; padding: 3px; ");
  sheet += normalFont();
  sheet += L("margin: 5px; text-align: center; }");
  setSheet(button, sheet);
}

void set_tool_button_style(QPushButton* button, const QString& image, eObjControlStatus look) {
  // Looks other than focused and hover, disabled among them, use the normal image.
  const char* suffix = look == CONTROL_FOCUSED ? "_down"
                       : look == CONTROL_HOVER ? "_hover"
                                               : "_normal";
  setSheet(button, borderImageSheet(image, suffix));
}

void set_status_button_style(QPushButton* button, const QString& image, eObjControlStatus look,
                             bool on) {
  // The on state wins over the look. When off, every look but the normal one shows the hover
  // image, so focus and hover appear alike.
  const char* suffix = on ? "_down" : look == CONTROL_NORMAL ? "_normal" : "_hover";
  setSheet(button, borderImageSheet(image, suffix));
}

void set_ptz_button_style(QPushButton* button, const QString& image) {
  // Qt switches these images itself through the pseudo-states, so no new call is needed when the
  // mouse enters or presses. A pressed button under the mouse matches both later rules, and the
  // last one wins; pressed must therefore stay after hover.
  setSheet(button, L("QPushButton { border-image: url(") + image + L(".png); }") +
                        L("QPushButton:hover { border-image: url(") + image +
                        L("_hover.png); }") + L("QPushButton:pressed { border-image: url(") +
                        image + L("_down.png); }"));
}

void set_combobox_button_style(QPushButton* button, eObjControlStatus look) {
  // The head leaves the rule open for the font and the border; the tail closes it.
  const QString head = pick("QPushButton { color: #000000; background-color: #C5BDB2; "
                            "text-align: center; ",
                            "QPushButton { color: #000000; background-color: #C8C8C8; "
                            "text-align: center; ");
  QString tail;
  if (look == CONTROL_FOCUSED) {
    // Focus shows in the border alone, 3px instead of 2px and in a stronger colour, which leaves
    // the content 1px less on each side.
    tail = pick("border-style: solid; border-width: 3px; border-radius: 5px; border-color: "
                "#F14F07; }",
                "border-style: solid; border-width: 3px; border-radius: 5px; border-color: "
                "#2894FF; }");
  } else {
    tail = pick("border-style: solid; border-width: 2px; border-radius: 5px; border-color: "
                "#98898B; }",
                "border-style: solid; border-width: 2px; border-radius: 5px; border-color: "
                "#646464; }");
  }
  setSheet(button, head + normalFont() + tail);
}

void set_dialog_button_style(QPushButton* button, eObjControlStatus look) {
  const QString folder = Machine.image_path + L(kImageButtonFolder);
  // Only focus changes the look, to white text on the highlighted image; a caller that wants hover
  // to show has to pass CONTROL_FOCUSED.
  if (look == CONTROL_FOCUSED) {
    setSheet(button, L("QPushButton { color: #FFFFFF;") + normalFont() +
                          L(" border-image: url(") + folder + L("btn_hover.png); }"));
  } else {
    setSheet(button, pick("QPushButton { color: #40221D; ", "QPushButton { color: #576275; ") +
                          normalFont() + L(" border-image: url(") + folder +
                          L("btn_normal.png); }"));
  }
}

void set_key_cap_style(QPushButton* keycap, const QString& image, bool focused) {
  // Builds one complete rule from a selector prefix and an image suffix. The explicit QString
  // return type matters: with Qt's string builder in use, a deduced type could return an
  // expression that refers to temporaries already gone.
  auto rule = [&image](const char* prefix, const char* suffix) -> QString {
    return L(prefix) + image + L(suffix) + L(".png") + L(");}");
  };
  if (focused) {
    // With a single plain rule, the highlighted image stays while the keycap is hovered, pressed
    // or disabled.
    setSheet(keycap, rule("QPushButton { border-image: url(", "_hover"));
  } else {
    // The plain rule comes first and the pseudo-states after it. Pressed follows hover because
    // both match while the mouse holds the keycap down, and the later rule wins.
    setSheet(keycap, rule("QPushButton { border-image: url(", "_normal") +
                          rule("QPushButton:hover{ border-image: url(", "_hover") +
                          rule("QPushButton:pressed { border-image: url(", "_down") +
                          rule("QPushButton:disabled { border-image: url(", "_disable"));
  }
}

void set_input_edit_style(QLineEdit* edit) {
  setSheet(edit, L("QLineEdit { ") + normalFont() +
                      L(" color: #2A1C1C; background-color: #FFFFFF; }"));
}

void set_table_widget_style(QTableWidget* table, int focus) {
  const QString font = getFontSytle(smallScreen() ? 12 : 18);
  // Only the value 1 counts as focused; any other number gives the thin grey border, the same in
  // both themes.
  const QString border =
      focus == 1 ? pick("border-color: #F14F07; border-style: solid; border-width: 3px;",
                        "border-color: #35CDFF; border-style: solid; border-width: 3px;")
                 : QStringLiteral("border-color: #B4B7B7; border-style: solid; border-width: 1px;");
  QString sheet = L("QTableWidget { background-color: #FFFFFF; ") + font + L(" ") + border + L(" }");
  // The grey theme adds no rule here, so its selected cells keep the colour they would have
  // without this sheet.
  if (orangeTheme()) sheet += L(" QTableWidget::item{ selection-background-color: #F14F07; }");
  setSheet(table, sheet);
}

void set_header_view_style(QHeaderView* header) {
  const QString font = getFontSytle(smallScreen() ? 12 : 16);
  setSheet(header, pick("QHeaderView { background-color: #9E968C; ",
                             "QHeaderView { background-color: #444B54; ") +
                        font + L(" color: #FFFFFF; }"));
}

void set_msgbox_content_style(QLabel* label) {
  // Font and colours are fixed: neither the theme nor the resolution changes this label.
  setSheet(label, QStringLiteral(
      "QLabel { font: bold 32pt DroidSansFallbackFull; color: #000000; background-color: "
      "#DCDCDC; }"));
}

void set_msgbox_description_style(QLabel* label) {
  setSheet(label, L("QLabel { ") + normalFont() + L(" color: #FF0000; }"));
}

void set_msgbox_progressbar_style(QProgressBar* bar) {
  // The second rule styles the filled part, drawn as 10px chunks with a small margin between them.
  setSheet(bar, L("QProgressBar { border: 2px solid grey; border-radius: 5px; text-align: "
                       "center; font: ") +
                     (smallScreen() ? L("8pt") : L("12pt")) +
                     L(" DroidSans;}QProgressBar::chunk { background-color: #CD96CD; width: "
                       "10px; margin: 0.5px; }"));
}

// A disabled label ignores the focused flag. This sets the look alone and leaves the label's
// enabled state to the caller.
void set_combobox_edit_style(QLabel* label, bool enabled, bool focused) {
  if (enabled) {
    // These fragments carry the closing brace, so the background has to stay behind the font.
    QString background =
        focused ? pick("background-color: #CDC2B3; }", "background-color: #92969F; }")
                : pick("background-color: #E2DCD4; }", "background-color: #B7BABE; }");
    setSheet(label, L("QLabel { color: #000000; ") + normalFont() + background);
  } else {
    setSheet(label, pick("QLabel { color: rgba(0, 0, 0, 102); background-color: rgba(226, "
                              "194, 179, 102); ",
                              "QLabel { color: rgba(0, 0, 0, 102); background-color: rgba(183, "
                              "186, 190, 102); ") +
                         normalFont() + L(" }"));
  }
}

namespace {
// Rounds only the two outer corners, so the inner side can meet a neighbouring control with a
// straight edge. The enabled flag picks image and colours but does not enable or disable the
// button.
void arrowButtonStyle(QPushButton* button, bool enabled, bool right) {
  QString sheet = right ? L("QPushButton { border: none; border-top-right-radius: 5px; "
                            "border-bottom-right-radius: 5px; ")
                        : L("QPushButton { border: none; border-top-left-radius: 5px; "
                            "border-bottom-left-radius: 5px; ");
  const QString sign = right ? L("btn_right_sign") : L("btn_left_sign");
  // A disabled left button reads btn_left_sign_disable.png, an enabled one btn_left_sign.png. The
  // background colour is added afterwards because this shorthand would reset it.
  sheet += L("background: url(") + Machine.image_path + L(kImageButtonFolder) + sign +
           (enabled ? L(".png") : L("_disable.png")) + L(") center no-repeat; ");
  if (enabled) {
    sheet += pick("background-color: #9E968C; }", "background-color: #92969F; }");
  } else {
    sheet += pick("background-color: rgba(145, 150, 140, 102); }",
                  "background-color: rgba(146, 117, 132, 102); }");
  }
  setSheet(button, sheet);
}
}  // namespace

void set_right_button_style(QPushButton* button, bool enabled) {
  arrowButtonStyle(button, enabled, true);
}

void set_left_button_style(QPushButton* button, bool enabled) {
  arrowButtonStyle(button, enabled, false);
}

void set_color_bar_sytle(QLabel* label, const QString& colour) {
  setSheet(label, L("QLabel { background-color: ") + colour + L("; }"));
}

void set_lineedit_style(QLineEdit* edit, bool enabled, bool focused) {
  // Unlike the arrow and label setters, this one also changes the widget: it switches the edit on
  // or off and sets its cursor, so a call made just to restyle must pass the true enabled state.
  edit->setEnabled(enabled);
  edit->setCursor(enabled ? Qt::IBeamCursor : Qt::ArrowCursor);
  QString sheet;
  // Tested before focus, so a disabled edit looks faded even when focused is true.
  if (!enabled) {
    sheet = pick("QLineEdit { color: rgba(0, 0, 0, 102); background-color: rgba(226, 220, 212, "
                 "102); ",
                 "QLineEdit { color: rgba(0, 0, 0, 102); background-color: rgba(183, 186, 190, "
                 "102); ");
  } else if (focused) {
    sheet = pick("QLineEdit { color: #000000; background-color: #CDC2B3; ",
                 "QLineEdit { color: #000000; background-color: #92969f; ");
  } else {
    sheet = pick("QLineEdit { color: #000000; background-color: #E2DCD4; ",
                 "QLineEdit { color: #000000; background-color: #B7BABE; ");
  }
  sheet += normalFont();
  sheet += L("border-radius: 5px; border: none; outline: none; ");
  // Character code 42 is the asterisk; it appears only when the edit's echo mode hides the text.
  sheet += L("lineedit-password-character: 42; ");
  sheet += L("padding: 0 1px; ");
  sheet += L("selection-background-color: darkgray; }");
  setSheet(edit, sheet);
}

void set_spinbox_style(QSpinBox* box, bool focused) {
  const QString background =
      focused ? pick("background-color: #CDC2B3;", "background-color: #92969F;")
              : pick("background-color: #E2DCD4;", "background-color: #B7BABE;");
  // One size serves both buttons, so they stay equal.
  const QString size = smallScreen() ? L("width: 26px; height: 40px;") : L("width: 40px; height: 60px;");
  const QString folder = Machine.image_path + L(kImageButtonFolder);
  // The down button sits at the left and the up button at the right, with the value between them.
  // The font brings its own semicolon, and the background fragment brings one too, before the
  // brace that ends the first rule.
  setSheet(box, L("QSpinBox { color: #000000; ") + normalFont() + L(" ") + background +
                     L("}QSpinBox::down-button { subcontrol-position: left; ") + size +
                     L(" background: url(") + folder + L("btn_down_sign.png") +
                     L(") left center no-repeat;}QSpinBox::up-button { subcontrol-position: "
                       "right; ") +
                     size + L(" background: url(") + folder + L("btn_up_sign.png") +
                     L(") left center no-repeat;}"));
}

void set_menu_style(QMenu* menu) {
  // The selection colour has an alpha of 128 out of 255, about half, so the menu shows through it.
  // Separators need their own rule for height and colour.
  setSheet(menu, L("QMenu { border: 2px solid gray; selection-background-color: rgba(0, 85, "
                        "255, 128); ") +
                      normalFont() +
                      L("}QMenu::separator { height: 2px; background: rgba(100, 100, 100, 150)}"));
}

void set_groupbox_style(QGroupBox* box) {
  const QString font = normalFont();
  // The title is placed from the margin's edge, and the 0.5em top margin moves the border down to
  // make room for it. Without that margin the title would lie wholly inside the box, over its
  // content.
  setSheet(box, L("QGroupBox { color: #000000; border: 2px solid #464646; border-radius: 9px; "
                       "margin-top: 0.5em; ") +
                     font + L("}QGroupBox::title { ") + font +
                     L(" subcontrol-origin: margin; left: 10px; padding: 0 3px 0 3px;}"));
}

void set_container_style(QFrame* frame) {
  // The object name in the selector keeps this border off the frames and labels inside, which a
  // plain QFrame rule would also match. The frame must be named BodyContainer, or nothing applies.
  setSheet(frame, 
      pick("QFrame#BodyContainer { background-color: #F5F0E9; border-width: 16px; border-style: "
           "solid; border-color: #CDC2B3; border-radius: 25px; }",
           "QFrame#BodyContainer { background-color: #D9D7D7; border-width: 16px; border-style: "
           "solid; border-color: #B7BABE; border-radius: 25px; }"));
}

void set_scroll_area_style(QWidget* widget) {
  // The selectors name QScrollBar, so the sheet can be set on the scrolling widget and reaches the
  // vertical bars inside it without changing the widget itself. The 21px margins at top and bottom
  // make room for the two end buttons, which are placed from the margin's edge; a change to their
  // 25px height should be matched there.
  setSheet(widget, QStringLiteral(
      "QScrollBar:vertical { border-color: #424242;border-width: 1px; border-style: "
      "solid;background-color: #32CC99; width: 25px; margin: 21px 0 21px 0; "
      "}QScrollBar::handle:vertical { background-color: white; min-height: 25px; "
      "}QScrollBar::add-line:vertical { border: 2px solid black; background-color: "
      "#32CC99;height: 25px; subcontrol-position: bottom; subcontrol-origin: margin; "
      "}QScrollBar::sub-line:vertical { border: 2px solid black;background-color: "
      "#32CC99;height: 25px;subcontrol-position: top;subcontrol-origin: margin; }"));
}

void set_progressBar_style(QProgressBar* bar) {
  // Border and chunk colours both follow the theme, unlike in set_msgbox_progressbar_style, and
  // the font is left as it is.
  setSheet(bar, 
      pick("QProgressBar { border: 2px solid #CDC2B3; border-radius: 5px; text-align: "
           "center;}QProgressBar::chunk { background-color: #F14F07; width: 10px; margin: 0.5px;}",
           "QProgressBar { border: 2px solid #B7BABE; border-radius: 5px; text-align: "
           "center;}QProgressBar::chunk { background-color: #92969F; width: 10px; margin: "
           "0.5px;}"));
}
