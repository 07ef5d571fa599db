// SPDX-License-Identifier: GPL-2.0-or-later
// Standard input is worked on as a stream: what a user sees must be what
// the run on the same bytes as a file gives (the result, the reports, the
// exit status), whatever byte the stream holds and wherever a byte 26
// falls against the reads; and the output comes as the input does.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "runtime/file_system.h"
#include "support/random_inputs.h"

namespace {

using batch_testing::BatchProcess;
using batch_testing::BatchResult;
using batch_testing::BatchRun;
using batch_testing::run_batch;
using batch_testing::run_batch_in_process;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

constexpr size_t kReadBytes = 64 * 1024;  // what one read of the stream brings at most

// The command with its options; a decipher of bytes that are not Varnoke's
// output is not held back by the PIN check.
std::vector<std::string> args(const std::string& command, const std::vector<std::string>& more) {
  std::vector<std::string> a{command, "--pin-fd", "3"};
  if (command == "decrypt") a.push_back("--no-pin-check");
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Runs `bytes` as the file notes.txt (both outputs, through the passes) and
// as standard input, and compares result, messages and exit status.
void expect_stream_as_file(const std::string& command, const std::string& pin,
                           const std::string& label, const std::string& bytes) {
  SCOPED_TRACE(command + " PIN " + pin + " on " + label);
  TempDir folder;
  write_file(folder / "notes.txt", bytes);
  // The command in a fork of this process: what is compared is what the
  // two runs write and say, hundreds of times over.
  BatchResult file = run_batch_in_process({args(command, {"notes.txt"}), folder.path(), {}, pin});
  BatchResult piped = run_batch_in_process({args(command, {"-"}), folder.path(), bytes, pin});
  ASSERT_TRUE(file.exited && piped.exited);
  std::string result = (command == "encrypt" ? "E2_" : "D2_") + std::string("notes.txt");
  EXPECT_EQ(piped.out, read_file(folder / result));
  EXPECT_EQ(piped.code, file.code);
  std::string file_err = replace_all(file.err, "notes.txt: ", "standard input: ");
  // Only the file's name tells a decipher it may not be Varnoke's output.
  std::string warning =
      "varnoke-batch: warning: standard input: not named E2_ as enciphered files are; deciphering "
      "it all the same\n";
  EXPECT_EQ(piped.err, replace_all(file_err, warning, ""));
}

// A stream of every byte value but 26, over several reads.
std::string every_byte_but_26(size_t length) {
  std::mt19937 rng(18);
  return testsupport::every_byte(rng, length, false);
}

const std::vector<std::string> kCommands = {"encrypt", "decrypt"};

TEST(Stream, AByte26AnywhereAgainstTheReadsGivesTheFilesRun) {
  std::string base = every_byte_but_26(3 * kReadBytes);
  // Start, middle and end of a read, and the stream's first and last byte.
  const std::vector<size_t> places = {0,
                                      1,
                                      kReadBytes / 2,
                                      kReadBytes - 1,
                                      kReadBytes,
                                      2 * kReadBytes + 1,
                                      base.size() - 1,
                                      base.size()};
  for (const auto& command : kCommands) {
    for (size_t place : places) {
      std::string bytes = base;
      bytes.insert(place, 1, '\x1a');
      expect_stream_as_file(command, "1234", "a 26 at " + std::to_string(place), bytes);
    }
    expect_stream_as_file(command, "2950", "no 26", base);
    expect_stream_as_file(command, "2950", "empty", "");
  }
}

// What the passes do at a byte 26 hangs on what came before it: nothing yet
// written, an escape letter waiting for its pair, a line end.
// One command per test, so that the two share the machine's cores.
class StreamBytes : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamBytes, EveryByteValueBeforeAByte26GivesTheFilesRun) {
  const std::string& command = GetParam();
  // 0090 gives a key that loses letters: their bytes give nothing deciphered.
  std::string pin = command == "encrypt" ? "0062" : "0090";
  for (int b = 0; b < 256; ++b) {
    std::string before(1, static_cast<char>(b));
    expect_stream_as_file(command, pin, "byte " + std::to_string(b) + " then 26",
                          before + "\x1a" + "after");
  }
  for (const char* lead : {"\t\t\xe9", "aq", "qq", "qqq", "xz", "j", "\r\n"}) {
    expect_stream_as_file(command, pin, std::string("'") + lead + "' then 26",
                          std::string(lead) + "\x1a" + "q");
  }
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamBytes, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return info.param; });

// Deciphered, escape letters come from enciphered text: a pair of them
// completed, one waiting, one waiting after a completed pair.
TEST(Stream, EncipheredTextCutAnywhereBeforeAByte26GivesTheFilesRun) {
  TempDir folder;
  BatchResult enciphered =
      run_batch({{"encrypt", "--pin-fd", "3", "-"}, folder.path(), "jqxzjjA\x7f{9", "1234"});
  ASSERT_EQ(enciphered.code, 0) << enciphered.err;
  for (size_t cut = 1; cut <= enciphered.out.size(); ++cut) {
    expect_stream_as_file("decrypt", "1234", "enciphered text cut at " + std::to_string(cut),
                          enciphered.out.substr(0, cut) + "\x1a" + "q");
  }
}

// A pipe both ways; the test keeps the ends the run does not get.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// `command -` with PIN 1234 between two pipes the test holds: it writes
// in.write_end and reads out.read_end.
struct PipedRun {
  Pipe in;
  Pipe out;
  BatchProcess process;
  PipedRun(const std::string& command, const TempDir& folder, long cpu_limit_seconds = 0)
      : process(piped_run(command, folder, cpu_limit_seconds, in, out)) {
    in.close_read();
    out.close_write();
  }
  static BatchRun piped_run(const std::string& command, const TempDir& folder,
                            long cpu_limit_seconds, const Pipe& in, const Pipe& out) {
    BatchRun run{args(command, {"-"}), folder.path(), {}, "1234"};
    run.stdin_fd = in.read_end;
    run.stdout_fd = out.write_end;
    run.cpu_limit_seconds = cpu_limit_seconds;
    return run;
  }
};

void write_all(int fd, const std::string& bytes) {
  ASSERT_EQ(runtime::write_all(fd, bytes.data(), bytes.size()), bytes.size()) << strerror(errno);
}

// What arrives on `fd` within `limit_ms`, until `want` bytes have come or
// the writer closes.
std::string read_for(int fd, size_t want, int limit_ms) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (got.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char block[4096];
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<size_t>(n));
  }
  return got;
}

// What the whole input gives as one stream.
std::string at_once(const std::string& command, const std::string& bytes) {
  TempDir folder;
  BatchResult r = run_batch({args(command, {"-"}), folder.path(), bytes, "1234"});
  EXPECT_TRUE(r.exited);
  return r.out;
}

TEST(Stream, EachReadIsWrittenBeforeTheNextArrives) {
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command);
    TempDir folder;
    PipedRun piped(command, folder);
    auto& [in, out, process] = piped;

    std::string first = at_once(command, "hello\n");
    ASSERT_FALSE(first.empty());
    write_all(in.write_end, "hello\n");
    // The writer holds its end open: what came must come out all the same.
    EXPECT_EQ(read_for(out.read_end, first.size(), 10000), first);
    write_all(in.write_end, "world\n");
    in.close_write();
    std::string rest = read_for(out.read_end, SIZE_MAX, 10000);
    EXPECT_EQ(first + rest, at_once(command, "hello\nworld\n"));
    BatchResult r = process.finish();
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

// As cat ends: killed by SIGPIPE, whatever the signal's disposition it was
// started with, saying nothing.
TEST(Stream, AClosedReaderEndsTheRunSilently) {
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command);
    TempDir folder;
    PipedRun piped(command, folder, 20);  // a run that spins instead ends, and fails the test
    auto& [in, out, process] = piped;
    out.close_read();
    // The input never ends: only the refused write can end the run.
    std::string block(kReadBytes, 'a');
    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < 64; ++i) {
      if (::write(in.write_end, block.data(), block.size()) <= 0) break;
    }
    in.close_write();
    BatchResult r = process.finish();
    EXPECT_EQ(r.signal, SIGPIPE) << "exited with " << r.code;
    EXPECT_EQ(r.err, "");
  }
}

// Deciphering holds the output until the first block has shown that the
// PIN fits: a wrong PIN writes nothing at all, however long the stream.
TEST(Stream, AWrongPinWritesNothingToStandardOutput) {
  TempDir folder;
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 3 * kReadBytes) text += "The quick brown fox, 12 times over.\n";
  BatchResult enciphered =
      run_batch({{"encrypt", "--pin-fd", "3", "-"}, folder.path(), text, "1234"});
  ASSERT_EQ(enciphered.code, 0) << enciphered.err;
  for (const auto& [pin, code] :
       std::vector<std::pair<std::string, int>>{{"1234", 0}, {"2719", 1}}) {
    SCOPED_TRACE(pin);
    BatchResult r =
        run_batch({{"decrypt", "--pin-fd", "3", "-"}, folder.path(), enciphered.out, pin});
    EXPECT_EQ(r.code, code) << r.err;
    EXPECT_EQ(r.out, code == 0 ? text : std::string());
  }
}

}  // namespace
