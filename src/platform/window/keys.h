// SPDX-License-Identifier: GPL-2.0-or-later
// The one place where key presses of the window system become PC key codes
// or the Pause and Break actions; the codes come from the presenter's tables.
#pragma once

#include <cstdint>

#include "platform/presenter/key_event.h"

namespace platform {

// freeglut's modifier bits; its Super bit (which freeglut 3.4 sets for
// Num Lock) is dropped.
Modifiers modifiers_from_glut(int glut_modifiers);

// Keys that freeglut never reports; they are read from the X event stream.
enum class RawKey {
  PauseKey,    // the Pause/Break key (with Ctrl it is Break)
  ScrollLock,  // Break only with Ctrl
  ShiftTab,    // Tab with Shift, which freeglut drops
};

// A byte from freeglut's keyboard callback. `enter_key` tells the Enter
// keys apart from Ctrl+M, which freeglut reports alike. With Ctrl, X has
// already made a control byte of the key (Ctrl+3 gives 27): `unmodified`,
// the character the key types without Ctrl (0 when it types none or is not
// known), decides the code instead.
KeyAction translate_character_key(uint8_t key, Modifiers mods, bool enter_key,
                                  char32_t unmodified = 0);
// A key of freeglut's special callback (GLUT_KEY_*).
KeyAction translate_special_key(int glut_key, Modifiers mods);
KeyAction translate_raw_key(RawKey key, Modifiers mods);

}  // namespace platform
