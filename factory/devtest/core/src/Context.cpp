/*
 * Provides the shared helpers of the device test: timers, outside commands, codec choice, console
 * output and image resources.
 */
#include <QtCore/qresource.h>
#include <QStringList>
#include <QTextCodec>
#include <QTimer>
#include <cstdarg>
#include <cstdio>

#include "devtest/DeviceState.h"

namespace devtest {

void DeviceTestContext::StartTimer(QTimer* timer, int ms) const {
  // Sets the interval even when run_timers is off, so only the start is held back.
  timer->setInterval(ms);
  if (run_timers) timer->start();
}

void DeviceTestContext::RunText(const char* command) const {
  if (!command) return;
  // No shell is involved: "sleep 1" becomes the program "sleep" with the argument "1".
  host.Run(QString::fromLatin1(command).split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

QTextCodec* ApplyCodecs(Codecs codecs) {
  QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
  switch (codecs) {
    case Codecs::utf8:
      QTextCodec::setCodecForLocale(utf8);
      return utf8;
    case Codecs::utf8_locale:
      QTextCodec::setCodecForLocale(utf8);
      return QTextCodec::codecForLocale();
    case Codecs::big5: {
      // Qt 5 knows the Big5-ETen table as "Big5".
      QTextCodec* big5 = QTextCodec::codecForName("Big5-ETen");
      if (!big5) big5 = QTextCodec::codecForName("Big5");
      if (big5) QTextCodec::setCodecForLocale(big5);
      // Without a Big5 codec the locale codec stays unchanged and UTF-8 is returned.
      return big5 ? big5 : utf8;
    }
    case Codecs::locale:
      return QTextCodec::codecForLocale();
  }
  return utf8;
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  // Flushed so that output shows at once through a pipe.
  std::fflush(stdout);
}

}  // namespace devtest

// Q_INIT_RESOURCE must not be used inside a namespace.
static void InitDeviceTestImages() { Q_INIT_RESOURCE(devtest_images); }

namespace devtest {
void InitResources() { ::InitDeviceTestImages(); }
}  // namespace devtest
