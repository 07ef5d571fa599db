// SPDX-License-Identifier: GPL-2.0-or-later
// The key alphabets (decimations of a..z{|}) out of which the PIN cuts the
// active key (key_cut.h).
#pragma once

#include "cipher/cipher_state.h"

namespace cipher {

// Entries 0-29 as the key selection reads them; every build gives the same
// strings whatever the array held before.
void build_key_alphabets(KeyAlphabets& alphabets);

}  // namespace cipher
