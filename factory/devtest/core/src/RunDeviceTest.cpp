/*
 * Runs one device-test program: it sets up Qt, carries out the profile's optional command and
 * selection dialog, then shows the main window until the event loop ends.
 */
#include "devtest/RunDeviceTest.h"

#include <QApplication>

#include "devtest/DeviceState.h"
#include "devtest/DeviceTips.h"
#include "devtest/Device_Test.h"

namespace devtest {

int RunDeviceTest(int argc, char** argv, const DeviceTestProfile& profile) {
  // The box draws on the frame buffer; QT_QPA_PLATFORM from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "linuxfb");
  // The platform plugin is chosen in this constructor, so the variable must be set before it.
  QApplication app(argc, argv);
  InitResources();
  std::unique_ptr<DeviceTestHost> host = MakeSystemHost();
  DeviceTestContext ctx(profile, *host);
  ctx.text_codec = ApplyCodecs(profile.codecs);
  if (profile.main_command) ctx.RunText(profile.main_command);
  if (profile.select_dialog) {
    Test_Select select(ctx);
    select.exec();
    ctx.RunText("sleep 1");
  }
  Device_Test window(ctx);
  window.show();
  return app.exec();
}

}  // namespace devtest
