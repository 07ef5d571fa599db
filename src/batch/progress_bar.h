// SPDX-License-Identifier: GPL-2.0-or-later
// A one-line progress bar on standard error: bytes done of bytes total,
// rate and time left. Shown only when standard error is a terminal and the
// work has lasted half a second; redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace batch {

struct ProgressBar {
  bool enabled = false;  // standard error is a terminal and not --quiet
  bool drawn = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_draw;
};

ProgressBar start_progress(bool quiet);

// Redraws when due.
void update_progress(ProgressBar& bar, int64_t done_bytes, int64_t total_bytes);

// The bar's line for a terminal `columns` wide, never reaching its last
// column: the bar narrows, then goes, then the figures are cut.
std::string progress_text(int64_t done_bytes, int64_t total_bytes, double seconds, int columns);

// Wipes the bar's line; messages then start on a clean line.
void clear_progress(ProgressBar& bar);

}  // namespace batch
