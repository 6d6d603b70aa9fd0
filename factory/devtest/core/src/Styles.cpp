/*
 * Holds the Qt style sheets of the device-test windows. The button and label functions put a
 * picture over a red or cyan glow by way of one template, and the constants are complete sheets
 * for text, pictures, backgrounds and the slider.
 */
#include "devtest/Styles.h"

namespace devtest {

namespace {
// Opaque red at the centre fades to full transparency at about 0.69 of the radius.
const char kRedGlow[] =
    "qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:1.1, fx:0.5, fy:0.5, stop:0 rgba(255, 0, 0, "
    "255), stop:0.693182 rgba(255, 255, 255, 0))";
// The test helper IsCyan searches a sheet for this colour text, so its spacing matters as well as
// its numbers.
const char kCyanGlow[] =
    "qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:1.1, fx:0.5, fy:0.5, stop:0 rgba(0, 210, 255, "
    "255), stop:0.693182 rgba(255, 255, 255, 0))";

// One arg call fills the three places together, so a percent sign in picture is not taken for a
// placeholder.
QString Glow(const char* widget, const char* glow, const QString& picture) {
  return QStringLiteral("%1 {background-color: %2; border-image: url(%3);}")
      .arg(QLatin1String(widget), QLatin1String(glow), picture);
}
}  // namespace

QString RedButtonStyle(const QString& picture) { return Glow("QPushButton", kRedGlow, picture); }
QString CyanButtonStyle(const QString& picture) { return Glow("QPushButton", kCyanGlow, picture); }
QString RedLabelStyle(const QString& picture) { return Glow("QLabel", kRedGlow, picture); }
QString CyanLabelStyle(const QString& picture) { return Glow("QLabel", kCyanGlow, picture); }

const char kTextStyle[] =
    "QLabel {background-color: rgba(0,0,0,0); color:white; font-size: 24px; font-style: bold; "
    "font-family: Helvetica; }";
const char kTextStyle28[] =
    "QLabel {background-color: rgba(0,0,0,0); color:white; font-size: 28px; font-style: bold; "
    "font-family: Helvetica; }";
const char kInsertPictureStyle[] =
    "QLabel {background-color:rgba(0,0,0,0); border-image: url(:/images/remove_link.png);}";
const char kMousePictureStyle[] =
    "QLabel {background-color:rgba(0,0,0,0); border-image: url(:/images/d_mouse_1.png);}";
// Without a selector the rule also reaches child widgets that set no background of their own.
const char kBlackBackground[] = "background-color: rgb(0, 0, 0);";
const char kGreyBackground[] =
    "background-color: qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:1.5, fx:0.5, fy:0.5, stop:0 "
    "rgba(75, 70, 75, 150), stop:1 rgba(255, 255, 255, 255));";
// The handle's margins of -2px let it stand out 2px above and below the 10px groove.
const char kSliderStyle[] =
    "QSlider::groove:horizontal {border: 1px solid #bbb; background: white; height: 10px; "
    "border-radius: 4px;}"
    "QSlider::sub-page:horizontal {background: qlineargradient(x1: 0, y1: 0.2, x2: 1, y2: 1, stop: 0 "
    "rgba(173, 57, 176, 255), stop: 1 rgba(27, 5, 27, 255)); border: 1px solid #777; height: 10px; "
    "border-radius: 4px;}"
    "QSlider::add-page:horizontal {background: #fff; border: 1px solid #777; height: 10px; "
    "border-radius: 4px;}"
    "QSlider::handle:horizontal {background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #eee, "
    "stop:1 #ccc); border: 1px solid #777; width: 13px; margin-top: -2px; margin-bottom: -2px; "
    "border-radius: 4px;}";

}  // namespace devtest
