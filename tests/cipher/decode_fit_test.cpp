// SPDX-License-Identifier: GPL-2.0-or-later
// The decode pass counts for the fit rule what it reads, whichever way it
// takes the bytes (runs or statements), exactly as the rule counts a block.
#include <gtest/gtest.h>

#include <random>

#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_check.h"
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
  const cipher::FitRule rule = cipher::fit_rule(state.code_table);
  struct Case {
    const char* pin;
    cipher::Fit fit;
  } cases[] = {{"-1234", cipher::Fit::Fits},
               {"-1235", cipher::Fit::DoesNotFit},
               {"-0711", cipher::Fit::DoesNotFit},
               {"-2999", cipher::Fit::CannotJudge}};
  for (bool runs : {true, false}) {
    cipher::byte_runs_enabled = runs;
    for (const auto& c : cases) {
      use_pin(c.pin);
      cipher::FitCount counted;
      cipher::decrypt_file(state, cipher::decipher_files(name("E2_f.txt")), counted);
      cipher::FitCount block = cipher::count_block(
          state, rule, {reinterpret_cast<const uint8_t*>(e2.data()), e2.size()});
      EXPECT_EQ(counted.pairs, block.pairs) << c.pin;
      EXPECT_EQ(counted.bad_pairs, block.bad_pairs) << c.pin;
      EXPECT_EQ(counted.letters, block.letters) << c.pin;
      EXPECT_EQ(counted.bad_letters, block.bad_letters) << c.pin;
      EXPECT_EQ(cipher::judge_fit(counted, cipher::key_loses_letters(state.active_key)), c.fit)
          << c.pin;
      if (c.fit == cipher::Fit::Fits) {
        EXPECT_EQ(contents("D2_E2_f.txt"), text);
      }
    }
  }
  cipher::byte_runs_enabled = true;
  EXPECT_TRUE(reports().empty());
}

}  // namespace
