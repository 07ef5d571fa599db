// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogue/done_text.h"

#include <gtest/gtest.h>

#include "cipher/output_names.h"

namespace {

using dialogue::done_text;
using dialogue::failed_text;
using runtime::JobLoss;
using runtime::Text;

// Each case splits the message where the typed name's folder ends: the first part holds the label,
// any folder the user typed and the prefix, and the second holds only the file's own name. For
// example, "sub/notes.txt" with "E2_" gives "Encryption Done -> sub/E2_" and "notes.txt", and a
// trailing slash as in "a/" leaves the second part empty.
TEST(DoneText, FolderAndPrefixLeadTheFilesOwnName) {
  struct Case {
    const char* typed;
    const char* prefix;
    const char* first;
    const char* second;
  } cases[] = {
      {"notes.txt", "E2_", "Encryption Done -> E2_", "notes.txt"},
      {"E2_notes.txt", "D2_", "Encryption Done -> D2_", "E2_notes.txt"},
      {"sub/notes.txt", "E2_", "Encryption Done -> sub/E2_", "notes.txt"},
      {"/tmp/a/b/x", "E2_", "Encryption Done -> /tmp/a/b/E2_", "x"},
      {"/x", "D2_", "Encryption Done -> /D2_", "x"},
      {"a/", "E2_", "Encryption Done -> a/E2_", ""},
  };
  for (const auto& c : cases) {
    auto done = done_text("Encryption Done -> ", Text(c.typed), Text(c.prefix));
    EXPECT_EQ(done.first.bytes, c.first) << c.typed;
    EXPECT_EQ(done.second.bytes, c.second) << c.typed;
    // Together they name the file the job wrote.
    EXPECT_EQ(done.first.bytes + done.second.bytes,
              "Encryption Done -> " + cipher::output_name(Text(c.typed), Text(c.prefix)).bytes)
        << c.typed;
  }
}

// Each kind of loss adds its own phrase after the given failure text, followed by the file. An
// empty file name, or JobLoss::None, leaves only the failure text with an empty second part, so no
// dangling colon is shown.
TEST(DoneText, AFailedJobSaysWhatItLeftOfWhichFile) {
  struct Case {
    JobLoss loss;
    const char* file;
    const char* first;
    const char* second;
  } cases[] = {
      {JobLoss::OutputNotWritten, "sub/E1_notes.txt",
       "Encryption failed! Not written: ", "sub/E1_notes.txt"},
      {JobLoss::InputNotRead, "notes.txt", "Encryption failed! Cannot read: ", "notes.txt"},
      {JobLoss::OutputIncomplete, "E1_notes.txt",
       "Encryption failed! Incomplete: ", "E1_notes.txt"},
      // Nothing to name: the failure alone.
      {JobLoss::OutputIncomplete, "", "Encryption failed!", ""},
      {JobLoss::None, "notes.txt", "Encryption failed!", ""},
  };
  for (const auto& c : cases) {
    auto said = failed_text("Encryption failed!", runtime::JobFailure{c.loss, Text(c.file)});
    EXPECT_EQ(said.first.bytes, c.first) << c.file;
    EXPECT_EQ(said.second.bytes, c.second) << c.file;
  }
}

}  // namespace
