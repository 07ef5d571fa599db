// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_cut.h"

#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"

namespace cipher {

using namespace runtime;

namespace {

constexpr int kKeyLength = 29;
constexpr float kHighestAlphabet = 29;

// Replaces a secret text by another, wiping the old bytes first.
void replace_secret(Text& secret, Text value) {
  wipe(secret.bytes);
  secret = std::move(value);
}

}  // namespace

bool quits_the_pin_prompt(std::string_view typed) {
  return typed == "Q" || typed == "q";
}

KeyCut cut_key(Text& pin_text, const KeyAlphabets& alphabets) {
  KeyCut cut;
  if (text_equal(left_part(pin_text, 1), "-")) {
    replace_secret(pin_text, right_part(pin_text, text_length(pin_text) - 1));
    cut.mode = kDecipher;
  }
  Text padded = concat("0000", pin_text);
  replace_secret(pin_text, right_part(padded, 4));
  wipe(padded.bytes);
  cut.alphabet_index = static_cast<float>(parse_number(left_part(pin_text, 2)));
  cut.key_offset = static_cast<float>(parse_number(right_part(pin_text, 2)));
  wipe(pin_text.bytes);
  while (cut.alphabet_index > kHighestAlphabet) {
    cut.alphabet_index = static_cast<float>(static_cast<long double>(cut.alphabet_index) - 10);
  }
  CheckedIndex entry = checked_index(round_to_integer(cut.alphabet_index), 0, kKeyAlphabetCount);
  cut.report = entry.error;
  cut.key = substring(alphabets[static_cast<size_t>(entry.index)], round_to_integer(cut.key_offset),
                      kKeyLength);
  return cut;
}

Text take_key(const KeyCut& cut) {
  if (cut.report) raise_error(*cut.report);
  return cut.key;
}

}  // namespace cipher
