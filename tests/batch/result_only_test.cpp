// SPDX-License-Identifier: GPL-2.0-or-later
// --result-only and "-" chain the passes in memory when they can; what a
// user sees must not tell: the same result bytes, the same reports in the
// same order and the same exit status as the run that writes both files
// through the passes, for inputs the chain takes and those it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/job_key.h"
#include "cipher/chained_passes.h"
#include "support/random_inputs.h"

// Named, not anonymous: its helpers share their names with other files
// of this binary.
namespace result_only_test {

using batch_testing::BatchProcess;
using batch_testing::BatchResult;
using batch_testing::BatchRun;
using batch_testing::run_batch;
using batch_testing::run_batch_in_process;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

struct Input {
  const char* label;
  std::string bytes;
};

std::vector<Input> inputs() {
  std::mt19937 rng(2026);
  std::string big = testsupport::every_byte(rng, 300 * 1024, false);  // more than one block
  return {
      {"every byte, no 26", testsupport::every_byte(rng, 5000, false)},
      {"every byte, 26 in the middle", testsupport::every_byte(rng, 5000, true)},
      {"26 first", std::string("\x1a") + "after"},
      {"26 last", "text\r\n\n\r" + std::string("\x1a")},
      {"escape letters last", "one\r\ntwo\nqzjx"},
      {"several blocks, a 26 near the end", big + "\x1a" + "tail"},
  };
}

// The command and its options; a decipher takes any bytes given, whether
// the PIN fits them or not, so that its outputs can be compared.
std::vector<std::string> args(const std::string& command, std::vector<std::string> options) {
  options.insert(options.begin(), command);
  if (command == "decrypt") options.insert(options.begin() + 1, "--no-pin-check");
  return options;
}

struct Runs {
  BatchResult both;   // both files, through the passes
  BatchResult alone;  // --result-only
  BatchResult piped;  // "-"
  std::string both_result;
  std::string alone_result;
  std::vector<std::string> alone_files;  // left in the folder of --result-only
};

// The three runs compare what the command writes and says, so each is the
// command in a fork of this process rather than the program.
Runs run_three_ways(const std::string& command, const std::string& pin, const Input& input,
                    long size_limit_bytes = 0) {
  std::string result = (command == "encrypt" ? "E2_" : "D2_") + std::string("notes.txt");
  TempDir both;
  TempDir alone;
  write_file(both / "notes.txt", input.bytes);
  write_file(alone / "notes.txt", input.bytes);
  // The file's run with `outputs` (--all-outputs or --result-only) in `dir`.
  auto file_run = [&](const char* outputs, const TempDir& dir) {
    return run_batch_in_process({args(command, {"-q", outputs, "--pin-fd", "3", "notes.txt"}),
                                 dir.path(),
                                 {},
                                 pin,
                                 false,
                                 size_limit_bytes});
  };
  Runs r;
  r.both = file_run("--all-outputs", both);
  r.alone = file_run("--result-only", alone);
  r.piped = run_batch_in_process(
      {args(command, {"-q", "--pin-fd", "3", "-"}), alone.path(), input.bytes, pin});
  if (std::filesystem::exists(both / result)) r.both_result = read_file(both / result);
  if (std::filesystem::exists(alone / result)) r.alone_result = read_file(alone / result);
  for (const auto& e : std::filesystem::directory_iterator(alone.path())) {
    r.alone_files.push_back(e.path().filename().string());
  }
  return r;
}

std::string named_as_stdin(std::string err) {
  const std::string from = ": notes.txt: ";
  for (size_t at = err.find(from); at != std::string::npos; at = err.find(from, at)) {
    err.replace(at, from.size(), ": standard input: ");
  }
  return err;
}

TEST(ResultOnly, ChainedRunsShowWhatThePassesShow) {
  for (const std::string command : {"encrypt", "decrypt"}) {
    for (const std::string pin : {"1234", "0090", "2999", "0712"}) {
      for (const auto& input : inputs()) {
        SCOPED_TRACE(command + " PIN " + pin + " on " + input.label);
        Runs r = run_three_ways(command, pin, input);
        ASSERT_TRUE(r.both.exited && r.alone.exited && r.piped.exited);
        EXPECT_EQ(r.alone.code, r.both.code);
        EXPECT_EQ(r.alone.err, r.both.err);
        EXPECT_TRUE(r.alone_result == r.both_result) << "the result files differ";
        EXPECT_EQ(r.piped.code, r.both.code);
        EXPECT_EQ(r.piped.err, named_as_stdin(r.both.err));
        EXPECT_TRUE(r.piped.out == r.both_result) << "standard output differs";
      }
    }
  }
}

TEST(ResultOnly, AByte26GivesTheReportsOfThePasses) {
  Input input{"26 in the middle", std::string("ab") + "\x1a" + "cd"};
  Runs enciphered = run_three_ways("encrypt", "1234", input);
  EXPECT_EQ(enciphered.alone.code, 1);
  EXPECT_EQ(enciphered.alone.err,
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 77)\n");
  // Deciphering meets it in both passes, and the result keeps it last.
  Runs deciphered = run_three_ways("decrypt", "1234", input);
  EXPECT_EQ(deciphered.alone.code, 1);
  EXPECT_EQ(deciphered.alone.err,
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 120)\n"
            "varnoke-batch: notes.txt: Input past end of file (error 62, line 145)\n");
  ASSERT_FALSE(deciphered.alone_result.empty());
  EXPECT_EQ(deciphered.alone_result.back(), '\x1a');
}

TEST(ResultOnly, ARefusedWriteFailsTheFileAsThePassesDo) {
  std::mt19937 rng(5);
  Input input{"bigger than the limit", testsupport::every_byte(rng, 200 * 1024, false)};
  for (const std::string command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    Runs r = run_three_ways(command, "1234", input, 64 * 1024);
    EXPECT_EQ(r.alone.code, 1);
    EXPECT_EQ(r.alone.err, r.both.err);
    EXPECT_NE(r.alone.err.find("nothing written"), std::string::npos) << r.alone.err;
    EXPECT_EQ(r.alone_files, std::vector<std::string>{"notes.txt"});
  }
}

// Text the chain takes in groups: letters, capitals, spaces and line
// ends, every byte of it ordinary.
std::string plain_text(std::mt19937& rng, size_t length) {
  static const std::string kBytes = "etaoinshrdlucmfwypvbgkjqxz  ETAOIN.\n";
  std::uniform_int_distribution<size_t> pick(0, kBytes.size() - 1);
  std::string s;
  while (s.size() < length) s.push_back(kBytes[pick(rng)]);
  return s;
}

// The chain reads big files in blocks of 128 KiB and, from four blocks on,
// works them on two threads, each taking every other block: files of
// exactly one block and one byte more, of exactly four and five blocks
// (the last, empty read falling to either thread) and one byte more, a
// byte 26, a byte left out or a pending escape letter on either side of a
// cut and in either thread's blocks, and a byte left out only blocks after
// the start.
TEST(ResultOnly, BlockEdgesShowWhatThePassesShow) {
  constexpr size_t kBlock = 128 * 1024;
  std::mt19937 rng(31);
  auto with = [&](size_t length, std::vector<std::pair<size_t, char>> bytes) {
    std::string s = plain_text(rng, length);
    for (auto [at, b] : bytes) s[at] = b;
    return s;
  };
  // Before each cut a run of one letter, longer than the bytes a thread
  // looks back on to guess where the decode pass's pairs fall, of odd and
  // of even length: whichever letters the key deciphers to escape letters,
  // some runs leave the guess wrong and the block is worked again.
  auto runs_before_cuts = [&](size_t blocks) {
    std::string s = plain_text(rng, blocks * kBlock);
    for (size_t cut = 1; cut < blocks; ++cut) {
      const size_t run = 200 + cut % 2;
      s.replace(cut * kBlock - run, run, run, static_cast<char>('a' + (cut / 2) % 26));
    }
    return s;
  };
  // Deciphered under the PIN, a run of a letter that the first pass turns
  // into an escape letter, ending at the cut, leaves the decode pass a
  // letter pending across it; in a file of fewer blocks than two threads
  // take, one thread carries it from the block before. Lower-case words
  // only, so that the chain takes the whole file.
  auto pair_across_cut = [&](size_t cut, size_t length) {
    std::string s;
    while (s.size() < length) s += "the quick brown fox jumps over the lazy dog\n";
    s.resize(length);
    std::optional<cipher::CipherState> key = batch::key_for_pin(batch::Command::Decrypt, "1234");
    EXPECT_TRUE(key.has_value());
    if (!key) return s;
    const cipher::ChainedPasses passes = cipher::chained_passes(*key, cipher::kDecipher);
    const cipher::ByteMap& first = passes.first;
    for (int b = 'a'; b <= 'z'; ++b) {
      if (first.length[b] == 1 && passes.decode.escape_of[first.output[b][0]] != 0) {
        s.replace(cut - 201, 201, 201, static_cast<char>(b));
        return s;
      }
    }
    ADD_FAILURE() << "no letter deciphers to an escape letter";
    return s;
  };
  const std::vector<Input> edges = {
      {"exactly one block", plain_text(rng, kBlock)},
      {"one block and one byte", plain_text(rng, kBlock + 1)},
      {"26 last in a block", with(3 * kBlock, {{kBlock - 1, '\x1a'}})},
      {"26 first in a block", with(3 * kBlock, {{kBlock, '\x1a'}})},
      {"tabs either side of a cut", with(3 * kBlock, {{kBlock - 1, '\t'}, {kBlock, '\t'}})},
      {"the first tab five blocks in",
       with(6 * kBlock + 5,
            {{5 * kBlock + 77, '\t'}, {5 * kBlock + 78, '\xff'}, {6 * kBlock + 1, '\t'}})},
      {"many blocks of text", plain_text(rng, 6 * kBlock + 7)},
      {"many blocks, escape letters and rare bytes", testsupport::cipher_like(rng, 6 * kBlock)},
      {"a pair across the cut, one thread", pair_across_cut(kBlock, 2 * kBlock + 5)},
      {"many blocks, a 26 in the fifth", with(6 * kBlock, {{4 * kBlock + 3, '\x1a'}})},
      {"exactly four blocks", plain_text(rng, 4 * kBlock)},
      {"four blocks and one byte", plain_text(rng, 4 * kBlock + 1)},
      {"exactly five blocks", plain_text(rng, 5 * kBlock)},
      {"five blocks and one byte", plain_text(rng, 5 * kBlock + 1)},
      {"26 first in the second thread's block", with(6 * kBlock, {{3 * kBlock, '\x1a'}})},
      {"26 last in the second thread's block", with(6 * kBlock, {{2 * kBlock - 1, '\x1a'}})},
      {"26 last in the file", with(5 * kBlock, {{5 * kBlock - 1, '\x1a'}})},
      {"the first tab first in the second block", with(6 * kBlock, {{kBlock, '\t'}})},
      {"runs of every letter before the cuts", runs_before_cuts(54)},
      {"tabs either side of a cut between the threads",
       with(5 * kBlock + 9, {{4 * kBlock - 1, '\t'}, {4 * kBlock, '\t'}, {5 * kBlock + 8, '\t'}})},
  };
  for (const std::string command : {"encrypt", "decrypt"}) {
    for (const auto& input : edges) {
      SCOPED_TRACE(command + " on " + input.label);
      Runs r = run_three_ways(command, "1234", input);
      ASSERT_TRUE(r.both.exited && r.alone.exited && r.piped.exited);
      EXPECT_EQ(r.alone.code, r.both.code);
      EXPECT_EQ(r.alone.err, r.both.err);
      EXPECT_FALSE(r.both_result.empty());
      EXPECT_TRUE(r.alone_result == r.both_result) << "the result files differ";
      EXPECT_EQ(r.piped.code, r.both.code);
      EXPECT_TRUE(r.piped.out == r.both_result) << "standard output differs";
    }
  }
}

// A write refused blocks into a big file, whose blocks two threads work
// and write in turn: the file fails as the passes fail it.
TEST(ResultOnly, ARefusedWriteIntoABigFileFailsItAsThePassesDo) {
  std::mt19937 rng(8);
  Input input{"text of eight blocks", plain_text(rng, 8 * 128 * 1024)};
  for (const std::string command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    Runs r = run_three_ways(command, "1234", input, 300 * 1024);
    EXPECT_EQ(r.alone.code, 1);
    EXPECT_EQ(r.alone.err, r.both.err);
    EXPECT_NE(r.alone.err.find("nothing written"), std::string::npos) << r.alone.err;
    EXPECT_EQ(r.alone_files, std::vector<std::string>{"notes.txt"});
  }
}

// Whether run `pid` has an open file, not `input`, that holds something:
// a result being written.
bool writing_a_result(pid_t pid, const std::string& input) {
  std::error_code error;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, error)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    if (std::filesystem::read_symlink(e.path(), error).filename() != input) return true;
  }
  return false;
}

// Ctrl+C while the two threads of a big file's chained job write its
// result: the run ends as on any Ctrl+C and leaves no name in the folder.
TEST(ResultOnly, CtrlCWhileABigFileIsWrittenLeavesNoOutputName) {
  TempDir dir;
  std::mt19937 rng(77);
  write_file(dir / "big.txt", plain_text(rng, 48 << 20));
  // At the least priority, so that this process's look at its files comes
  // while both of its threads work.
  BatchRun slow{
      {"encrypt", "--result-only", "-q", "--pin-fd", "3", "big.txt"}, dir.path(), {}, "1234"};
  slow.wrapper = {"/usr/bin/nice", "-n", "19"};
  BatchProcess run(slow);
  bool running = true;
  while (running && !writing_a_result(run.pid(), "big.txt")) {
    running = ::kill(run.pid(), 0) == 0 && !std::filesystem::exists(dir / "E2_big.txt");
  }
  ::kill(-run.pid(), SIGINT);  // as a terminal sends it: to the whole group
  BatchResult r = run.finish();
  if (std::filesystem::exists(dir / "E2_big.txt")) {
    // The signal came after the job had named its complete result.
    TempDir again;
    write_file(again / "big.txt", read_file(dir / "big.txt"));
    run_batch_in_process(
        {{"encrypt", "--result-only", "-q", "--pin-fd", "3", "big.txt"}, again.path(), {}, "1234"});
    EXPECT_TRUE(read_file(dir / "E2_big.txt") == read_file(again / "E2_big.txt"))
        << "a result named before it was complete";
    GTEST_SKIP() << "the job ended before the signal came";
  }
  if (!running) GTEST_SKIP() << "the run ended before its result was caught being written";
  EXPECT_FALSE(r.exited) << r.err;
  EXPECT_EQ(r.signal, SIGINT);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"big.txt"});
}

}  // namespace result_only_test
