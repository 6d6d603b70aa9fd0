// The text format on files of the sizes the box writes: a full screen file
// and the GUI's wnd_ctrl.ini.
#include <benchmark/benchmark.h>

#include <string>

#include "Abstract_INI_FILE.h"

namespace {

// Gives 2 global keys and 4 keys for each of 9 channels, 38 lines in all; channel 3 yields the
// prefix "Screen.CH03.".
std::string screen_text() {
  std::string text = "Screen.Division=9\nScreen.FullScreen=0\n";
  for (int ch = 0; ch < 9; ++ch) {
    const std::string p = "Screen.CH" + string_lead_zero(ch) + ".";
    text += p + "Loop=1\n" + p + "SelectCam=1\n" + p + "Status=Connected\n" + p + "TotalCam=4\n";
  }
  return text;
}

std::string wnd_ctrl_text() {
  std::string text = "[General]\nKEEP_AR=1\n";
  for (int w = 0; w < 16; ++w)
    text += "CH0" + std::to_string(w) + ".FLIP=n\nCH0" + std::to_string(w) + ".ROTATE=0\n";
  return text;
}

// The map lives outside the timed loop, so later passes parse into a map already used; the byte
// count turns the timing into a throughput.
void BM_Parse(benchmark::State& state, const std::string& text) {
  Abstract_INI_FILE::Key_Map map;
  for (auto _ : state) {
    Abstract_INI_FILE::parse_text(text, map);
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Format(benchmark::State& state, const std::string& text) {
  Abstract_INI_FILE::Key_Map map;
  // Parsed ahead of the loop, so only format_text is timed.
  Abstract_INI_FILE::parse_text(text, map);
  for (auto _ : state) benchmark::DoNotOptimize(Abstract_INI_FILE::format_text(map));
}

// The text argument is evaluated before the benchmark body enters its loop, so building it is not
// timed.
BENCHMARK_CAPTURE(BM_Parse, screen, screen_text());
BENCHMARK_CAPTURE(BM_Parse, wnd_ctrl, wnd_ctrl_text());
BENCHMARK_CAPTURE(BM_Format, screen, screen_text());
BENCHMARK_CAPTURE(BM_Format, wnd_ctrl, wnd_ctrl_text());

}  // namespace

BENCHMARK_MAIN();
