// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/keys.h"

#include <GL/freeglut.h>

#include <array>

#include "platform/presenter/pc_keys.h"

namespace platform {

namespace {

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

}  // namespace

Modifiers modifiers_from_glut(int glut_modifiers) {
  return Modifiers{(glut_modifiers & GLUT_ACTIVE_SHIFT) != 0,
                   (glut_modifiers & GLUT_ACTIVE_CTRL) != 0,
                   (glut_modifiers & GLUT_ACTIVE_ALT) != 0};
}

KeyAction translate_character_key(uint8_t ch, Modifiers mods, bool enter_key, char32_t unmodified) {
  if (ch == 127 && unmodified == 0) return extended_key(PcKey::Delete, mods);  // main Delete key
  // Without a locale, X gives the Latin-1 byte of a character.
  if (mods.alt) return character_key(ch, mods);
  if (mods.ctrl) {
    if (ch == kEnterCode && enter_key) return byte_key(kCtrlEnterCode);
    if (unmodified != 0) return character_key(unmodified, mods);
    // Keys that type no character: Backspace and Tab by the PC's rule, Esc
    // keeps its byte.
    if (ch == kBackspaceCode) return backspace_key(mods);
    if (ch == kTabCode) return tab_key(mods);
    return ch > 0 && ch < kSpaceCode ? byte_key(ch) : kNoAction;
  }
  if (ch == 0) return kNoAction;
  return character_key(ch, mods);
}

KeyAction translate_special_key(int glut_key, Modifiers mods) {
  if (glut_key == GLUT_KEY_NUM_LOCK) return mods.ctrl ? kPauseAction : kNoAction;
  for (const GlutExtendedKey& k : kGlutExtendedKeys) {
    if (k.glut_key == glut_key) return extended_key(k.pc_key, mods);
  }
  return kNoAction;  // modifier keys, keypad Begin and anything else add nothing
}

KeyAction translate_raw_key(RawKey raw, Modifiers mods) {
  switch (raw) {
    case RawKey::PauseKey:
      return mods.ctrl ? kBreakAction : kPauseAction;
    case RawKey::ScrollLock:
      return mods.ctrl ? kBreakAction : kNoAction;
    case RawKey::ShiftTab:
      return tab_key(Modifiers{true, mods.ctrl, mods.alt});
  }
  return kNoAction;
}

}  // namespace platform
