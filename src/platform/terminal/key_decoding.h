// SPDX-License-Identifier: GPL-2.0-or-later
// Keys from a terminal: libtermkey turns the bytes the terminal sends into
// key events (terminfo's key strings, CSI and SS3 sequences, UTF-8), behind
// a gate that lets only the sequences it handles safely reach it; one
// table turns each event into the PC key code the window gives for the same
// key, or into the Pause and Break actions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/presenter/key_event.h"
#include "platform/terminal/sequence_gate.h"

// libtermkey's handle; only key_decoding.cpp sees inside.
struct TermKey;

namespace platform {

// True when the locale variables (LC_ALL, else LC_CTYPE, else LANG) name a
// UTF-8 character set: typed characters then arrive as UTF-8, otherwise as
// single bytes.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// A decoder fed with bytes read from the terminal elsewhere: the sequence
// gate first, then libtermkey. Each key event becomes what it means to the
// program; Ctrl+C is Break and Ctrl+S is Pause, as they are the terminal's
// own interrupt and stop-output keys.
struct KeyDecoder {
  TermKey* termkey = nullptr;
  SequenceGate gate;
  bool incomplete = false;  // libtermkey holds the start of a key
};

// For the terminal type `term` (terminfo name); nullopt if libtermkey
// cannot be set up.
std::optional<KeyDecoder> open_key_decoder(const char* term, bool utf8);
void close_key_decoder(KeyDecoder& decoder);

// Decodes the next bytes, appending every key event completed by them to
// `keys`. Takes any number of bytes and any byte values; what can only be
// the start of a key or of a sequence (a lone Esc, say) waits.
void decode_key_bytes(KeyDecoder& decoder, std::string_view bytes, std::vector<KeyAction>& keys);

// True while bytes wait for more; once `key_wait_ms` has passed without
// more, `flush_key_bytes` takes them as they are (a lone Esc is the Esc
// key). Each flush leaves strictly fewer bytes waiting.
bool key_bytes_waiting(const KeyDecoder& decoder);
void flush_key_bytes(KeyDecoder& decoder, std::vector<KeyAction>& keys);
int key_wait_ms(const KeyDecoder& decoder);

}  // namespace platform
