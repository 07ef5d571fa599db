// SPDX-License-Identifier: GPL-2.0-or-later
// The interactive programs answer --help, --version and wrong arguments
// without a display and without a terminal: the answer comes before either
// is looked for, so neither program's own complaint about them shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testsupport::run_command;

// name is the name the program is expected to use for itself in its messages, and path is the
// built binary that gets run.
struct Program {
  const char* name;
  const char* path;
};

// Only the front-ends built in this configuration are listed, so each test below loops over zero,
// one or two programs.
std::vector<Program> interactive_programs() {
  std::vector<Program> programs;
#ifdef VARNOKE_WINDOW_BIN
  programs.push_back({"varnoke", VARNOKE_WINDOW_BIN});
#endif
#ifdef VARNOKE_TERMINAL_BIN
  programs.push_back({"varnoke-term", VARNOKE_TERMINAL_BIN});
#endif
  return programs;
}

// No display to open (DISPLAY names none that exists) and no terminal
// (standard input /dev/null, output and error pipes).
const std::map<std::string, std::string> kNoDisplay{{"DISPLAY", ":424242"}, {"TERM", "xterm"}};

// Returns everything after the first newline, or an empty string when there is none: "a\nb\n"
// gives "b\n".
std::string after_first_line(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(end + 1);
}

TEST(ProgramOptions, HelpIsAShortUsageAndNothingOpens) {
  for (const Program& p : interactive_programs()) {
    const auto r = run_command({p.path, "--help"}, kNoDisplay);
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << p.name << r.err;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + p.name, 0), 0u) << p.name << r.out;
    for (const char* must : {"Q at the PIN prompt", "man varnoke", "varnoke-batch"}) {
      EXPECT_NE(r.out.find(must), std::string::npos) << p.name << " lacks " << must;
    }
    // Each help text must name the other front-end. The window program is searched for as
    // "varnoke." because plain "varnoke" would already match the terminal program's own "Usage:
    // varnoke-term" line.
    const char* other = std::string(p.name) == "varnoke" ? "varnoke-term" : "varnoke.";
    EXPECT_NE(r.out.find(other), std::string::npos) << p.name << " names the other front-end";
    int lines = 0;
    // Counting newlines caps the help text at twelve lines.
    for (char c : r.out) lines += c == '\n' ? 1 : 0;
    EXPECT_LE(lines, 12) << p.name << ": a few lines";
  }
}

TEST(ProgramOptions, VersionHasTheBatchProgramsLicenceLines) {
  const auto batch = run_command({VARNOKE_BATCH_BIN, "--version"});
  ASSERT_TRUE(batch.status.exited && batch.status.code == 0);
  // The batch program's first line is its name and version separated by a space, so the version is
  // everything after the first space. Each front-end must repeat that version under its own name,
  // and its remaining licence lines must match byte for byte.
  const std::string version_word = batch.out.substr(0, batch.out.find('\n'));  // "varnoke-batch X"
  const std::string version = version_word.substr(version_word.find(' ') + 1);
  for (const Program& p : interactive_programs()) {
    const auto r = run_command({p.path, "--version"}, kNoDisplay);
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << p.name << r.err;
    EXPECT_EQ(r.err, "") << p.name;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::string(p.name) + " " + version);
    EXPECT_EQ(after_first_line(r.out), after_first_line(batch.out)) << p.name;
  }
}

TEST(ProgramOptions, AnythingElseIsAUsageErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  // These cases are shared by both programs: a short -h is not taken as help, a value on --help is
  // refused, a bare word is an unexpected argument, and after "--" even "--help" counts as an
  // argument.
  const std::vector<Case> common = {
      {{"--x"}, "--x: unknown option"},
      {{"-h"}, "-h: unknown option"},
      {{"--help=yes"}, "--help=yes: unknown option"},
      {{"notes.txt"}, "notes.txt: unexpected argument"},
      {{"--", "--help"}, "--help: unexpected argument"},
  };
  for (const Program& p : interactive_programs()) {
    std::vector<Case> cases = common;
    // Only the window program accepts --scale, with a whole number from 1 to 8 given either as the
    // next argument or after "="; the terminal program rejects it as an unknown option.
    if (std::string(p.name) == "varnoke") {
      cases.push_back({{"--scale", "0"}, "--scale: expects a whole number from 1 to 8"});
      cases.push_back({{"--scale=9"}, "--scale: expects a whole number from 1 to 8"});
      cases.push_back({{"--scale"}, "--scale: expects a value"});
    } else {
      cases.push_back({{"--scale", "2"}, "--scale: unknown option"});
    }
    for (const Case& c : cases) {
      std::vector<std::string> argv = {p.path};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const auto r = run_command(argv, kNoDisplay);
      EXPECT_TRUE(r.status.exited && r.status.code == 2) << p.name << " " << c.args[0] << r.err;
      // Standard error must be exactly two lines, the program name with the complaint and then a
      // hint to run --help, while standard output stays empty.
      EXPECT_EQ(r.err, std::string(p.name) + ": " + c.said + "\nTry '" + p.name + " --help'.\n")
          << p.name << " " << c.args[0];
      EXPECT_EQ(r.out, "") << p.name;
    }
  }
}

}  // namespace
