// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/output_names.h"

#include <gtest/gtest.h>

namespace {

using cipher::output_name;
using runtime::Text;

// The prefix goes after the last slash, so directories, "..", doubled slashes and an earlier
// prefix stay as typed; a name ending in a slash, or an empty name, gets just the prefix.
TEST(OutputNames, ThePrefixGoesInFrontOfTheFilesOwnName) {
  struct Case {
    const char* typed;
    const char* prefix;
    const char* expected;
  };
  const Case cases[] = {
      {"notes.txt", "E1_", "E1_notes.txt"},
      {"notes.txt", "E2_", "E2_notes.txt"},
      {"docs/notes.txt", "E1_", "docs/E1_notes.txt"},
      {"/home/u/notes.txt", "E1_", "/home/u/E1_notes.txt"},
      {"/home/u/E2_notes.txt", "D1_", "/home/u/D1_E2_notes.txt"},
      {"/home/u/E2_notes.txt", "D2_", "/home/u/D2_E2_notes.txt"},
      {"../up/notes.txt", "E2_", "../up/E2_notes.txt"},
      {"/notes", "E1_", "/E1_notes"},
      {"a//b", "E1_", "a//E1_b"},
      {"docs/", "E1_", "docs/E1_"},
      {" spaced name ", "E1_", "E1_ spaced name "},
      {"caf\xe9.txt", "D2_", "D2_caf\xe9.txt"},
      {"", "E1_", "E1_"},
  };
  for (const auto& c : cases) {
    // The typed name is added to any failure message, so the failing case can be told apart from
    // the others.
    EXPECT_EQ(output_name(Text(c.typed), Text(c.prefix)).bytes, c.expected) << c.typed;
  }
}

}  // namespace
