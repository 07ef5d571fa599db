// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_check.h"

#include <array>
#include <cstdint>

#include "cipher/pass_through.h"

namespace cipher {

namespace {

constexpr size_t kLetters = 26;  // a..z take key positions 1..26

}  // namespace

// Key position i substitutes letter 'a' + i. An output byte that is used twice, or that the
// substitution copies unchanged, such as a space, makes two inputs give the same output. used is
// indexed by the unsigned byte, so every value fits.
bool key_loses_letters(const Text& active_key) {
  if (active_key.bytes.size() < kLetters) return true;
  std::array<bool, 256> used{};
  for (size_t i = 0; i < kLetters; ++i) {
    auto out = static_cast<uint8_t>(active_key.bytes[i]);
    if (used[out] || passes_through(out)) return true;
    used[out] = true;
  }
  return false;
}

// A key shorter than 26 is reported as false here; key_loses_letters catches that case.
bool key_leaves_letters_unchanged(const Text& active_key) {
  if (active_key.bytes.size() < kLetters) return false;
  for (size_t i = 0; i < kLetters; ++i) {
    if (static_cast<uint8_t>(active_key.bytes[i]) != 'a' + i) return false;
  }
  return true;
}

// The losing check runs first, so a short key is refused as LosesLetters even when its letters are
// unchanged.
EncipherRefusal encipher_refusal(const Text& active_key) {
  if (key_loses_letters(active_key)) return EncipherRefusal::LosesLetters;
  if (key_leaves_letters_unchanged(active_key)) return EncipherRefusal::TooWeak;
  return EncipherRefusal::None;
}

}  // namespace cipher
