// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/key_alphabets.h"

#include <gtest/gtest.h>

#include "cipher/base_alphabet.h"
#include "cipher/key_cut.h"

#include <string>

#include "runtime/run_state.h"

using namespace cipher;
using runtime::error_pending;
using runtime::reset_run_state;
using runtime::run_state;

namespace {

using cipher_testing::kBaseAlphabet;

// The decimation string D_j by its closed formula.
std::string decimation(int j) {
  // Character i (counted from 1) is taken at base position (i-1)*(j+1) mod 29, so the string steps
  // through the base alphabet j+1 places at a time and wraps around. For j=1 and i=3 that is
  // position (2*2)%29 = 4. The string is always 100 bytes.
  std::string d;
  for (int i = 1; i <= 100; ++i)
    d.push_back(kBaseAlphabet[static_cast<size_t>(((i - 1) * (j + 1)) % 29)]);
  return d;
}

std::string expected_entry(int n) {
  // Entry 0 is three plain copies of the base alphabet. Entries 1 to 25 chain three decimations
  // (n, n+1, n+2), so a window can run from one into the next. Entries 26 and 27 are a single
  // decimation, and entries 28 and 29 repeat decimation 1 or 2 twice.
  if (n == 0) return kBaseAlphabet + kBaseAlphabet + kBaseAlphabet;
  if (n <= 25) return decimation(n) + decimation(n + 1) + decimation(n + 2);
  if (n <= 27) return decimation(n);
  if (n == 28) return decimation(1) + decimation(1);
  return decimation(2) + decimation(2);
}

class KeyAlphabetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    build_key_alphabets(state.key_alphabets);
  }
  void TearDown() override { reset_run_state(); }
  CipherState state;
};

TEST_F(KeyAlphabetsTest, EveryEntryMatchesTheDecimationFormula) {
  for (int n = 0; n <= 29; ++n) {
    EXPECT_EQ(state.key_alphabets[static_cast<size_t>(n)].bytes, expected_entry(n))
        << "entry " << n;
  }
}

TEST_F(KeyAlphabetsTest, RebuildingGivesTheSameStrings) {
  // The bytes of entry 3 and entry 0 are deliberately wrecked, to show that a rebuild overwrites
  // each entry whole and does not patch it.
  KeyAlphabets first = state.key_alphabets;
  state.key_alphabets[3] = "garbage";
  state.key_alphabets[0] = "";
  build_key_alphabets(state.key_alphabets);
  for (int n = 0; n <= 29; ++n) {
    EXPECT_EQ(state.key_alphabets[static_cast<size_t>(n)], first[static_cast<size_t>(n)]) << n;
  }
}

struct PinCase {
  const char* pin;
  int32_t mode;
  float index, offset;
  std::string key;  // expected ActiveKey
  uint32_t error;
};

// A window is up to 29 bytes, starting at the 1-based `start`. A start below 1 gives up one byte
// for each place below 1: start 0 keeps 28 bytes from position 1. A start past the end gives an
// empty string, and substr shortens a window that runs off the end.
std::string window(int entry, int start) {
  std::string e = expected_entry(entry);
  int count = 29;
  if (start < 1) {
    count += start - 1;
    start = 1;
  }
  if (count < 1 || start > static_cast<int>(e.size())) return "";
  return e.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

TEST_F(KeyAlphabetsTest, PinsChooseModeAlphabetAndWindow) {
  // The offset cases cover the edges. 0199 is one byte of decimation 1 (its 99th) followed by 28
  // bytes of decimation 2 under the 29-byte window rule. A fraction of .5 gives the window at 0
  // and .6 gives the window at 1. 0086 keeps two bytes and 0088 none.
  const PinCase cases[] = {
      {"", kEncipher, 0, 0, kBaseAlphabet.substr(0, 28), 0},
      {"-", kDecipher, 0, 0, kBaseAlphabet.substr(0, 28), 0},
      {"0512", kEncipher, 5, 12, window(5, 12), 0},
      {"-0512", kDecipher, 5, 12, window(5, 12), 0},
      {"10512", kEncipher, 5, 12, window(5, 12), 0},  // five digits lose the first
      {"3407", kEncipher, 24, 7, window(24, 7), 0},
      {"9901", kEncipher, 29, 1, window(29, 1), 0},
      {"0086", kEncipher, 0, 86, "|}", 0},
      {"0088", kEncipher, 0, 88, "", 0},
      {"0099", kEncipher, 0, 99, "", 0},
      {"2699", kEncipher, 26, 99, window(26, 99), 0},
      {"0199", kEncipher, 1, 99, decimation(1).substr(98) + decimation(2).substr(0, 27), 0},
      {"01.5", kEncipher, 1, 0.5f, window(1, 0), 0},
      {"01.6", kEncipher, 1, 0.6f, window(1, 1), 0},
      {"7", kEncipher, 0, 7, window(0, 7), 0},
      {"-Q", kDecipher, 0, 0, window(0, 0), 0},
      {"--512", kDecipher, -5, 12, window(0, 12), 9},  // negative index: entry 0 and error 9
  };
  for (const auto& c : cases) {
    // The run state is reset for each case, so the error that one take_key raises is not still
    // pending for the next case.
    reset_run_state();
    state.pin_text = c.pin;
    KeyCut cut = cut_key(state.pin_text, state.key_alphabets);
    EXPECT_EQ(cut.mode, c.mode) << c.pin;
    EXPECT_EQ(cut.alphabet_index, c.index) << c.pin;
    EXPECT_EQ(cut.key_offset, c.offset) << c.pin;
    EXPECT_EQ(cut.key.bytes, c.key) << c.pin;
    EXPECT_TRUE(state.pin_text.bytes.empty()) << c.pin << ": the PIN text outlived the cut";
    // The cut raises nothing; taking the key raises its report.
    EXPECT_FALSE(error_pending()) << c.pin;
    EXPECT_EQ(take_key(cut).bytes, c.key) << c.pin;
    EXPECT_EQ(run_state.pending_error.load(), c.error) << c.pin;
  }
}

TEST_F(KeyAlphabetsTest, IndexesAboveTwentyNineComeDownInTens) {
  // Index digits from 30 to 99 keep only their last digit, moved into the twenties: 47 gives 27
  // and 99 gives 29.
  for (int first = 30; first <= 99; ++first) {
    reset_run_state();
    std::string pin = std::to_string(first) + "01";
    state.pin_text = Text(pin);
    EXPECT_EQ(cut_key(state.pin_text, state.key_alphabets).alphabet_index,
              static_cast<float>(20 + first % 10))
        << pin;
  }
}

}  // namespace
