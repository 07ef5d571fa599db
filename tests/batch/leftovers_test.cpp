// SPDX-License-Identifier: GPL-2.0-or-later
// A run over many files of one folder removes what a killed run left of
// their outputs (hidden staging folders), for the first files and the last
// alike, and leaves one whose file another job still holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "batch/batch_runner.h"
#include "runtime/temp_dir.h"

namespace {

using batch_testing::kText;
using batch_testing::run_batch;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

TEST(BatchLeftovers, ARunOverManyFilesRemovesAKilledRunsLeftoversOfAnyOfThem) {
  TempDir dir;
  const int kFiles = 20;
  std::vector<std::string> args = {"encrypt", "-q", "--pin-fd", "3"};
  std::set<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(100 + i) + ".txt";
    write_file(dir / name, kText);
    args.push_back(name);
    expected.insert(name);
    expected.insert("E2_" + name);
  }
  for (const char* staging : {".E2_f101.txt.varnoke-0", ".E2_f117.txt.varnoke-4",
                              ".E2_f118.txt.varnoke-0", ".E2_f119.txt.varnoke-1"}) {
    ASSERT_EQ(::mkdir((dir / staging).c_str(), 0700), 0);
  }
  write_file(dir / ".E2_f101.txt.varnoke-0/output", "half of a killed run's output");
  write_file(dir / ".E2_f117.txt.varnoke-4/output", "half of a killed run's output");
  write_file(dir / ".E2_f119.txt.varnoke-1/output", "another job's output");
  int held = ::open((dir / ".E2_f119.txt.varnoke-1/output").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  expected.insert(".E2_f119.txt.varnoke-1");

  auto r = run_batch({args, dir.path(), {}, "1234"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(dir / ".E2_f119.txt.varnoke-1/output"), "another job's output");
  // Each output is the one its file gives alone.
  TempDir alone;
  write_file(alone / "f.txt", kText);
  ASSERT_EQ(run_batch({{"encrypt", "-q", "--pin-fd", "3", "f.txt"}, alone.path(), {}, "1234"}).code,
            0);
  for (const char* name : {"E2_f101.txt", "E2_f117.txt", "E2_f118.txt"}) {
    EXPECT_EQ(read_file(dir / name), read_file(alone / "E2_f.txt")) << name;
  }
  ::close(held);
}

}  // namespace
