#include "FontSetup.h"

#include <QFont>
#include <QtGlobal>

namespace {
// CJK first, then the fallback fonts, then DejaVu (always there on Debian).
const char* const kCjk[] = {"Noto Sans CJK TC", "WenQuanYi Micro Hei", "Droid Sans Fallback",
                            "DejaVu Sans", nullptr};
const char* const kFallback[] = {"Droid Sans Fallback", "WenQuanYi Micro Hei", "DejaVu Sans",
                                 nullptr};
const char* const kLatin[] = {"Droid Sans", "DejaVu Sans", "Droid Sans Fallback", nullptr};

QStringList list(const char* const* names) {
  QStringList out;
  for (; *names; ++names) out << QLatin1String(*names);
  return out;
}
}  // namespace

QStringList fontSubstitutes(const QString& family) {
  if (family == QLatin1String("NotoSansCJKtc")) return list(kCjk);
  if (family == QLatin1String("DroidSansFallbackFull")) return list(kFallback);
  if (family == QLatin1String("DroidSans")) return list(kLatin);
  return {};
}

void installFontSubstitutions() {
  for (const char* family : {"NotoSansCJKtc", "DroidSansFallbackFull", "DroidSans"}) {
    const QString name = QLatin1String(family);
    QFont::removeSubstitutions(name);
    QFont::insertSubstitutions(name, fontSubstitutes(name));
  }
}

void useFramebufferPointSize() {
  // Qt 5 takes the screen's own resolution (100 on a frame buffer that
  // gives no size, 180 on the vnc platform): every text set in points then
  // outgrows the place the pages give it.
  if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "72");
}
