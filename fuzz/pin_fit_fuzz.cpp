// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for what find-pin and the PIN check read of a file: any
// bytes are counted and searched without a crash, a count split anywhere
// is the count of the whole, every listed key passes the fit rule (a key
// that loses letters: shows no character no code holds), and what is
// shown of a result is printable ASCII alone.
#include <cstdint>
#include <span>

#include "batch/find_pin.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/pin_fit.h"
#include "cipher/pin_search.h"

namespace {

const cipher::PinSearch& search() {
  static const cipher::PinSearch s = [] {
    cipher::CodeTable table;
    cipher::build_code_table(table);
    return cipher::pin_search(table);
  }();
  return s;
}

bool same(const cipher::FitCount& a, const cipher::FitCount& b) {
  return a.pairs == b.pairs && a.bad_pairs == b.bad_pairs && a.letters == b.letters &&
         a.bad_letters == b.bad_letters && a.characters == b.characters && a.damaged == b.damaged &&
         a.in_damage == b.in_damage && a.pending == b.pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  const cipher::PinSearch& s = search();
  cipher::FitCount whole;
  cipher::count_code_bytes(s.rule, whole, bytes);
  cipher::FitCount split;
  size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  cipher::count_code_bytes(s.rule, split, bytes.first(cut));
  cipher::count_code_bytes(s.rule, split, bytes.subspan(cut));
  if (!same(whole, split)) __builtin_trap();

  for (const cipher::PinCandidate& c : cipher::find_pins(s, bytes)) {
    if (c.loses_letters) {
      if (c.count.bad_letters != 0 || c.count.bad_pairs * 10 > c.count.pairs) __builtin_trap();
    } else if (cipher::judge_count(c.count) == cipher::Fit::DoesNotFit) {
      __builtin_trap();
    }
    if (cipher::damaged_characters(c.count) > c.count.bad_pairs + c.count.bad_letters) {
      __builtin_trap();
    }
    for (char ch : batch::candidate_line(c)) {
      if (ch < 32 || ch > 126) __builtin_trap();
    }
  }
  return 0;
}
