// SPDX-License-Identifier: GPL-2.0-or-later
// Enciphering a file: the code pass writes E1_ + name through the code
// table, the substitution pass writes E2_ + name through the active key.
// Errors surface through the run-time error report; nothing is returned.
#pragma once

#include "cipher/cipher_state.h"
#include "cipher/output_names.h"

namespace cipher {

// Both passes in order, streams 1 and 2 closed after each.
void encrypt_file(const CipherState& s, const JobFiles& files);

// source -> middle (E1_): every byte as its code; a byte without one vanishes.
void code_pass(const CipherState& s, const JobFiles& files);

// middle -> result (E2_): every lowercase letter through the key, everything
// else kept.
void substitution_pass(const CipherState& s, const JobFiles& files);

}  // namespace cipher
