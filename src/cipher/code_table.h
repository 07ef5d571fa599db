// SPDX-License-Identifier: GPL-2.0-or-later
// The character code table: every character as a code of one or two
// characters over the lowercase letters, the space and the full stop, so
// that the key only ever has letters to substitute. The table is a file
// format: enciphered files are readable only by a build with the same table.
#pragma once

#include "cipher/cipher_state.h"

namespace cipher {

// The four escape letters; each starts the two-letter codes of the
// characters that have no short code. Written in the order the decode pass
// gives them line numbers.
inline const Text EscapeSet{"jqxz"};

// Entries 32-127 from the six source strings, then NUL, line feed, carriage
// return and backspace as themselves; every other entry empty.
void build_code_table(CodeTable& table);

}  // namespace cipher
