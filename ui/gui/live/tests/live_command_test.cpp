// The live-view tile's and the volume box's commands through the real event
// service (Ambrel) in the sandbox: a framed peer stands in for the camera
// viewer, a datagram peer for the media player. Mouse, wheel and remote
// actions on a 960 x 540 tile of window 2.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "ambrel_harness.h"
#include "core/MachineProperties.h"
#include "core/SocketEventClient.h"
#include "core/VideoCommandSender.h"
#include "gui_test_support.h"
#include "live/ControlScreen.h"
#include "widgets/VolumnControl.h"

namespace {

using ambrel_test::AmbrelProcess;
using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;

constexpr unsigned kWindow = 2;
constexpr uint32_t kFenceValue = 0x99;

bool Spin(const std::function<bool()>& pred, int timeout_ms = 10000) {
  return WaitUntil([&] {
    QCoreApplication::processEvents();
    return pred();
  }, timeout_ms);
}

Bytes Ptz(uint32_t direction, uint32_t speed) {
  return MakeFrame(0xF0509, kWindow, ambrel_test::Words({direction, speed}));
}
Bytes Cmd(uint32_t code) { return MakeFrame(code, kWindow); }

struct Service : ambrel_test::Box {
  bool Start() { return StartPeers(); }

  // What the viewer got from `from` on, up to a fence (a loop-position
  // change of window 0x99).
  std::vector<Bytes> ViewerUntilFence(size_t from) {
    send_play_status_change(1, kFenceValue);
    std::vector<Bytes> out;
    bool seen = Spin([&] {
      auto frames = viewer.Frames();
      for (size_t i = from; i < frames.size(); ++i)
        if (frames[i].header.code == 0xF0012 && frames[i].header.value == kFenceValue) return true;
      return false;
    });
    EXPECT_TRUE(seen) << "fence missing";
    for (const auto& f : viewer.Frames()) {
      if (from > 0) {
        --from;
        continue;
      }
      if (f.header.code == 0xF0012 && f.header.value == kFenceValue) break;
      out.push_back(f.bytes);
    }
    return out;
  }

  std::vector<std::string> PlayerUntil(size_t from, const std::string& last) {
    std::vector<std::string> texts;
    EXPECT_TRUE(Spin([&] {
      texts = player.Texts();
      for (size_t i = from; i < texts.size(); ++i)
        if (texts[i] == last) return true;
      return false;
    })) << last;
    std::vector<std::string> out;
    for (size_t i = from; i < texts.size(); ++i) {
      out.push_back(texts[i]);
      if (texts[i] == last) break;
    }
    return out;
  }
};

class LiveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("FHD 1080P"));
    Machine.mouse_present = Machine.panel_on = Machine.live_view_ready = true;
    Machine.full_screen_click_ready = true;
    ASSERT_TRUE(svc_.Start()) << AmbrelProcess::Output();
    window_.setGeometry(0, 0, 1920, 1080);
    tile_ = new ControlScreen(&window_, kWindow);
    tile_->updateGeometry(0, 0, 960, 540, CONTROL_SCREEN_LARGE);
    _DisplayStatusTag r{};
    std::strcpy(r.name, "Dome");
    r.index = 1;
    r.total = 1;
    r.ptz = 1;
    r.status = 0xC00E;
    r.camera_hash = 0xABCD;
    tile_->updateCameraStatus(r);
    window_.show();
  }

  // A drag from the centre by (dx, dy); the mouse stays down.
  void PressAt(QPoint p) {
    Machine.click_guard = false;
    QTest::mousePress(tile_, Qt::LeftButton, Qt::NoModifier, p);
  }
  void MoveTo(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, tile_->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile_, &move);
  }
  void Release(QPoint p) { QTest::mouseRelease(tile_, Qt::LeftButton, Qt::NoModifier, p); }
  void Wheel(bool up) {
    QWheelEvent wheel(QPointF(100, 100), QPointF(tile_->mapToGlobal(QPoint(100, 100))), QPoint(),
                      QPoint(0, up ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tile_, &wheel);
  }
  // Waits until everything sent so far has reached the viewer.
  void Drain() { svc_.ViewerUntilFence(svc_.viewer.FrameCount()); }

  // The pacing interval of PTZ moves ends (driven by hand) once the bytes
  // have left: a held move goes out, and the next one leaves at once.
  void Settle() {
    ASSERT_TRUE(Spin([] { return SocketEventClient::get_instance(QLatin1String(kServerVideo))->bytes_to_write() == 0; }));
    tile_->ptzMoves->timer->stop();
    tile_->ptzMoves->onPacingTimeout();
    tile_->ptzMoves->timer->stop();
  }

  Service svc_;
  QWidget window_;
  ControlScreen* tile_ = nullptr;
};

TEST_F(LiveCommands, PtzDragTable) {
  tile_->setPtzEnable(true);
  Drain();
  const QPoint centre(480, 270);
  struct Case {
    const char* name;
    QPoint to;
    Bytes frame;
  };
  const Case cases[] = {
      {"10% right", centre + QPoint(96, 0), Ptz(1, 0x10100)},
      {"45% right, 30% down", centre + QPoint(432, 162), Ptz(7, 0x30200)},
      {"3% both", centre + QPoint(28, 16), Ptz(8, 0x10100)},
      {"up-left", centre + QPoint(-200, -120), Ptz(4, 0x20200)},
      {"out of the tile", QPoint(1000, 270), Cmd(0xF050A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    const size_t from = svc_.viewer.FrameCount();
    PressAt(centre);
    MoveTo(c.to);
    Release(c.to);
    Settle();
    // The release ends the drag with a stop; leaving the tile already did.
    std::vector<Bytes> want{c.frame};
    if (c.frame != Cmd(0xF050A)) want.push_back(Cmd(0xF050A));
    EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)), ambrel_test::HexAll(want));
  }
}

TEST_F(LiveCommands, PtzDragMovesCoalesceToTheNewest) {
  tile_->setPtzEnable(true);
  Drain();
  const QPoint centre(480, 270);
  Settle();
  size_t from = svc_.viewer.FrameCount();
  PressAt(centre);
  // A burst of moves inside one pacing interval: the first leaves, the
  // newest is held, the ones between are dropped.
  for (int i = 1; i <= 50; ++i) MoveTo(centre + QPoint(4 * i, 0));
  EXPECT_TRUE(tile_->ptzMoves->holding());
  EXPECT_TRUE(tile_->ptzMoves->timer->isActive());
  Settle();
  EXPECT_FALSE(tile_->ptzMoves->holding());
  EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)),
            ambrel_test::HexAll({Ptz(8, 0x10100), Ptz(1, 0x20100)}));

  // A held move is dropped by the release: nothing restarts the camera
  // after the stop.
  from = svc_.viewer.FrameCount();
  MoveTo(centre + QPoint(0, -60));
  MoveTo(centre + QPoint(0, -250));
  EXPECT_TRUE(tile_->ptzMoves->holding());
  Release(centre + QPoint(0, -250));
  Settle();
  EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)),
            ambrel_test::HexAll({Ptz(2, 0x10100), Cmd(0xF050A)}));
}

// While the event service does not take the bytes, moves are held, never
// queued: the client's buffer holds at most the one frame written.
TEST_F(LiveCommands, PtzMovesWaitForASlowService) {
  tile_->setPtzEnable(true);
  Settle();
  ASSERT_EQ(::kill(svc_.ambrel.Pid(), SIGSTOP), 0);
  const QPoint centre(480, 270);
  PressAt(centre);
  SocketEventClient* client = SocketEventClient::get_instance(QLatin1String(kServerVideo));
  qint64 most = 0;
  int sent_rounds = 0;
  // Each round: moves, then the pacing ends; stop once the socket is full.
  for (int round = 0; round < 20000 && client->bytes_to_write() == 0; ++round) {
    MoveTo(centre + QPoint(100 + round % 300, 0));
    tile_->ptzMoves->timer->stop();
    tile_->ptzMoves->onPacingTimeout();
    QCoreApplication::processEvents();
    ++sent_rounds;
  }
  ASSERT_GT(client->bytes_to_write(), 0) << "socket never filled after " << sent_rounds << " moves";
  for (int i = 0; i < 500; ++i) {
    MoveTo(centre + QPoint(10 + i % 400, 40));
    QCoreApplication::processEvents();
    tile_->ptzMoves->timer->stop();
    tile_->ptzMoves->onPacingTimeout();
    most = std::max(most, client->bytes_to_write());
  }
  EXPECT_LE(most, 32) << "frames piled up in the client";
  EXPECT_TRUE(tile_->ptzMoves->holding());
  ASSERT_EQ(::kill(svc_.ambrel.Pid(), SIGCONT), 0);
  // Once the service reads again, the newest move follows.
  ASSERT_TRUE(Spin([&] { return client->bytes_to_write() == 0; }, 20000));
  tile_->ptzMoves->timer->stop();
  tile_->ptzMoves->onPacingTimeout();
  EXPECT_FALSE(tile_->ptzMoves->holding());
  const Bytes newest = Ptz(7, 0x10100);  // the last move: 109 right, 40 down
  EXPECT_TRUE(Spin([&] {
    auto frames = svc_.viewer.Frames();
    return !frames.empty() && frames.back().bytes == newest;
  }, 20000));
}

TEST_F(LiveCommands, PtzRemoteKeysAndBarButtons) {
  tile_->setPtzEnable(true);
  Drain();
  struct Case {
    eKeyIdentity key;
    uint32_t state;
    std::vector<Bytes> frames;
  };
  const Case cases[] = {
      {KEY_LEFT, KEY_STATE_PRESSED, {Ptz(0, 0x30000)}},
      {KEY_RIGHT, 2, {Ptz(1, 0x30000)}},
      {KEY_UP, KEY_STATE_PRESSED, {Ptz(2, 0x300)}},
      {KEY_DOWN, KEY_STATE_PRESSED, {Ptz(3, 0x300)}},
      {KEY_BACK, KEY_STATE_PRESSED, {Ptz(4, 0x30300)}},
      {KEY_MENU, KEY_STATE_PRESSED, {Ptz(5, 0x30300)}},
      {KEY_PAGEUP, KEY_STATE_PRESSED, {Ptz(6, 0x30300)}},
      {KEY_PAGEDOWN, KEY_STATE_PRESSED, {Ptz(7, 0x30300)}},
      {KEY_OK, KEY_STATE_PRESSED, {Cmd(0xF0505)}},
      {KEY_A, KEY_STATE_PRESSED, {Cmd(0xF0506)}},
      {KEY_B, KEY_STATE_PRESSED, {Cmd(0xF0507)}},
      {KEY_C, KEY_STATE_PRESSED, {Cmd(0xF0501), Cmd(0xF0503)}},
      {KEY_C, KEY_STATE_RELEASED, {Cmd(0xF050A)}},
      {KEY_D, KEY_STATE_PRESSED, {Cmd(0xF0502), Cmd(0xF0503)}},
      {KEY_NUMERIC_5, KEY_STATE_PRESSED, {Cmd(0xF050A)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(keyIdentityName(c.key));
    const size_t from = svc_.viewer.FrameCount();
    Settle();
    tile_->recvIrPressEvent(gui_test::RemoteKey(c.key, c.state));
    Settle();
    EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)), ambrel_test::HexAll(c.frames));
  }
  // The bar's buttons.
  size_t from = svc_.viewer.FrameCount();
  for (int i = 0; i < 5; ++i) tile_->onPtzControlBarChangeEvent(i);
  EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)),
            ambrel_test::HexAll({Cmd(0xF0501), Cmd(0xF0503), Cmd(0xF0502), Cmd(0xF0503), Cmd(0xF0504), Cmd(0xF0505)}));
  // CANCEL leaves PTZ mode; wheel in PTZ zooms.
  from = svc_.viewer.FrameCount();
  Wheel(true);
  Wheel(false);
  tile_->recvIrPressEvent(gui_test::RemoteKey(KEY_CANCEL));
  EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)),
            ambrel_test::HexAll({Cmd(0xF0506), Cmd(0xF0507), Cmd(0xF0011)}));
  EXPECT_FALSE(tile_->isPtzEnable());
  EXPECT_EQ(Machine.ptz_window, QString());
}

TEST_F(LiveCommands, OnePtzWindowAtATime) {
  Machine.ptz_window = QStringLiteral("5");
  std::vector<int> switched;
  QObject::connect(tile_, &ControlScreen::ptzDisableRequest, [&](int id) {
    switched.push_back(id);
    Machine.ptz_window.clear();
  });
  const size_t from = svc_.viewer.FrameCount();
  tile_->setPtzEnable(true);
  EXPECT_EQ(switched, std::vector<int>{5});
  EXPECT_EQ(Machine.ptz_window, QStringLiteral("2"));
  EXPECT_TRUE(tile_->isVisualPtzEnable());
  EXPECT_EQ(ambrel_test::HexAll(svc_.ViewerUntilFence(from)), ambrel_test::HexAll({Cmd(0xF0010)}));
}

TEST_F(LiveCommands, WheelPipZoomAndPanToThePlayer) {
  const size_t from = svc_.player.Count();
  for (int i = 0; i < 5; ++i) Wheel(true);
  EXPECT_EQ(tile_->pipZoom, 4);
  tile_->resetPipControl();
  EXPECT_EQ(tile_->pipZoom, 0);
  send_play_command(0xF0702, kFenceValue);
  std::vector<std::string> texts = svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in");
  ASSERT_EQ(texts.size(), 9u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], "action=mouse&channel=2&zoom=in") << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(texts[i], "action=mouse&channel=2&zoom=out") << i;
}

std::vector<std::string> Containing(const std::vector<std::string>& texts, const char* part) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) out.push_back(t);
  return out;
}

TEST_F(LiveCommands, PipPanDewarpDragAndFullScreenClick) {
  // PIP pan at zoom 1: 2.6 times the way back, truncated; a move within 20
  // pixels does nothing.
  Wheel(true);
  size_t from = svc_.player.Count();
  PressAt(QPoint(300, 300));
  MoveTo(QPoint(310, 310));
  MoveTo(QPoint(330, 290));
  Release(QPoint(330, 290));
  send_play_command(0xF0702, kFenceValue);
  EXPECT_EQ(Containing(svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in"), "move_x"),
            (std::vector<std::string>{"action=mouse&channel=2&move_x=-78&move_y=26"}));

  // Dewarp: the first move of each drag is reported, once per drag.
  tile_->setDewarpEnable(true);
  from = svc_.player.Count();
  for (int drag = 0; drag < 2; ++drag) {
    PressAt(QPoint(100, 100));
    MoveTo(QPoint(150, 100));
    MoveTo(QPoint(200, 100));
    Release(QPoint(200, 100));
  }
  const QPoint g0 = tile_->mapToGlobal(QPoint(100, 100));
  const QPoint g1 = tile_->mapToGlobal(QPoint(150, 100));
  const std::string move = "action=dewarp&type=move&channel=2&x=" + std::to_string(g0.x()) + "&y=" +
                           std::to_string(g0.y()) + "&z=0&delta_x=" + std::to_string(g1.x()) +
                           "&delta_y=" + std::to_string(g1.y());
  send_play_command(0xF0702, kFenceValue);
  EXPECT_EQ(Containing(svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in"), "type=move"),
            (std::vector<std::string>{move, move}));
  EXPECT_FALSE(Machine.dewarp_drag_sent);
  tile_->setDewarpEnable(false);

  // A click asks for full screen once, until the main window re-arms it.
  int clicks = 0;
  QObject::connect(tile_, &ControlScreen::fullScreenClicked, [&](int id) {
    EXPECT_EQ(id, 2);
    ++clicks;
  });
  for (int i = 0; i < 2; ++i) {
    PressAt(QPoint(50, 50));
    Release(QPoint(50, 50));
  }
  EXPECT_EQ(clicks, 1);
  // While the guard holds, the press is refused and the release is no click.
  Machine.click_guard = true;
  Machine.full_screen_click_ready = true;
  tile_->pressPos = QPoint();
  QTest::mousePress(tile_, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
  QTest::mouseRelease(tile_, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
  EXPECT_EQ(clicks, 0 + 1);
}

TEST_F(LiveCommands, TileCommandsAndScreenshot) {
  // No storage: the error icon for 5 s and nothing sent.
  Machine.storage = QStringLiteral("USB1");
  size_t from = svc_.player.Count();
  tile_->onScreenShotEvent();
  EXPECT_EQ(tile_->screenshotIcon->iconStatus, 3);
  EXPECT_EQ(tile_->screenshotIcon->timer->interval(), 5000);
  // SD card present: the capture with the card's path.
  Machine.storage = QStringLiteral("SD_Card");
  Machine.ports[4].dev_type = 1;
  Machine.ports[4].mount_point = QStringLiteral("/mnt/SDCard");
  tile_->onScreenShotEvent();
  EXPECT_EQ(tile_->screenshotIcon->iconStatus, 2);
  send_play_command(0xF0702, kFenceValue);
  EXPECT_EQ(Containing(svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in"), "capture"),
            (std::vector<std::string>{"action=capture&channel=2&path=/mnt/SDCard"}));

  // Full screen, loop, dewarp modes (sent only on a change), change camera.
  const size_t viewer_from = svc_.viewer.FrameCount();
  from = svc_.player.Count();
  tile_->onFullScreenEvent();
  tile_->fullScreen = true;
  tile_->onFullScreenEvent();
  tile_->onActCommandTriggerEvent(1);
  tile_->onActCommandTriggerEvent(6);
  tile_->onActCommandTriggerEvent(6);
  tile_->onActCommandTriggerEvent(9);  // quad already
  tile_->onActCommandTriggerEvent(10);
  tile_->onActCommandTriggerEvent(15);
  tile_->onActCommandTriggerEvent(99);
  tile_->changeContent(3);
  std::vector<Bytes> frames = svc_.ViewerUntilFence(viewer_from);
  std::vector<Bytes> shown;
  for (const Bytes& f : frames) {
    const uint32_t code = f[12] | f[13] << 8 | f[14] << 16;
    if (code < 0xF0100 || code > 0xF01FF) shown.push_back(f);
  }
  EXPECT_EQ(ambrel_test::HexAll(shown),
            ambrel_test::HexAll({Cmd(0xF0005), Cmd(0xF0006), Cmd(0xF000E),
                                 MakeFrame(0xF0012, kWindow, ambrel_test::Words({3}))}));
  send_play_command(0xF0702, kFenceValue);
  const std::vector<std::string> dewarp =
      Containing(svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in"), "action=dewarp");
  EXPECT_EQ(dewarp, (std::vector<std::string>{"action=dewarp&mount_type=wall&channel=2",
                                              "action=dewarp&view_mode=360&channel=2",
                                              "action=dewarp&type=reset&channel=2"}));
  EXPECT_EQ(tile_->loopPosition, 3);
  EXPECT_TRUE(tile_->checkDewarpMountType(DEWARP_MOUNT_CEILING));
}

TEST_F(LiveCommands, VolumeBoxLevelsReachThePlayer) {
  VolumnControl box(&window_);
  box.updateGeometry(1431, 910, 470, 90);
  QObject::connect(&box, &VolumnControl::onVolumeChangeEvent,
                   [](int level) { send_volume_change(0xF0405, static_cast<unsigned>(level)); });
  // First showing with the configured volume 3, then the remote's keys.
  const size_t from = svc_.player.Count();
  box.setVolumeValue(3);
  box.show();
  box.setVolumnUpper();
  box.setVolumnUpper();
  box.setVolumnLower();
  box.setVolumnMute();
  send_play_command(0xF0702, kFenceValue);
  std::vector<std::string> texts = svc_.PlayerUntil(from, "action=mouse&channel=153&zoom=in");
  EXPECT_EQ(texts, (std::vector<std::string>{"action=speaker&type=volume&value=3",
                                             "action=speaker&type=volume&value=4",
                                             "action=speaker&type=volume&value=3",
                                             "action=speaker&type=volume&value=0",
                                             "action=mouse&channel=153&zoom=in"}));
}

}  // namespace
