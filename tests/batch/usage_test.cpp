// Usage errors end with status 2 and a message; --help and --version with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using batch_testing::run_batch;
using testing_files::TempDir;
using testing_files::write_file;

TEST(BatchUsage, MistakesEndWithStatusTwoAndAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const std::vector<Case> cases = {
      {{}, "A subcommand is required"},
      {{"shuffle", "notes.txt"}, "unknown command 'shuffle'"},
      {{"encrypt"}, "files is required"},
      {{"encrypt", "--bogus", "notes.txt"}, "--bogus"},
      {{"encrypt", "-j", "0", "notes.txt"}, "-j"},
      {{"encrypt", "-j", "two", "notes.txt"}, "two"},
      {{"decrypt", "--pin-file", "p", "--pin-fd", "3", "notes.txt"}, "cannot be given together"},
      {{"decrypt", "-", "-"}, "can be named only once"},
      {{"encrypt", "--pin-fd", "0", "-"}, "both want standard input"},
  };
  TempDir dir;
  write_file(dir / "notes.txt", "text");
  for (const auto& c : cases) {
    auto r = run_batch({c.args, dir.path(), {}, "1234"});
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 2) << shown << r.err;
    EXPECT_EQ(r.err.rfind("varnoke-batch: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << shown << r.err;
  }
}

TEST(BatchUsage, HelpAndVersion) {
  TempDir dir;
  auto help = run_batch({{"--help"}, dir.path()});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("encrypt"), std::string::npos);
  auto command_help = run_batch({{"decrypt", "--help"}, dir.path()});
  EXPECT_EQ(command_help.code, 0);
  EXPECT_NE(command_help.out.find("--pin-file"), std::string::npos) << command_help.out;
  auto version = run_batch({{"--version"}, dir.path()});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("varnoke-batch ", 0), 0u) << version.out;
}

}  // namespace
