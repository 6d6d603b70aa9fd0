// Parse, route and text of a typical command mix from the GUI.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc_message/IPC_Header.h"
#include "ipc_message/UiMessage.h"

namespace {

// Builds one message as a single block: header, then the words in the machine's byte order, then
// the text bytes. Words {6, 9} with no text make an 8-byte payload.
std::vector<unsigned char> Frame(uint32_t code, uint32_t value, std::vector<uint32_t> words,
                                 std::string text = std::string()) {
  std::vector<unsigned char> payload(words.size() * 4);
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!words.empty()) memcpy(payload.data(), words.data(), payload.size());
  payload.insert(payload.end(), text.begin(), text.end());
  // Made after the text is added, so that the size in the header covers the whole payload.
  IPC_Header h = IpcHeaderMake(code, value, static_cast<uint32_t>(payload.size()));
  std::vector<unsigned char> f(sizeof(h) + payload.size());
  memcpy(f.data(), &h, sizeof(h));
  if (!payload.empty()) memcpy(f.data() + sizeof(h), payload.data(), payload.size());
  return f;
}

// Gives 40 frames in a fixed order, so every iteration does the same work.
std::vector<std::vector<unsigned char>> Mix() {
  std::vector<std::vector<unsigned char>> mix;
  mix.push_back(Frame(0xF0204, 9, {}));
  // Nine frames with 1024 payload bytes each, by far the largest part of the mix's bytes.
  for (uint32_t w = 0; w < 9; ++w) mix.push_back(Frame(0xF0001, w, std::vector<uint32_t>(256)));
  mix.push_back(Frame(0xF0205, 9, {}));
  mix.push_back(Frame(0xF0002, 0xFFFF, {6, 9}));
  mix.push_back(Frame(0xF0005, 3, {}));
  mix.push_back(Frame(0xF0006, 3, {}));
  mix.push_back(Frame(0xF0403, 1, {}));
  mix.push_back(Frame(0xF0801, 2, {0, 1}));
  mix.push_back(Frame(0xF0801, 2, {1, 3}));
  mix.push_back(Frame(0xF0010, 4, {}));
  for (int i = 0; i < 8; ++i) mix.push_back(Frame(0xF0509, 4, {2, 0x00050300}));
  // Even rounds carry the value 5 and odd rounds 4, four frames of each.
  for (int i = 0; i < 8; ++i) mix.push_back(Frame(0xF0101, i % 2 ? 4 : 5, {10, 20, 1, 2, 3}));
  mix.push_back(Frame(0xF0011, 4, {}));
  mix.push_back(Frame(0xF0104, 5, {0x12345678, 5}));
  // The size of a std::string leaves out its terminator, so the zero byte is added by hand.
  mix.push_back(Frame(0xF0009, 1, {}, std::string("/mnt/usb/capture_0001.jpg") + '\0'));
  // Unsigned wraparound gives 0xFFFFFFFC, the bits of a 32-bit -4; a plain -4 would be a narrowing
  // error inside the braces.
  mix.push_back(Frame(0xF0701, 0, {12, -4u}));
  mix.push_back(Frame(0xF0802, 2, {}));
  mix.push_back(Frame(0xF0201, 0xFFFF, {}));
  return mix;
}

void BM_ParseRouteText(benchmark::State& state) {
  // Drops glog's INFO and WARNING lines, whose output would otherwise count in the timing.
  FLAGS_minloglevel = 2;
  // Built before the loop, so making the frames is not timed.
  const auto mix = Mix();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : mix) {
      UiMessage m(f.data(), static_cast<unsigned>(f.size()));
      // Text is made only for video commands, while the camera check runs on every frame.
      // DoNotOptimize keeps the compiler from removing results no one reads.
      if (m.IsVideoCommand()) {
        std::string text = m.ToString();
        benchmark::DoNotOptimize(text);
      }
      benchmark::DoNotOptimize(m.IsCameraCommand());
      bytes += f.size();
    }
  }
  // One iteration handles the whole mix, so the item rate is per message.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mix.size()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseRouteText);

}  // namespace

BENCHMARK_MAIN();
