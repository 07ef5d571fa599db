// SPDX-License-Identifier: GPL-2.0-or-later
// What the interactive programs make of their arguments.
#include "platform/presenter/program_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// Passes the arguments and takes_scale straight through; takes_scale defaults to true, so only the
// cases that turn --scale off need to state it.
ProgramOptions parse(std::vector<const char*> args, bool takes_scale = true) {
  return parse_program_options(args, takes_scale);
}

// The table pins down the parsing order. Arguments are read left to right, and the first --help,
// --version or error decides the result, so "--bogus --help" is an error but "--help --bogus" is
// Help. A repeated --scale keeps the last value, so "1" then "3" gives 3. After "--", every
// argument is unexpected, even "--help". Messages take the form "<argument>: <reason>", so an
// empty argument gives ": unexpected argument".
TEST(ProgramOptions, Table) {
  using C = ProgramChoice;
  const struct {
    std::vector<const char*> args;
    bool takes_scale;
    ProgramChoice choice;
    std::optional<int> scale;
    const char* message;
  } cases[] = {
      {{}, true, C::Run, std::nullopt, ""},
      {{"--scale", "2"}, true, C::Run, 2, ""},
      {{"--scale=8"}, true, C::Run, 8, ""},
      {{"--scale", "1", "--scale", "3"}, true, C::Run, 3, ""},
      {{"--"}, true, C::Run, std::nullopt, ""},
      {{"--scale", "0"},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale", "9"},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale", "+2"},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale", "2x"},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale="},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale", "99999999999999999999"},
       true,
       C::UsageError,
       std::nullopt,
       "--scale: expects a whole number from 1 to 8"},
      {{"--scale"}, true, C::UsageError, std::nullopt, "--scale: expects a value"},
      {{"--scale", "2"}, false, C::UsageError, std::nullopt, "--scale: unknown option"},
      {{"--help"}, false, C::Help, std::nullopt, ""},
      {{"--help", "--bogus"}, true, C::Help, std::nullopt, ""},
      {{"--bogus", "--help"}, true, C::UsageError, std::nullopt, "--bogus: unknown option"},
      {{"--version", "--help"}, true, C::Version, std::nullopt, ""},
      {{"--scale", "2", "--version"}, true, C::Version, std::nullopt, ""},
      {{"-"}, true, C::UsageError, std::nullopt, "-: unexpected argument"},
      {{""}, true, C::UsageError, std::nullopt, ": unexpected argument"},
      {{"--", "--help"}, true, C::UsageError, std::nullopt, "--help: unexpected argument"},
      {{"file"}, false, C::UsageError, std::nullopt, "file: unexpected argument"},
  };
  // Every case's arguments are joined with spaces into shown, so a failed expectation names the
  // argument list that caused it.
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    const ProgramOptions got = parse(c.args, c.takes_scale);
    EXPECT_EQ(got.choice, c.choice) << shown;
    // Scale is compared only when the choice is Run, because the table sets no scale for Help,
    // Version or UsageError. The message is compared in every case and is empty for every choice
    // except UsageError.
    if (c.choice == C::Run) {
      EXPECT_EQ(got.scale, c.scale) << shown;
    }
    EXPECT_EQ(got.message, c.message) << shown;
  }
}

}  // namespace
}  // namespace platform
