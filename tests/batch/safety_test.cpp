// SPDX-License-Identifier: GPL-2.0-or-later
// Nothing half-done, nothing replaced by surprise: existing outputs,
// permissions, failing files among good ones, reports, and signals in the
// middle of a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using batch_testing::BatchProcess;
using batch_testing::run_batch;
using testing_files::exists;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

using batch_testing::kText;

std::vector<std::string> temporary_files(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name.find(".varnoke-") != std::string::npos) found.push_back(name);
  }
  return found;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(BatchSafety, AnExistingOutputIsRefusedUnlessForced) {
  TempDir dir;
  write_file(dir / "notes.txt", kText);
  write_file(dir / "E2_notes.txt", "keep me");
  auto refused = run_batch(
      {{"encrypt", "--all-outputs", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find(
                "varnoke-batch: E2_notes.txt: exists; --force replaces it, -o writes elsewhere"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), "keep me");
  EXPECT_FALSE(exists(dir / "E1_notes.txt"));

  // A link in the output's place is replaced, never written through.
  write_file(dir / "target.txt", "not to be touched");
  std::filesystem::remove(dir / "E2_notes.txt");
  std::filesystem::create_symlink(dir / "target.txt", dir / "E2_notes.txt");
  auto forced =
      run_batch({{"encrypt", "--all-outputs", "-q", "--force", "--pin-fd", "3", "notes.txt"},
                 dir.path(),
                 {},
                 "1234"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "E2_notes.txt"));
  EXPECT_EQ(read_file(dir / "target.txt"), "not to be touched");
  EXPECT_EQ(read_file(dir / "E2_notes.txt").size(), read_file(dir / "E1_notes.txt").size());
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(BatchSafety, OutputsGoBesideEachFileNamedFromTheCurrentDirectory) {
  TempDir dir;
  TempDir elsewhere;
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub/notes.txt", kText);
  write_file(elsewhere / "far.txt", kText);
  write_file(dir / "sub/café ünï.txt", kText);  // names are bytes, passed on unchanged
  write_file(dir / "sub/E2_old.txt", "old");
  write_file(dir / "sub/old.txt", kText);
  auto r = run_batch({{"encrypt", "--all-outputs", "-q", "--pin-fd", "3", "sub/notes.txt",
                       elsewhere / "far.txt", "sub/old.txt", "sub/café ünï.txt"},
                      dir.path(),
                      {},
                      "1234"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "varnoke-batch: sub/E2_old.txt: exists; --force replaces it, -o writes elsewhere\n");
  EXPECT_TRUE(exists(dir / "sub/E1_notes.txt"));
  EXPECT_EQ(read_file(dir / "sub/E2_notes.txt"), read_file(elsewhere / "E2_far.txt"));
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
  EXPECT_EQ(read_file(dir / "sub/E2_café ünï.txt"), read_file(elsewhere / "E2_far.txt"));
  EXPECT_TRUE(temporary_files(dir / "sub").empty());
}

TEST(BatchSafety, OutputsAreNoMoreReadableThanTheirSource) {
  TempDir dir;
  write_file(dir / "secret.txt", kText);
  ::chmod((dir / "secret.txt").c_str(), 0600);
  auto r = run_batch(
      {{"encrypt", "--all-outputs", "-q", "--pin-fd", "3", "secret.txt"}, dir.path(), {}, "1234"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(mode_of(dir / "E1_secret.txt"), 0600u);
  EXPECT_EQ(mode_of(dir / "E2_secret.txt"), 0600u);
}

TEST(BatchSafety, AFailingFileDoesNotStopTheOthers) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(dir / name, kText);
  std::filesystem::create_directory(dir / "folder.txt");
  // E2_c.txt is a directory, which is never replaced, even with --force.
  std::filesystem::create_directory(dir / "E2_c.txt");
  auto r = run_batch({{"encrypt", "--all-outputs", "-v", "--force", "-j", "2", "--pin-fd", "3",
                       "a.txt", "missing.txt", "folder.txt", "c.txt", "b.txt"},
                      dir.path(),
                      {},
                      "1234"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("varnoke-batch: missing.txt: No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: folder.txt: Is a directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("varnoke-batch: E2_c.txt: is a folder; only a file of your own is "
                       "replaced, so nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists(dir / "E1_c.txt"));
  EXPECT_NE(r.err.find("varnoke-batch: 2 files enciphered, 3 failed"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "E2_a.txt"), read_file(dir / "E2_b.txt"));
  EXPECT_FALSE(read_file(dir / "E2_a.txt").empty());
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(BatchSafety, ARefusedWriteEndsThatJobWithNothingWritten) {
  TempDir dir;
  write_file(dir / "small.txt", "a few words");
  std::string big;
  for (int i = 0; i < 100; ++i) big += kText;
  write_file(dir / "big.txt", big);
  // Files may grow to 2 KB: the big file's outputs cannot be written.
  auto r = run_batch({{"encrypt", "--all-outputs", "-v", "--pin-fd", "3", "big.txt", "small.txt"},
                      dir.path(),
                      {},
                      "1234",
                      false,
                      2048});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("varnoke-batch: big.txt: Path/File access error (error 75, line 8"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 file enciphered, 1 failed"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir / "E1_big.txt"));
  EXPECT_FALSE(exists(dir / "E2_big.txt"));
  EXPECT_TRUE(exists(dir / "E2_small.txt"));
  EXPECT_TRUE(temporary_files(dir.path()).empty());

  // Standard input is a stream, written as it comes: a refused write to
  // standard output ends the run there, said.
  auto piped = run_batch({{"encrypt", "--pin-fd", "3", "-"}, dir.path(), big, "1234", false, 2048});
  EXPECT_EQ(piped.code, 1) << piped.err;
  EXPECT_NE(piped.err.find("varnoke-batch: standard output: File too large"), std::string::npos)
      << piped.err;
  EXPECT_LE(piped.out.size(), 2048u);
}

TEST(BatchSafety, AReportNamesTheFileTheErrorAndTheLineAndTheJobGoesOn) {
  TempDir dir;
  write_file(dir / "notes.txt", std::string("abc\x1a"
                                            "def",
                                            7));
  write_file(dir / "plain.txt", "abc");
  auto r = run_batch({{"encrypt", "--all-outputs", "-v", "--pin-fd", "3", "notes.txt", "plain.txt"},
                      dir.path(),
                      {},
                      "1234"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("varnoke-batch: notes.txt: Input past end of file (error 62, line 77)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("2 files enciphered (1 with errors reported), 0 failed"), std::string::npos)
      << r.err;
  // As after Yes: the outputs are complete up to the byte 26.
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), read_file(dir / "E2_plain.txt"));
}

// Many files with existing outputs, a signal once the first job has begun:
// every output is either its old content or complete, and no temporary
// file is left.
void expect_signal_leaves_nothing_half_done(int signal_number, bool to_the_group) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 800; ++i) big += kText;
  const int kFiles = 200;
  std::vector<std::string> args = {"encrypt", "--all-outputs", "--force", "-j",
                                   "2",       "--pin-fd",      "3"};
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    write_file(dir / name, big);
    write_file(dir / ("E1_" + name), "old E1");
    write_file(dir / ("E2_" + name), "old E2");
    args.push_back(name);
  }
  // The complete outputs, from a folder of one file.
  TempDir reference;
  write_file(reference / "f.txt", big);
  ASSERT_EQ(run_batch({{"encrypt", "--all-outputs", "-q", "--pin-fd", "3", "f.txt"},
                       reference.path(),
                       {},
                       "1234"})
                .code,
            0);
  const std::string complete_e1 = read_file(reference / "E1_f.txt");
  const std::string complete_e2 = read_file(reference / "E2_f.txt");

  BatchProcess run({args, dir.path(), {}, "1234"});
  // Caught once the first jobs have given their outputs their names.
  while (read_file(dir / "E2_f0.txt") == "old E2") {
    ASSERT_TRUE(::kill(run.pid(), 0) == 0) << "the run ended before any job began";
  }
  ::kill(to_the_group ? -run.pid() : run.pid(), signal_number);
  auto r = run.finish();
  EXPECT_FALSE(r.exited) << r.err;
  EXPECT_EQ(r.signal, signal_number);
  // A kill the run cannot see may come between an exchange and the removal
  // of its staging folder; the next output of that name removes it.
  const bool leftovers_allowed = signal_number == SIGKILL;
  if (!leftovers_allowed) {
    EXPECT_TRUE(temporary_files(dir.path()).empty());
  }
  int old_files = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string e1 = read_file(dir / ("E1_f" + std::to_string(i) + ".txt"));
    std::string e2 = read_file(dir / ("E2_f" + std::to_string(i) + ".txt"));
    EXPECT_TRUE(e1 == "old E1" || e1 == complete_e1) << i;
    EXPECT_TRUE(e2 == "old E2" || e2 == complete_e2) << i;
    old_files += e2 == "old E2" ? 1 : 0;
    EXPECT_EQ(read_file(dir / ("f" + std::to_string(i) + ".txt")), big);
  }
  EXPECT_GT(old_files, 0);
  if (leftovers_allowed) {
    auto again = run_batch({args, dir.path(), {}, "1234"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(temporary_files(dir.path()).empty()) << "a later run left what the kill left";
  }
}

TEST(BatchSafety, SigtermLeavesNothingHalfDone) {
  expect_signal_leaves_nothing_half_done(SIGTERM, false);
}

TEST(BatchSafety, SigintToTheWholeGroupLeavesNothingHalfDone) {
  // As Ctrl+C in a terminal: the jobs get the signal too.
  expect_signal_leaves_nothing_half_done(SIGINT, true);
}

TEST(BatchSafety, SigkillLeavesNothingHalfDone) {
  // Nothing of the run's own runs after it: the outputs' names alone tell.
  expect_signal_leaves_nothing_half_done(SIGKILL, false);
}

}  // namespace
