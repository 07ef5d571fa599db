// SPDX-License-Identifier: GPL-2.0-or-later
// What a key press means to the program, whichever front-end read it: a PC
// key code for the key queue, the Pause or Break request, or nothing.
#pragma once

#include <cstdint>

#include "runtime/key_queue.h"

namespace platform {

// The modifier keys held with a key.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct KeyAction {
  enum class Kind { Ignore, Key, Pause, Break };
  Kind kind = Kind::Ignore;
  runtime::KeyCode code{};
  bool operator==(const KeyAction&) const = default;
};

constexpr KeyAction kNoAction{};
constexpr KeyAction kPauseAction{KeyAction::Kind::Pause, {}};
constexpr KeyAction kBreakAction{KeyAction::Kind::Break, {}};

// A key read as one byte.
constexpr KeyAction byte_key(uint8_t ch) {
  return KeyAction{KeyAction::Kind::Key, runtime::KeyCode{ch, 0}};
}
// A key read as two bytes, 0 and the scan code.
constexpr KeyAction scan_key(uint8_t scan) {
  return KeyAction{KeyAction::Kind::Key, runtime::KeyCode{0, scan}};
}

}  // namespace platform
