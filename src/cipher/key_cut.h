// SPDX-License-Identifier: GPL-2.0-or-later
// How a typed PIN becomes the cipher mode and the active key: the one key
// cut that the dialogue, varnoke-batch and every test and tool call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cipher/cipher_state.h"
#include "runtime/error_numbers.h"

namespace cipher {

// The statement that takes the key into the program: a report the cut
// raises names this line.
inline constexpr uint32_t kKeyCutLine = 46;

struct KeyCut {
  int32_t mode = kEncipher;  // CipherMode
  float alphabet_index = 0;  // single-precision, as parsed; 29 or less
  float key_offset = 0;
  Text key;  // at most 29 characters
  // Raised where the key is taken (take_key): a negative alphabet index.
  std::optional<runtime::ErrorNumber> report;
};

// The longest PIN text there is: the longest line the PIN prompt takes.
using runtime::kMaxTypedLength;

// Q or q alone at the PIN prompt ends the run instead of naming a PIN.
bool quits_the_pin_prompt(std::string_view typed);

// Reads the PIN as the prompt takes it (one leading '-' deciphers; the
// text is padded with zeros in front to four characters, or keeps its last
// four; the first two choose the key alphabet, 30 and over coming down in
// tens, the last two the offset) and cuts the 29-character window out of
// `alphabets`. Raises nothing: an index out of range gives the window of
// entry 0 and a report for take_key. `pin_text` is wiped, whatever it held.
KeyCut cut_key(Text& pin_text, const KeyAlphabets& alphabets);

// The statement at kKeyCutLine: the cut's key, its report raised if it
// has one.
Text take_key(const KeyCut& cut);

}  // namespace cipher
