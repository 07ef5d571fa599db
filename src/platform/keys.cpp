#include "platform/keys.h"

#include <GL/freeglut.h>

#include <array>

#include "platform/pc_keys.h"

namespace platform {

namespace {

using runtime::KeyCode;

KeyAction key(uint8_t ch) {
  return KeyAction{KeyAction::Kind::Key, KeyCode{ch, 0}};
}
KeyAction extended(uint8_t scan) {
  return KeyAction{KeyAction::Kind::Key, KeyCode{0, scan}};
}
constexpr KeyAction kNothing{};
constexpr KeyAction kPause{KeyAction::Kind::Pause, {}};
constexpr KeyAction kBreak{KeyAction::Kind::Break, {}};

// freeglut's special keys that are PC extended keys.
struct GlutExtendedKey {
  int glut_key;
  PcKey pc_key;
};

constexpr std::array<GlutExtendedKey, 22> kGlutExtendedKeys{{
    {GLUT_KEY_F1, PcKey::F1},
    {GLUT_KEY_F2, PcKey::F2},
    {GLUT_KEY_F3, PcKey::F3},
    {GLUT_KEY_F4, PcKey::F4},
    {GLUT_KEY_F5, PcKey::F5},
    {GLUT_KEY_F6, PcKey::F6},
    {GLUT_KEY_F7, PcKey::F7},
    {GLUT_KEY_F8, PcKey::F8},
    {GLUT_KEY_F9, PcKey::F9},
    {GLUT_KEY_F10, PcKey::F10},
    {GLUT_KEY_F11, PcKey::F11},
    {GLUT_KEY_F12, PcKey::F12},
    {GLUT_KEY_HOME, PcKey::Home},  // and keypad Home with Num Lock off, likewise below
    {GLUT_KEY_UP, PcKey::Up},
    {GLUT_KEY_PAGE_UP, PcKey::PageUp},
    {GLUT_KEY_LEFT, PcKey::Left},
    {GLUT_KEY_RIGHT, PcKey::Right},
    {GLUT_KEY_END, PcKey::End},
    {GLUT_KEY_DOWN, PcKey::Down},
    {GLUT_KEY_PAGE_DOWN, PcKey::PageDown},
    {GLUT_KEY_INSERT, PcKey::Insert},
    {GLUT_KEY_DELETE, PcKey::Delete},  // keypad Delete; the main one arrives as byte 127
}};

KeyAction extended_key(PcKey pc_key, Modifiers mods) {
  return extended(extended_scan(pc_key, mods.shift, mods.ctrl, mods.alt));
}

}  // namespace

Modifiers modifiers_from_glut(int glut_modifiers) {
  return Modifiers{(glut_modifiers & GLUT_ACTIVE_SHIFT) != 0,
                   (glut_modifiers & GLUT_ACTIVE_CTRL) != 0,
                   (glut_modifiers & GLUT_ACTIVE_ALT) != 0};
}

KeyAction translate_character_key(uint8_t ch, Modifiers mods, bool enter_key) {
  if (mods.alt) {
    if (mods.ctrl) return kNothing;
    auto scan = alt_character_scan(ch);
    return scan ? extended(*scan) : kNothing;
  }
  if (ch == 0) return kNothing;  // Ctrl+2, Ctrl+Space: no code of their own
  if (ch == 127) return extended_key(PcKey::Delete, mods);  // the main Delete key
  if (mods.ctrl) {
    if (ch == 13 && enter_key) return key(10);
    // Ctrl with a letter gives 1-26 already, Ctrl+[ \ ] 6 - give 27-31;
    // Ctrl with a printable key has no code.
    return ch < 32 ? key(ch) : kNothing;
  }
  // Without a locale, X gives the Latin-1 byte of a character.
  auto code = typed_character_code(ch);
  return code ? key(*code) : kNothing;
}

KeyAction translate_special_key(int glut_key, Modifiers mods) {
  if (glut_key == GLUT_KEY_NUM_LOCK) return mods.ctrl ? kPause : kNothing;
  for (const GlutExtendedKey& k : kGlutExtendedKeys) {
    if (k.glut_key == glut_key) return extended_key(k.pc_key, mods);
  }
  return kNothing;  // modifier keys, keypad Begin and anything else add nothing
}

KeyAction translate_raw_key(RawKey raw, Modifiers mods) {
  switch (raw) {
    case RawKey::PauseKey:
      return mods.ctrl ? kBreak : kPause;
    case RawKey::ScrollLock:
      return mods.ctrl ? kBreak : kNothing;
    case RawKey::ShiftTab:
      return mods.ctrl || mods.alt ? kNothing : extended(kShiftTabScan);
  }
  return kNothing;
}

}  // namespace platform
