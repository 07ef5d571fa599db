// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch needs no /proc: where it is not mounted (a private mount
// namespace with an empty file system over it), the file jobs, the chained
// one, one with a byte 26 and standard input, give what they give with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "support/privileged.h"
#include "support/sanitizers.h"

namespace {

using namespace batch_testing;

// Runs the program in a mount namespace of its own with /proc hidden;
// exit 121 when that namespace cannot be made.
const std::vector<std::string> kWithoutProc = {
    "/usr/bin/unshare", "-m", "/bin/sh", "-c",
    "mount -t tmpfs none /proc && [ ! -e /proc/self ] || exit 121; exec \"$0\" \"$@\""};

struct NoProcCase {
  const char* what;
  std::vector<std::string> args;  // after the PIN's options
  std::string input;              // of file.txt, or standard input for "-"
  std::vector<std::string> outputs;
};

TEST(PrivilegedBatch, FileJobsWorkWhereProcIsNotMounted) {
  if (::geteuid() != 0) VARNOKE_SKIP_UNPRIVILEGED("hiding /proc needs root");
  if (testsupport::kUnderAddressSanitizer || testsupport::kUnderThreadSanitizer)
    GTEST_SKIP() << "the sanitizers' own run-time reads /proc";
  const std::string text = "Attack at dawn, 1944.\nThe quick brown fox.\n";
  const NoProcCase cases[] = {
      {"both passes",
       {"encrypt", "--all-outputs", "file.txt"},
       text,
       {"E1_file.txt", "E2_file.txt"}},
      {"chained", {"encrypt", "--result-only", "file.txt"}, text, {"E2_file.txt"}},
      {"a byte 26",
       {"encrypt", "--all-outputs", "file.txt"},
       text + '\x1a' + "after",
       {"E2_file.txt"}},
      {"standard input", {"encrypt", "-"}, text + '\x1a' + "after", {}},
  };
  for (const NoProcCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir with;
    TempDir without;
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--pin-fd", "3"});
    bool from_stdin = c.args.back() == "-";
    for (const TempDir* dir : {&with, &without}) write_file(*dir / "file.txt", c.input);
    BatchRun run{args, with.path(), {}, "1234"};
    if (from_stdin) run.stdin_bytes = c.input;
    BatchResult expected = run_batch(run);
    ASSERT_NE(expected.code, 2) << "the run with /proc was refused: " << expected.err;
    run.folder = without.path();
    run.wrapper = kWithoutProc;
    BatchResult got = run_batch(run);
    if (got.exited && got.code == 121) {
      VARNOKE_SKIP_UNPRIVILEGED("no private mount namespace here: " + got.err);
    }
    EXPECT_EQ(got.code, expected.code) << got.err;
    EXPECT_EQ(got.err, expected.err);
    EXPECT_TRUE(got.out == expected.out) << "standard output differs";
    for (const std::string& name : c.outputs) {
      ASSERT_TRUE(exists(with / name)) << name;
      EXPECT_TRUE(read_file(without / name) == read_file(with / name)) << name;
    }
  }
}

}  // namespace
