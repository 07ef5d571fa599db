// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_alphabets.h"

#include "runtime/numbers.h"
#include "runtime/secrets.h"

namespace cipher {

using namespace runtime;

namespace {

constexpr int kDecimations = 27;
constexpr int kDecimationLength = 100;
constexpr int kBaseLength = 29;

// The PIN's old bytes are wiped before its buffer is given back.
void replace_secret(Text& secret, Text value) {
  wipe(secret.bytes);
  secret = std::move(value);
}

}  // namespace

void build_key_alphabets(KeyAlphabets& a) {
  a[0] = Text();
  for (int code = 97; code <= 122; ++code) a[0] = concat(a[0], char_from_code(code));
  a[0] = concat(a[0], "{|}");
  a[0] = concat(concat(a[0], a[0]), a[0]);

  for (int j = 1; j <= kDecimations; ++j) {
    a[j] = Text();
    int k = 1;
    for (int i = 0; i < kDecimationLength; ++i) {
      a[j] = concat(a[j], substring(a[0], k, 1));
      k = k + j + 1;
      if (k > 2 * kBaseLength) k = k - kBaseLength;
    }
  }
  a[28] = concat(a[1], a[1]);
  a[29] = concat(a[2], a[2]);
  // Ascending, so entries m+1 and m+2 are still single decimations here.
  for (int m = 1; m <= 25; ++m) a[m] = concat(concat(a[m], a[m + 1]), a[m + 2]);
}

void interpret_pin(CipherState& s) {
  s.cipher_mode = kEncipher;
  if (text_equal(left_part(s.pin_text, 1), "-")) {
    replace_secret(s.pin_text, right_part(s.pin_text, text_length(s.pin_text) - 1));
    s.cipher_mode = kDecipher;
  }
  Text padded = concat("0000", s.pin_text);
  replace_secret(s.pin_text, right_part(padded, 4));
  runtime::wipe(padded.bytes);
  s.alphabet_index = static_cast<float>(parse_number(left_part(s.pin_text, 2)));
  s.key_offset = static_cast<float>(parse_number(right_part(s.pin_text, 2)));
  bring_index_into_range(s);
}

void bring_index_into_range(CipherState& s) {
  while (s.alphabet_index > 29) {
    s.alphabet_index = static_cast<float>(static_cast<long double>(s.alphabet_index) - 10);
  }
}

Text select_key(const CipherState& s) {
  int32_t n = round_to_integer(s.alphabet_index);
  int32_t start = round_to_integer(s.key_offset);
  const Text& entry = s.key_alphabets[static_cast<size_t>(check_index(n, 0, kKeyAlphabetCount))];
  return substring(entry, start, 29);
}

}  // namespace cipher
