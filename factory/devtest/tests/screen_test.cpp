// The windows on a real screen (Xvfb at 1280x720): geometry after showing,
// and screenshots for a person to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "devtest/AudioPanels.h"
#include "devtest/DeviceTips.h"
#include "devtest/Profiles.h"
#include "devtest_test_support.h"
#include "testscreen/TestScreen.h"

using namespace devtest;
using devtest_test::Bench;

namespace {

// The checks after mkpath do the work: a folder that could not be made shows up as a failed save.
// ASSERT_TRUE leaves only this helper, so the calling test carries on after a failure here.
void PutPicture(const QString& folder, const QColor& color) {
  QDir().mkpath(folder);
  QImage image(200, 120, QImage::Format_RGB888);
  image.fill(color);
  ASSERT_TRUE(image.save(folder + "/test.PNG", "PNG"));
}

// The condition never holds, so SpinUntil uses up its whole limit of 200 and the window can finish
// drawing before the picture is taken.
QImage Save(QWidget* w, const char* name) {
  devtest_test::SpinUntil([] { return false; }, 200);
  return testscreen::SaveScreenshot(w, QStringLiteral(DEVTEST_SCREENSHOT_DIR), QLatin1String(name));
}

// A unit half way through its test: a stick, a mouse, a disk, the cable.
void HalfWay(Bench& bench) {
  // The host's answers are filled in before the cable event, since the network panel is drawn from
  // them when that event arrives.
  bench.host.nic = {{"addr", "192.168.1.77"}, {"netmask", "255.255.255.0"}};
  bench.host.mac = {0xa4, 0x5e, 0x60, 0x0a, 0xbc, 0x01};
  bench.host.resolv_conf = "nameserver 192.168.1.1\n";
  bench.host.route_output = "0.0.0.0 192.168.1.1 0.0.0.0 UG 0 0 0 eth0\n";
  bench.Send(kEventNetwork, 0, kCableConnected, 0);
  bench.Send(kEventStorage, 0, HOTPLUG_ACTION_ADD, HOTPLUG_TYPE_USB_STORAGE);
  bench.Send(kEventStorage, 2, HOTPLUG_ACTION_ADD, HOTPLUG_TYPE_USB_MOUSE);
  // Port 7 matches none of the four USB slots, so this event counts for the disk alone.
  bench.Send(kEventStorage, 7, HOTPLUG_ACTION_ADD, HOTPLUG_TYPE_HDD);
  // Runs before either audio panel is fetched. The panels are then stepped by direct calls, not by
  // waiting for time to pass.
  bench.window->AUDIO_CHECKED();
  for (int i = 0; i < 3; ++i) bench.window->audioInPanel()->time_update();
  bench.window->audioOutPanel()->time_update();
}

TEST(DeviceTestScreen, LineAFullScreen) {
  // The stick and the disk pass only if a picture lies in their folders, so both are written
  // before HalfWay sends its events.
  PutPicture("/mnt/USB0", QColor(40, 160, 60));
  PutPicture("/mnt/HDD", QColor(60, 90, 200));
  Bench bench(kDevtest);
  bench.window->show();
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return bench.window->isVisible(); }));
  EXPECT_EQ(bench.ctx.Device.width, 1280);
  EXPECT_EQ(bench.ctx.Device.height, 720);
  // The area is centred: 179 + 922 + 179 = 1280 across and 10 + 700 + 10 = 720 down.
  EXPECT_EQ(bench.window->form().device_widget->geometry(), QRect(179, 10, 922, 700));
  HalfWay(bench);
  // One each for the stick on port 0, the mouse on port 2, the disk and the cable.
  EXPECT_EQ(bench.ctx.Pass[0] + bench.ctx.Pass[2] + bench.ctx.Pass[kPassHdd] + bench.ctx.Pass[kPassNet], 4);
  const QImage shot = Save(bench.window.get(), "devtest");
  EXPECT_EQ(shot.size(), QSize(1280, 720));
  // The icons start at x = 5, so x = 2 hits bare background at any height.
  EXPECT_EQ(shot.pixel(2, 300), qRgb(0, 0, 0)) << "black background";

  // The tips window at the end of the cycle.
  while (!bench.ctx.Pass[kPassAudioIn]) bench.window->audioInPanel()->time_update();
  bench.window->audioOutPanel()->time_update();
  while (!bench.ctx.Pass[kPassAudioOut]) bench.window->audioOutPanel()->play_update();
  // Ports 1 and 3 and the reset button get no event in this test, so the tips window is reached
  // with those parts untested.
  bench.Send(kEventButton, 0, 0, kPowerButton);
  bench.window->AUDIO_CHECKED();
  ASSERT_NE(bench.window->tipsWindow(), nullptr);
  bench.window->tipsWindow()->Tips_update();
  Save(bench.window.get(), "devtest_tips");
}

TEST(DeviceTestScreen, LineBFullScreen) {
  Bench bench(kDevtestB);
  bench.window->show();
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return bench.window->isVisible(); }));
  EXPECT_EQ(bench.ctx.Device.width, 1280);
  HalfWay(bench);
  const QImage shot = Save(bench.window.get(), "devtest-b");
  // A gradient has no single colour to compare with, so a grey level above 100 is enough to tell
  // it from the black of line A.
  EXPECT_GT(qGray(shot.pixel(2, 300)), 100) << "grey gradient background";
}

TEST(DeviceTestScreen, SelectionDialog) {
  // The dialog is built without a Bench. Host, context and dialog are declared in this order so
  // that they are destroyed in reverse, the dialog first.
  devtest_test::RecordingHost host;
  DeviceTestContext ctx(kDevtestSel, host);
  ctx.text_codec = ApplyCodecs(Codecs::utf8);
  Test_Select select(ctx);
  select.show();
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return select.isVisible(); }));
  EXPECT_EQ(select.boxButton()->geometry(), QRect(752, 210, 300, 300));
  Save(&select, "devtest-sel_select");
}

}  // namespace
