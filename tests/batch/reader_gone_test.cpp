// SPDX-License-Identifier: GPL-2.0-or-later
// A reader that goes away (`| head -c 10`) ends every command silently, as
// it ends cat: killed by SIGPIPE, status 141 in the shell, no message and
// nothing left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using batch_testing::run_batch;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// Runs `command` (shell words, the program first) in `folder` through a
// real pipe into `head -c 10`, standard error into `err_path`; the status
// the shell gives the program.
int status_into_head(const std::string& folder, const std::string& command,
                     const std::string& err_path) {
  std::string script = "cd '" + folder + "' && '" VARNOKE_BATCH_BIN "' " + command + " 2>'" +
                       err_path + "' | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}";
  ::setenv("VARNOKE_SCRIPT", script.c_str(), 1);
  int status = std::system("bash --norc --noprofile -c 'eval \"$VARNOKE_SCRIPT\"'");
  ::unsetenv("VARNOKE_SCRIPT");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReaderGone, EveryCommandEndsSilentlyWithStatus141) {
  TempDir dir;
  TempDir scratch;
  std::string text;
  while (text.size() < (4u << 20)) text += "The quick brown fox jumps over the lazy dog.\n";
  write_file(dir / "big.txt", text);
  write_file(dir / "s.txt", "Meet me at noon by the old bridge.\n");
  write_file(dir / "pin", "2107\n");
  ::chmod((dir / "pin").c_str(), 0600);
  for (const char* name : {"big.txt", "s.txt"}) {
    auto r = run_batch({{"encrypt", "-q", "--pin-file", "pin", name}, dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string many;
  for (int i = 0; i < 300; ++i) many += " E2_s.txt";  // far more than a pipe holds
  const std::vector<std::string> commands = {
      "encrypt --pin-file pin - < big.txt",
      "encrypt --pin-file pin < big.txt",
      "encrypt --pin-file pin -o - big.txt",
      "decrypt --pin-file pin < E2_big.txt",
      "decrypt --pin-file pin -o /dev/stdout E2_big.txt",
      "find-pin" + many,
  };
  const std::set<std::string> before = names_in(dir.path());
  for (const std::string& command : commands) {
    const std::string err = scratch / "err";
    EXPECT_EQ(status_into_head(dir.path(), command, err), 141) << command;
    EXPECT_EQ(read_file(err), "") << command;
    EXPECT_EQ(names_in(dir.path()), before) << command;
  }
}

}  // namespace
