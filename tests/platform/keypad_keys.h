// SPDX-License-Identifier: GPL-2.0-or-later
// The whole numeric keypad: what the window is told for each key (a typed
// byte with Num Lock on, freeglut's keypad special key with it off), what a
// terminal in keypad mode sends for it, and the one code both must give.
// Shared by the window's and the terminal's key tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/presenter/key_event.h"

namespace platform::keypad_test {

// freeglut's keypad special keys with Num Lock off; 0 where the window gets
// a byte instead.
enum class KeypadSpecial : uint8_t {
  None,
  Insert,
  End,
  Down,
  PageDown,
  Left,
  Begin,
  Right,
  Home,
  Up,
  PageUp,
  Delete,
};

struct KeypadKey {
  const char* what;
  uint8_t window_byte;  // from X's text for the key (0: a special key)
  KeypadSpecial window_special;
  std::string_view terminal_bytes;  // in keypad (and cursor-key application) mode
  KeyAction want;
};

using S = KeypadSpecial;
// clang-format off
constexpr KeypadKey kKeypadKeys[] = {
    // Num Lock on, or a terminal that sends the keypad's own sequences
    // whatever Num Lock says (the Linux console, tmux, screen).
    {"keypad 0",     '0', S::None, "\x1bOp", byte_key('0')},
    {"keypad 1",     '1', S::None, "\x1bOq", byte_key('1')},
    {"keypad 2",     '2', S::None, "\x1bOr", byte_key('2')},
    {"keypad 3",     '3', S::None, "\x1bOs", byte_key('3')},
    {"keypad 4",     '4', S::None, "\x1bOt", byte_key('4')},
    {"keypad 5",     '5', S::None, "\x1bOu", byte_key('5')},
    {"keypad 6",     '6', S::None, "\x1bOv", byte_key('6')},
    {"keypad 7",     '7', S::None, "\x1bOw", byte_key('7')},
    {"keypad 8",     '8', S::None, "\x1bOx", byte_key('8')},
    {"keypad 9",     '9', S::None, "\x1bOy", byte_key('9')},
    {"keypad .",     '.', S::None, "\x1bOn", byte_key('.')},
    {"keypad /",     '/', S::None, "\x1bOo", byte_key('/')},
    {"keypad *",     '*', S::None, "\x1bOj", byte_key('*')},
    {"keypad -",     '-', S::None, "\x1bOm", byte_key('-')},
    {"keypad +",     '+', S::None, "\x1bOk", byte_key('+')},
    {"keypad Enter", 13,  S::None, "\x1bOM", byte_key(13)},
    // Num Lock off, where the terminal tells it (xterm sends the editing
    // and cursor keys' sequences).
    {"keypad 0, Num Lock off", 0, S::Insert,   "\x1b[2~", scan_key(82)},
    {"keypad 1, Num Lock off", 0, S::End,      "\x1bOF",  scan_key(79)},
    {"keypad 2, Num Lock off", 0, S::Down,     "\x1bOB",  scan_key(80)},
    {"keypad 3, Num Lock off", 0, S::PageDown, "\x1b[6~", scan_key(81)},
    {"keypad 4, Num Lock off", 0, S::Left,     "\x1bOD",  scan_key(75)},
    {"keypad 5, Num Lock off", 0, S::Begin,    "\x1bOE",  kNoAction},
    {"keypad 6, Num Lock off", 0, S::Right,    "\x1bOC",  scan_key(77)},
    {"keypad 7, Num Lock off", 0, S::Home,     "\x1bOH",  scan_key(71)},
    {"keypad 8, Num Lock off", 0, S::Up,       "\x1bOA",  scan_key(72)},
    {"keypad 9, Num Lock off", 0, S::PageUp,   "\x1b[5~", scan_key(73)},
    {"keypad ., Num Lock off", 0, S::Delete,   "\x1b[3~", scan_key(83)},
};
// clang-format on

// The terminal types the keypad is checked under: those without colours,
// the console, the multiplexers and the common emulators.
constexpr const char* kKeypadTerminals[] = {
    "vt100",  "vt220",         "xterm-mono",     "linux",
    "screen", "tmux-256color", "xterm-256color", "rxvt-unicode-256color",
};

}  // namespace platform::keypad_test
