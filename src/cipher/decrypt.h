// SPDX-License-Identifier: GPL-2.0-or-later
// Deciphering a file: the inverse substitution pass writes D1_ + name
// through the active key backwards, the decode pass writes D2_ + name by
// turning escape codes back into their characters.
#pragma once

#include "cipher/cipher_state.h"
#include "cipher/output_names.h"
#include "cipher/pin_fit.h"

namespace cipher {

// Both passes in order, streams 1 and 2 closed after each. With `fit`, the
// decode pass counts what it reads for the fit rule as it goes.
void decrypt_file(const CipherState& s, const JobFiles& files);
void decrypt_file(const CipherState& s, const JobFiles& files, FitCount& fit);

// source -> middle (D1_): every key letter back to the base alphabet letter
// at its key position; a character the key lacks vanishes.
void inverse_substitution_pass(const CipherState& s, const JobFiles& files);

// middle -> result (D2_): an escape letter is held and decoded with the next character;
// a pair that names nothing writes nothing of itself but its second
// character, unless that is an escape letter too. `fit` as for decrypt_file.
void decode_pass(const CipherState& s, const JobFiles& files);
void decode_pass(const CipherState& s, const JobFiles& files, FitCount& fit);

}  // namespace cipher
