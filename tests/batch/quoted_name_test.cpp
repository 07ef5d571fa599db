// SPDX-License-Identifier: GPL-2.0-or-later
// How names are printed: as they are when every character is printable,
// in the shell's quoting otherwise, exactly as `ls --quoting-style=
// shell-escape` writes them, and always read back by bash as the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "batch/messages.h"
#include "runtime/temp_dir.h"
#include "support/process.h"

namespace {

using batch::quoted_name;
using testing_files::TempDir;

// Each control byte inside a name, in the escape the shell reads back.
TEST(QuotedName, EveryControlByteIsEscaped) {
  const char* const kEscapes[32] = {
      "\\000", "\\001", "\\002", "\\003", "\\004", "\\005", "\\006", "\\a",     // 0-7
      "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r",   "\\016", "\\017",   // 8-15
      "\\020", "\\021", "\\022", "\\023", "\\024", "\\025", "\\026", "\\027",   // 16-23
      "\\030", "\\031", "\\032", "\\033", "\\034", "\\035", "\\036", "\\037"};  // 24-31
  for (int byte = 0; byte < 32; ++byte) {
    std::string name = std::string("a") + static_cast<char>(byte) + "z";
    EXPECT_EQ(quoted_name(name), std::string("'a'$'") + kEscapes[byte] + "''z'") << byte;
  }
  EXPECT_EQ(quoted_name("a\x7fz"), "'a'$'\\177''z'");
  // Runs share one $'...', at either end too.
  EXPECT_EQ(quoted_name("\x1b[2J"), "''$'\\033''[2J'");
  EXPECT_EQ(quoted_name("x\r\n"), "'x'$'\\r\\n'");
  EXPECT_EQ(quoted_name("miss\x1b[7mINV.txt"), "'miss'$'\\033''[7mINV.txt'");
}

TEST(QuotedName, InvalidUtf8AndC1ControlsAreEscapedByteByByte) {
  struct Case {
    const char* what;
    std::string name;
    const char* quoted;
  };
  const Case cases[] = {
      {"lone continuation", "a\x80z", "'a'$'\\200''z'"},
      {"last continuation", "a\xbf", "'a'$'\\277'"},
      {"lead with no continuation", "\xc3z", "''$'\\303''z'"},
      {"overlong slash, 2 bytes", "\xc0\xaf", "''$'\\300\\257'"},
      {"overlong slash, 3 bytes", "\xe0\x80\xaf", "''$'\\340\\200\\257'"},
      {"overlong slash, 4 bytes", "\xf0\x80\x80\xaf", "''$'\\360\\200\\200\\257'"},
      {"truncated at the end", "a\xe2\x82", "'a'$'\\342\\202'"},
      {"truncated inside", "\xe2\x82z", "''$'\\342\\202''z'"},
      {"truncated 4 bytes", "\xf0\x9f\x98", "''$'\\360\\237\\230'"},
      {"surrogate D800", "\xed\xa0\x80", "''$'\\355\\240\\200'"},
      {"surrogate DFFF", "\xed\xbf\xbf", "''$'\\355\\277\\277'"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
      {"lead F5", "\xf5\x80\x80\x80", "''$'\\365\\200\\200\\200'"},
      {"byte FF", "\xff", "''$'\\377'"},
      {"C1 U+0080", "\xc2\x80", "''$'\\302\\200'"},
      {"C1 U+009B (CSI)",
       "a\xc2\x9b"
       "2J",
       "'a'$'\\302\\233''2J'"},
      {"valid beside invalid", "\xc3\xa9\x80\xe2\x82\xac", "'\xc3\xa9'$'\\200''\xe2\x82\xac'"},
      {"quote after an escape", "\n'", "''$'\\n'\\'''"},
      {"quote before an escape", "it's\n", "'it'\\''s'$'\\n'"},
      {"backslash and dollar", "a\\$\t", "'a\\$'$'\\t'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_name(c.name), c.quoted) << c.what;
}

TEST(QuotedName, PrintableNamesAreAsTheyAre) {
  for (const char* name : {"notes.txt", "my notes.txt", "it's.txt", "\"q\"", "a\\b", "$HOME*?",
                           "-x", "", "na\xc3\xafve \xe2\x82\xac.txt", "\xf0\x9f\x98\x80",
                           "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf", "U+00A0\xc2\xa0", "\xc2\xa0"}) {
    EXPECT_EQ(quoted_name(name), name);
  }
}

// Names over an alphabet of the awkward pieces, drawn at random.
std::vector<std::string> awkward_names(size_t count, unsigned seed) {
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           "'",
                                           "\n",
                                           "\t",
                                           "\x1b",
                                           "\x7f",
                                           "\x80",
                                           "\"",
                                           "\\",
                                           "$",
                                           " ",
                                           "*",
                                           "\xc3\xa9",
                                           "\xe2\x82\xac",
                                           "\xc3",
                                           "~",
                                           "\x01",
                                           "\xc2\x85",
                                           "\xe2\x82",
                                           "!",
                                           "\xed\xa0\x80",
                                           "\xc0\xaf",
                                           "\xf4\x90\x80\x80"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 7);
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string name;
    for (int n = length(rng); n > 0; --n) name += pieces[piece(rng)];
    if (name == "." || name == "..") continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// What bash makes of each quoted text, as printf '%s' prints it.
std::vector<std::string> read_back_by_bash(const std::vector<std::string>& quoted) {
  TempDir dir;
  std::string script = "printf '%s\\0'";
  for (const auto& q : quoted) script += " " + q;
  testing_files::write_file(dir / "script", script + "\n");
  auto r = testsupport::run_command({"bash", dir / "script"});
  std::vector<std::string> back;
  for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1) {
    back.push_back(r.out.substr(at, end - at));
  }
  return back;
}

// Every quoted name is read back by bash as the name, has no control byte
// or invalid UTF-8, and stays as it is when quoted again.
TEST(QuotedName, BashReadsEveryQuotedNameBackAndNothingUnsafeIsLeft) {
  std::vector<std::string> names = awkward_names(3000, 24);
  std::vector<std::string> quoted;
  for (const auto& n : names) {
    std::string q = quoted_name(n);
    if (q == n) continue;
    for (char ch : q) {
      auto c = static_cast<unsigned char>(ch);
      ASSERT_TRUE(c >= 0x20 && c != 0x7f) << q;
    }
    EXPECT_EQ(quoted_name(q), q);
    quoted.push_back(q);
  }
  std::vector<std::string> expected;
  for (const auto& n : names) {
    if (quoted_name(n) != n) expected.push_back(n);
  }
  ASSERT_GT(expected.size(), 2000u);
  EXPECT_EQ(read_back_by_bash(quoted), expected);
}

// The same names as real files, listed by ls in a UTF-8 locale. Where ls
// meets a single quote in a name it needs to escape, it goes over the name
// twice and keeps state from the first pass: it then starts with a
// redundant '' or (a fault of ls) writes an escape outside $'...', which
// bash reads as other bytes. Those names are held to bash's reading alone.
TEST(QuotedName, AsLsQuotesWithShellEscape) {
  TempDir dir;
  std::vector<std::string> names = awkward_names(1500, 7);
  for (const char* name : {"miss\x1b[7mINV.txt", "a\x01z", "\x1f", "x\x7f", "\xc2\x9b", "\xff"}) {
    names.push_back(name);
  }
  for (int byte = 1; byte < 32; ++byte) names.push_back(std::string("a") + char(byte) + "z");
  testsupport::SpawnOptions ls;
  ls.argv = {"ls", "-dU", "--zero", "--quoting-style=shell-escape", "--"};
  ls.set_env = {{"LC_ALL", "C.UTF-8"}};
  ls.working_dir = dir.path();
  for (const auto& n : names) {
    testing_files::write_file(dir / n, "");
    ls.argv.push_back(n);
  }
  testsupport::Process listing(ls);
  auto status = listing.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status && status->exited && status->code == 0) << listing.stderr_text();
  const std::string out = listing.pending_stdout();
  std::vector<std::string> listed;
  for (size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1) {
    listed.push_back(out.substr(at, end - at));
  }
  ASSERT_EQ(listed.size(), names.size());
  size_t compared = 0;
  std::vector<std::string> ls_quoted;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string ours = quoted_name(names[i]);
    if (ours == names[i]) continue;  // printable: printed as it is, where ls may quote
    std::string theirs = listed[i];
    if (names[i].find('\'') == std::string::npos) {
      EXPECT_EQ(ours, theirs) << i;
      ++compared;
    } else {
      if (theirs.rfind("'''", 0) == 0) theirs.erase(0, 2);
      ls_quoted.push_back(theirs);
      ls_quoted.push_back(ours);
      ls_quoted.push_back(names[i]);
    }
  }
  EXPECT_GT(compared, 1000u);
  // With a quote: ours equals ls's wherever bash reads ls's back as the name.
  std::vector<std::string> theirs_only;
  for (size_t i = 0; i < ls_quoted.size(); i += 3) theirs_only.push_back(ls_quoted[i]);
  std::vector<std::string> back = read_back_by_bash(theirs_only);
  ASSERT_EQ(back.size(), theirs_only.size());
  size_t same_as_ls = 0;
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i] != ls_quoted[3 * i + 2]) continue;
    EXPECT_EQ(ls_quoted[3 * i + 1], ls_quoted[3 * i]) << ls_quoted[3 * i + 2];
    ++same_as_ls;
  }
  EXPECT_GT(same_as_ls, 50u);
}

}  // namespace
