// The one place where key presses of the window system become PC key codes
// or the Pause and Break actions.
#pragma once

#include <cstdint>

#include "runtime/key_queue.h"

namespace platform {

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// freeglut's modifier bits; its Super bit (which freeglut 3.4 sets for
// Num Lock) is dropped.
Modifiers modifiers_from_glut(int glut_modifiers);

// What one key press means to the program.
struct KeyAction {
  enum class Kind { Ignore, Key, Pause, Break };
  Kind kind = Kind::Ignore;
  runtime::KeyCode code{};
  bool operator==(const KeyAction&) const = default;
};

// Keys that freeglut never reports; they are read from the X event stream.
enum class RawKey {
  PauseKey,    // the Pause/Break key (with Ctrl it is Break)
  ScrollLock,  // Break only with Ctrl
  ShiftTab,    // Tab with Shift, which freeglut drops
};

// A byte from freeglut's keyboard callback. `enter_key` tells the Enter
// keys apart from Ctrl+M, which freeglut reports alike.
KeyAction translate_character_key(uint8_t key, Modifiers mods, bool enter_key);
// A key of freeglut's special callback (GLUT_KEY_*).
KeyAction translate_special_key(int glut_key, Modifiers mods);
KeyAction translate_raw_key(RawKey key, Modifiers mods);

}  // namespace platform
