// SPDX-License-Identifier: GPL-2.0-or-later
// Many files' jobs in one process at once, each on its own thread with its
// own run-time job, under different PINs and commands: each writes exactly
// what it writes alone, reports included, wherever its byte 26 stands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/command_line.h"
#include "batch/file_job.h"
#include "batch/job_files.h"
#include "batch/job_key.h"
#include "batch/job_report.h"
#include "runtime/job.h"
#include "runtime/temp_dir.h"

namespace {

using batch::Command;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

constexpr size_t kBlockBytes = 64 * 1024;  // the streams' and the stream job's reads
constexpr size_t kFileLength = 3 * kBlockBytes + 500;
// From this size on, a chained job works its blocks on two threads.
constexpr size_t kBigFileLength = 12 * kBlockBytes + 500;

struct JobCase {
  Command command;
  std::string pin;
  bool result_only;
  std::string bytes;
};

struct JobResult {
  int outcome = -1;
  bool committed = false;
  std::optional<std::string> middle;
  std::optional<std::string> result;
};

// Text with every byte value but 26, `length` bytes, starting at `seed`.
std::string every_byte_but_26(size_t length, int seed) {
  std::string s;
  for (size_t i = 0; s.size() < length; ++i) {
    auto b = static_cast<unsigned char>((i * 7 + static_cast<size_t>(seed)) % 256);
    if (b != 26) s.push_back(static_cast<char>(b));
  }
  return s;
}

// The byte-26 placements of the stream tests: either side of a read's
// edge, in the middle of a later read, none, first, last.
std::vector<std::optional<size_t>> placements(size_t length) {
  return {kBlockBytes - 1, 2 * kBlockBytes + 123, kBlockBytes, std::nullopt, size_t{0},
          length - 1,      kBlockBytes + 1,       length / 2};
}

// `count` cases of `length` bytes: both commands, several PINs, with and
// without the intermediate file, every placement of a byte 26.
std::vector<JobCase> job_cases(size_t count, size_t length) {
  const char* pins[] = {"1234", "2107", "2950", "0090", "1235", "2999"};
  auto places = placements(length);
  std::vector<JobCase> cases;
  for (size_t i = 0; i < count; ++i) {
    JobCase c;
    c.command = i % 2 == 0 ? Command::Encrypt : Command::Decrypt;
    c.pin = pins[i % std::size(pins)];
    c.result_only = (i / 2) % 2 == 1;
    c.bytes = every_byte_but_26(length, static_cast<int>(i));
    if (auto place = places[i % places.size()]) c.bytes[*place] = '\x1a';
    cases.push_back(std::move(c));
  }
  return cases;
}

// Makes the folder `path` and gives it back.
std::string made_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) ADD_FAILURE() << "cannot make " << path;
  return path;
}

batch::BatchOptions options_for(const JobCase& c) {
  batch::BatchOptions o;
  o.command = c.command;
  o.result_only = c.result_only;
  o.no_pin_check = true;  // arbitrary bytes deciphered: the misfit is only warned of
  o.quiet = true;
  o.jobs = 1;
  return o;
}

// The case's job on the calling thread, from preparing its files to naming
// its outputs, in `folder`.
JobResult run_case(const JobCase& c, const cipher::CipherState& state, const std::string& folder) {
  const std::string name = folder + "/file.txt";
  write_file(name, c.bytes);
  batch::BatchOptions options = options_for(c);
  options.files = {name};
  JobResult r;
  batch::FileJob job;
  if (!batch::prepare_job(name, options, job)) return r;
  runtime::Job work;
  r.outcome = batch::run_file_job(job, state, options, work);
  r.committed =
      (r.outcome & ~batch::kJobLossBit) != batch::kJobFailed && batch::commit_job(job, false);
  if (!r.committed) batch::discard_job(job);
  const bool encrypt = c.command == Command::Encrypt;
  std::string middle = folder + (encrypt ? "/E1_file.txt" : "/D1_file.txt");
  std::string result = folder + (encrypt ? "/E2_file.txt" : "/D2_file.txt");
  if (testing_files::exists(middle)) r.middle = read_file(middle);
  if (testing_files::exists(result)) r.result = read_file(result);
  return r;
}

std::vector<cipher::CipherState> keys_for(const std::vector<JobCase>& cases) {
  std::vector<cipher::CipherState> keys;
  for (const JobCase& c : cases) {
    std::optional<cipher::CipherState> state = batch::key_for_pin(c.command, c.pin);
    if (!state) ADD_FAILURE() << "no key for PIN " << c.pin;
    keys.push_back(state.value_or(cipher::CipherState{}));
  }
  return keys;
}

// Runs every case alone, then all at once, each in a folder of its own,
// and holds each job at once to its job alone.
void expect_at_once_as_alone(const std::vector<JobCase>& cases, bool reports_expected = true) {
  std::vector<cipher::CipherState> keys = keys_for(cases);
  ASSERT_FALSE(::testing::Test::HasFailure());
  TempDir alone_dir;
  TempDir at_once_dir;
  std::vector<std::string> alone_folders;
  std::vector<std::string> at_once_folders;
  for (size_t i = 0; i < cases.size(); ++i) {
    alone_folders.push_back(made_folder(alone_dir / std::to_string(i)));
    at_once_folders.push_back(made_folder(at_once_dir / std::to_string(i)));
  }

  std::vector<JobResult> alone;
  for (size_t i = 0; i < cases.size(); ++i) {
    alone.push_back(run_case(cases[i], keys[i], alone_folders[i]));
  }

  std::vector<JobResult> at_once(cases.size());
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      // Every thread waits for the others, so the jobs' statements interleave.
      ready.fetch_add(1);
      while (ready.load() < cases.size()) std::this_thread::yield();
      at_once[i] = run_case(cases[i], keys[i], at_once_folders[i]);
    });
  }
  for (auto& t : threads) t.join();

  int reported = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ", PIN " + cases[i].pin);
    EXPECT_EQ(at_once[i].outcome, alone[i].outcome);
    EXPECT_EQ(at_once[i].committed, alone[i].committed);
    EXPECT_TRUE(at_once[i].middle == alone[i].middle) << "the intermediate files differ";
    EXPECT_TRUE(at_once[i].result == alone[i].result) << "the results differ";
    EXPECT_TRUE(alone[i].result.has_value());
    reported += (alone[i].outcome & ~batch::kJobLossBit) == batch::kJobReported ? 1 : 0;
  }
  // The byte 26 placements gave reports, which stay with their own jobs.
  if (reports_expected) {
    EXPECT_GT(reported, 0);
  }
}

void expect_at_once_as_alone(size_t count, size_t length = kFileLength) {
  expect_at_once_as_alone(job_cases(count, length));
}

TEST(JobsAtOnce, TwoJobsGiveWhatEachGivesAlone) {
  expect_at_once_as_alone(2);
}

TEST(JobsAtOnce, SixtyFourJobsGiveWhatEachGivesAlone) {
  expect_at_once_as_alone(64);
}

TEST(JobsAtOnce, BigFilesWrittenByThreadsOfTheirOwnGiveWhatEachGivesAlone) {
  expect_at_once_as_alone(8, kBigFileLength);
}

// Big files the chain takes whole, with no byte 26, enciphered and
// deciphered with no intermediate file: both threads of each job work its
// blocks, beside the other jobs' threads.
TEST(JobsAtOnce, BigFilesTheChainTakesWholeGiveWhatEachGivesAlone) {
  std::vector<JobCase> cases;
  const char* pins[] = {"1234", "0090", "2950", "2107"};
  for (size_t i = 0; i < std::size(pins); ++i) {
    Command command = i % 2 == 0 ? Command::Encrypt : Command::Decrypt;
    // Deciphered, every byte value would leave some to the passes; text is
    // taken whole.
    std::string bytes = every_byte_but_26(kBigFileLength, 40 + static_cast<int>(i));
    if (command == Command::Decrypt) {
      std::string line = "Line " + std::to_string(i) + ": the quick brown fox, the lazy dog.\n";
      bytes.clear();
      while (bytes.size() < kBigFileLength) bytes += line;
    }
    cases.push_back({command, pins[i], true, bytes});
  }
  expect_at_once_as_alone(cases, false);
}

// A job to be stopped: the case's file written as file.txt in a folder of
// its own, its key cut and its job prepared.
struct StoppedJob {
  std::vector<cipher::CipherState> keys;
  TempDir dir;
  std::string folder;
  batch::BatchOptions options;
  batch::FileJob job;
};

void prepare_stopped(const JobCase& c, StoppedJob& s) {
  s.keys = keys_for({c});
  ASSERT_FALSE(::testing::Test::HasFailure());
  s.folder = made_folder(s.dir / "stopped");
  s.options = options_for(c);
  const std::string name = s.folder + "/file.txt";
  write_file(name, c.bytes);
  ASSERT_TRUE(batch::prepare_job(name, s.options, s.job));
}

// A job abandoned by whoever runs it fails and names nothing, whatever it
// had done; a job beside it on another thread is untouched.
TEST(JobsAtOnce, AnAbandonedJobFailsAndLeavesItsNeighbourWhole) {
  JobCase c{Command::Encrypt, "1234", false, every_byte_but_26(8 * kBlockBytes, 3)};
  StoppedJob s;
  ASSERT_NO_FATAL_FAILURE(prepare_stopped(c, s));
  runtime::Job work;
  runtime::abandon_job(work);
  int outcome = -1;
  std::thread runner([&] { outcome = batch::run_file_job(s.job, s.keys[0], s.options, work); });
  JobResult beside = run_case(c, s.keys[0], made_folder(s.dir / "beside"));
  runner.join();
  EXPECT_EQ(outcome, batch::kJobFailed);
  batch::discard_job(s.job);
  EXPECT_EQ(testing_files::names_in(s.folder), std::set<std::string>{"file.txt"});
  JobResult alone = run_case(c, s.keys[0], made_folder(s.dir / "alone"));
  EXPECT_EQ(beside.outcome & ~batch::kJobLossBit, batch::kJobDone);
  EXPECT_TRUE(beside.result.has_value());
  EXPECT_TRUE(beside.result == alone.result);
  EXPECT_TRUE(beside.middle == alone.middle);
}

// A big file's chained job abandoned while its two threads work its blocks
// (as Ctrl+C abandons every job) fails and names nothing, whatever share
// of the result it had written.
TEST(JobsAtOnce, AJobAbandonedWhileItsBlocksAreWorkedNamesNothing) {
  JobCase c{Command::Encrypt, "1234", true, std::string(32 << 20, 'e')};
  for (size_t i = 0; i < c.bytes.size(); i += 61) c.bytes[i] = '\n';
  StoppedJob s;
  ASSERT_NO_FATAL_FAILURE(prepare_stopped(c, s));
  runtime::Job work;
  std::atomic<bool> ended{false};
  int outcome = -1;
  std::thread runner([&] {
    outcome = batch::run_file_job(s.job, s.keys[0], s.options, work);
    ended.store(true);
  });
  // Abandoned once the result has its first blocks.
  struct stat st {};
  while (!ended.load() && (::fstat(s.job.result.file.fd, &st) != 0 || st.st_size == 0)) {
    std::this_thread::yield();
  }
  const bool midway = !ended.load();
  runtime::abandon_job(work);
  runner.join();
  if (!midway) GTEST_SKIP() << "the job ended before its result was looked at";
  EXPECT_EQ(outcome, batch::kJobFailed);
  batch::discard_job(s.job);
  EXPECT_EQ(testing_files::names_in(s.folder), std::set<std::string>{"file.txt"});
}

}  // namespace
