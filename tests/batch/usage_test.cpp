// SPDX-License-Identifier: GPL-2.0-or-later
// Usage errors end with status 2 and a message; --help and --version with 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using batch_testing::run_batch;
using testing_files::TempDir;
using testing_files::write_file;

// Each case runs in a folder holding notes.txt. The error stream must be exactly "varnoke-batch:
// ", the case's message, a newline and the --help pointer. Standard output must stay empty and the
// status must be 2.
TEST(BatchUsage, MistakesAreSaidInTheHouseFormAndEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* said;  // the first line; the second is always the pointer to --help
  };
  // A -j count too large for the program is refused with the same words as 0, a word or a negative
  // number. "--pin-fd=3" is recognised as --pin-fd, and "--pin=" is refused with the reason.
  const std::vector<Case> cases = {
      {{}, "give a command: encrypt, decrypt, rekey or find-pin"},
      {{"shuffle", "notes.txt"}, "unknown command 'shuffle' (encrypt, decrypt, rekey or find-pin)"},
      {{"encrypt", "--bogus", "notes.txt"}, "--bogus: unknown option"},
      {{"encrypt", "-j", "0", "notes.txt"}, "-j: expects a whole number of jobs, 1 or more"},
      {{"encrypt", "-j", "two", "notes.txt"}, "-j: expects a whole number of jobs, 1 or more"},
      {{"encrypt", "-j", "-3", "notes.txt"}, "-j: expects a whole number of jobs, 1 or more"},
      {{"encrypt", "-j", "99999999999", "notes.txt"},
       "-j: expects a whole number of jobs, 1 or more"},
      {{"encrypt", "--pin-fd", "x", "notes.txt"},
       "--pin-fd: expects a file descriptor number, 0 or more"},
      {{"decrypt", "--pin-file", "p", "--pin-fd", "3", "notes.txt"},
       "--pin-file and --pin-fd cannot be given together"},
      {{"decrypt", "-", "-"}, "standard input (-) can be named only once"},
      {{"decrypt", "-", "--", "-"}, "standard input (-) can be named only once"},
      {{"encrypt", "--pin-fd", "0", "-"}, "--pin-fd 0 and - both want standard input"},
      {{"encrypt", "-o", "x", "notes.txt", "other.txt"}, "-o: takes the result of one FILE, not 2"},
      // An option of another command does not apply here.
      {{"decrypt", "--include-outputs", "notes.txt"},
       "--include-outputs: does not apply to decrypt"},
      {{"decrypt", "--allow-loss", "notes.txt"}, "--allow-loss: does not apply to decrypt"},
      {{"encrypt", "--no-pin-check", "notes.txt"}, "--no-pin-check: does not apply to encrypt"},
      {{"encrypt", "--new-pin-fd", "3", "notes.txt"}, "--new-pin-fd: does not apply to encrypt"},
      {{"rekey", "--all-outputs", "notes.txt"}, "--all-outputs: does not apply to rekey"},
      {{"rekey", "--force", "notes.txt"}, "--force: does not apply to rekey"},
      {{"find-pin", "-j", "2", "notes.txt"}, "-j: does not apply to find-pin"},
      {{"find-pin", "--pin-fd=3", "notes.txt"}, "--pin-fd: does not apply to find-pin"},
      {{"encrypt", "--all-outputs", "--result-only", "notes.txt"},
       "--all-outputs and --result-only cannot be given together"},
      {{"decrypt", "--all-outputs", "-o", "x", "notes.txt"},
       "-o writes the result alone; --all-outputs cannot go with it"},
      {{"encrypt", "-r", "-o", "x", "notes.txt"},
       "-o: takes the result of one FILE, not of a walk (-r)"},
      {{"encrypt", "--pin=1234", "notes.txt"},
       "the PIN is never taken from the command line, where other users can see it; give it on "
       "the terminal, with --pin-file or with --pin-fd"},
  };
  TempDir dir;
  write_file(dir / "notes.txt", "text");
  for (const auto& c : cases) {
    auto r = run_batch({c.args, dir.path(), {}, "1234"});
    std::string shown;
    // The joined arguments serve only to name the failing case in the test's output.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 2) << shown << r.err;
    EXPECT_EQ(r.err, std::string("varnoke-batch: ") + c.said + "\nTry 'varnoke-batch --help'.\n")
        << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// "--" ends the options wherever it stands: what follows is a FILE.
TEST(BatchUsage, DoubleDashMakesFilesOfWhatFollows) {
  TempDir dir;
  write_file(dir / "a.txt", "text");
  write_file(dir / "-b.txt", "text");
  write_file(dir / "--force", "text");
  // There are two forms: "--" after a FILE, and "--" right after the command. In both, "-b.txt"
  // and "--force" must be enciphered as files, never taken as options.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "--pin-fd", "3", "a.txt", "--", "-b.txt", "--force"},
        std::vector<std::string>{"encrypt", "--", "a.txt", "-b.txt", "--force"}}) {
    std::vector<std::string> run_args = args;
    // Only the second form has "--" straight after the command. --pin-fd 3 is inserted before it
    // so that it is still read as an option.
    if (run_args[1] == "--") run_args.insert(run_args.begin() + 1, {"--pin-fd", "3"});
    // A fresh folder for each form keeps the first form's E2_ outputs from making the second
    // refuse them as existing.
    TempDir run_dir;
    for (const char* name : {"a.txt", "-b.txt", "--force"}) write_file(run_dir / name, "text");
    auto r = run_batch({run_args, run_dir.path(), {}, "1234"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* name : {"E2_a.txt", "E2_-b.txt", "E2_--force"}) {
      EXPECT_TRUE(testing_files::exists(run_dir / name)) << name;
    }
  }
}

// The program's help fits one screen; each command's lists its own options
// and no other command's.
TEST(BatchUsage, HelpAndVersion) {
  TempDir dir;
  auto help = run_batch({{"--help"}, dir.path()});
  EXPECT_EQ(help.code, 0);
  // At most 24 newlines are allowed in the top-level help.
  EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24) << help.out;
  // find equal to rfind means "Usage:" appears at most once.
  EXPECT_EQ(help.out.find("Usage:"), help.out.rfind("Usage:")) << help.out;
  for (const char* part : {"encrypt", "decrypt", "rekey", "find-pin", "man varnoke-batch",
                           "varnoke-batch decrypt E2_notes.txt", "varnoke-batch rekey"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << " missing from\n" << help.out;
  }
  struct Case {
    const char* command;
    std::vector<std::string> listed;
    std::vector<std::string> absent;
  };
  // Each command's help must list its own options and none of the options the usage cases reject
  // for that command.
  const Case cases[] = {
      {"encrypt",
       {"--all-outputs", "--allow-loss", "--include-outputs", "--recursive", "--output",
        "--pin-file"},
       {"--no-pin-check", "--new-pin-file"}},
      {"decrypt",
       {"--all-outputs", "--no-pin-check", "--force", "--recursive", "--output"},
       {"--allow-loss", "--include-outputs", "--new-pin-fd"}},
      {"rekey",
       {"--pin-file", "--new-pin-file", "--new-pin-fd", "--no-pin-check", "--recursive", "--jobs"},
       {"--output", "--force", "--all-outputs", "--allow-loss"}},
      {"find-pin", {"FILE"}, {"--pin-file", "--jobs", "--output"}},
  };
  for (const Case& c : cases) {
    auto r = run_batch({{c.command, "--help"}, dir.path()});
    EXPECT_EQ(r.code, 0) << c.command;
    for (const auto& option : c.listed) {
      EXPECT_NE(r.out.find(option), std::string::npos) << c.command << " " << option << "\n"
                                                       << r.out;
    }
    for (const auto& option : c.absent) {
      EXPECT_EQ(r.out.find(option), std::string::npos) << c.command << " " << option << "\n"
                                                       << r.out;
    }
  }
  auto version = run_batch({{"--version"}, dir.path()});
  EXPECT_EQ(version.code, 0);
  // rfind from position 0 returning 0 tests that the output starts with "varnoke-batch ".
  EXPECT_EQ(version.out.rfind("varnoke-batch ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nLicence GPLv2+: GNU GPL version 2 or later"), std::string::npos)
      << version.out;
}

// Whatever a command prints, a standard output that refuses it (a full
// disk: /dev/full) is said and fails the run, never a silent success.
TEST(BatchUsage, AStandardOutputThatRefusesTheWritesIsSaidAndFailsTheRun) {
  // E2_t.txt is made with PIN 2107. Each command then runs with standard output on /dev/full,
  // where every write fails with "No space left on device".
  TempDir dir;
  write_file(dir / "t.txt", "The quick brown fox jumps over the lazy dog.\n");
  auto made = run_batch(
      {{"encrypt", "-q", "--result-only", "--pin-fd", "3", "t.txt"}, dir.path(), {}, "2107"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::vector<std::vector<std::string>> commands = {
      {"find-pin", "E2_t.txt"},
      {"find-pin", "E2_t.txt", "E2_t.txt"},
      {"find-pin", "-"},
      {"--help"},
      {"--version"},
      {"encrypt", "--help"},
      {"find-pin", "--help"},
      {"encrypt", "--pin-fd", "3", "-"},
      {"encrypt", "--pin-fd", "3", "-o", "-", "t.txt"},
      {"decrypt", "--pin-fd", "3", "-o", "-", "E2_t.txt"},
  };
  for (const auto& args : commands) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    // Each command gets a newly opened /dev/full, which is closed after its run.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // Every case gets E2_t.txt's bytes as standard input; the cases that name "-" read them.
    batch_testing::BatchRun run{args, dir.path(), testing_files::read_file(dir / "E2_t.txt"),
                                "2107"};
    run.stdout_fd = full;
    auto r = run_batch(run);
    ::close(full);
    EXPECT_EQ(r.code, 1) << shown << r.err;
    // The whole error stream must be this one line, so the run says nothing else before failing.
    EXPECT_EQ(r.err, "varnoke-batch: standard output: No space left on device\n") << shown;
  }
}

}  // namespace
