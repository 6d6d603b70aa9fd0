/*
 * Builds the font on each call and asks its metrics for the advance.
 */
#include "core/text_length.h"

#include <QFont>
#include <QFontMetrics>

int get_text_length(int point_size, const QString& text) {
  QFont font(QStringLiteral("NotoSansCJKtc"));
  font.setPointSize(point_size);
  return QFontMetrics(font).horizontalAdvance(text);
}
