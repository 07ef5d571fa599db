// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_cut.h"

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"

namespace cipher {

using namespace runtime;

namespace {

constexpr int kKeyLength = 29;
constexpr float kHighestAlphabet = 29;
constexpr size_t kPinDigits = 4;

// The number two of the PIN's four characters give. The copies the reading
// makes are wiped: they are a part of the PIN.
float number_of_pair(const Text& four, size_t first) {
  Text pair(four.bytes.data() + first, 2);
  const auto value = static_cast<float>(parse_number(pair));
  wipe(pair.bytes);
  return value;
}

}  // namespace

bool quits_the_pin_prompt(std::string_view typed) {
  return typed == "Q" || typed == "q";
}

// Works on the typed text in place, without the texts' usual copies, so
// that no copy of the typed PIN is left behind.
KeyCut cut_key(Text& pin_text, const KeyAlphabets& alphabets) {
  KeyCut cut;
  const std::string& typed = pin_text.bytes;
  size_t first = 0;
  if (!typed.empty() && typed.front() == '-') {
    first = 1;
    cut.mode = kDecipher;
  }
  // Padded with zeros in front to four characters, or its last four.
  Text four("0000");
  const size_t taken = std::min(typed.size() - first, kPinDigits);
  std::copy(typed.end() - static_cast<std::ptrdiff_t>(taken), typed.end(),
            four.bytes.end() - static_cast<std::ptrdiff_t>(taken));
  wipe(pin_text.bytes);
  cut.alphabet_index = number_of_pair(four, 0);
  cut.key_offset = number_of_pair(four, 2);
  wipe(four.bytes);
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
