// SPDX-License-Identifier: GPL-2.0-or-later
// A file's name cannot command the terminal or forge a line: in every
// message of varnoke-batch and every line of find-pin, a name with control
// characters is printed quoted, one message a line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/messages.h"

namespace {

using batch::quoted_name;
using batch_testing::run_batch;
using testing_files::TempDir;
using testing_files::write_file;

// Sets the terminal's title and colour, then starts a line of its own.
const std::string kHostile = "x\x1b]0;PWNED\x07\x1b[31m\nvarnoke-batch: forged";

// Every byte printable, or a line end.
void expect_no_control_byte(const std::string& said, const std::string& what) {
  for (char ch : said) {
    auto c = static_cast<unsigned char>(ch);
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << what << ": byte " << int(c) << " in\n"
                                                       << said;
  }
}

size_t lines_in(const std::string& said) {
  return static_cast<size_t>(std::count(said.begin(), said.end(), '\n'));
}

class NamesInMessages : public ::testing::Test {
 protected:
  // A text long enough for the PIN check to judge it.
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 40; ++i) t += "The quick brown fox jumps over the lazy dog.\n";
    return t;
  }();

  std::string enciphered(const std::string& pin) {
    TempDir other;
    write_file(other / "t.txt", text);
    auto r = run_batch(
        {{"encrypt", "-q", "--result-only", "--pin-fd", "3", "t.txt"}, other.path(), {}, pin});
    EXPECT_EQ(r.code, 0) << r.err;
    return testing_files::read_file(other / "E2_t.txt");
  }

  TempDir dir;
};

TEST_F(NamesInMessages, AMissingFileSentFromTheShell) {
  const std::string name = "miss\x1b[7mINV.txt";
  auto r = run_batch({{"encrypt", "--pin-fd", "3", "--", name}, dir.path(), {}, "2107"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "varnoke-batch: 'miss'$'\\033''[7mINV.txt': No such file or directory\n");
}

// Each case: a run over files with the hostile name in them, and the
// messages it must give, one line each, with the name quoted.
TEST_F(NamesInMessages, EveryMessageQuotesTheNameAndKeepsToItsLine) {
  const std::string h = kHostile;
  write_file(dir / ("E1_" + h), text);
  write_file(dir / ("o" + h), text);
  write_file(dir / ("E1_o" + h), "");
  write_file(dir / ("d" + h), enciphered("2107"));
  write_file(dir / ("E2_" + h), enciphered("2107"));
  write_file(dir / ("r" + h),
             "abc\x1a"
             "def\n");
  write_file(dir / ("l" + h), "tab\there\n");
  write_file(dir / ("p" + h), "2107\n");
  ::chmod((dir / ("p" + h)).c_str(), 0644);
  write_file(dir / "pin", "2107\n");
  ::chmod((dir / "pin").c_str(), 0600);

  struct Case {
    std::vector<std::string> args;
    std::string said;  // a line of standard error, after "varnoke-batch: "
  };
  const std::string q = quoted_name(h);
  const Case cases[] = {
      {{"encrypt", "--pin-file", "pin", "--", "E1_" + h},
       quoted_name("E1_" + h) + ": already enciphered; skipped"},
      {{"encrypt", "--all-outputs", "--pin-file", "pin", "--", "o" + h},
       quoted_name("E1_o" + h) + ": exists; --force replaces it, -o writes elsewhere"},
      {{"decrypt", "--force", "--pin-file", "pin", "--", "d" + h},
       "warning: " + quoted_name("d" + h) + ": not named E2_"},
      {{"decrypt", "--pin-fd", "3", "-o", "-", "--", "E2_" + h},
       quoted_name("E2_" + h) + ": the PIN does not fit this file"},
      {{"decrypt", "--no-pin-check", "--pin-fd", "3", "-o", "-", "--", "E2_" + h},
       "warning: " + quoted_name("E2_" + h) + ": the PIN does not fit this file"},
      {{"encrypt", "--force", "--pin-file", "pin", "--", "r" + h},
       quoted_name("r" + h) + ": Input past end of file (error 62"},
      {{"encrypt", "--force", "--pin-file", "pin", "--", "l" + h},
       quoted_name("l" + h) + ": 1 character cannot be enciphered"},
      {{"encrypt", "-o", "-", "--pin-file", "p" + h, "--", "E1_" + h},
       "warning: " + quoted_name("p" + h) + " can be read by others than its owner (chmod 600 " +
           quoted_name("p" + h) + ")"},
      {{"encrypt", "--pin-file", "none" + h, "--", "o" + h},
       quoted_name("none" + h) + ": No such file or directory"},
      {{h}, "unknown command " + q + " (encrypt, decrypt, rekey or find-pin)"},
      // The parser's complaint lists what it took as options up to a space.
      {{"encrypt", "-x\x1b[2J\n"}, quoted_name("-x\x1b[2J\n") + ": unknown option"},
      {{"find-pin", "no" + h}, quoted_name("no" + h) + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = run_batch({c.args, dir.path(), {}, "1234"});
    expect_no_control_byte(r.err, c.said);
    expect_no_control_byte(r.out, c.said);
    EXPECT_NE(r.err.find("varnoke-batch: " + c.said), std::string::npos) << c.said << "\n" << r.err;
    EXPECT_EQ(r.err.find("\nvarnoke-batch: forged"), std::string::npos) << r.err;
  }
}

// A name with a line end cannot make two messages of one.
TEST_F(NamesInMessages, ALineEndInANameMakesNoSecondLine) {
  auto r =
      run_batch({{"encrypt", "--pin-fd", "3", "--", kHostile, "a\nb\nc"}, dir.path(), {}, "2107"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines_in(r.err), 2u) << r.err;
  expect_no_control_byte(r.err, "missing files");
}

TEST_F(NamesInMessages, FindPinQuotesTheNamesItLists) {
  write_file(dir / ("E2_" + kHostile), enciphered("2107"));
  write_file(dir / ("n" + kHostile), "");
  auto r = run_batch({{"find-pin", "E2_" + kHostile, "n" + kHostile}, dir.path()});
  expect_no_control_byte(r.out, "find-pin");
  EXPECT_EQ(r.out.rfind(quoted_name("E2_" + kHostile) + ":\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n" + quoted_name("n" + kHostile) + ": no PIN fits\n"), std::string::npos)
      << r.out;
}

}  // namespace
