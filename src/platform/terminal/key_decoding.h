// Keys from a terminal: libtermkey turns the bytes the terminal sends into
// key events (terminfo's key strings, CSI and SS3 sequences, UTF-8), and one
// table turns each event into the PC key code the window gives for the same
// key, or into the Pause and Break actions.
#pragma once

#include <termkey.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/presenter/key_event.h"

namespace platform {

// What a key event means to the program. Ctrl+C is Break and Ctrl+S is
// Pause, as they are the terminal's own interrupt and stop-output keys.
KeyAction action_of(const TermKeyKey& key);

// True when the locale variables (LC_ALL, else LC_CTYPE, else LANG) name a
// UTF-8 character set: typed characters then arrive as UTF-8, otherwise as
// single bytes.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// A decoder fed with bytes read from the terminal elsewhere.
struct KeyDecoder {
  TermKey* termkey = nullptr;
};

// For the terminal type `term` (terminfo name); nullopt if libtermkey
// cannot be set up.
std::optional<KeyDecoder> open_key_decoder(const char* term, bool utf8);
void close_key_decoder(KeyDecoder& decoder);
// Returns how many bytes were taken: fewer than given while the decoder's
// buffer is full of events not taken out yet.
size_t push_key_bytes(KeyDecoder& decoder, std::string_view bytes);

// The next complete key event. When only the start of a sequence is there
// (a lone Esc, say), nothing is returned and `incomplete` is set; once
// `key_wait_ms` has passed without more bytes, `force` takes it as it is.
std::optional<TermKeyKey> next_key_event(KeyDecoder& decoder, bool force, bool& incomplete);
int key_wait_ms(const KeyDecoder& decoder);

}  // namespace platform
