// Under Xvfb at the screen size the program was built for: a live view of
// nine tiles in every connection state, with the tool bar, the PTZ bar and
// the volume box, in both themes. Saved as screenshots for a person to look
// at; the checks are on placement only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "live/ControlScreen.h"
#include "widgets/ToolBar.h"
#include "widgets/VolumnControl.h"

namespace {

QSize ScreenSize() {
  const QStringList parts = QString::fromLatin1(gui_test::ScreenName()).split(QLatin1Char('x'));
  return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

bool Small() { return ScreenSize().height() <= 720; }

_DisplayStatusTag Record(int status, const char* name, const char* ip, int index, int total, bool loop) {
  _DisplayStatusTag r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.ip_address, ip, sizeof r.ip_address - 1);
  r.index = index;
  r.total = total;
  r.loop = loop;
  r.ptz = 1;
  r.status = status;
  return r;
}

class LiveScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveScreen, NineTilesToolBarPtzBarAndVolumeBox) {
  const QSize screen = ScreenSize();
  Machine = MachineProperties();
  gui_test::UseTheme(QLatin1String(GetParam()), Small() ? QStringLiteral("HD 720P") : QStringLiteral("HD 1080P"));
  Machine.live_view_ready = true;
  Machine.show_device_name = Machine.show_ip = Machine.show_count = Machine.show_ptz = true;
  Machine.font_color = QStringLiteral("#FFFFFF");
  Machine.mount_enable = true;
  Machine.audio_window = QStringLiteral("1");

  QWidget main;
  main.setGeometry(0, 0, screen.width(), screen.height());
  // The video plane: a dark picture stands in for the decoded video. Only
  // the plane itself: a sheet without selector would also fill every
  // child's transparent parts (the tool-bar icons).
  main.setObjectName(QStringLiteral("plane"));
  main.setStyleSheet(QStringLiteral("QWidget#plane { background-color: #203040; }"));
  const int bar = Small() ? 54 : 80;
  const int w = screen.width() / 3;
  const int h = (screen.height() - bar) / 3;
  struct TileState {
    int status;
    const char* name;
    const char* ip;
    int index, total;
    bool loop;
  };
  const TileState states[9] = {
      {0xC00E, "Front door", "192.168.1.20", 1, 2, true},
      {0xC00D, "Car park", "192.168.1.21", 1, 1, false},
      {0xC003, "Lobby", "192.168.1.22", 1, 1, false},
      {0xC007, "Stairs", "192.168.1.23", 2, 3, false},
      {0xC008, "Garage", "192.168.1.24", 1, 1, false},
      {0xC00B, "Yard", "192.168.1.25", 1, 1, false},
      {0xC000, "", "", 0, 0, false},
      {0xC00E, "Dome PTZ", "192.168.1.27", 1, 1, false},
      {0xC002, "Gate", "192.168.1.28", 1, 1, false},
  };
  std::vector<ControlScreen*> tiles;
  for (int i = 0; i < 9; ++i) {
    auto* t = new ControlScreen(&main, i);
    t->updateGeometry((i % 3) * w, (i / 3) * h, w, h, CONTROL_SCREEN_SMALL);
    const TileState& s = states[i];
    if (s.status != 0xC000) t->updateCameraStatus(Record(s.status, s.name, s.ip, s.index, s.total, s.loop));
    t->loadingTimer->stop();  // a still picture of the animation
    tiles.push_back(t);
  }
  tiles[0]->updateAudioStatus(true);
  tiles[0]->setScreenSheetIcon(true);
  tiles[0]->screenshotIcon->timer->stop();
  tiles[0]->updateLayout();
  tiles[0]->focus(true);
  tiles[7]->setPtzEnable(true);
  tiles[7]->ptzBar->setCurrentButton(2);

  ToolBar toolBar(&main);
  const char* images[] = {"btn_power", "btn_setting", "btn_camsetting", "btn_upgrate"};
  const char* tips[] = {"Reboot", "System Setting", "Camera Setting", "Firmware Update"};
  for (int i = 0; i < 4; ++i)
    toolBar.insertButton(QLatin1String(images[i]), QLatin1String(tips[i]), BUTTON_TYPE_TOOL, TEXT_ALIGN_CENTER);
  toolBar.setLayout(0, screen.height() - bar, screen.width(), bar);
  // The main window's clock format.
  toolBar.updateClock(QStringLiteral(" 2026/12/14  14:05:00"));
  toolBar.updateMouseIcon(true);
  toolBar.updateVolumnIcon(3);
  toolBar.updateStorageIcon({HOTPLUG_MSG{1, QStringLiteral("/mnt/SDCard")}, HOTPLUG_MSG{0, QStringLiteral("/mnt/USB1")},
                             HOTPLUG_MSG{3, QString()}});
  toolBar.selectFirstPage();
  toolBar.setDisplay(true);

  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  VolumnControl volume(&main);
  volume.updateGeometry(screen.width() - 489, screen.height() - bar - 90, 470, 90);
  volume.setVolumeValue(3);
  volume.show();
  QApplication::processEvents();

  // Placement the person looking at the picture relies on.
  EXPECT_EQ(toolBar.networkIcon->geometry().right() + 1, screen.width() - (Small() ? 4 : 10));
  EXPECT_FALSE(tiles[7]->ptzBar->isHidden());
  EXPECT_LE(tiles[7]->ptzBar->geometry().right(), w);
  EXPECT_FALSE(tiles[7]->tooltip->isHidden());

  // The clock shows its whole text, year first.
  EXPECT_GE(toolBar.clock->contentsRect().width(),
            toolBar.clock->fontMetrics().horizontalAdvance(toolBar.clock->text()));

  // The volume box's images fill their frames: the style sheet repeats a
  // smaller image, which shows a second piece of it at the edge.
  const QString backgrounds = Machine.image_path + QStringLiteral("background/");
  const struct {
    const char* image;
    const QWidget* frame;
  } fills[] = {{"main_voice_bg.png", volume.background}, {"main_voice_bar.png", volume.sliderFrame}};
  for (const auto& f : fills) {
    const QSize image = QImage(backgrounds + QLatin1String(f.image)).size();
    EXPECT_EQ(image, f.frame->size()) << f.image << " is " << image.width() << "x" << image.height() << ", its frame "
                                      << f.frame->width() << "x" << f.frame->height();
  }

  // The state icons stand on the strip: a corner of an icon, which its
  // glyph leaves clear, shows the strip as the gap beside the icon does.
  const QImage strip = toolBar.grab().toImage();
  for (BaseIcon* icon : {toolBar.networkIcon, toolBar.mouseIcon, toolBar.volumeIcon}) {
    const QRect r = icon->geometry();
    const QColor corner = strip.pixelColor(r.left() + 1, r.top() + 1);
    const QColor gap = strip.pixelColor(r.right() + 2, r.top() + 1);
    EXPECT_LE(std::abs(corner.red() - gap.red()) + std::abs(corner.green() - gap.green()) +
                  std::abs(corner.blue() - gap.blue()),
              12)
        << "icon at x " << r.x() << ": " << corner.name().toStdString() << " on strip " << gap.name().toStdString();
  }

  const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(GetParam()), QLatin1String(gui_test::ScreenName()));
  gui_test::SaveScreenshot(&main, QStringLiteral("live_view") + suffix);
  gui_test::SaveScreenshot(&toolBar, QStringLiteral("tool_bar") + suffix);
  gui_test::SaveScreenshot(tiles[7], QStringLiteral("ptz_tile") + suffix);
  gui_test::SaveScreenshot(&volume, QStringLiteral("volume_box") + suffix);
  const char* names[9] = {"streaming", "loading", "lost", "resolution_error", "codec_error",
                          "video_lost", "logo", "ptz", "connected"};
  for (int i = 0; i < 9; ++i)
    if (i != 7) gui_test::SaveScreenshot(tiles[i], QStringLiteral("tile_%1").arg(QLatin1String(names[i])) + suffix);
}

INSTANTIATE_TEST_SUITE_P(Themes, LiveScreen, ::testing::Values("gray_blue", "light_orange"));

}  // namespace
