// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/pin_fit.h"

#include <algorithm>
#include <bit>

#include "cipher/code_table.h"
#include "cipher/key_check.h"
#include "runtime/char_codes.h"
#include "runtime/text.h"

namespace cipher {

using namespace runtime;

namespace {

using runtime::kEndOfText;

}  // namespace

// Escape letter k is the k-th letter of EscapeSet, 1 to 4. names_char[k][b] is set when that
// letter plus byte b equals some code among entries 0-127. For example, 'q' is k = 2, and "qa" is
// entry 65, 'A', so names_char[2]['a'] holds.
FitRule fit_rule(const CodeTable& table) {
  FitRule rule;
  for (int32_t k = 1; k <= 4; ++k) {
    uint8_t letter = byte_at(EscapeSet, k);
    rule.escape_of[letter] = static_cast<uint8_t>(k);
    for (int b = 0; b < 256; ++b) {
      Text pair = concat(substring(EscapeSet, k, 1), char_from_code(b));
      for (size_t i = 0; i < 128; ++i) {
        if (text_equal(pair, table[i]) != 0)
          rule.names_char[static_cast<size_t>(k)][static_cast<size_t>(b)] = true;
      }
    }
  }
  // Letters of the base alphabet: those that occur in some code, and the
  // rest ({ | }), which the inverse substitution can give but no code holds.
  std::array<bool, 256> in_a_code{};
  for (size_t i = 0; i < 128; ++i) {
    for (char c : table[i].bytes) in_a_code[static_cast<uint8_t>(c)] = true;
  }
  // Bytes 'a' to '}' are 29 letters, so their bits fit in 32. Kind 1 marks a letter some code
  // holds, and kind 2 marks {, | and }, which none holds. Space and full stop keep kind 0.
  for (int b = 'a'; b <= '}'; ++b) {
    rule.letter_kind[static_cast<size_t>(b)] = in_a_code[static_cast<size_t>(b)] ? 1 : 2;
    rule.letter_bit[static_cast<size_t>(b)] = 1U << (b - 'a');
  }
  return rule;
}

// Sums are kept locally and added at the end. pending and recent are carried in count, so a pair
// or a two-byte history that is split across calls continues unbroken.
void count_code_bytes(const FitRule& rule, FitCount& count, std::span<const uint8_t> d1_bytes) {
  uint8_t pending = count.pending;
  int64_t pairs = 0;
  int64_t bad_pairs = 0;
  int64_t letters = 0;
  int64_t bad_letters = 0;
  uint32_t seen = count.letters_seen;
  int64_t varied = 0;
  uint16_t recent = count.recent;
  for (uint8_t b : d1_bytes) {
    seen |= rule.letter_bit[b];
    // A byte counts as varied when it differs from the byte two places before. With recent at 0,
    // "abab" adds 2: the first a and b count, and the second a and b do not.
    varied += b != (recent >> 8) ? 1 : 0;
    recent = static_cast<uint16_t>(recent << 8 | b);
    uint8_t kind = rule.letter_kind[b];
    letters += kind != 0 ? 1 : 0;
    bool bad = kind == 2;
    bad_letters += bad ? 1 : 0;
    // in_step is true only for a byte that neither closes a pair nor opens one.
    bool in_step = false;
    if (pending != 0) {
      ++pairs;
      bool bad_pair = !rule.names_char[pending][b];
      bad_pairs += bad_pair ? 1 : 0;
      bad = bad || bad_pair;
      pending = 0;  // the pair is complete, matched or not
    } else {
      pending = rule.escape_of[b];
      in_step = pending == 0;
    }
    note_damage(count, bad, in_step);
  }
  count.pending = pending;
  count.letters_seen = seen;
  count.varied += varied;
  count.recent = recent;
  count.pairs += pairs;
  count.bad_pairs += bad_pairs;
  count.letters += letters;
  count.bad_letters += bad_letters;
  count.characters += static_cast<int64_t>(d1_bytes.size());
}

FitCount count_block(const CipherState& state, const FitRule& rule,
                     std::span<const uint8_t> e2_block) {
  return count_block(inverse_substitution_map(state), rule, e2_block);
}

// Each input byte expands to at most kEntryBytes bytes, so 1024 input bytes per round always fit
// d1. Counting stops at the first byte 26, which a pass would take as the end of the file.
FitCount count_block(const ByteMap& inverse, const FitRule& rule,
                     std::span<const uint8_t> e2_block) {
  FitCount count;
  std::array<uint8_t, kEntryBytes * 1024> d1{};
  size_t at = 0;
  while (at < e2_block.size()) {
    size_t put = 0;
    size_t end = std::min(e2_block.size(), at + 1024);
    for (; at < end && e2_block[at] != kEndOfText; ++at) {
      uint8_t b = e2_block[at];
      for (size_t i = 0; i < inverse.length[b]; ++i) d1[put++] = inverse.output[b][i];
    }
    count_code_bytes(rule, count, {d1.data(), put});
    // at < end holds only when the inner loop stopped on a byte 26.
    if (at < end) break;  // a byte 26
  }
  return count;
}

bool fit_can_be_judged(const Text& active_key) {
  return !key_loses_letters(active_key);
}

FitCheck check_fit(const CipherState& state, std::span<const uint8_t> e2_block) {
  FitCheck check;
  if (!fit_can_be_judged(state.active_key)) {
    check.fit = Fit::CannotJudge;
    return check;
  }
  check.count = count_block(state, fit_rule(state.code_table), e2_block);
  check.fit = judge_count(check.count);
  return check;
}

int64_t damaged_characters(const FitCount& count) {
  return count.damaged;
}

// Below either threshold, the tolerance is zero, so any damage at all means no fit.
bool damage_can_be_told(const FitCount& count) {
  return count.varied >= kCharactersToTolerateDamage &&
         std::popcount(count.letters_seen) >= kLettersToTolerateDamage;
}

// The tolerance is varied * kDamagePerThousand / 1000, rounded down by integer division.
int64_t damage_tolerated(const FitCount& count) {
  return damage_can_be_told(count) ? count.varied * kDamagePerThousand / 1000 : 0;
}

// Damage is judged first. Past that, the pairs weighted by kLettersPerPair plus the letters must
// reach what kPairsToBeSure pairs would give; otherwise the text is too little to tell.
Fit judge_count(const FitCount& count) {
  if (damaged_characters(count) > damage_tolerated(count)) return Fit::DoesNotFit;
  int64_t seen = count.pairs * kLettersPerPair + count.letters;
  return seen >= kPairsToBeSure * kLettersPerPair ? Fit::Fits : Fit::TooLittleText;
}

// This judges a count that has already been made, giving CannotJudge for the same keys that
// check_fit refuses.
Fit judge_fit(const FitCount& count, const Text& active_key) {
  return fit_can_be_judged(active_key) ? judge_count(count) : Fit::CannotJudge;
}

}  // namespace cipher
