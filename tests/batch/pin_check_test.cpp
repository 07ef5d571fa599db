// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch decrypt and a PIN that does not fit the file: refused with
// nothing written, or deciphered anyway with --no-pin-check.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "batch/batch_runner.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "cipher/pin_fit.h"
#include "support/text_like.h"

namespace {

using batch_testing::run_batch;
using testing_files::exists;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

class BatchPinCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed makes the generated text the same on every run, so the counts in the expected
    // messages do not change between runs.
    std::mt19937 rng(29);
    text = testsupport::text_like(rng, 3000, "\r\n");
    write_file(dir / "notes.txt", text);
    // The fourth field is what the program reads on --pin-fd 3. The right PIN for e2 is therefore
    // 1234 and every other PIN in these tests is a wrong one.
    auto r = run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The enciphered bytes are kept in memory so that expected_message counts on exactly what the
    // program reads, and so they can be fed as standard input.
    e2 = read_file(dir / "E2_notes.txt");
  }

  // The message for the file under `pin`, counted here on the whole file.
  std::string expected_message(const std::string& pin) {
    // Builds the same code table, key alphabets and key that deciphering under `pin` needs; only
    // the key taken from cut_key is used.
    cipher::CipherState s;
    cipher::build_code_table(s.code_table);
    cipher::build_key_alphabets(s.key_alphabets);
    s.pin_text = runtime::Text(pin);
    s.active_key = cipher::cut_key(s.pin_text, s.key_alphabets).key;
    // The counts come from the whole of e2, so the program's message must report the counts over
    // the whole file; any other count makes these tests fail.
    cipher::FitCount c =
        cipher::count_block(s, cipher::fit_rule(s.code_table),
                            {reinterpret_cast<const uint8_t*>(e2.data()), e2.size()});
    // For example, 7 bad pairs of 1500 give "(7 of 1500 code pairs name no character", and the
    // closing bracket is added below.
    std::string m = "the PIN does not fit this file (" + std::to_string(c.bad_pairs) + " of " +
                    std::to_string(c.pairs) + " code pairs name no character";
    // The letters clause appears only when some letter is in no code; with bad_letters 0 the
    // message ends right after the pairs count.
    if (c.bad_letters > 0) {
      m += ", " + std::to_string(c.bad_letters) + " of " + std::to_string(c.letters) +
           " letters are in no code";
    }
    return m + ")";
  }

  TempDir dir;
  std::string text;
  std::string e2;
};

TEST_F(BatchPinCheck, AWrongPinWritesNothingAndFails) {
  // Three wrong PINs, one with a leading minus; each must end with code 1 and leave neither output
  // behind, so a refusal comes before any output file is made.
  for (const char* pin : {"1235", "-0711", "2072"}) {
    auto r = run_batch(
        {{"decrypt", "--all-outputs", "--pin-fd", "3", "E2_notes.txt"}, dir.path(), {}, pin});
    EXPECT_EQ(r.code, 1) << pin;
    EXPECT_EQ(r.err, "varnoke-batch: E2_notes.txt: " + expected_message(pin) + "\n") << pin;
    EXPECT_FALSE(exists(dir / "D1_E2_notes.txt")) << pin;
    EXPECT_FALSE(exists(dir / "D2_E2_notes.txt")) << pin;
  }
}

TEST_F(BatchPinCheck, NoPinCheckDeciphersWithTheMessageAsAWarning) {
  // The same wrong PIN 1235 as above, but --no-pin-check turns the refusal into a warning carrying
  // the identical message, and both outputs are written.
  auto r = run_batch(
      {{"decrypt", "--all-outputs", "-q", "--no-pin-check", "--pin-fd", "3", "E2_notes.txt"},
       dir.path(),
       {},
       "1235"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "varnoke-batch: warning: E2_notes.txt: " + expected_message("1235") + "\n");
  EXPECT_TRUE(exists(dir / "D1_E2_notes.txt"));
  EXPECT_TRUE(exists(dir / "D2_E2_notes.txt"));
  // The run succeeds, yet a wrong key cannot give back the original text.
  EXPECT_NE(read_file(dir / "D2_E2_notes.txt"), text);
}

TEST_F(BatchPinCheck, StandardInputWithAWrongPinWritesNothingToStandardOutput) {
  // The third field feeds e2 as standard input. With "-" the result goes to standard output, so
  // the check must end the run before a single byte is written there.
  auto wrong = run_batch({{"decrypt", "-q", "--pin-fd", "3", "-"}, dir.path(), e2, "1235"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "varnoke-batch: standard input: " + expected_message("1235") + "\n");
  auto right = run_batch({{"decrypt", "-q", "--pin-fd", "3", "-"}, dir.path(), e2, "1234"});
  EXPECT_EQ(right.code, 0) << right.err;
  EXPECT_EQ(right.err, "");
  EXPECT_EQ(right.out, text);
}

// The right PIN, a file too short to judge, and a PIN whose key loses
// letters all decipher as before; the last says it could not check.
TEST_F(BatchPinCheck, WhatIsNotRefused) {
  // Too short to judge, so even the wrong PIN 1235 deciphers it with no message.
  write_file(dir / "short.txt", "ab cd");
  struct Case {
    const char* pin;
    const char* file;
    const char* err;
  } cases[] = {
      {"1234", "E2_notes.txt", ""},
      {"1235", "short.txt", ""},
      {"2999", "E2_notes.txt",
       "varnoke-batch: warning: this PIN gives a key that loses letters; whether it fits a file "
       "cannot be told, so no file is checked\n"},
  };
  for (const auto& c : cases) {
    // --force lets the third case replace the D2_E2_notes.txt that the first case wrote.
    auto r = run_batch({{"decrypt", "--all-outputs", "-q", "--force", "--pin-fd", "3", c.file},
                        dir.path(),
                        {},
                        c.pin});
    EXPECT_EQ(r.code, 0) << c.pin << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.pin;
    EXPECT_TRUE(exists(dir / (std::string("D2_") + c.file))) << c.pin;
  }
  EXPECT_EQ(read_file(dir / "D2_E2_notes.txt").size() > 0, true);
}

TEST_F(BatchPinCheck, OneFileRefusedTheOthersDone) {
  write_file(dir / "other.txt", "Another text, enciphered under another PIN.\n");
  // other.txt is enciphered under 1235, so deciphering under 1234 fits notes but not other.
  auto other = run_batch({{"encrypt", "-q", "--pin-fd", "3", "other.txt"}, dir.path(), {}, "1235"});
  ASSERT_EQ(other.code, 0);
  auto r = run_batch(
      {{"decrypt", "--all-outputs", "-v", "--pin-fd", "3", "E2_notes.txt", "E2_other.txt"},
       dir.path(),
       {},
       "1234"});
  // One refused file makes the exit code 1, even though the other file is deciphered and written.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("varnoke-batch: E2_other.txt: the PIN does not fit this file ("),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 file deciphered, 1 failed"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "D2_E2_notes.txt"), text);
  EXPECT_FALSE(exists(dir / "D2_E2_other.txt"));
}

}  // namespace
