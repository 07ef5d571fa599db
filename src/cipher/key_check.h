// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a key can encipher without losing text. The key derivation stays
// as it is, so files enciphered under any PIN can still be deciphered; only
// new enciphering with a lossy key is refused.
#pragma once

#include "runtime/text.h"

namespace cipher {

using runtime::Text;

// True when enciphering through `active_key` would drop a letter (the key is
// shorter than 26) or give two letters, or a letter and a byte the
// substitution passes through, the same output.
bool key_loses_letters(const Text& active_key);

// True when enciphering through `active_key` would give every letter back
// as itself, so that the enciphered file reads as the code pass's output.
bool key_leaves_letters_unchanged(const Text& active_key);

// Why a key may not encipher, the loss of letters said first.
enum class EncipherRefusal {
  None,          // the key may encipher
  LosesLetters,  // it would drop or merge letters
  TooWeak,       // it would give every letter back as itself
};
EncipherRefusal encipher_refusal(const Text& active_key);

}  // namespace cipher
