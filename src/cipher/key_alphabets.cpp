// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_alphabets.h"

#include "runtime/numbers.h"

namespace cipher {

using namespace runtime;

namespace {

constexpr int kDecimations = 27;
constexpr int kDecimationLength = 100;
constexpr int kBaseLength = 29;

}  // namespace

// a[0] is the 29 letters a..z{|} written three times. Decimation j starts at position 1 and steps
// j + 1, dropping back 29 once it passes 58, so k stays inside a[0]. Because 29 is prime, every
// step from 2 to 28 visits all 29 letters. For example, j = 1 gives a c e … } b d …, since 59
// drops back to 30, which is 'a' again.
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
  // This must come before the loop below, which lengthens entries 1 and 2 in place; 28 and 29 are
  // therefore single decimations doubled.
  a[28] = concat(a[1], a[1]);
  a[29] = concat(a[2], a[2]);
  // Ascending, so entries m+1 and m+2 are still single decimations here.
  for (int m = 1; m <= 25; ++m) a[m] = concat(concat(a[m], a[m + 1]), a[m + 2]);
}

}  // namespace cipher
