// The main window's test bench, shared by its test programs: the window
// built in the sandbox (the first-login dialog played or closed), the event
// service (Ambrel) with framed peers for its neighbours, the IR service's end
// of the remote, display-status records, and screenshots over a backdrop.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ambrel_harness.h"
#include "core/HotplugReceiver.h"
#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "dialogs/LoginDialogs.h"
#include "hotplug_daemon_peer.h"
#include "irpeer/IrServicePeer.h"
#include "live/ControlScreen.h"
#include "main/MainWindow.h"
#include "main/TileLayout.h"
#include "main/WindowClock.h"
#include "oxa/atomic_file.h"

namespace gui_test {

using ambrel_test::AmbrelProcess;
using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;

inline bool Spin(const std::function<bool()>& pred, int timeout_ms = 15000) {
  return WaitUntil([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
  }, timeout_ms);
}

inline std::string ReadText(const char* path) {
  std::string s;
  oxa::ReadFile(path, &s);
  return s;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The window over a dark backdrop standing in for the video plane.
inline void SaveShot(QWidget* w, const QString& name) {
  const QString folder = QStringLiteral(GUI_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  QImage window(w->size(), QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  w->render(&window, QPoint(), QRegion(), QWidget::DrawChildren);
  QImage image(w->size(), QImage::Format_RGB32);
  image.fill(QColor(0x20, 0x30, 0x40));
  QPainter p(&image);
  p.drawImage(0, 0, window);
  p.end();
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

// The same with the window's open dialogs, which are windows of their own,
// drawn over it where they stand.
inline void SaveShotWithDialogs(QWidget* w, const QList<QWidget*>& dialogs, const QString& name) {
  const QString folder = QStringLiteral(GUI_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  QImage image(w->size(), QImage::Format_RGB32);
  image.fill(QColor(0x20, 0x30, 0x40));
  QPainter p(&image);
  for (QWidget* layer : QList<QWidget*>{w} + dialogs) {
    if (layer != w && !layer->isVisible()) continue;
    QImage part(layer->size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    layer->render(&part, QPoint(), QRegion(),
                  layer == w ? QWidget::DrawChildren : QWidget::DrawWindowBackground | QWidget::DrawChildren);
    p.drawImage(layer == w ? QPoint() : layer->geometry().topLeft() - w->geometry().topLeft(), part);
  }
  p.end();
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

// The all-device reply of a board without ports.
inline framedpeer::Bytes AllDeviceReply() {
  framedpeer::Bytes all(472, 0);
  const uint32_t head[4] = {0x0061586F, 472, 456, 0x1704};
  std::memcpy(all.data(), head, sizeof head);
  return all;
}

// The event service and its neighbours but the GUI.
struct Service {
  FramedPeer viewer, recorder, host;
  DatagramPeer player;
  AmbrelProcess ambrel;

  bool Start() {
    return viewer.Listen(ambrel_test::kCameraLoop) && recorder.Listen(ambrel_test::kCameraRecord) &&
           host.Listen(ambrel_test::kStreamServer) && player.Bind(ambrel_test::kPlayer) && ambrel.Start() &&
           viewer.WaitConnections(1) && host.WaitConnections(1);
  }

  // What the viewer and the player got before this call's fences.
  ::testing::AssertionResult Collect(std::vector<Bytes>* to_viewer, std::vector<std::string>* to_player) {
    const size_t player_from = 0;
    send_play_command(0xF0702, 0x99);
    send_play_status_change(1, 0x99);
    const std::string fence = "action=mouse&channel=153&zoom=in";
    if (!Spin([&] {
          for (const auto& f : viewer.Frames())
            if (f.header.code == 0xF0012 && f.header.value == 0x99) return true;
          return false;
        }))
      return ::testing::AssertionFailure() << "viewer fence missing";
    if (!Spin([&] {
          auto t = player.Texts();
          return std::find(t.begin() + std::min(player_from, t.size()), t.end(), fence) != t.end();
        }))
      return ::testing::AssertionFailure() << "player fence missing";
    to_viewer->clear();
    for (const auto& f : viewer.Frames()) {
      if (f.header.code == 0xF0012 && f.header.value == 0x99) break;
      to_viewer->push_back(f.bytes);
    }
    to_player->clear();
    for (const auto& t : player.Texts()) {
      if (t == fence) break;
      to_player->push_back(t);
    }
    return ::testing::AssertionSuccess();
  }
};

inline _DisplayStatusTag Status(int channel, const char* name, int index, int total, int status = 0xC00E) {
  _DisplayStatusTag t{};
  t.camera_hash = 0x1234;
  t.channel = channel;
  std::strncpy(t.name, name, sizeof t.name - 1);
  std::snprintf(t.ip_address, sizeof t.ip_address, "10.1.0.%hhu", static_cast<unsigned char>(channel + 10));
  t.index = index;
  t.total = total;
  t.ptz = 1;
  t.status = status;
  std::strncpy(t.alias, "NONE", sizeof t.alias - 1);
  return t;
}

inline Bytes StatusFrame(const _DisplayStatusTag& t) {
  return MakeFrame(0xC0001, static_cast<uint32_t>(t.channel), &t, sizeof t);
}

// The factory file with each text `from` replaced by `to`, as the user file.
inline void WriteUserIni(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string ini = ReadText(kFactorySystemIni);
  for (const auto& e : edits) {
    const size_t at = ini.find(e.first);
    ASSERT_NE(at, std::string::npos) << e.first;
    ini.replace(at, e.first.size(), e.second);
  }
  ::mkdir("/opt/user/conf", 0755);
  ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
}
inline void WriteUserIni(const std::string& from, const std::string& to) { WriteUserIni({{from, to}}); }

inline QRect Geo(QWidget* w) { return w->geometry(); }

// Tile `tile` alone covers the 1920x1080 window, marked full screen.
inline bool FullScreenOn(MainWindow* w, int tile) {
  for (int i = 0; i < w->tiles.size(); ++i) {
    ControlScreen* t = w->tiles[i];
    if (t->fullScreen != (i == tile) || t->isVisible() != (i == tile)) return false;
  }
  return w->tiles[tile]->geometry() == QRect(0, 0, 1920, 1080);
}

// The tiles of split type `type` in their places on the 1920x1080 window,
// none full screen.
inline bool LaidOut(MainWindow* w, int type) {
  const QList<TileRect> shown = splitLayoutTiles(type, 1920, 1080);
  for (int i = 0; i < w->tiles.size(); ++i) {
    ControlScreen* t = w->tiles[i];
    if (t->fullScreen || t->isVisible() != (i < shown.size())) return false;
    if (i < shown.size() && t->geometry() != QRect(shown[i].x, shown[i].y, shown[i].width, shown[i].height))
      return false;
  }
  return Machine.split_type == type;
}

// The layout, the focus and the shown or full-screen tiles, for a failure.
inline std::string Describe(MainWindow* w) {
  std::string s = "split " + std::to_string(Machine.split_type) + ", focus " + std::to_string(w->focusedTile) + "\n";
  for (int i = 0; i < w->tiles.size(); ++i) {
    ControlScreen* t = w->tiles[i];
    if (!t->isVisible() && !t->fullScreen) continue;
    const QRect g = t->geometry();
    s += "  tile " + std::to_string(i) + (t->isVisible() ? " shown " : " hidden ") + (t->fullScreen ? "full " : "") +
         std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
         std::to_string(g.height()) + "\n";
  }
  return s;
}

// A USB mouse plugged into the first port, as the IO daemon reports it.
inline void PlugMouse(HotplugDaemonPeer& daemon) {
  framedpeer::Bytes wire = HotplugWire(0x1702, {HotplugPort(0, 0, 5, "/dev/input/mouse0", "")});
  ASSERT_TRUE(Spin([&] { return daemon.subject()->broadcast_send(wire.data(), static_cast<int>(wire.size())) >= 1; }));
  ASSERT_TRUE(Spin([] { return Machine.mouse_present; }));
}

// Ticks, local time and pointer of the window's timer, moved by the test.
class FakeClock : public WindowClock {
 public:
  void start() override {}
  QDateTime now() const override { return now_; }
  QPoint cursorPos() const override { return cursor_; }
  // `seconds` ticks, the time one second on before each.
  void Advance(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      now_ = now_.addSecs(1);
      emit tick();
    }
  }
  QDateTime now_{QDate(2026, 12, 14), QTime(8, 0, 0)};
  QPoint cursor_{100, 100};
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    ASSERT_TRUE(daemon_.Start());
  }
  void TearDown() override { Shutdown(); }
  // The hotplug thread ends when its receive returns: ask it to stop, then
  // let the daemon go, then close the window (it deletes itself).
  void Shutdown() { Shutdown(daemon_); }
  // The same where the window was served by a daemon endpoint of the test's.
  void Shutdown(gui_test::HotplugDaemonPeer& daemon) {
    if (window_) window_->hotplugReceiver->stop(0);
    daemon.Stop();
    if (window_) {
      window_->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(window_.isNull());
  }
  // `firstLogin` plays the user once the first-login dialog is open (its
  // exec() runs inside the constructor); by default it is closed from
  // outside without saving, as an account set on the web closes it.
  MainWindow* Build(std::function<void(MainWindow*)> firstLogin = nullptr) {
    if (!firstLogin) firstLogin = [](MainWindow* w) { w->firstLoginDialog->closeDialog(); };
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<MainWindow*>(top);
        if (!w || !w->firstLoginDialog || !w->firstLoginDialog->isVisible()) continue;
        poll.stop();
        firstLogin(w);
        // A driver that gave up must not leave the constructor waiting.
        if (w->firstLoginDialog->isVisible()) w->firstLoginDialog->closeDialog();
        return;
      }
    });
    poll.start();
    window_ = new MainWindow();
    poll.stop();
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.data(), 15000));
    return window_;
  }
  QPointer<MainWindow> window_;
  gui_test::HotplugDaemonPeer daemon_{AllDeviceReply()};
};

// The IR service's end of the window's remote: each press is a press and a
// release record, taken when the window has handled both.
class Remote {
 public:
  bool Listen() { return peer_.Listen("/tmp/ir_server"); }
  void Attach(MainWindow* w) {
    QObject::connect(w, &MainWindow::recordHandled, w, [this](uint code) {
      if (code == 0) ++handled_;
    });
  }
  // One record in the given state, taken when the window has handled it.
  ::testing::AssertionResult Send(eKeyIdentity key, uint32_t state) {
    if (!peer_.WaitConnections(1, 15000)) return ::testing::AssertionFailure() << "the IR client never came";
    const int want = handled_ + 1;
    if (!peer_.Send(irpeer::KeyRecord(key, state))) return ::testing::AssertionFailure() << "send failed";
    if (!Spin([&] { return handled_ >= want; })) return ::testing::AssertionFailure() << "key not handled";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Press(eKeyIdentity key) {
    if (!peer_.WaitConnections(1, 15000)) return ::testing::AssertionFailure() << "the IR client never came";
    const int want = handled_ + 2;
    std::vector<uint8_t> records = irpeer::KeyRecord(key, KEY_STATE_PRESSED);
    const std::vector<uint8_t> release = irpeer::KeyRecord(key, KEY_STATE_RELEASED);
    records.insert(records.end(), release.begin(), release.end());
    if (!peer_.Send(records)) return ::testing::AssertionFailure() << "send failed";
    if (!Spin([&] { return handled_ >= want; })) return ::testing::AssertionFailure() << "key not handled";
    return ::testing::AssertionSuccess();
  }

 private:
  irpeer::IrServicePeer peer_;
  int handled_ = 0;
};

}  // namespace gui_test
