// SPDX-License-Identifier: GPL-2.0-or-later
// The key alphabets (decimations of a..z{|}), and how a typed PIN chooses
// the cipher mode and the 29-character window that is the active key.
#pragma once

#include "cipher/cipher_state.h"

namespace cipher {

// Entries 0-29 as the key selection reads them; every build gives the same
// strings whatever the array held before.
void build_key_alphabets(KeyAlphabets& alphabets);

// Mode, alphabet index and key offset from `state.pin_text`; the PIN text is
// left normalised to four characters.
void interpret_pin(CipherState& state);

// Alphabet indexes above 29 come down in steps of 10.
void bring_index_into_range(CipherState& state);

// The 29-character window the PIN cuts out of its key alphabet. A negative
// alphabet index raises error 9 and the window comes from entry 0.
Text select_key(const CipherState& state);

}  // namespace cipher
