// CPU per loading-animation tick with nine loading tiles (cached pixmaps
// against a style sheet per tick), and a display-status record to repaint.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstring>
#include <memory>
#include <vector>

#include "core/MachineProperties.h"
#include "live/ControlScreen.h"
#include "widgets/StyleSheet.h"

namespace {

QString g_root = QStringLiteral(LIVE_BENCH_IMAGE_ROOT);

struct NineTiles {
  // Parent of the tiles and so their owner; the vector only lists them.
  QWidget window;
  std::vector<ControlScreen*> tiles;

  NineTiles() {
    Machine = MachineProperties();
    Machine.resolution = QStringLiteral("FHD 1080P");
    Machine.theme_color = QStringLiteral("gray_blue");
    Machine.image_path = g_root + QStringLiteral("gray_blue/");
    Machine.live_view_ready = true;
    Machine.show_device_name = Machine.show_ip = Machine.show_count = true;
    window.setGeometry(0, 0, 1920, 1080);
    for (int i = 0; i < 9; ++i) {
      auto* t = new ControlScreen(&window, i);
      // Three columns of 640 by three rows of 360: tile 5 is column 2, row 1, at (1280, 360).
      t->updateGeometry((i % 3) * 640, (i / 3) * 360, 640, 360, CONTROL_SCREEN_SMALL);
      tiles.push_back(t);
    }
    window.show();
    QApplication::processEvents();
  }
};

void BM_LoadingTickNineTiles(benchmark::State& state) {
  NineTiles nine;
  for (auto* t : nine.tiles) {
    t->changeStatus(0xC00D);
    t->loadingTimer->stop();  // ticks are driven below
  }
  // Handles the events left by the status changes first, so that the first timed round does not
  // pay for them.
  QApplication::processEvents();
  for (auto _ : state) {
    for (auto* t : nine.tiles) t->onTimerEvent();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_LoadingTickNineTiles)->Unit(benchmark::kMicrosecond);

// The same tick done as a border image set by style sheet on every tile.
void BM_LoadingTickNineTilesStyleSheet(benchmark::State& state) {
  NineTiles nine;
  for (auto* t : nine.tiles) {
    t->changeStatus(0xC00D);
    t->loadingTimer->stop();
  }
  int frame = 1;
  for (auto _ : state) {
    for (auto* t : nine.tiles) set_frame_border_image(t->statusFrame, BaseScreen::loadingPicture(frame));
    // Frames count from 1 to kLoadingFrames and then start at 1 again.
    frame = frame >= BaseScreen::kLoadingFrames ? 1 : frame + 1;
    QApplication::processEvents();
  }
}
BENCHMARK(BM_LoadingTickNineTilesStyleSheet)->Unit(benchmark::kMicrosecond);

_DisplayStatusTag Record(int index, const char* name) {
  // Zeroed first: strncpy copies at most size - 1 bytes, so the last byte stays 0 and ends the
  // text.
  _DisplayStatusTag r{};
  r.channel = 0;
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.ip_address, "192.168.1.20", sizeof r.ip_address - 1);
  r.index = index;
  r.total = 2;
  r.loop = 1;
  r.ptz = 1;
  r.status = 0xC00E;
  return r;
}

// A record with a new loop position and name, then the repaint.
void BM_StatusRecordToRepaint(benchmark::State& state) {
  NineTiles nine;
  const _DisplayStatusTag a = Record(1, "Front door");
  const _DisplayStatusTag b = Record(2, "Back yard");
  bool flip = false;
  for (auto _ : state) {
    // The two records take turns, b first, so each round brings a name and position that differ
    // from the last ones.
    nine.tiles[0]->updateCameraStatus(flip ? a : b);
    flip = !flip;
    QApplication::processEvents();
  }
}
BENCHMARK(BM_StatusRecordToRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is built, which picks its platform then; a value from the
  // environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize() has removed the benchmark flags it knows, so the first argument left is the image
  // folder. It must end in a slash, because the theme's folder name is appended directly, and be
  // set before the benchmarks build their tiles.
  if (argc > 1) g_root = QString::fromLocal8Bit(argv[1]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
