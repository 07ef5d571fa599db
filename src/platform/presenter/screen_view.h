// SPDX-License-Identifier: GPL-2.0-or-later
// What the screen shows at one moment, as both front-ends draw it: a copy of
// the shared cells with the input cursor applied, and the palette. Taken
// without a lock: a copy taken during an update shows part of it, the next
// copy the rest.
#pragma once

#include <array>

#include "runtime/screen.h"

namespace platform {

using Palette = std::array<runtime::Rgb, 16>;
using ScreenCells = std::array<runtime::Cell, runtime::kRows * runtime::kColumns>;

struct ScreenView {
  ScreenCells cells{};
  Palette palette{};
  int cursor_index = -1;  // the cell of the shown input cursor; -1 when none is shown
};

// A shown input cursor draws its cell with both colour indexes XORed with
// the cursor's foreground index.
ScreenView capture_screen(const runtime::TextScreen& screen);

}  // namespace platform
