// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the terminal's colour choice: one perceptual search for a colour
// the screen has not shown before, and a whole screen encoded for a
// 256-colour terminal, where every cell's two colours are looked up.
//
//   terminal_frame_bench [google-benchmark flags]
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/terminal/colours.h"
#include "platform/terminal/frame.h"

namespace {

// A colour not seen before each time: the search itself, not a remembered answer.
void BM_SearchNewColour(benchmark::State& state) {
  runtime::Rgb rgb = 0x010203;
  for (auto _ : state) {
    rgb = (rgb * 1103515245u + 12345u) & 0xFFFFFFu;
    benchmark::DoNotOptimize(platform::nearest_indexed_colour(rgb));
  }
}
BENCHMARK(BM_SearchNewColour);

// The whole 80 x 30 screen in the program's colours, written from scratch.
void BM_WholeScreen256(benchmark::State& state) {
  auto screen = std::make_unique<runtime::TextScreen>();
  for (size_t i = 0; i < 16; ++i) screen->palette[i] = runtime::kDefaultPalette[i];
  screen->palette[0] = 0x512851;
  for (size_t i = 0; i < screen->cells.size(); ++i) {
    screen->cells[i] = runtime::pack_cell(
        runtime::Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 16), 0});
  }
  const platform::Frame frame = platform::frame_of(*screen);
  const platform::TerminalCaps caps =
      platform::load_terminal_caps("xterm-256color").value_or(platform::TerminalCaps{});
  std::string out;
  for (auto _ : state) {
    out.clear();
    platform::TerminalPen pen;
    platform::append_frame_changes(out, nullptr, frame, platform::ColourDepth::Indexed256, caps,
                                   pen);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WholeScreen256);

}  // namespace

BENCHMARK_MAIN();
