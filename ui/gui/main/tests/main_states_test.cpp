// The live view as a person drives it, with the real event service (Ambrel),
// the real viewer (MosaicView) showing the RTSP test camera in its windows,
// the remote through the IR service's socket and the mouse on the tiles: a
// window put full screen comes back to its layout by every road, the arrows
// leave a full-screen window alone, and what one road sets (full screen, the
// window with sound, the focused tile) is what the next key or layout change
// reads. The player's texts and the viewer's status file say what the
// screen shows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "camera/CameraSearchDialog.h"
#include "camera/CameraSearchMenu.h"
#include "gui_test_support.h"
#include "live/ControlScreen.h"
#include "live_list_support.h"
#include "main_window_support.h"
#include "mosaic_test_support.h"
#include "oxa/run_program.h"
#include "rtsp_camera.h"
#include "widgets/ToolBar.h"

namespace {

using gui_test::Describe;
using gui_test::FakeClock;
using gui_test::FullScreenOn;
using gui_test::LaidOut;
using gui_test::Spin;
using mosaictest::Process;

constexpr char kQuad[] = "GRID_TYPE_4";
constexpr char kNine[] = "GRID_TYPE_9";
constexpr int kQuadType = 1, kNineType = 6;

// A window of the viewer's status file (/tmp/Screen_Info): the window it
// shows full screen ("FullScreen") or plays the sound of ("Speaker"); -1
// for none.
int ScreenWindow(const char* key) {
  const std::string text = gui_test::ReadText("/tmp/Screen_Info");
  const std::string name = std::string("Screen.") + key + "=";
  for (const std::string& line : gui_test::Lines(text))
    if (line.compare(0, name.size(), name) == 0) return std::atoi(line.c_str() + name.size());
  return -1;
}

class LiveStates : public gui_test::MainWindowTest {
 public:
  void SetUp() override {
    WindowClock::inject(&clock_);
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    Shutdown();
    ambrel_.Terminate();
    EXPECT_EQ(viewer_.Terminate(), 0) << viewer_.Output();
    center_.Terminate();
    WindowClock::inject(nullptr);
  }

  // The box past its first login, in the theme of the test's parameter (the
  // first when none), the cameras the camera setup saved in `windows` of
  // the layout `marker`, the viewer and the event service up, the remote
  // attached; returns once every camera's window shows its video.
  MainWindow* Open(const char* marker, const std::vector<int>& windows, const char* theme = "gray_blue") {
    std::string ini = gui_test::ReadText(kFactorySystemIni);
    for (const auto& e : std::vector<std::pair<std::string, std::string>>{
             {"System.First.Enable = 1", "System.First.Enable = 0"},
             {"Display.ThemeColor = gray_blue", std::string("Display.ThemeColor = ") + theme}}) {
      const size_t at = ini.find(e.first);
      EXPECT_NE(at, std::string::npos) << e.first;
      if (at != std::string::npos) ini.replace(at, e.first.size(), e.second);
    }
    ::mkdir("/opt/user/conf", 0755);
    EXPECT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, ini));
    ::mkdir("/opt/user/log", 0755);
    std::string list;
    for (int window : windows) {
      _SEL_NODE_ node = gui_test::Node(window, "cam");
      node.connect = mosaictest::RtspRecord("cam" + std::to_string(window), "127.0.0.1", camera_.Url("/main"),
                                            "Cam");
      node.connect.window = window;
      list.append(reinterpret_cast<const char*>(&node), sizeof node);
    }
    EXPECT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, list));
    EXPECT_TRUE(oxa::WriteFileAtomic(std::string("/opt/user/log/") + marker, ""));
    cameras_ = windows;

    EXPECT_TRUE(camera_.ready());
    EXPECT_TRUE(mosaictest::StartShmHost(center_)) << center_.Output();
    EXPECT_TRUE(mosaictest::StartMosaicView(viewer_)) << viewer_.Output();
    EXPECT_TRUE(player_.Bind(ambrel_test::kPlayer));
    EXPECT_TRUE(ambrel_.Start()) << gui_test::AmbrelProcess::Output();
    EXPECT_TRUE(remote_.Listen());
    MainWindow* w = Build();
    remote_.Attach(w);
    QObject::connect(w, &MainWindow::recordHandled, w, [this](uint code) { handled_.push_back(code); });
    EXPECT_TRUE(VideoInEveryCamera(w)) << viewer_.Output();
    return w;
  }
  int Handled(uint code) const { return static_cast<int>(std::count(handled_.begin(), handled_.end(), code)); }

  // The cap is only for a viewer that never connects: on a loaded machine
  // the first connections of the RTSP camera take their time.
  bool VideoInEveryCamera(MainWindow* w) {
    return Spin(
        [&] {
          for (int i : cameras_)
            if (!w->tiles[i]->isHasVideo()) return false;
          return true;
        },
        150000);
  }

  // The player got `text` since the last mark.
  ::testing::AssertionResult PlayerGot(const std::string& text) {
    if (Spin([&] {
          const std::vector<std::string> t = player_.Texts();
          return std::find(t.begin() + static_cast<long>(std::min(mark_, t.size())), t.end(), text) != t.end();
        }))
      return ::testing::AssertionSuccess();
    std::string got;
    const std::vector<std::string> t = player_.Texts();
    for (size_t i = std::min(mark_, t.size()); i < t.size(); ++i) got += t[i] + "\n";
    return ::testing::AssertionFailure() << "the player never got " << text << "; it got:\n" << got;
  }
  void Mark() { mark_ = player_.Texts().size(); }

  // The focus on the quad's tile 1 as the remote gets there: the tool bar,
  // down to the tiles, right.
  void FocusTileOne(MainWindow* w) {
    for (eKeyIdentity k : {KEY_MENU, KEY_DOWN, KEY_RIGHT}) ASSERT_TRUE(remote_.Press(k));
    ASSERT_EQ(w->pageStatus, 7);
    ASSERT_EQ(w->focusedTile, 1);
  }

  // A left click in the middle of the tile, once the one-second timer has
  // let clicks through again.
  void Click(MainWindow* w, int tile, Qt::MouseButton button = Qt::LeftButton) {
    clock_.Advance(1);
    ControlScreen* t = w->tiles[tile];
    QTest::mouseClick(t, button, Qt::NoModifier, t->rect().center());
  }

  void PlugMouse() { gui_test::PlugMouse(daemon_); }

  // The camera page opened from the tool bar with the remote, another layout
  // chosen with its button and saved; returns once the viewer has
  // acknowledged the new start (its records of every window follow).
  void SaveLayoutOnCameraPage(MainWindow* w, int button, int type) {
    const int started = Handled(0xF0206);
    ASSERT_TRUE(remote_.Press(KEY_MENU));
    ASSERT_EQ(w->pageStatus, 5);
    ASSERT_TRUE(remote_.Press(KEY_RIGHT));
    ASSERT_TRUE(remote_.Press(KEY_RIGHT));
    ASSERT_TRUE(remote_.Press(KEY_OK));
    ASSERT_EQ(w->pageStatus, 2);
    CameraSearchDialog* d = w->cameraDialog;
    ASSERT_TRUE(d->isVisible());
    d->onButtonMenuClickEvent(button);
    d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
    ASSERT_TRUE(Spin([&] {
      return w->pageStatus == 4 && Machine.split_type == type && !w->liveView.busy() && Handled(0xF0206) > started;
    })) << viewer_.Output();
  }

  RtspCamera camera_{{"--main", "320x180", "--fps", "10", "--keyint", "10"}};
  Process center_, viewer_;
  framedpeer::DatagramPeer player_;
  gui_test::AmbrelProcess ambrel_;
  gui_test::Remote remote_;
  FakeClock clock_;
  std::vector<int> cameras_;
  size_t mark_ = 0;
  std::vector<uint> handled_;  // the records the window handled, in order
};

// ---- Full screen and back -------------------------------------------------------

// Roads of the user to a window of the quad: window 1 by the remote (the
// tool bar, down to the tiles, right, CH3) or a click on it; on the window
// full screen, its menu by the remote's OK or a right click, and its first
// item (the window's sound) chosen with OK.
using Road = std::function<void(LiveStates*, MainWindow*)>;

void RemoteThere(LiveStates* s, MainWindow* w) {
  s->FocusTileOne(w);
  ASSERT_TRUE(s->remote_.Press(KEY_CH3));
}
void RemoteCh3(LiveStates* s, MainWindow*) { ASSERT_TRUE(s->remote_.Press(KEY_CH3)); }
void ClickTileOne(LiveStates* s, MainWindow* w) { s->Click(w, 1); }

void SoundFromMenu(LiveStates* s, MainWindow* w, bool rightClick) {
  const bool had = w->tiles[1]->isAudioEnable();
  s->Mark();
  if (rightClick)
    s->Click(w, 1, Qt::RightButton);
  else
    ASSERT_TRUE(s->remote_.Press(KEY_OK));
  ASSERT_TRUE(w->tileMenu->isVisible());
  ASSERT_EQ(w->tileMenu->menu->buttons.value(0)->screenAction, SCREEN_ACTION_AUDIO);
  ASSERT_TRUE(s->remote_.Press(KEY_OK));
  EXPECT_FALSE(w->tileMenu->isVisible());
  EXPECT_TRUE(s->PlayerGot(std::string("action=speaker&type=") + (had ? "disable" : "enable") + "&channel=1"));
  ASSERT_TRUE(Spin([&] { return w->tiles[1]->isAudioEnable() != had && ScreenWindow("Speaker") == (had ? -1 : 1); }))
      << ScreenWindow("Speaker");
  // The viewer's records of the switch leave the window full screen.
  EXPECT_TRUE(FullScreenOn(w, 1)) << Describe(w);
}
void MenuByRemote(LiveStates* s, MainWindow* w) { SoundFromMenu(s, w, false); }
void MenuByRightClick(LiveStates* s, MainWindow* w) { SoundFromMenu(s, w, true); }

struct Trip {
  const char* what;
  Road on;         // puts window 1 full screen
  Road meanwhile;  // on the full-screen window (may be none)
  Road off;        // brings the layout back
};

class FullScreen : public LiveStates, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullScreen, EveryRoadComesBackToTheLayout) {
  MainWindow* w = Open(kQuad, {0, 1, 2, 3}, GetParam());
  PlugMouse();
  ASSERT_TRUE(LaidOut(w, kQuadType)) << Describe(w);
  const Trip trips[] = {
      {"remote there and back", RemoteThere, nullptr, RemoteCh3},
      {"mouse there and back", ClickTileOne, nullptr, ClickTileOne},
      {"the window's menu by the remote meanwhile", RemoteThere, MenuByRemote, RemoteCh3},
      {"the window's menu by a right click meanwhile", ClickTileOne, MenuByRightClick, ClickTileOne},
      {"remote there, mouse back", RemoteThere, nullptr, ClickTileOne},
      {"mouse there, remote back", ClickTileOne, nullptr, RemoteCh3},
  };
  bool shot = false;
  for (const Trip& t : trips) {
    SCOPED_TRACE(t.what);
    Mark();
    t.on(this, w);
    ASSERT_TRUE(PlayerGot("action=fullscreen&type=enable&channel=1"));
    ASSERT_TRUE(Spin([&] { return FullScreenOn(w, 1); })) << Describe(w);
    EXPECT_TRUE(Spin([] { return ScreenWindow("FullScreen") == 1; }));
    EXPECT_EQ(w->focusedTile, 1);
    EXPECT_TRUE(w->focusShown);
    if (!shot) {
      gui_test::SaveShot(w, QStringLiteral("main_window_full_screen_road_%1").arg(QLatin1String(GetParam())));
      shot = true;
    }

    // The arrows leave the full-screen window alone.
    for (eKeyIdentity k : {KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_UP}) {
      ASSERT_TRUE(remote_.Press(k));
      EXPECT_EQ(w->focusedTile, 1) << std::hex << k;
      EXPECT_TRUE(FullScreenOn(w, 1)) << Describe(w);
    }
    if (t.meanwhile) t.meanwhile(this, w);

    Mark();
    t.off(this, w);
    ASSERT_TRUE(PlayerGot("action=fullscreen&type=disable&channel=1"));
    ASSERT_TRUE(Spin([&] { return LaidOut(w, kQuadType); })) << Describe(w);
    EXPECT_TRUE(Spin([] { return ScreenWindow("FullScreen") == -1; }));
    for (const std::string& text : player_.Texts())
      EXPECT_NE(text, "action=fullscreen&type=enable&channel=0") << "a hidden window";

    // The arrows move again: right of window 1 in the quad is window 0.
    ASSERT_TRUE(remote_.Press(KEY_RIGHT));
    EXPECT_EQ(w->focusedTile, 0);
  }
  gui_test::SaveShot(w, QStringLiteral("main_window_full_screen_back_%1").arg(QLatin1String(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Themes, FullScreen, ::testing::Values("gray_blue", "light_orange"));

// ---- A new layout while a window is full screen -----------------------------

// The camera page opened from the tool bar with the remote, another layout
// chosen with its button and saved.
Road CameraPage(int button, int type) {
  return [button, type](LiveStates* s, MainWindow* w) { s->SaveLayoutOnCameraPage(w, button, type); };
}
// The web tool's notice that the box's settings changed.
void WebSettings(LiveStates* s, MainWindow*) {
  const int before = s->Handled(0xC501);
  const oxa::RunResult r = oxa::RunProgram({WEBCTL_BIN, "-chg_info"}, true);
  EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
  ASSERT_TRUE(Spin([&] { return s->Handled(0xC501) > before; }));
}

struct LayoutChange {
  const char* what;
  const char* marker;
  int type;
  std::vector<int> cameras;
  std::vector<eKeyIdentity> focusKeys;  // from the live view to the window
  int full;                             // the window put full screen with CH3
  Road change;
  int newType;  // -1: the layout stays
  int focus;    // the tile CH3 then acts on
};

void PrintTo(const LayoutChange& c, std::ostream* os) { *os << c.what; }

class NewLayout : public LiveStates, public ::testing::WithParamInterface<LayoutChange> {};

TEST_P(NewLayout, TheNewLayoutShowsWhatTheKeysActOn) {
  const LayoutChange& c = GetParam();
  MainWindow* w = Open(c.marker, c.cameras);
  ASSERT_TRUE(LaidOut(w, c.type)) << Describe(w);
  for (eKeyIdentity k : c.focusKeys) ASSERT_TRUE(remote_.Press(k));
  ASSERT_EQ(w->focusedTile, c.full);
  Mark();
  ASSERT_TRUE(remote_.Press(KEY_CH3));
  ASSERT_TRUE(PlayerGot("action=fullscreen&type=enable&channel=" + std::to_string(c.full)));
  ASSERT_TRUE(Spin([&] { return FullScreenOn(w, c.full); })) << Describe(w);

  c.change(this, w);
  Mark();
  if (c.newType < 0) {
    // Still full screen: the arrows do nothing, CH3 is the way back.
    ASSERT_TRUE(Spin([&] { return w->tiles[c.full]->hasStatus; }));
    EXPECT_TRUE(FullScreenOn(w, c.full)) << Describe(w);
    ASSERT_TRUE(remote_.Press(KEY_LEFT));
    EXPECT_EQ(w->focusedTile, c.full);
    ASSERT_TRUE(remote_.Press(KEY_CH3));
    EXPECT_TRUE(PlayerGot("action=fullscreen&type=disable&channel=" + std::to_string(c.full)));
    EXPECT_TRUE(Spin([&] { return LaidOut(w, c.type); })) << Describe(w);
    return;
  }
  ASSERT_TRUE(LaidOut(w, c.newType)) << Describe(w);
  EXPECT_EQ(ScreenWindow("FullScreen"), -1);
  EXPECT_EQ(w->focusedTile, c.focus);
  EXPECT_EQ(w->pageStatus, 4);
  // CH3 from the live view: the window the keys act on goes full screen.
  ASSERT_TRUE(remote_.Press(KEY_CH3));
  EXPECT_TRUE(PlayerGot("action=fullscreen&type=enable&channel=" + std::to_string(c.focus)));
  EXPECT_TRUE(Spin([&] { return FullScreenOn(w, c.focus); })) << Describe(w);
  ASSERT_TRUE(remote_.Press(KEY_CH3));
  EXPECT_TRUE(PlayerGot("action=fullscreen&type=disable&channel=" + std::to_string(c.focus)));
  EXPECT_TRUE(Spin([&] { return LaidOut(w, c.newType); })) << Describe(w);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NewLayout,
    ::testing::Values(
        // The viewer's start ends the full screen: the nine come out, the
        // window keeps the focus and goes full screen again.
        LayoutChange{"quad to nine on the camera page", kQuad, kQuadType, {0, 1, 2, 3},
                     {KEY_MENU, KEY_DOWN, KEY_RIGHT}, 1, CameraPage(CameraSearchMenu::BTN_GRID_9, kNineType),
                     kNineType, 1},
        // The window is not in the quad: the keys act on the quad's first.
        LayoutChange{"nine to quad on the camera page", kNine, kNineType, {0, 1, 2, 3, 5},
                     {KEY_MENU, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_DOWN}, 5,
                     CameraPage(CameraSearchMenu::BTN_GRID_4, kQuadType), kQuadType, 0},
        // The web's notice lays the layout out again and the window full
        // screen over it: CH3 brings the quad back.
        LayoutChange{"the web's settings notice", kQuad, kQuadType, {0, 1, 2, 3}, {KEY_MENU, KEY_DOWN, KEY_RIGHT}, 1,
                     WebSettings, -1, 1}),
    [](const ::testing::TestParamInfo<LayoutChange>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// ---- The window with sound -------------------------------------------------------

// CH4 gives window 1 the sound; the viewer's records of every window follow,
// the later ones without sound. The next start of the live view (a layout
// saved on the camera page) still tells the player to stop window 1's sound.
TEST_F(LiveStates, TheSoundWindowIsStoppedByTheNextStart) {
  MainWindow* w = Open(kQuad, {0, 1, 2, 3});
  FocusTileOne(w);
  Mark();
  const int before = Handled(0xC0001);
  ASSERT_TRUE(remote_.Press(KEY_CH4));
  ASSERT_TRUE(PlayerGot("action=speaker&type=enable&channel=1"));
  // The records of all four windows after the switch.
  ASSERT_TRUE(Spin([&] { return w->tiles[1]->isAudioEnable() && Handled(0xC0001) >= before + 4; }));
  EXPECT_TRUE(Spin([] { return ScreenWindow("Speaker") == 1; }));

  Mark();
  SaveLayoutOnCameraPage(w, CameraSearchMenu::BTN_GRID_9, kNineType);
  EXPECT_TRUE(PlayerGot("action=speaker&type=disable&channel=1"));
  EXPECT_TRUE(Machine.audio_window.isEmpty());
  EXPECT_TRUE(Spin([&] { return !w->tiles[1]->isAudioEnable(); }));
  EXPECT_EQ(ScreenWindow("Speaker"), -1);
}

}  // namespace
