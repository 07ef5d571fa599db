// Deciphering a file: the inverse substitution pass writes D1_ + name
// through the active key backwards, the decode pass writes D2_ + name by
// turning escape codes back into their characters.
#pragma once

#include "cipher/cipher_state.h"
#include "cipher/output_names.h"

namespace cipher {

// Both passes in order, streams 1 and 2 closed after each.
void decrypt_file(const CipherState& s, const JobFiles& files);

// source -> middle (D1_): every key letter back to the base alphabet letter
// at its key position; a character the key lacks vanishes.
void inverse_substitution_pass(const CipherState& s, const JobFiles& files);

// middle -> result (D2_): an escape letter is held and decoded with the next character;
// a pair that names nothing writes nothing of itself but its second
// character, unless that is an escape letter too.
void decode_pass(const CipherState& s, const JobFiles& files);

}  // namespace cipher
