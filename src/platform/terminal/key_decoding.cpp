// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/key_decoding.h"

#include <termkey.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/presenter/pc_keys.h"
#include "runtime/secrets.h"

namespace platform {

namespace {

Modifiers mods_of(const TermKeyKey& k) {
  return Modifiers{(k.modifiers & TERMKEY_KEYMOD_SHIFT) != 0,
                   (k.modifiers & TERMKEY_KEYMOD_CTRL) != 0,
                   (k.modifiers & TERMKEY_KEYMOD_ALT) != 0};
}

// Ctrl+C and Ctrl+S are the terminal's own interrupt and stop-output keys.
KeyAction unicode_action(const TermKeyKey& k) {
  const Modifiers m = mods_of(k);
  if (k.code.codepoint < 0) return kNoAction;
  const auto ch = static_cast<char32_t>(k.code.codepoint);
  if (m.ctrl && !m.alt) {
    if (ch == 'c' || ch == 'C') return kBreakAction;
    if (ch == 's' || ch == 'S') return kPauseAction;
  }
  return character_key(ch, m);
}

KeyAction keysym_action(const TermKeyKey& k) {
  const Modifiers m = mods_of(k);
  switch (k.code.sym) {
    case TERMKEY_SYM_BACKSPACE:
      return backspace_key(m);
    case TERMKEY_SYM_TAB:
      return tab_key(m);
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:  // keypad Enter in keypad mode (ESC O M), as in the window
      if (m.alt) return kNoAction;
      return byte_key(m.ctrl ? kCtrlEnterCode : kEnterCode);
    case TERMKEY_SYM_ESCAPE:
      return m.alt ? kNoAction : byte_key(kEscCode);
    case TERMKEY_SYM_UP:
      return extended_key(PcKey::Up, m);
    case TERMKEY_SYM_DOWN:
      return extended_key(PcKey::Down, m);
    case TERMKEY_SYM_LEFT:
      return extended_key(PcKey::Left, m);
    case TERMKEY_SYM_RIGHT:
      return extended_key(PcKey::Right, m);
    // Terminals that send the VT220 Find and Select keys send them for the
    // PC keyboard's Home and End.
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return extended_key(PcKey::Home, m);
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return extended_key(PcKey::End, m);
    case TERMKEY_SYM_PAGEUP:
      return extended_key(PcKey::PageUp, m);
    case TERMKEY_SYM_PAGEDOWN:
      return extended_key(PcKey::PageDown, m);
    case TERMKEY_SYM_INSERT:
      return extended_key(PcKey::Insert, m);
    case TERMKEY_SYM_DELETE:
      return extended_key(PcKey::Delete, m);
    case TERMKEY_SYM_SUSPEND:  // terminfo's name for a Pause key
      return kPauseAction;
    default:
      return kNoAction;
  }
}

// F1-F12, and the xterm convention that terminfo follows for the higher
// numbers: F13-F24 are Shift+F1-F12, F25-F36 Ctrl, F37-F48 Ctrl+Shift,
// F49-F60 Alt and F61-F63 Alt+Shift.
KeyAction function_action(const TermKeyKey& k) {
  Modifiers m = mods_of(k);
  const int n = k.code.number;
  if (n < 1 || n > 63) return kNoAction;
  const int group = (n - 1) / 12;
  m.shift = m.shift || group == 1 || group == 3 || group == 5;
  m.ctrl = m.ctrl || group == 2 || group == 3;
  m.alt = m.alt || group >= 4;
  const int f = (n - 1) % 12;
  return extended_key(static_cast<PcKey>(static_cast<int>(PcKey::F1) + f), m);
}

// The keys of the keypad in keypad mode send ESC O and one of M, X or j-y.
// Some entries name such a string as a function key (vt100's kf5-kf10 are
// keypad keys); the key is the keypad's, as in the window, so those strings
// are left to libtermkey's own keypad table.
bool is_keypad_string(const char* value) {
  if (!value || std::strlen(value) != 3 || value[0] != '\x1b' || value[1] != 'O') return false;
  const char last = value[2];
  return last == 'M' || last == 'X' || (last >= 'j' && last <= 'y');
}

const char* drop_keypad_strings(const char* /*name*/, const char* value, void* /*data*/) {
  return is_keypad_string(value) ? nullptr : value;
}

bool names_utf8(const char* value) {
  std::string lowered;
  for (const char* p = value; *p; ++p) {
    lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

// What a key event means to the program.
KeyAction action_of(const TermKeyKey& k) {
  switch (k.type) {
    case TERMKEY_TYPE_UNICODE:
      return unicode_action(k);
    case TERMKEY_TYPE_KEYSYM:
      return keysym_action(k);
    case TERMKEY_TYPE_FUNCTION:
      return function_action(k);
    default:
      return kNoAction;  // mouse, position and mode reports, unknown sequences
  }
}

// Takes every key event libtermkey has complete; with `force`, the first
// is taken even if it could be the start of a longer one.
void take_keys(KeyDecoder& decoder, bool force, std::vector<KeyAction>& keys) {
  for (;;) {
    TermKeyKey k{};
    const TermKeyResult r =
        force ? termkey_getkey_force(decoder.termkey, &k) : termkey_getkey(decoder.termkey, &k);
    force = false;
    decoder.incomplete = r == TERMKEY_RES_AGAIN;
    if (r == TERMKEY_RES_KEY) keys.push_back(action_of(k));
    runtime::wipe_bytes(&k, sizeof k);  // its character, in k.utf8 too
    if (r != TERMKEY_RES_KEY) return;
  }
}

// libtermkey leaves the bytes of the keys it has taken in its buffer until
// new ones are written over them. Once it holds no unfinished key, its
// whole buffer is filled with zeros, which are then taken out as keys and
// dropped; an unfinished key's bytes are wiped with it once it is taken.
void wipe_termkey_buffer(KeyDecoder& decoder) {
  TermKey* tk = decoder.termkey;
  const size_t size = termkey_get_buffer_size(tk);
  if (termkey_get_buffer_remaining(tk) != size) return;
  static const std::array<char, 256> zeros{};
  for (size_t pushed = 0; pushed < size;) {
    const size_t n = termkey_push_bytes(tk, zeros.data(), std::min(zeros.size(), size - pushed));
    if (n == 0 || n == static_cast<size_t>(-1)) break;
    pushed += n;
  }
  for (size_t taken = 0; taken < size && termkey_get_buffer_remaining(tk) != size; ++taken) {
    TermKeyKey k{};
    if (termkey_getkey_force(tk, &k) != TERMKEY_RES_KEY) break;
  }
  decoder.incomplete = false;
}

// Hands bytes that passed the gate to libtermkey and takes the keys out.
// libtermkey's buffer is small and its push returns (size_t)-1 when full;
// a buffer full of an unfinished key is taken as it is to make room.
void feed_termkey(KeyDecoder& decoder, std::string_view bytes, bool force,
                  std::vector<KeyAction>& keys) {
  if (bytes.empty()) return;
  bool stuck = false;
  while (!bytes.empty()) {
    size_t taken = termkey_push_bytes(decoder.termkey, bytes.data(), bytes.size());
    if (taken == static_cast<size_t>(-1)) taken = 0;
    bytes.remove_prefix(taken);
    take_keys(decoder, force, keys);
    force = false;
    if (taken == 0) {
      if (stuck) return;  // a forced take frees a byte; if not, drop the rest, never spin
      take_keys(decoder, true, keys);
      stuck = true;
    } else {
      stuck = false;
    }
  }
}

}  // namespace

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value && *value) return names_utf8(value);
  }
  return false;
}

std::optional<KeyDecoder> open_key_decoder(const char* term, bool utf8) {
  const int flags = (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW) | TERMKEY_FLAG_CONVERTKP |
                    TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART;
  TermKey* tk = termkey_new_abstract(term ? term : "", flags);
  if (!tk) return std::nullopt;
  termkey_hook_terminfo_getstr(tk, drop_keypad_strings, nullptr);
  if (!termkey_start(tk)) {
    termkey_destroy(tk);
    return std::nullopt;
  }
  // Most terminals send DEL for Backspace.
  termkey_set_canonflags(tk, termkey_get_canonflags(tk) | TERMKEY_CANON_DELBS);
  KeyDecoder decoder{tk, SequenceGate{}, false};
  decoder.gate.utf8 = utf8;
  // Room for the longest sequence the gate holds: it never grows.
  decoder.gate.held.reserve(kMaxSequenceBytes + 1);
  return decoder;
}

void close_key_decoder(KeyDecoder& decoder) {
  if (decoder.termkey) termkey_destroy(decoder.termkey);
  decoder.termkey = nullptr;
}

void decode_key_bytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyAction>& keys) {
  // What the gate lets through: never more than it held and the new bytes,
  // so the string never grows (a grown string leaves its old buffer as it
  // was), and it is wiped at the end.
  std::string passed;
  runtime::WipedOnExit wiped(passed);
  passed.reserve(decoder.gate.held.size() + bytes.size() + 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    pass_through_gate(decoder.gate, bytes.substr(i, 1), passed);
    if (decoder.gate.lone_esc_passed) {
      // The Esc is a key of its own: taken now, it cannot start a sequence
      // with the bytes that the gate lets through after it.
      decoder.gate.lone_esc_passed = false;
      feed_termkey(decoder, passed, false, keys);
      take_keys(decoder, true, keys);
      passed.clear();
    }
  }
  feed_termkey(decoder, passed, false, keys);
  wipe_termkey_buffer(decoder);
}

bool key_bytes_waiting(const KeyDecoder& decoder) {
  return decoder.incomplete || gate_waiting(decoder.gate);
}

void flush_key_bytes(KeyDecoder& decoder, std::vector<KeyAction>& keys) {
  take_keys(decoder, true, keys);  // libtermkey's own start of a key goes first
  GateRelease release = release_gate(decoder.gate);
  runtime::WipedOnExit wiped_forced(release.forced);
  runtime::WipedOnExit wiped_complete(release.complete);
  runtime::WipedOnExit wiped_rest(release.rest);
  feed_termkey(decoder, release.forced, true, keys);
  feed_termkey(decoder, release.complete, false, keys);
  // Nothing libtermkey still holds may run on into bytes the gate checks
  // afresh: an rxvt key unknown to terminfo is taken as Alt+[ and the rest.
  while (decoder.incomplete) take_keys(decoder, true, keys);
  // Nor may a UTF-8 character cut off by the time-out: its continuation
  // bytes are stray now (0x9b alone is CSI to libtermkey).
  decoder.gate.utf8_continuations = 0;
  std::string passed;
  runtime::WipedOnExit wiped_passed(passed);
  passed.reserve(release.rest.size() + 8);
  pass_through_gate(decoder.gate, release.rest, passed);
  feed_termkey(decoder, passed, false, keys);
  wipe_termkey_buffer(decoder);
}

int key_wait_ms(const KeyDecoder& decoder) {
  return termkey_get_waittime(decoder.termkey);
}

}  // namespace platform
