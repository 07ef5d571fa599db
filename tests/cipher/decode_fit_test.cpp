// SPDX-License-Identifier: GPL-2.0-or-later
// The decode pass counts for the fit rule what it reads, whichever way it
// takes the bytes (runs or statements), exactly as the rule counts a block,
// damaged places included.
#include <gtest/gtest.h>

#include <random>

#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pin_fit.h"
#include "pass_fixture.h"
#include "support/text_like.h"

namespace {

using cipher_testing::PassFixture;

class DecodeFit : public PassFixture {};

TEST_F(DecodeFit, TheDecodePassCountsAsTheRuleCountsTheFile) {
  std::mt19937 rng(9);
  const std::string text = testsupport::text_like(rng, 150000, "\r\n");
  put("f.txt", text);
  use_pin("1234");
  cipher::encrypt_file(state, cipher::encipher_files(name("f.txt")));
  const std::string e2 = contents("E2_f.txt");
  // Two damaged bytes far apart: a space made the key letter that gives
  // back `{`, and the one that gives back the escape letter x put in
  // before a space.
  const std::string& key = state.active_key.bytes;
  ASSERT_EQ(key.size(), 29U);
  std::string damaged = e2;
  damaged[damaged.find(' ', 1000)] = key[26];
  damaged.insert(damaged.find(' ', 90000), 1, key['x' - 'a']);
  put("E2_g.txt", damaged);
  const cipher::FitRule rule = cipher::fit_rule(state.code_table);
  struct Case {
    const char* pin;
    const char* file;
    cipher::Fit fit;
  } cases[] = {{"-1234", "E2_f.txt", cipher::Fit::Fits},
               {"-1234", "E2_g.txt", cipher::Fit::Fits},
               {"-1235", "E2_f.txt", cipher::Fit::DoesNotFit},
               {"-0711", "E2_f.txt", cipher::Fit::DoesNotFit},
               {"-2999", "E2_f.txt", cipher::Fit::CannotJudge}};
  for (bool runs : {true, false}) {
    cipher::byte_runs_enabled = runs;
    for (const auto& c : cases) {
      use_pin(c.pin);
      cipher::FitCount counted;
      cipher::decrypt_file(state, cipher::decipher_files(name(c.file)), counted);
      const std::string& file = std::string(c.file) == "E2_f.txt" ? e2 : damaged;
      cipher::FitCount block = cipher::count_block(
          state, rule, {reinterpret_cast<const uint8_t*>(file.data()), file.size()});
      EXPECT_EQ(counted.pairs, block.pairs) << c.pin;
      EXPECT_EQ(counted.bad_pairs, block.bad_pairs) << c.pin;
      EXPECT_EQ(counted.letters, block.letters) << c.pin;
      EXPECT_EQ(counted.bad_letters, block.bad_letters) << c.pin;
      EXPECT_EQ(counted.characters, block.characters) << c.pin;
      EXPECT_EQ(counted.damaged, block.damaged) << c.pin;
      EXPECT_EQ(cipher::judge_fit(counted, state.active_key), c.fit) << c.pin;
      if (c.fit == cipher::Fit::Fits) {
        EXPECT_EQ(cipher::damaged_characters(counted), file == e2 ? 0 : 2) << c.file;
      }
      if (c.fit == cipher::Fit::Fits && file == e2) {
        EXPECT_EQ(contents("D2_E2_f.txt"), text);
      }
    }
  }
  cipher::byte_runs_enabled = true;
  EXPECT_TRUE(reports().empty());
}

}  // namespace
