/*
 * Prepares Qt's arguments and chooses the test dialog from a default.ini found on a USB mount.
 * StartIoTest() goes step by step: find the file, read its group, check that date and MAC are
 * there, then create the dialog that product type and variant call for. An early return leaves the
 * reason in the outcome and an error screen in the result, so the caller has to look at the
 * outcome before using the dialog pointer.
 */
#include "IoTestStartup.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "DialogIOTest.h"
#include "INIUtility.h"
#include "IoTestHost.h"

namespace iotest {

std::vector<std::string> QtArguments(const char* argv0) {
  std::vector<std::string> args = {argv0 ? argv0 : "iotest"};
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An empty variable counts as unset, so the framebuffer arguments are added then too.
  if (platform == nullptr || *platform == 0) {
    args.push_back("-platform");
    args.push_back("linuxfb:fb=/dev/fb1");
  }
  std::printf("\nQT modified Command Line");
  for (size_t i = 0; i < args.size(); ++i) std::printf("\n\targv[%zu]=%s", i, args[i].c_str());
  std::printf("\n");
  std::fflush(stdout);
  return args;
}

namespace {

DialogError* ShowError(const QString& text) {
  DialogError* e = new DialogError(nullptr);
  e->setLayout(0, 0, 1920, 1080);
  e->label()->setText(text);
  e->show();
  return e;
}

}  // namespace

Startup StartIoTest(const IoTestContext& ctx) {
  Startup s;
  // The loop does not stop at a hit: with files on USB1 and USB3 both are printed and the paths of
  // USB3 remain.
  for (int i = 0; i < 4; ++i) {
    const QString ini = QStringLiteral("/mnt/USB") + QString::number(i) + QStringLiteral("/BootUSB/default.ini");
    if (!QFileInfo::exists(ini)) continue;
    s.usbPath = QStringLiteral("/mnt/USB") + QString::number(i) + QLatin1Char('/');
    s.iniPath = s.usbPath + QStringLiteral("BootUSB/") + QStringLiteral("default.ini");
    Print(QStringLiteral("### usb path: ") + s.usbPath);
    Print(QStringLiteral("default.ini path: ") + s.iniPath);
  }
  // The outcome is still NoFile here, its initial value.
  if (s.iniPath.isEmpty()) {
    s.error = ShowError(QStringLiteral("default.ini 檔案不存在!!"));
    return s;
  }
  {
    INIUtility ini(s.iniPath);
    ini.enterGroup(QStringLiteral("default"));
    s.productType = ini.getStringValueByKey(QStringLiteral("Product_Type"));
    s.finalTest = ini.getIntValueByKey(QStringLiteral("Final_Test"));
    s.date = ini.getStringValueByKey(QStringLiteral("Date"));
    s.mac = ini.getStringValueByKey(QStringLiteral("MAC"));
    ini.leaveGroup();
  }
  const IoTestVariant& v = ctx.variant;
  QString line = QStringLiteral("Date ") + s.date + QStringLiteral(" MAC ") + s.mac;
  if (v.printsMode) line += QStringLiteral(" Mode ") + QString::number(s.finalTest);
  Print(line);
  if (s.date.isEmpty() || s.mac.isEmpty()) {
    s.outcome = Startup::BadFormat;
    s.error = ShowError(QStringLiteral("default.ini 檔案格式錯誤!!"));
    return s;
  }
  const bool box = s.productType == QLatin1String("VantrelTrevik");
  const bool panel = s.productType == QLatin1String("Panel58");
  if (!v.hasPanelModel || box) {
    // iotest_single tests the box whatever the product.
    auto* d = new DialogIOTest(nullptr, ctx, s.usbPath, s.date);
    d->setTestMode(s.finalTest);
    s.outcome = Startup::Box;
    s.dialog = d;
    // Mode 2 calls updateMAC() in place of show(). A variant without the English dialog shows the
    // normal one even for mode 2.
    if (s.finalTest == 2 && v.hasEnglishDialog) {
      d->updateMAC();
    } else {
      d->show();
    }
  } else if (panel) {
    auto* d = new Panel58_IOTest(nullptr, ctx, s.usbPath, s.date);
    d->setTestMode(s.finalTest);
    s.outcome = Startup::Panel;
    s.dialog = d;
    d->show();
  } else {
    // Neither dialog nor error is set here; the outcome alone reports it.
    s.outcome = Startup::UnknownProduct;
  }
  return s;
}

}  // namespace iotest
