// SPDX-License-Identifier: GPL-2.0-or-later
// --result-only and "-" chain the passes in memory when they can; what a
// user sees must not tell: the same result bytes, the same reports in the
// same order and the same exit status as the run that writes both files
// through the passes, for inputs the chain takes and those it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "support/random_inputs.h"

// Named, not anonymous: its helpers share their names with other files
// of this binary.
namespace result_only_test {

using batch_testing::BatchResult;
using batch_testing::run_batch;
using batch_testing::run_batch_in_process;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

struct Input {
  const char* label;
  std::string bytes;
};

std::vector<Input> inputs() {
  std::mt19937 rng(2026);
  std::string big = testsupport::every_byte(rng, 300 * 1024, false);  // more than one block
  return {
      {"every byte, no 26", testsupport::every_byte(rng, 5000, false)},
      {"every byte, 26 in the middle", testsupport::every_byte(rng, 5000, true)},
      {"26 first", std::string("\x1a") + "after"},
      {"26 last", "text\r\n\n\r" + std::string("\x1a")},
      {"escape letters last", "one\r\ntwo\nqzjx"},
      {"several blocks, a 26 near the end", big + "\x1a" + "tail"},
  };
}

// The command and its options; a decipher takes any bytes given, whether
// the PIN fits them or not, so that its outputs can be compared.
std::vector<std::string> args(const std::string& command, std::vector<std::string> options) {
  options.insert(options.begin(), command);
  if (command == "decrypt") options.insert(options.begin() + 1, "--no-pin-check");
  return options;
}

struct Runs {
  BatchResult both;   // both files, through the passes
  BatchResult alone;  // --result-only
  BatchResult piped;  // "-"
  std::string both_result;
  std::string alone_result;
  std::vector<std::string> alone_files;  // left in the folder of --result-only
};

// The three runs compare what the command writes and says, so each is the
// command in a fork of this process rather than the program.
Runs run_three_ways(const std::string& command, const std::string& pin, const Input& input,
                    long size_limit_bytes = 0) {
  std::string result = (command == "encrypt" ? "E2_" : "D2_") + std::string("notes.txt");
  TempDir both;
  TempDir alone;
  write_file(both / "notes.txt", input.bytes);
  write_file(alone / "notes.txt", input.bytes);
  Runs r;
  r.both =
      run_batch_in_process({args(command, {"-q", "--all-outputs", "--pin-fd", "3", "notes.txt"}),
                            both.path(),
                            {},
                            pin,
                            false,
                            size_limit_bytes});
  r.alone =
      run_batch_in_process({args(command, {"-q", "--result-only", "--pin-fd", "3", "notes.txt"}),
                            alone.path(),
                            {},
                            pin,
                            false,
                            size_limit_bytes});
  r.piped = run_batch_in_process(
      {args(command, {"-q", "--pin-fd", "3", "-"}), alone.path(), input.bytes, pin});
  if (std::filesystem::exists(both / result)) r.both_result = read_file(both / result);
  if (std::filesystem::exists(alone / result)) r.alone_result = read_file(alone / result);
  for (const auto& e : std::filesystem::directory_iterator(alone.path())) {
    r.alone_files.push_back(e.path().filename().string());
  }
  return r;
}

std::string named_as_stdin(std::string err) {
  const std::string from = ": notes.txt: ";
  for (size_t at = err.find(from); at != std::string::npos; at = err.find(from, at)) {
    err.replace(at, from.size(), ": standard input: ");
  }
  return err;
}

TEST(ResultOnly, ChainedRunsShowWhatThePassesShow) {
  for (const std::string command : {"encrypt", "decrypt"}) {
    for (const std::string pin : {"1234", "0090", "2999", "0712"}) {
      for (const auto& input : inputs()) {
        SCOPED_TRACE(command + " PIN " + pin + " on " + input.label);
        Runs r = run_three_ways(command, pin, input);
        ASSERT_TRUE(r.both.exited && r.alone.exited && r.piped.exited);
        EXPECT_EQ(r.alone.code, r.both.code);
        EXPECT_EQ(r.alone.err, r.both.err);
        EXPECT_TRUE(r.alone_result == r.both_result) << "the result files differ";
        EXPECT_EQ(r.piped.code, r.both.code);
        EXPECT_EQ(r.piped.err, named_as_stdin(r.both.err));
        EXPECT_TRUE(r.piped.out == r.both_result) << "standard output differs";
      }
    }
  }
}

TEST(ResultOnly, AByte26GivesTheReportsOfThePasses) {
  Input input{"26 in the middle", std::string("ab") + "\x1a" + "cd"};
  Runs enciphered = run_three_ways("encrypt", "1234", input);
  EXPECT_EQ(enciphered.alone.code, 1);
  EXPECT_EQ(enciphered.alone.err,
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 77)\n");
  // Deciphering meets it in both passes, and the result keeps it last.
  Runs deciphered = run_three_ways("decrypt", "1234", input);
  EXPECT_EQ(deciphered.alone.code, 1);
  EXPECT_EQ(deciphered.alone.err,
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 120)\n"
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 145)\n");
  ASSERT_FALSE(deciphered.alone_result.empty());
  EXPECT_EQ(deciphered.alone_result.back(), '\x1a');
}

TEST(ResultOnly, ARefusedWriteFailsTheFileAsThePassesDo) {
  std::mt19937 rng(5);
  Input input{"bigger than the limit", testsupport::every_byte(rng, 200 * 1024, false)};
  for (const std::string command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    Runs r = run_three_ways(command, "1234", input, 64 * 1024);
    EXPECT_EQ(r.alone.code, 1);
    EXPECT_EQ(r.alone.err, r.both.err);
    EXPECT_NE(r.alone.err.find("nothing written"), std::string::npos) << r.alone.err;
    EXPECT_EQ(r.alone_files, std::vector<std::string>{"notes.txt"});
  }
}

}  // namespace result_only_test
