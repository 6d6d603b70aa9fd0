// The on-screen keyboard's cost: building one (six layouts, 204 keycaps) and
// 100 remote arrow moves inside it, layout switches included.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "FontSetup.h"
#include "core/MachineProperties.h"
#include "widgets/KeyboardDialog.h"

namespace {

void UseTheme() {
  Machine.theme_color = QStringLiteral("light_orange");
  Machine.resolution = QStringLiteral("HD 1080P");
  Machine.image_path = QStringLiteral("/opt/box/images/light_orange/");
}

void BM_BuildKeyboard(benchmark::State& state) {
  UseTheme();
  for (auto _ : state) {
    KeyboardDialog kb(nullptr);
    benchmark::DoNotOptimize(kb.layouts.size());
  }
}
BENCHMARK(BM_BuildKeyboard)->Unit(benchmark::kMillisecond);

// 100 arrow moves around the text layout; every 25th step presses a case
// keycap, which restyles and shows a whole layout.
void BM_HundredArrowMoves(benchmark::State& state) {
  UseTheme();
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  set_text_keyboard_style(&edit, 31, &kb, false);
  const eKeyIdentity keys[] = {KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      kb.recvIrPressEvent(KeyStatus{static_cast<uint32_t>(keys[i % 5]), 0});
      if (i % 25 == 24) {
        kb.setKeyCapFocusStatus(2, 0, KEY_OK);
        kb.recvIrPressEvent(KeyStatus{KEY_OK, 0});
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HundredArrowMoves)->Unit(benchmark::kMillisecond);

// 100 arrow moves only: each redraws two keycaps.
void BM_HundredArrowMovesNoSwitch(benchmark::State& state) {
  UseTheme();
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  set_text_keyboard_style(&edit, 31, &kb, false);
  const eKeyIdentity keys[] = {KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) kb.recvIrPressEvent(KeyStatus{static_cast<uint32_t>(keys[i % 5]), 0});
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HundredArrowMovesNoSwitch)->Unit(benchmark::kMillisecond);

// One layout switch: 34 keycaps restyled and shown, 170 hidden.
void BM_LayoutSwitch(benchmark::State& state) {
  UseTheme();
  KeyboardDialog kb(nullptr);
  BaseLineEdit edit;
  set_text_keyboard_style(&edit, 31, &kb, false);
  bool upper = false;
  for (auto _ : state) {
    kb.updateKeyboardLayout(upper ? KEYBOARD_LOWER : KEYBOARD_UPPER);
    upper = !upper;
  }
}
BENCHMARK(BM_LayoutSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  installFontSubstitutions();
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  return 0;
}
