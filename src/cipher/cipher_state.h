// SPDX-License-Identifier: GPL-2.0-or-later
// The cipher values that the dialogue owns for the whole run and hands down
// to the key selection and the passes.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/text.h"

namespace cipher {

using runtime::Text;

constexpr int kCodeTableSize = 257;     // indexes 0-256; only 0-127 hold anything
constexpr int kKeyAlphabetCount = 102;  // indexes 0-101; 0-29 are ever selected

using CodeTable = std::array<Text, kCodeTableSize>;
using KeyAlphabets = std::array<Text, kKeyAlphabetCount>;

enum CipherMode : int32_t { kEncipher = 0, kDecipher = 1 };

struct CipherState {
  CodeTable code_table;        // built once at start-up
  KeyAlphabets key_alphabets;  // rebuilt before every PIN prompt
  Text pin_text;
  int32_t cipher_mode = kEncipher;
  Text active_key;  // at most 29 characters
};

}  // namespace cipher
