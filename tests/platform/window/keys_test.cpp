// SPDX-License-Identifier: GPL-2.0-or-later
// Key presses as freeglut and X report them, and the PC key codes or
// actions they become.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/keypad_keys.h"
#include "platform/window/keys.h"

namespace {

using platform::KeyAction;
using platform::Modifiers;
using platform::RawKey;
using Kind = KeyAction::Kind;

// Modifier sets, with fields in the order shift, ctrl, alt.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrl{false, true, false};
constexpr Modifiers kAlt{false, false, true};
constexpr Modifiers kCtrlAlt{false, true, true};
constexpr Modifiers kShiftAlt{true, false, true};

// one(ch) is a one-byte PC code with scan 0. two(scan) is a two-byte code with ch 0, the form
// extended keys take; for example, two(72) is Up.
KeyAction one(uint8_t ch) {
  return KeyAction{Kind::Key, {ch, 0}};
}
KeyAction two(uint8_t scan) {
  return KeyAction{Kind::Key, {0, scan}};
}
// A default KeyAction is what a key that does nothing translates to. Results are compared with ==
// against these constants.
constexpr KeyAction kIgnored{};
constexpr KeyAction kPause{Kind::Pause, {}};
constexpr KeyAction kBreak{Kind::Break, {}};

// Shows the kind as a number and the code as "ch,scan", so a failed EXPECT_EQ says what came back.
std::string describe(const KeyAction& a) {
  return "kind " + std::to_string(static_cast<int>(a.kind)) + " code " + std::to_string(a.code.ch) +
         "," + std::to_string(a.code.scan);
}

TEST(CharacterKeys, Table) {
  struct Case {
    const char* what;
    uint8_t key;
    Modifiers mods;
    bool enter_key;
    KeyAction expected;
    // unmodified tells apart keys that X turns into the same control byte with Ctrl. For example,
    // byte 27 with '3' is ignored, while byte 27 with '[' stays Esc.
    char32_t unmodified = 0;  // what X says the key types without Ctrl
  } cases[] = {
      {"letter", 'a', kNone, false, one('a')},
      {"shifted letter", 'A', kShift, false, one('A')},
      {"digit", '7', kNone, false, one('7')},
      {"space", ' ', kNone, false, one(' ')},
      {"Enter", 13, kNone, true, one(13)},
      {"keypad Enter with Shift", 13, kShift, true, one(13)},
      {"Ctrl+Enter", 13, kCtrl, true, one(10)},
      {"Ctrl+M", 13, kCtrl, false, one(13)},
      {"Ctrl+J", 10, kCtrl, false, one(10)},
      {"Backspace", 8, kNone, false, one(8)},
      {"Tab", 9, kNone, false, one(9)},
      {"Ctrl+Backspace", 8, kCtrl, false, one(127)},
      {"Ctrl+Tab", 9, kCtrl, false, two(148)},
      {"Ctrl+Space", 0, kCtrl, false, one(32), ' '},
      {"Esc", 27, kNone, false, one(27)},
      {"Ctrl+A", 1, kCtrl, false, one(1)},
      {"Ctrl+Shift+Z", 26, Modifiers{true, true, false}, false, one(26)},
      {"Ctrl+G", 7, kCtrl, false, one(7)},
      {"Ctrl+[", 27, kCtrl, false, one(27)},
      {"Ctrl+2", 0, kCtrl, false, kIgnored},
      {"Ctrl+1", '1', kCtrl, false, kIgnored},
      {"main Delete", 127, kNone, false, two(83)},
      {"Ctrl+Delete", 127, kCtrl, false, two(147)},
      {"Alt+a", 'a', kAlt, false, two(30)},
      {"Alt+Q", 'Q', kShiftAlt, false, two(16)},
      {"Alt+m", 'm', kAlt, false, two(50)},
      {"Alt+z", 'z', kAlt, false, two(44)},
      {"Alt+1", '1', kAlt, false, two(120)},
      {"Alt+0", '0', kAlt, false, two(129)},
      {"Alt+=", '=', kAlt, false, two(131)},
      {"Alt+comma", ',', kAlt, false, kIgnored},
      {"Ctrl+Alt+a", 'a', kCtrlAlt, false, kIgnored},
      {"e acute: its Latin-1 byte", 233, kNone, false, one(233)},
      {"pound sign", 163, kNone, false, one(163)},
      {"no-break space", 160, kNone, false, one(160)},
      {"a C1 control has no code", 0x85, kNone, false, kIgnored},
      // With Ctrl, X makes a control byte of more keys than a PC does; the
      // key itself decides.
      {"Ctrl+3: X's Esc byte", 27, kCtrl, false, kIgnored, '3'},
      {"Ctrl+[ on its own key", 27, kCtrl, false, one(27), '['},
      {"Ctrl+4", 28, kCtrl, false, kIgnored, '4'},
      {"Ctrl+6", 30, kCtrl, false, one(30), '6'},
      {"Ctrl+8: X's Delete byte", 127, kCtrl, false, kIgnored, '8'},
      {"Ctrl+minus, which X leaves as it is", '-', kCtrl, false, one(31), '-'},
      {"Ctrl+A by its key", 1, kCtrl, false, one(1), 'a'},
      {"Ctrl+Enter still by the Enter note", 13, kCtrl, true, one(10)},
  };
  // Each case passes the byte, the modifiers, whether the Enter key itself was pressed, and the
  // unmodified character (0 where not given). This is why Ctrl+Enter gives 10 while Ctrl+M gives
  // 13.
  for (const Case& c : cases) {
    KeyAction got = platform::translate_character_key(c.key, c.mods, c.enter_key, c.unmodified);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << describe(got);
  }
}

// Shift changes the F keys (F1 goes from 59 to 84) but not the arrows (Shift+Up stays 72). Num
// Lock gives nothing alone and Pause with Ctrl.
TEST(SpecialKeys, Table) {
  struct Case {
    const char* what;
    int key;
    Modifiers mods;
    KeyAction expected;
  } cases[] = {
      {"F1", GLUT_KEY_F1, kNone, two(59)},
      {"F10", GLUT_KEY_F10, kNone, two(68)},
      {"F11", GLUT_KEY_F11, kNone, two(133)},
      {"F12", GLUT_KEY_F12, kNone, two(134)},
      {"Shift+F1", GLUT_KEY_F1, kShift, two(84)},
      {"Ctrl+F1", GLUT_KEY_F1, kCtrl, two(94)},
      {"Alt+F1", GLUT_KEY_F1, kAlt, two(104)},
      {"Alt+F12", GLUT_KEY_F12, kAlt, two(140)},
      {"Up", GLUT_KEY_UP, kNone, two(72)},
      {"Down", GLUT_KEY_DOWN, kNone, two(80)},
      {"Left", GLUT_KEY_LEFT, kNone, two(75)},
      {"Right", GLUT_KEY_RIGHT, kNone, two(77)},
      {"Shift+Up", GLUT_KEY_UP, kShift, two(72)},
      {"Ctrl+Left", GLUT_KEY_LEFT, kCtrl, two(115)},
      {"Home", GLUT_KEY_HOME, kNone, two(71)},
      {"End", GLUT_KEY_END, kNone, two(79)},
      {"Page Up", GLUT_KEY_PAGE_UP, kNone, two(73)},
      {"Page Down", GLUT_KEY_PAGE_DOWN, kNone, two(81)},
      {"Insert", GLUT_KEY_INSERT, kNone, two(82)},
      {"keypad Delete", GLUT_KEY_DELETE, kNone, two(83)},
      {"Num Lock", GLUT_KEY_NUM_LOCK, kNone, kIgnored},
      {"Ctrl+Num Lock", GLUT_KEY_NUM_LOCK, kCtrl, kPause},
      {"keypad Begin", GLUT_KEY_BEGIN, kNone, kIgnored},
      {"Shift alone", GLUT_KEY_SHIFT_L, kShift, kIgnored},
      {"Ctrl alone", GLUT_KEY_CTRL_R, kCtrl, kIgnored},
      {"Alt alone", GLUT_KEY_ALT_L, kAlt, kIgnored},
  };
  for (const Case& c : cases) {
    KeyAction got = platform::translate_special_key(c.key, c.mods);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << describe(got);
  }
}

// Within each combination of modifiers, no two keys may give the same code.
TEST(SpecialKeys, CodesAreDistinctPerModifier) {
  const int keys[] = {GLUT_KEY_F1,     GLUT_KEY_F2,    GLUT_KEY_F3,      GLUT_KEY_F4,
                      GLUT_KEY_F5,     GLUT_KEY_F6,    GLUT_KEY_F7,      GLUT_KEY_F8,
                      GLUT_KEY_F9,     GLUT_KEY_F10,   GLUT_KEY_F11,     GLUT_KEY_F12,
                      GLUT_KEY_HOME,   GLUT_KEY_UP,    GLUT_KEY_PAGE_UP, GLUT_KEY_LEFT,
                      GLUT_KEY_RIGHT,  GLUT_KEY_END,   GLUT_KEY_DOWN,    GLUT_KEY_PAGE_DOWN,
                      GLUT_KEY_INSERT, GLUT_KEY_DELETE};
  // For each modifier set, each of the 22 keys must give a two-byte code whose scan has not been
  // seen yet. The map keeps the first key for each scan so that the message can name both keys.
  for (Modifiers mods : {kNone, kShift, kCtrl, kAlt}) {
    std::map<int, int> seen;  // scan code -> key
    for (int key : keys) {
      KeyAction a = platform::translate_special_key(key, mods);
      ASSERT_EQ(a.kind, Kind::Key) << key;
      ASSERT_TRUE(a.code.two_byte()) << key;
      // emplace leaves the first key in place and returns false when the scan is already in the
      // map.
      auto [it, fresh] = seen.emplace(a.code.scan, key);
      EXPECT_TRUE(fresh) << "keys " << it->second << " and " << key << " share scan "
                         << int(a.code.scan);
    }
  }
}

TEST(RawKeys, PauseBreakAndShiftTab) {
  struct Case {
    const char* what;
    RawKey key;
    Modifiers mods;
    KeyAction expected;
  } cases[] = {
      {"Pause", RawKey::PauseKey, kNone, kPause},
      {"Ctrl+Pause is Break", RawKey::PauseKey, kCtrl, kBreak},
      {"Scroll Lock", RawKey::ScrollLock, kNone, kIgnored},
      {"Ctrl+Scroll Lock", RawKey::ScrollLock, kCtrl, kBreak},
      {"Shift+Tab", RawKey::ShiftTab, kShift, two(15)},
      {"Ctrl+Shift+Tab", RawKey::ShiftTab, Modifiers{true, true, false}, kIgnored},
  };
  // Pause alone gives Pause and with Ctrl gives Break. Scroll Lock gives Break only with Ctrl.
  // Shift+Tab gives scan 15 unless Ctrl is also held.
  for (const Case& c : cases) {
    KeyAction got = platform::translate_raw_key(c.key, c.mods);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << describe(got);
  }
}

TEST(Modifiers, SuperIsNumLockAndDropped) {
  // Only shift, ctrl and alt survive, so the Super bit adds nothing to the result.
  Modifiers m = platform::modifiers_from_glut(GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SUPER);
  EXPECT_FALSE(m.shift);
  EXPECT_TRUE(m.ctrl);
  EXPECT_FALSE(m.alt);
  m = platform::modifiers_from_glut(GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_ALT);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.ctrl);
  EXPECT_TRUE(m.alt);
  // With Num Lock on, a letter stays a letter.
  EXPECT_EQ(platform::translate_character_key('k', platform::modifiers_from_glut(GLUT_ACTIVE_SUPER),
                                              false),
            one('k'));
}

// The keypad as freeglut reports it, against the table the terminal's
// decoder is checked with too: both front-ends give one code per key.
TEST(KeypadKeys, SameCodesAsTheTerminal) {
  using platform::keypad_test::KeypadSpecial;
  // Maps the shared table's keypad keys to freeglut's special key numbers. None yields -1, but
  // such rows go through the character path below and never reach this.
  const auto glut_key = [](KeypadSpecial s) {
    switch (s) {
      case KeypadSpecial::Insert:
        return GLUT_KEY_INSERT;
      case KeypadSpecial::End:
        return GLUT_KEY_END;
      case KeypadSpecial::Down:
        return GLUT_KEY_DOWN;
      case KeypadSpecial::PageDown:
        return GLUT_KEY_PAGE_DOWN;
      case KeypadSpecial::Left:
        return GLUT_KEY_LEFT;
      case KeypadSpecial::Begin:
        return GLUT_KEY_BEGIN;
      case KeypadSpecial::Right:
        return GLUT_KEY_RIGHT;
      case KeypadSpecial::Home:
        return GLUT_KEY_HOME;
      case KeypadSpecial::Up:
        return GLUT_KEY_UP;
      case KeypadSpecial::PageUp:
        return GLUT_KEY_PAGE_UP;
      case KeypadSpecial::Delete:
        return GLUT_KEY_DELETE;
      case KeypadSpecial::None:
        break;
    }
    return -1;
  };
  // Num Lock shows as freeglut's Super bit.
  const Modifiers num_lock = platform::modifiers_from_glut(GLUT_ACTIVE_SUPER);
  // Rows with no special key are typed bytes, read with Num Lock on, and byte 13 is taken as the
  // Enter key. The other rows are special keys with no modifiers.
  for (const auto& k : platform::keypad_test::kKeypadKeys) {
    const KeyAction got =
        k.window_special == KeypadSpecial::None
            ? platform::translate_character_key(k.window_byte, num_lock, k.window_byte == 13)
            : platform::translate_special_key(glut_key(k.window_special), kNone);
    EXPECT_EQ(got, k.want) << k.what << ": got " << describe(got);
  }
}

}  // namespace
