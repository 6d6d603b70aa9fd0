#pragma once
// The font families the style sheets name are not installed under those
// names: this is the one place that maps them onto the installed fonts.

#include <QStringList>

// The installed families tried, in order, for a family the sheets name.
QStringList fontSubstitutes(const QString& family);
// Registers the substitutions with QFont; call once after QApplication.
void installFontSubstitutions();

// Points are drawn at 72 dots per inch, as Qt 4's frame-buffer screen drew
// them and as the pages' sizes expect; an outside QT_FONT_DPI wins. Call
// before QApplication.
void useFramebufferPointSize();
