// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

// The bar first shows after half a second of work, then is redrawn at most every 100 ms.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarCells = 24;
constexpr int kMinBarCells = 4;  // below this, the figures alone

// Decimal megabytes: 1,500,000 bytes gives "1.5 MB".
std::string megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

void put(const std::string& s) {
  // Written straight to descriptor 2, unbuffered, so the bar shows at once; a failed write is
  // ignored.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
}

}  // namespace

ProgressBar start_progress(bool quiet) {
  ProgressBar bar;
  // The clock starts here, so kShowAfter counts from this call.
  bar.enabled = !quiet && ::isatty(STDERR_FILENO) == 1;
  bar.start = Clock::now();
  return bar;
}

std::string progress_text(int64_t done_bytes, int64_t total_bytes, double seconds, int columns) {
  // Clamped so the percentage never passes 100 and the time left never goes negative.
  if (done_bytes > total_bytes) done_bytes = total_bytes;
  double fraction =
      total_bytes > 0 ? static_cast<double>(done_bytes) / static_cast<double>(total_bytes) : 0;
  double rate = seconds > 0 ? static_cast<double>(done_bytes) / seconds : 0;  // bytes per second
  // From the average rate since start: 50,000,000 of 100,000,000 bytes after 10 s gives 5,000,000
  // B/s and 10 s left, shown as "0:10 left".
  long left_s =
      rate > 0 ? static_cast<long>(static_cast<double>(total_bytes - done_bytes) / rate) : 0;
  char figures[160];
  std::snprintf(figures, sizeof figures, "%3d%%  %s of %s  %s/s  %ld:%02ld left",
                static_cast<int>(fraction * 100), megabytes(done_bytes).c_str(),
                megabytes(total_bytes).c_str(), megabytes(static_cast<int64_t>(rate)).c_str(),
                left_s / 60, left_s % 60);
  std::string text = figures;
  // The last column stays free: a line that fills it wraps on some terminals.
  size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // Three columns go to "[", "]" and the space after it. At 80 columns, room is 79, and with 47
  // columns of figures 29 are left, so the bar takes its full 24 cells.
  size_t bar_room = room > text.size() + 3 ? room - text.size() - 3 : 0;
  int cells = static_cast<int>(std::min<size_t>(kBarCells, bar_room));
  if (cells >= kMinBarCells) {
    // Truncated: at 50% of 24 cells, 12 are '#' and 12 are '.'.
    int filled = static_cast<int>(fraction * cells);
    text = "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(cells - filled), '.') + "] " + text;
  }
  // With one column or none, room is 0 and the line is empty.
  if (text.size() > room) text.resize(room);
  return text;
}

void update_progress(ProgressBar& bar, int64_t done_bytes, int64_t total_bytes) {
  if (!bar.enabled) return;
  auto now = Clock::now();
  if (now - bar.start < kShowAfter || (bar.drawn && now - bar.last_draw < kRedrawEvery)) return;
  bar.last_draw = now;
  bar.drawn = true;
  // Asked at every redraw, so a resized terminal is followed.
  struct winsize size {};
  int columns =
      ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  double seconds = std::chrono::duration<double>(now - bar.start).count();
  // "\r" goes back to the line's start and "\x1b[K" erases whatever a longer earlier line left
  // after the new text.
  put("\r" + progress_text(done_bytes, total_bytes, seconds, columns) + "\x1b[K");
}

void clear_progress(ProgressBar& bar) {
  // Resetting drawn means the next update draws at once, with no 100 ms wait.
  if (!bar.drawn) return;
  put("\r\x1b[K");
  bar.drawn = false;
}

}  // namespace batch
