// The search table filled with 1,000 found cameras (duplicates kept, as the
// search delivers them): from the merge after the last record to a painted
// table, with no selected cameras and with 64 selected ones to lock.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "camera/CameraTables.h"
#include "core/MachineProperties.h"

namespace {

_SEL_EXTRA_NODE_ Camera(int i) {
  _SEL_EXTRA_NODE_ node{};
  std::snprintf(node.node.connect.name, sizeof node.node.connect.name, "Camera lobby %d", i);
  // Every tenth device answers twice.
  const int device = i % 10 == 9 ? i - 1 : i;
  std::snprintf(node.node.connect.ip, sizeof node.node.connect.ip, "10.%d.%d.%d", device / 65536 % 256,
                device / 256 % 256, device % 256);
  node.node.connect.camera_index = static_cast<uint32_t>(i % 4);
  for (int b = 0; b < 6; ++b) node.node.camera.mac[b] = static_cast<uint8_t>((device >> (b * 3)) & 0xFF);
  return node;
}

struct Screen {
  QWidget window;
  SearchTableWidget* table;
  QList<_SEL_EXTRA_NODE_> found, manual, selected;

  explicit Screen(int selectedCount) {
    Machine = MachineProperties();
    Machine.resolution = QStringLiteral("HD 1080P");
    Machine.theme_color = QStringLiteral("gray_blue");
    window.setGeometry(0, 0, 1920, 1080);
    table = new SearchTableWidget(&window);
    table->setGeometry(20, 100, 1100, 26 * 25);
    table->rowsPerPage = 24;
    table->verticalHeader()->setDefaultSectionSize(26);
    table->createHeader({QStringLiteral("Name"), QStringLiteral("IP Address"), QStringLiteral("MAC Address"),
                         QStringLiteral("Camera Index")});
    for (int i = 0; i < 1000; ++i) found.append(Camera(i));
    for (int i = 0; i < selectedCount; ++i) selected.append(Camera(i * 15));
    window.show();
    QApplication::processEvents();
  }
};

void FillAndPaint(benchmark::State& state, int selectedCount) {
  Screen screen(selectedCount);
  for (auto _ : state) {
    screen.table->updateData(&screen.found, &screen.manual, &screen.selected);
    screen.table->viewport()->repaint();
  }
  state.counters["rows"] = screen.table->rowCount();
}

void BM_FillThousandCameras(benchmark::State& state) { FillAndPaint(state, 0); }
BENCHMARK(BM_FillThousandCameras)->Unit(benchmark::kMillisecond);

void BM_FillThousandCamerasSixtyFourSelected(benchmark::State& state) { FillAndPaint(state, 64); }
BENCHMARK(BM_FillThousandCamerasSixtyFourSelected)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
