// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/window_scale.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/presenter/program_options.h"
#include "runtime/screen.h"

namespace platform {

namespace {

// An Xft.dpi below kDoubleDpi keeps scale 1; from kDoubleDpi up to below kTripleDpi gives 2;
// kTripleDpi or more gives 3.
constexpr double kDoubleDpi = 192;
constexpr double kTripleDpi = 288;

// Accepts only a plain decimal integer that fills the whole text. "2" gives 2, while " 2", "2x",
// "+2" and "0" give nullopt. A value above kGreatestScale is capped to it, not refused.
std::optional<int> whole_scale(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, err] = std::from_chars(text.data(), end, value);
  if (text.empty() || err != std::errc() || at != end || value < 1) return std::nullopt;
  return std::min(value, kGreatestScale);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

int choose_window_scale(const ScaleHints& hints) {
  int scale = 1;
  std::optional<int> gdk = hints.gdk_scale ? whole_scale(*hints.gdk_scale) : std::nullopt;
  if (hints.option) {
    scale = std::clamp(*hints.option, kLeastScale, kGreatestScale);
  } else if (gdk) {
    scale = *gdk;
  } else if (hints.xft_dpi) {
    // Example: an Xft.dpi of 200 is at least 192 but below 288, so the scale is 2.
    scale = *hints.xft_dpi >= kTripleDpi ? 3 : *hints.xft_dpi >= kDoubleDpi ? 2 : 1;
  }
  // A screen dimension of zero or less counts as unknown and accepts any scale. The loop below
  // never goes under 1, even when nothing fits.
  const auto fits = [&hints](int n) {
    return (hints.screen_width_px <= 0 || runtime::kScreenWidth_px * n <= hints.screen_width_px) &&
           (hints.screen_height_px <= 0 || runtime::kScreenHeight_px * n <= hints.screen_height_px);
  };
  while (scale > 1 && !fits(scale)) --scale;
  return scale;
}

std::optional<double> xft_dpi_of(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi";
  while (!resources.empty()) {
    // On a last line without a newline, find gives npos, so end becomes the rest of the text and
    // the removal below empties it.
    const size_t end = std::min(resources.find('\n'), resources.size());
    std::string_view line = trimmed(resources.substr(0, end));
    resources.remove_prefix(std::min(end + 1, resources.size()));
    if (!line.starts_with(kName)) continue;
    line = trimmed(line.substr(kName.size()));
    if (line.empty() || line.front() != ':') continue;
    // Copied into a std::string because strtod needs a terminating NUL, which a string_view slice
    // lacks.
    const std::string value(trimmed(line.substr(1)));
    char* stop = nullptr;
    const double dpi = std::strtod(value.c_str(), &stop);
    // Skips values with no digits, with trailing text, zero, negatives, NaN (it fails dpi > 0) or
    // above 1e6, and goes on to later lines. A line "Xft.dpi:\t96" yields 96.
    if (stop == value.c_str() || *stop != '\0' || !(dpi > 0) || dpi > 1e6) continue;
    return dpi;
  }
  return std::nullopt;
}

}  // namespace platform
