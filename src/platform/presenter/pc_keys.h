// SPDX-License-Identifier: GPL-2.0-or-later
// PC key codes that do not depend on where a key press comes from (the
// window system or a terminal): the scan codes of the extended keys under
// each modifier, Alt and Ctrl with a character, and the byte a typed
// character becomes. Front-ends name the key; these tables give the code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/presenter/key_event.h"

namespace platform {

// The keys that are read as two bytes, 0 and a scan code.
// clang-format off
enum class PcKey : uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete,
};
// clang-format on

// The scan code of one extended key under each modifier (Alt wins over Ctrl,
// Ctrl over Shift).
struct ExtendedScan {
  uint8_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr std::array<ExtendedScan, 22> kExtendedScans{{
    // plain shift ctrl alt     key
    {59, 84, 94, 104},        // F1
    {60, 85, 95, 105},        // F2
    {61, 86, 96, 106},        // F3
    {62, 87, 97, 107},        // F4
    {63, 88, 98, 108},        // F5
    {64, 89, 99, 109},        // F6
    {65, 90, 100, 110},       // F7
    {66, 91, 101, 111},       // F8
    {67, 92, 102, 112},       // F9
    {68, 93, 103, 113},       // F10
    {133, 135, 137, 139},     // F11
    {134, 136, 138, 140},     // F12
    {71, 71, 119, 151},       // Home
    {72, 72, 141, 152},       // Up
    {73, 73, 132, 153},       // Page Up
    {75, 75, 115, 155},       // Left
    {77, 77, 116, 157},       // Right
    {79, 79, 117, 159},       // End
    {80, 80, 145, 160},       // Down
    {81, 81, 118, 161},       // Page Down
    {82, 82, 146, 162},       // Insert
    {83, 83, 147, 163},       // Delete
}};
// clang-format on
static_assert(kExtendedScans.size() == static_cast<size_t>(PcKey::Delete) + 1,
              "one row for each PcKey, in its order");

constexpr uint8_t kShiftTabScan = 15;
constexpr uint8_t kCtrlTabScan = 148;

// Character codes of the keys that type a control byte.
constexpr uint8_t kBackspaceCode = 8;
constexpr uint8_t kTabCode = 9;
constexpr uint8_t kCtrlEnterCode = 10;
constexpr uint8_t kEnterCode = 13;
constexpr uint8_t kEscCode = 27;
constexpr uint8_t kSpaceCode = 32;
constexpr uint8_t kCtrlBackspaceCode = 127;

constexpr uint8_t extended_scan(PcKey key, bool shift, bool ctrl, bool alt) {
  const ExtendedScan& s = kExtendedScans[static_cast<size_t>(key)];
  if (alt) return s.alt;
  if (ctrl) return s.ctrl;
  return shift ? s.shift : s.plain;
}

constexpr uint8_t plain_scan(PcKey key) {
  return kExtendedScans[static_cast<size_t>(key)].plain;
}

constexpr KeyAction extended_key(PcKey key, Modifiers mods) {
  return scan_key(extended_scan(key, mods.shift, mods.ctrl, mods.alt));
}

// Backspace gives 8, and with Ctrl 127, a character like any other (the
// line editor types it, shown as a house, instead of deleting). Nothing
// with Alt.
constexpr KeyAction backspace_key(Modifiers mods) {
  if (mods.alt) return kNoAction;
  return byte_key(mods.ctrl ? kCtrlBackspaceCode : kBackspaceCode);
}

// Tab gives 9, Shift+Tab the two-byte (0, 15) and Ctrl+Tab (0, 148), which
// the line editor ignores. Nothing with Alt, nor with Ctrl and Shift
// together.
constexpr KeyAction tab_key(Modifiers mods) {
  if (mods.alt || (mods.ctrl && mods.shift)) return kNoAction;
  if (mods.ctrl) return scan_key(kCtrlTabScan);
  return mods.shift ? scan_key(kShiftTabScan) : byte_key(kTabCode);
}

// Alt with a letter gives the scan code of the letter's key, indexed by
// letter - 'a'.
constexpr std::array<uint8_t, 26> kAltLetterScan{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};

// The scan code of Alt with a character key: letters (either case), the
// digits (Alt+1 ... Alt+9, Alt+0 give 120 ... 129), '-' and '='. Other
// characters have no code with Alt.
constexpr std::optional<uint8_t> alt_character_scan(char32_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
  if (ch >= 'a' && ch <= 'z') return kAltLetterScan[static_cast<size_t>(ch - 'a')];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(120 + (ch - '1'));
  if (ch == '0') return 129;
  if (ch == '-') return 130;
  if (ch == '=') return 131;
  return std::nullopt;
}

// The byte a typed character reaches the program as: its Latin-1 byte,
// which is also how typed file names are read. Characters outside Latin-1,
// and the C1 controls, have none.
constexpr std::optional<uint8_t> typed_character_code(char32_t ch) {
  if (ch >= 0x80 && ch < 0xA0) return std::nullopt;
  if (ch > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(ch);
}

// The code of Ctrl with a character key, named by the character the key
// types without modifiers (or with Shift): the letters give 1-26,
// [ \ ] 6 - (or ^ _) give 27-31 and Space still types 32. Every other key,
// the digits other than 6 among them, has no code with Ctrl. Both front-ends decide through this
// table, whatever control byte their own keyboard layer made of the key.
constexpr std::optional<uint8_t> control_code(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 1);
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch - 'A' + 1);
  switch (ch) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '6':
    case '^':
      return 30;
    case '-':
    case '_':
      return 31;
    case ' ':
      return kSpaceCode;
    default:
      return std::nullopt;
  }
}

// A character key with its modifiers: Alt with a character is a two-byte
// code (nothing with Ctrl and Alt together), Ctrl with a character its
// control code, a plain or shifted character its typed byte.
constexpr KeyAction character_key(char32_t ch, Modifiers mods) {
  std::optional<uint8_t> code;
  if (mods.alt) {
    if (mods.ctrl) return kNoAction;
    code = alt_character_scan(ch);
    return code ? scan_key(*code) : kNoAction;
  }
  code = mods.ctrl ? control_code(ch) : typed_character_code(ch);
  return code ? byte_key(*code) : kNoAction;
}

}  // namespace platform
