#pragma once
// Pixel width of a text in the GUI's font.

#include <QString>

// The width in pixels of `text` in the font "NotoSansCJKtc" at `point_size`.
// Needs a QGuiApplication (font database).
int get_text_length(int point_size, const QString& text);
