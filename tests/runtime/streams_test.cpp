// SPDX-License-Identifier: GPL-2.0-or-later
// Numbered streams over real files in a temporary directory.
#include "runtime/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/box.h"
#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/run_state.h"
#include "runtime/temp_dir.h"

namespace {

using runtime::close_all_streams;
using runtime::close_all_streams_at_exit;
using runtime::close_stream;
using runtime::concat;
using runtime::file_exists;
using runtime::open_stream;
using runtime::read_chars;
using runtime::run_state;
using runtime::stream_at_end;
using runtime::StreamMode;
using runtime::Text;
using runtime::write_text;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// This is what `stream_at_end` returns at the end. Every other result seen in these tests is 0,
// including for numbers that name no stream.
constexpr int32_t kAtEnd = -1;

// Every test starts and ends with all streams closed at exit and a fresh run state. Note the
// argument order used throughout: `read_chars(count, number)` but `write_text(number, text)`.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    close_all_streams_at_exit();
    runtime::reset_run_state();
  }
  void TearDown() override {
    close_all_streams_at_exit();
    runtime::reset_run_state();
  }

  Text name(const std::string& file) const { return Text(dir / file); }

  // The pending error number, cleared as the report's Yes would.
  static uint32_t take_error() {
    // The number is read first, because the reset below clears it along with the rest of the run
    // state. Open streams survive the reset, which the tests rely on when they take an error
    // mid-stream.
    uint32_t number = runtime::current_job().pending_error.load();
    runtime::reset_run_state();
    return number;
  }

  // Stream number n lives in slot n − 1; for example, stream 2 is `slots[1]`. The helper returns
  // null for numbers below 1, for numbers past the end of the table, and for empty slots.
  static const runtime::FileStream* stream(int32_t number) {
    auto& slots = runtime::current_job().streams.slots;
    if (number < 1 || static_cast<size_t>(number) > slots.size()) return nullptr;
    const auto& slot = slots[static_cast<size_t>(number) - 1];
    return slot ? &*slot : nullptr;
  }

  // Everything the stream delivers, one character per read, as a pass reads.
  static std::string drain(int32_t number) {
    // This takes one character per read until the end test reports `kAtEnd`.
    std::string got;
    while (stream_at_end(number) != kAtEnd) got += read_chars(1, number).bytes;
    return got;
  }

  TempDir dir;
};

// ---------------------------------------------------------------------------
// Reading and writing

TEST_F(StreamsTest, EveryByteButTwentySixIsDeliveredUnchangedOnePerRead) {
  std::string all;
  // Byte 26 is left out because it ends an input stream. All 255 other values, 0 included, must
  // come back.
  for (int b = 0; b < 256; ++b) {
    if (b != 26) all.push_back(static_cast<char>(b));
  }
  write_file(dir / "all.bin", all);
  open_stream(name("all.bin"), StreamMode::Input, 1);
  std::string got;
  while (stream_at_end(1) != kAtEnd) {
    Text c = read_chars(1, 1);
    ASSERT_EQ(c.bytes.size(), 1u);
    got += c.bytes;
    // After each read, the position equals the count of bytes delivered so far.
    ASSERT_EQ(stream(1)->position, static_cast<int64_t>(got.size()));
  }
  EXPECT_EQ(got, all);
  EXPECT_EQ(take_error(), 0u);
}

// Held bytes reach the file when the block fills, at a flush and at close;
// the position counts every byte written.
TEST_F(StreamsTest, WrittenBytesReachTheFileByteForByte) {
  open_stream(name("out.bin"), StreamMode::Output, 2);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    // Building the string with a length keeps byte 0 instead of producing an empty text.
    Text one(std::string(1, static_cast<char>(b)));
    write_text(2, one);
    expected += one.bytes;
  }
  // "\r\n" must reach the file as written, with no line-ending translation.
  write_text(2, Text("\r\n"));
  expected += "\r\n";
  // The position already counts bytes still held and not yet in the file.
  EXPECT_EQ(stream(2)->position, static_cast<int64_t>(expected.size()));
  runtime::flush_all_streams();
  EXPECT_EQ(read_file(dir / "out.bin"), expected) << "after a flush";
  write_text(2, Text("z"));
  close_stream(2);
  EXPECT_EQ(read_file(dir / "out.bin"), expected + "z") << "after close";
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, AFullBlockIsWrittenOutBeforeMoreIsHeld) {
  open_stream(name("out.bin"), StreamMode::Output, 2);
  const std::string pair = "ab";
  // With a block of B bytes, B / 2 writes of two bytes each fill the block exactly.
  size_t pairs = runtime::kStreamBlockBytes / pair.size();
  for (size_t i = 0; i < pairs; ++i) write_text(2, Text(pair));
  EXPECT_EQ(read_file(dir / "out.bin"), "") << "a block that is just full is still held";
  // The "c" needs room, so the full block is written out first and the "c" stays held.
  write_text(2, Text("c"));
  EXPECT_EQ(read_file(dir / "out.bin").size(), runtime::kStreamBlockBytes);
  // A text larger than a block goes straight through, after what was held.
  std::string big(runtime::kStreamBlockBytes + 3, 'x');
  write_text(2, Text(big));
  // The held "c" goes out before the big text. The file then holds B + 1 + (B + 3) bytes.
  EXPECT_EQ(read_file(dir / "out.bin").size(), runtime::kStreamBlockBytes + 1 + big.size());
  EXPECT_EQ(stream(2)->position, static_cast<int64_t>(runtime::kStreamBlockBytes + 1 + big.size()));
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, AnEmptyWriteChangesNothing) {
  open_stream(name("out.bin"), StreamMode::Output, 2);
  write_text(2, Text("ab"));
  write_text(2, Text());
  EXPECT_EQ(stream(2)->position, 2);
  close_stream(2);
  EXPECT_EQ(read_file(dir / "out.bin"), "ab");
  EXPECT_EQ(take_error(), 0u);
}

struct EndCase {
  const char* what;
  std::string content;
  std::string delivered;  // what the reads deliver before the end
  uint32_t error_at_end;  // raised by the read that ends the stream; 0: none is made
};

TEST_F(StreamsTest, WhereAnInputStreamEnds) {
  // In the first two cases the end test reports the end before any read meets byte 26, so no error
  // is raised. In the others, the read that meets byte 26 raises 62 and delivers nothing more.
  const EndCase cases[] = {
      {"empty file", "", "", 0},
      {"byte 26 first",
       std::string("\x1a"
                   "abc",
                   4),
       "", 0},
      {"byte 26 last", std::string("abc\x1a", 4), "abc", 62},
      {"byte 26 inside",
       std::string("ab\x1a"
                   "cd\x1a"
                   "e",
                   7),
       "ab", 62},
      {"ordinary file", "xyz", "xyz", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "in.bin", c.content);
    open_stream(name("in.bin"), StreamMode::Input, 1);
    std::string got;
    uint32_t error = 0;
    while (stream_at_end(1) != kAtEnd) {
      Text one = read_chars(1, 1);
      ASSERT_EQ(one.bytes.size(), 1u);
      // The character that came with the error is byte 26. It is not added to `got`.
      if (uint32_t e = take_error(); e != 0) {
        error = e;
        EXPECT_EQ(one.bytes, "\x1a") << "an unread character is byte 26";
        break;
      }
      got += one.bytes;
    }
    EXPECT_EQ(got, c.delivered);
    EXPECT_EQ(error, c.error_at_end);
    // After the end, the end test keeps reporting it and raises nothing more.
    EXPECT_EQ(stream_at_end(1), kAtEnd);
    EXPECT_EQ(take_error(), 0u);
    close_stream(1);
  }
}

TEST_F(StreamsTest, AByteTwentySixIsNeverConsumed) {
  write_file(dir / "in.bin", std::string("a\x1a"
                                         "b",
                                         3));
  open_stream(name("in.bin"), StreamMode::Input, 1);
  EXPECT_EQ(read_chars(1, 1).bytes, "a");
  // Byte 26 stays ahead of the position. Each read returns it and raises 62 again, while the
  // position stays at 1 and `end_passed` is set.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(read_chars(1, 1).bytes, "\x1a");
    EXPECT_EQ(take_error(), 62u);
    EXPECT_EQ(stream(1)->position, 1);
    EXPECT_TRUE(stream(1)->end_passed);
    EXPECT_EQ(stream_at_end(1), kAtEnd);
  }
}

TEST_F(StreamsTest, AReadPastTheEndKeepsItsLengthAndTheBytesRead) {
  write_file(dir / "in.bin", "ab");
  open_stream(name("in.bin"), StreamMode::Input, 1);
  // The text keeps the requested length 3, filled out with byte 26, while the position counts only
  // the 2 real bytes.
  EXPECT_EQ(read_chars(3, 1).bytes, "ab\x1a");
  EXPECT_EQ(take_error(), 62u);
  EXPECT_EQ(stream(1)->position, 2);
  EXPECT_EQ(stream_at_end(1), kAtEnd);
}

TEST_F(StreamsTest, ReadCounts) {
  write_file(dir / "in.bin", "abc");
  open_stream(name("in.bin"), StreamMode::Input, 1);
  // A count of 0 reads nothing and raises nothing. A negative count raises 52. Neither moves the
  // position.
  EXPECT_EQ(read_chars(0, 1).bytes, "");
  EXPECT_EQ(take_error(), 0u);
  EXPECT_EQ(stream(1)->position, 0);
  EXPECT_EQ(read_chars(-1, 1).bytes, "");
  EXPECT_EQ(take_error(), 52u);
  EXPECT_EQ(read_chars(2, 1).bytes, "ab");
  EXPECT_EQ(take_error(), 0u);
  EXPECT_EQ(stream(1)->position, 2);
}

// ---------------------------------------------------------------------------
// Read-ahead: the length is asked again when the bytes held are used up

TEST_F(StreamsTest, AFileThatGrowsIsReadToItsNewEnd) {
  write_file(dir / "in.bin", "ab");
  open_stream(name("in.bin"), StreamMode::Input, 1);
  EXPECT_EQ(read_chars(1, 1).bytes, "a");
  EXPECT_EQ(read_chars(1, 1).bytes, "b");
  EXPECT_EQ(stream_at_end(1), kAtEnd);

  // Once the held bytes are used up, the file's length is asked again, so growing to "abcd" lets
  // the reads go on from position 2.
  write_file(dir / "in.bin", "abcd");  // grows: the stream goes on
  EXPECT_EQ(stream_at_end(1), 0);
  EXPECT_EQ(read_chars(1, 1).bytes, "c");
  EXPECT_EQ(read_chars(1, 1).bytes, "d");

  // A file cut to 1 byte, below position 4, reads as ended, and this raises nothing.
  ASSERT_EQ(::truncate((dir / "in.bin").c_str(), 1), 0);  // shrinks below the position
  EXPECT_EQ(stream_at_end(1), kAtEnd);
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, AGrowingFileLongerThanABlockIsReadWhole) {
  std::string first(runtime::kStreamBlockBytes + 10, 'p');
  write_file(dir / "in.bin", first);
  open_stream(name("in.bin"), StreamMode::Input, 1);
  std::string got;
  for (size_t i = 0; i < first.size(); ++i) got += read_chars(1, 1).bytes;
  EXPECT_EQ(stream_at_end(1), kAtEnd);
  // The temporary stream appends and closes at the end of this statement, so "tail" is on disk
  // before the drain.
  std::ofstream(dir / "in.bin", std::ios::binary | std::ios::app) << "tail";
  got += drain(1);
  EXPECT_EQ(got, first + "tail");
  EXPECT_EQ(take_error(), 0u);
}

struct IoCounts {
  // A value of -1 means the count could not be read.
  long reads = -1;
  long writes = -1;
};

// Read and write requests made so far by this thread.
IoCounts thread_io() {
  IoCounts counts;
  // The counts are per thread, so reads and writes made by other threads do not disturb the check.
  int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return counts;
  char buffer[512] = {};
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return counts;
  // The number follows the 6-byte "syscr:" tag; `atol` skips the blank before it.
  if (const char* r = std::strstr(buffer, "syscr:")) counts.reads = std::atol(r + 6);
  if (const char* w = std::strstr(buffer, "syscw:")) counts.writes = std::atol(w + 6);
  return counts;
}

TEST_F(StreamsTest, OneReadRequestPerBlockAndOneWriteRequestPerBlock) {
  IoCounts first = thread_io();
  IoCounts second = thread_io();
  ASSERT_GE(first.reads, 0) << "/proc/thread-self/io is needed for this check";
  // Each call of `thread_io` makes its own read requests. Two calls in a row measure that cost so
  // it can be subtracted.
  long probe_reads = second.reads - first.reads;  // what counting itself costs

  // Three blocks and a bit in, twice as much out.
  std::string in(3 * runtime::kStreamBlockBytes + 100, 'k');
  write_file(dir / "in.bin", in);
  IoCounts before = thread_io();
  open_stream(name("in.bin"), StreamMode::Input, 1);
  open_stream(name("out.bin"), StreamMode::Output, 2);
  while (stream_at_end(1) != kAtEnd) {
    Text c = read_chars(1, 1);
    // Each character is written twice, so the output holds 2(3B + 100) = 6B + 200 bytes. That is
    // six full block write-outs plus the 200 bytes at close, which gives the 7 writes expected
    // below.
    write_text(2, concat(c, c));
  }
  close_stream(1);
  close_stream(2);
  IoCounts after = thread_io();
  // The probe fills the first block; each later block is one read, and the
  // last read finds nothing left only if the end test did not see it.
  long reads = after.reads - before.reads - probe_reads;
  EXPECT_GE(reads, 4);
  EXPECT_LE(reads, 5) << "the output open may read the umask";
  EXPECT_EQ(after.writes - before.writes, 7);
  EXPECT_EQ(read_file(dir / "out.bin"), std::string(2 * in.size(), 'k'));
  EXPECT_EQ(take_error(), 0u);
}

// ---------------------------------------------------------------------------
// Opening

// An existing name, empty or not, gets a new empty file (output_file_test
// shows why it is never emptied in place).
TEST_F(StreamsTest, AnOutputOpenCreatesOrReplaces) {
  write_file(dir / "full.txt", "old contents");
  write_file(dir / "empty.txt", "");
  struct stat old_empty;
  ASSERT_EQ(::stat((dir / "empty.txt").c_str(), &old_empty), 0);
  // Holding the old file open keeps its inode in use, so the new file cannot get the same number
  // and the inode comparison below means something.
  int keep_inode = ::open((dir / "empty.txt").c_str(), O_RDONLY);  // so it is not reused
  open_stream(name("full.txt"), StreamMode::Output, 1);
  open_stream(name("empty.txt"), StreamMode::Output, 2);
  open_stream(name("new.txt"), StreamMode::Output, 3);
  EXPECT_EQ(take_error(), 0u);
  EXPECT_EQ(read_file(dir / "full.txt"), "");
  EXPECT_EQ(read_file(dir / "empty.txt"), "");
  struct stat empty;
  ASSERT_EQ(::stat((dir / "empty.txt").c_str(), &empty), 0);
  EXPECT_NE(empty.st_ino, old_empty.st_ino) << "an empty file is replaced too";
  ::close(keep_inode);
  ASSERT_TRUE(testing_files::exists(dir / "new.txt"));
  EXPECT_EQ(read_file(dir / "new.txt"), "");
  // Every fresh output stream starts at position 0, in Output mode, and not past its end.
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(stream(n)->position, 0);
    EXPECT_EQ(stream(n)->mode, StreamMode::Output);
    EXPECT_FALSE(stream(n)->end_passed);
  }
}

TEST_F(StreamsTest, DescriptorsAreNotInheritedByOtherPrograms) {
  write_file(dir / "in.txt", "x");
  open_stream(name("in.txt"), StreamMode::Input, 1);
  open_stream(name("out.txt"), StreamMode::Output, 2);
  for (int32_t n = 1; n <= 2; ++n) {
    // `handle` is the stream's file descriptor.
    int flags = ::fcntl(stream(n)->handle, F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
}

struct RefusedOpen {
  const char* what;
  std::function<void(const TempDir&)> prepare;
  std::string file;  // relative to the temporary directory
  StreamMode mode;
  uint32_t error;
  std::string untouched;    // an entry that must be as prepare left it ("" for none)
  std::string not_created;  // an entry that must not exist afterwards ("" for none)
};

TEST_F(StreamsTest, RefusedOpensRaiseTheirErrorAndLeaveEverythingAsItWas) {
  auto file_with = [](const std::string& file, const std::string& bytes) {
    return [=](const TempDir& d) { write_file(d / file, bytes); };
  };
  auto nothing = [](const TempDir&) {};
  // 300 bytes is longer than the 255-byte limit Linux places on a single name.
  const std::string long_name(300, 'n');
  const RefusedOpen cases[] = {
      {"missing input file", nothing, "absent.txt", StreamMode::Input, 53, "", "absent.txt"},
      {"missing directory, input", nothing, "nodir/notes.txt", StreamMode::Input, 76, "", "nodir"},
      {"missing directory, output", nothing, "nodir/E1_notes.txt", StreamMode::Output, 76, "",
       "nodir"},
      {"path through a regular file", file_with("notes.txt", "keep"), "notes.txt/E1_x",
       StreamMode::Output, 76, "notes.txt", ""},
      {"directory as output", [](const TempDir& d) { ::mkdir((d / "sub").c_str(), 0755); }, "sub",
       StreamMode::Output, 70, "", ""},
      {"directory as input", [](const TempDir& d) { ::mkdir((d / "sub").c_str(), 0755); }, "sub",
       StreamMode::Input, 70, "", ""},
      {"FIFO without a reader as output",
       [](const TempDir& d) { ::mkfifo((d / "pipe").c_str(), 0644); }, "pipe", StreamMode::Output,
       70, "", ""},
      {"symbolic link loop",
       [](const TempDir& d) {
         ASSERT_EQ(::symlink((d / "b").c_str(), (d / "a").c_str()), 0);
         ASSERT_EQ(::symlink((d / "a").c_str(), (d / "b").c_str()), 0);
       },
       "a", StreamMode::Input, 53, "", ""},
      {"name too long", nothing, long_name, StreamMode::Output, 53, "", ""},
      {"name holding byte 0", nothing, std::string("zero\0.txt", 9), StreamMode::Output, 53, "",
       "zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate folder for each case keeps one case's entries out of the next.
    TempDir local;
    c.prepare(local);
    std::string before = c.untouched.empty() ? "" : read_file(local / c.untouched);
    open_stream(Text(local / c.file), c.mode, 1);
    EXPECT_EQ(take_error(), c.error);
    EXPECT_EQ(stream(1), nullptr) << "a refused open leaves the number free";
    if (!c.untouched.empty()) {
      EXPECT_EQ(read_file(local / c.untouched), before);
    }
    if (!c.not_created.empty()) {
      EXPECT_FALSE(testing_files::exists(local / c.not_created));
    }
    // A good open on the same number 1 succeeds right after the refusal. This shows that the
    // refusal neither took the number nor left an error behind.
    write_file(local / "good.txt", "g");
    open_stream(Text(local / "good.txt"), StreamMode::Input, 1);
    EXPECT_EQ(take_error(), 0u);
    close_stream(1);
  }
  // An empty name denotes nothing.
  open_stream(Text(), StreamMode::Input, 1);
  EXPECT_EQ(take_error(), 53u);
}

TEST_F(StreamsTest, AnInputOpenNeverWaitsForAWriter) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  open_stream(name("pipe"), StreamMode::Input, 1);
  EXPECT_EQ(take_error(), 0u);
  // No writer has opened the FIFO, so the stream reads as ended at once.
  EXPECT_EQ(stream_at_end(1), kAtEnd);
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, LatinOneNamesReachTheFileSystemInUtf8) {
  // Names are taken as Latin-1 and converted to UTF-8; for example, byte E9 becomes C3 A9.
  write_file(dir / "caf\xc3\xa9.txt", "cafe");
  // `file_exists` gives -1 for a name that exists as a file, and 0 otherwise.
  EXPECT_EQ(file_exists(name("caf\xe9.txt")), -1);
  open_stream(name("caf\xe9.txt"), StreamMode::Input, 1);
  EXPECT_EQ(drain(1), "cafe");
  open_stream(name("\xc6\xf8\xff"), StreamMode::Output, 2);
  write_text(2, Text("x"));
  close_stream(2);
  EXPECT_EQ(take_error(), 0u);
  EXPECT_EQ(read_file(dir / "\xc3\x86\xc3\xb8\xc3\xbf"), "x");
}

TEST_F(StreamsTest, RelativeNamesResolveAgainstTheCurrentDirectory) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  write_file("here.txt", "h");
  EXPECT_EQ(file_exists(Text("here.txt")), -1);
  open_stream(Text("here.txt"), StreamMode::Input, 1);
  EXPECT_EQ(drain(1), "h");
  // The previous directory is restored so later tests see the one they started in.
  ASSERT_EQ(::chdir(saved), 0);
}

// ---------------------------------------------------------------------------
// Stream numbers and modes

TEST_F(StreamsTest, NumbersBelowOneNeverNameAStream) {
  write_file(dir / "in.txt", "x");
  // `INT32_MIN` is the edge case where computing n − 1 would overflow.
  for (int32_t n : {0, -1, INT32_MIN}) {
    open_stream(name("in.txt"), StreamMode::Input, n);
    EXPECT_EQ(take_error(), 52u);
    // The end test reports "not at end" and raises 52. The read below delivers one byte 26 filler.
    EXPECT_EQ(stream_at_end(n), 0);
    EXPECT_EQ(take_error(), 52u);
    EXPECT_EQ(read_chars(1, n).bytes, "\x1a");
    EXPECT_EQ(take_error(), 52u);
    // Closing a number that names no stream raises nothing.
    close_stream(n);
    EXPECT_EQ(take_error(), 0u);
  }
  write_text(0, Text("x"));
  EXPECT_EQ(take_error(), 52u);
  write_text(-1, Text("x"));  // a negative number is ignored outright
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, ANumberNamesAtMostOneStreamAndIsFreeAgainAtOnce) {
  write_file(dir / "in.txt", "abc");
  write_file(dir / "other.txt", "zzz");
  open_stream(name("in.txt"), StreamMode::Input, 1);
  EXPECT_EQ(read_chars(1, 1).bytes, "a");
  // A number that is already open refuses a second open with 55. The open stream keeps its
  // position, so the next read gives "b".
  open_stream(name("other.txt"), StreamMode::Input, 1);
  EXPECT_EQ(take_error(), 55u);
  EXPECT_EQ(read_chars(1, 1).bytes, "b") << "the open stream is untouched";
  close_stream(1);
  // A second close of the same number raises nothing.
  close_stream(1);
  EXPECT_EQ(take_error(), 0u);
  open_stream(name("other.txt"), StreamMode::Input, 1);
  EXPECT_EQ(read_chars(1, 1).bytes, "z");
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamsTest, NumbersThatWereNeverOpened) {
  close_stream(7);
  EXPECT_EQ(take_error(), 0u);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The error is raised anew on every attempt; it is not remembered as already reported.
    EXPECT_EQ(stream_at_end(7), 0);
    EXPECT_EQ(take_error(), 52u);
  }
  // Two characters are asked for, so two filler bytes come back.
  EXPECT_EQ(read_chars(2, 7).bytes, "\x1a\x1a");
  EXPECT_EQ(take_error(), 52u);
  write_text(7, Text("x"));
  EXPECT_EQ(take_error(), 52u);
  open_stream(name("seven.txt"), StreamMode::Output, 7);
  write_text(7, Text("7"));
  close_stream(7);
  EXPECT_EQ(take_error(), 0u);
  EXPECT_EQ(read_file(dir / "seven.txt"), "7");
}

TEST_F(StreamsTest, EachModeRefusesTheOtherDirection) {
  write_file(dir / "in.txt", "abc");
  open_stream(name("in.txt"), StreamMode::Input, 1);
  open_stream(name("out.txt"), StreamMode::Output, 2);
  // Reading from an output stream gives filler and raises 62, not the 52 raised for a closed
  // number.
  EXPECT_EQ(read_chars(1, 2).bytes, "\x1a");
  EXPECT_EQ(take_error(), 62u);
  EXPECT_EQ(stream_at_end(2), 0) << "an output stream never ends";
  write_text(1, Text("x"));
  // Writing to an input stream raises 54, and neither file changes.
  EXPECT_EQ(take_error(), 54u);
  EXPECT_EQ(read_file(dir / "in.txt"), "abc");
  EXPECT_EQ(read_file(dir / "out.txt"), "");
}

// ---------------------------------------------------------------------------
// A pending error

TEST_F(StreamsTest, WhileAnErrorIsPendingOnlyTheEndTestWorks) {
  write_file(dir / "in.txt", "abc");
  open_stream(name("in.txt"), StreamMode::Input, 1);
  open_stream(name("out.txt"), StreamMode::Output, 2);
  // Error 5 stays pending for the rest of the block below.
  runtime::raise_error(5);

  open_stream(name("never.txt"), StreamMode::Output, 3);
  EXPECT_FALSE(testing_files::exists(dir / "never.txt"));
  EXPECT_EQ(read_chars(1, 1).bytes, "");
  EXPECT_EQ(stream(1)->position, 0);
  write_text(2, Text("x"));
  EXPECT_EQ(read_file(dir / "out.txt"), "");
  EXPECT_EQ(file_exists(name("in.txt")), 0);
  EXPECT_EQ(stream_at_end(1), 0);
  EXPECT_EQ(stream_at_end(9), 0);
  close_stream(1);
  close_all_streams();
  // Neither close works while the error is pending, so both streams are still there.
  EXPECT_NE(stream(1), nullptr);
  EXPECT_NE(stream(2), nullptr);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 5u) << "later errors leave no trace";

  // The descriptor is saved first, because afterwards `stream(1)` is null.
  int in_handle = stream(1)->handle;
  // Closing at exit works even while an error is pending.
  close_all_streams_at_exit();
  EXPECT_EQ(stream(1), nullptr);
  EXPECT_EQ(stream(2), nullptr);
  EXPECT_EQ(::fcntl(in_handle, F_GETFD), -1) << "the descriptor is released";
}

TEST_F(StreamsTest, CloseAllStreamsReleasesEveryStream) {
  write_file(dir / "in.txt", "abc");
  open_stream(name("in.txt"), StreamMode::Input, 1);
  open_stream(name("out.txt"), StreamMode::Output, 2);
  // The same file is open twice, as streams 1 and 5, with separate descriptors. The three handles
  // below are all distinct.
  open_stream(name("in.txt"), StreamMode::Input, 5);
  std::vector<int> handles{stream(1)->handle, stream(2)->handle, stream(5)->handle};
  close_all_streams();
  for (int32_t n : {1, 2, 5}) EXPECT_EQ(stream(n), nullptr);
  for (int fd : handles) EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(take_error(), 0u);
}

// ---------------------------------------------------------------------------
// The existence test

TEST_F(StreamsTest, FileExists) {
  write_file(dir / "notes.txt", "n");
  write_file(dir / "empty.txt", "");
  ::mkdir((dir / "sub").c_str(), 0755);
  ::mkfifo((dir / "pipe").c_str(), 0644);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  struct Case {
    std::string name;
    int32_t expected;
  };
  // Wildcards are taken literally, not matched. A dangling link, a folder, a name holding byte 0
  // and an empty name all count as missing. A FIFO counts as existing.
  const Case cases[] = {
      {dir / "notes.txt", -1},
      {dir / "empty.txt", -1},
      {dir / "pipe", -1},
      {dir / "sub", 0},
      {dir / "absent.txt", 0},
      {dir / "*.txt", 0},
      {dir / "notes.???", 0},
      {dir / "dangling", 0},
      {std::string("notes.txt\0", 10), 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_exists(Text(c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(take_error(), 0u) << "the existence test raises nothing";
}

// ---------------------------------------------------------------------------
// Refusals while writing, provoked in child processes

struct ChildReport {
  // The report is plain data, so it can cross the pipe as raw bytes in a single write.
  uint32_t errors[5] = {};
  int64_t position = -1;
};

// Runs `body` in a child process and hands back what it reported.
ChildReport in_child(const std::function<void(ChildReport&)>& body) {
  int fds[2];
  // If the pipe fails, an all-default report is returned, and the caller's expectations then fail
  // on it.
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  // In the child, `_exit` ends it right after the report is sent, so the child never returns into
  // the test framework.
  if (pid == 0) {
    ::close(fds[0]);
    ChildReport report;
    body(report);
    ssize_t ignored = ::write(fds[1], &report, sizeof report);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildReport report;
  // The report is far smaller than `PIPE_BUF`, so one write and one read carry it whole.
  ssize_t n = ::read(fds[0], &report, sizeof report);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, such as a file size signal that was not ignored, fails here.
  EXPECT_TRUE(WIFEXITED(status)) << "the child was killed by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // A short read means the child died before it sent its report.
  EXPECT_EQ(n, static_cast<ssize_t>(sizeof report));
  return report;
}

// Files this process writes take at most `bytes` (as on a disk that fills
// up); a write past that is refused instead of ending the process.
void take_no_more_than(rlim_t bytes) {
  // Signals must be ignored before the limit is set. Otherwise a write past the limit would raise
  // the file size signal, whose default action ends the process.
  runtime::ignore_file_signals();
  // Both the soft and hard limits are lowered; this only ever runs in a child process.
  struct rlimit limit {
    bytes, bytes
  };
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

uint32_t take_child_error() {
  uint32_t number = runtime::current_job().pending_error.load();
  // Only the pending error and the event flag are cleared; the stream table stays as it is.
  runtime::current_job().pending_error = 0;
  runtime::current_job().event_flag = 0;
  return number;
}

TEST_F(StreamsTest, AFileSizeLimitIsAnAccessErrorNotTheEndOfTheProgram) {
  std::string path = dir / "limited.txt";
  ChildReport report = in_child([&](ChildReport& r) {
    take_no_more_than(5);
    open_stream(Text(path), StreamMode::Output, 2);
    write_text(2, Text("abcd"));
    write_text(2, Text("ef"));
    // 4 + 2 + 1 = 7 bytes are all held in the block. Nothing has been written out yet, so there is
    // no error, and the position is 7.
    write_text(2, Text("g"));
    r.errors[0] = take_child_error();  // all held so far
    // Stream 2 lives in `slots[1]`.
    r.position = runtime::current_job().streams.slots[1]->position;
    close_stream(2);  // the last bytes do not all fit
    r.errors[1] = take_child_error();
    r.errors[2] = runtime::current_job().streams.slots[1] ? 1 : 0;
  });
  EXPECT_EQ(report.errors[0], 0u);
  EXPECT_EQ(report.position, 7);
  EXPECT_EQ(report.errors[1], 75u) << "a close that cannot write out raises 75";
  EXPECT_EQ(report.errors[2], 0u) << "the stream is closed all the same";
  // The close writes 7 bytes into a 5-byte limit. "abcde" lands in the file, 75 is raised, and the
  // slot is emptied anyway.
  EXPECT_EQ(read_file(path), "abcde") << "the bytes that fit are in the file";
}

// A file that takes no byte, as on a full disk: a size limit of 0 in a child.
TEST_F(StreamsTest, AFullDiskIsAnAccessErrorWhenTheBytesAreWrittenOut) {
  std::string path = dir / "full.txt";
  ChildReport report = in_child([&](ChildReport& r) {
    take_no_more_than(0);
    open_stream(Text(path), StreamMode::Output, 2);
    r.errors[0] = take_child_error();
    // The "x" is only held, so nothing fails yet.
    write_text(2, Text("x"));
    r.errors[1] = take_child_error();
    runtime::flush_all_streams();  // the flush made it known
    r.errors[2] = take_child_error();
    // The "x" was counted while held. After the failed write-out, the position shows only bytes
    // that reached the file, which here is none.
    r.position = stream(2)->position;
    // The "y" is held again with no error. Only the close's write-out fails, with 75.
    write_text(2, Text("y"));
    r.errors[3] = take_child_error();
    close_stream(2);
    r.errors[4] = take_child_error();
  });
  EXPECT_EQ(report.errors[0], 0u);
  EXPECT_EQ(report.errors[1], 0u);
  EXPECT_EQ(report.errors[2], 75u);
  EXPECT_EQ(report.position, 0) << "the position counts the bytes that went";
  EXPECT_EQ(report.errors[3], 0u);
  EXPECT_EQ(report.errors[4], 75u);
}

TEST_F(StreamsTest, AWriteOutFailureWhileAnotherErrorIsPendingIsRaisedLater) {
  std::string path = dir / "full.txt";
  ChildReport report = in_child([&](ChildReport& r) {
    take_no_more_than(0);
    open_stream(Text(path), StreamMode::Output, 2);
    write_text(2, Text("x"));
    runtime::raise_error(9);
    // While 9 is pending, the flush's failure is kept back. Taking the error therefore shows 9,
    // not 75.
    runtime::flush_all_streams();  // a report is about to show: the failure waits
    r.errors[0] = take_child_error();
    write_text(2, Text("y"));
    r.errors[1] = take_child_error();  // the next write raises what the flush found
    write_text(2, Text("z"));
    runtime::raise_error(9);
    runtime::flush_all_streams();
    r.errors[2] = take_child_error();
    close_stream(2);
    r.errors[3] = take_child_error();  // or the close
    // The position field is reused as a flag: -1 when stream 2 is gone after the close.
    r.position = stream(2) == nullptr ? -1 : 0;
  });
  EXPECT_EQ(report.errors[0], 9u);
  EXPECT_EQ(report.errors[1], 75u) << "the next write raises what the flush found";
  EXPECT_EQ(report.errors[2], 9u);
  EXPECT_EQ(report.errors[3], 75u) << "or the close";
  EXPECT_EQ(report.position, -1) << "the stream is closed";
}

TEST_F(StreamsTest, ACriticalErrorWritesOutHeldBytesBeforeItsBox) {
  std::string path = dir / "out.txt";
  // Error `OutOfMemory` ends the process, so it is raised in a child. An exit status of 0 rather
  // than 3 shows the error ended the child before `_exit(3)`.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The presenter answers Ok at once, so the box never waits for a user.
    runtime::bind_box_presenter([](const runtime::BoxRequest&) { return runtime::BoxAnswer::Ok; });
    open_stream(Text(path), StreamMode::Output, 2);
    write_text(2, Text("held"));
    runtime::raise_error(runtime::ErrorNumber::OutOfMemory);  // ends the process, closing nothing
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(path), "held");
}

// No output stream is ever a pipe, but a write can still meet one whose
// reader has gone (standard output of a filter): the write fails with 75
// instead of ending the process.
TEST_F(StreamsTest, AClosedPipeIsAnAccessErrorNotTheEndOfTheProgram) {
  ChildReport report = in_child([&](ChildReport& r) {
    // With file signals ignored, a write to a pipe whose reader has gone fails instead of ending
    // the child by signal.
    runtime::ignore_file_signals();
    int ends[2];
    if (::pipe(ends) != 0) return;
    const uint8_t bytes[] = {'a', 'b'};
    int64_t written = 0;
    // One byte goes into the pipe while its read end is still open, so this raises nothing.
    r.errors[0] = static_cast<uint32_t>(runtime::fs_write(ends[1], bytes, 1, written));
    ::close(ends[0]);
    r.errors[1] = static_cast<uint32_t>(runtime::fs_write(ends[1], bytes + 1, 1, written));
    // Only the value after the failed call is checked; that call moved no byte.
    r.position = written;
  });
  EXPECT_EQ(report.errors[0], 0u);
  EXPECT_EQ(report.errors[1], 75u);
  EXPECT_EQ(report.position, 0);
}

TEST_F(StreamsTest, TooManyOpenFilesIsFileNotFound) {
  std::string path = dir / "in.txt";
  write_file(path, "x");
  ChildReport report = in_child([&](ChildReport& r) {
    struct rlimit limit {
      0, 0
    };
    ::getrlimit(RLIMIT_NOFILE, &limit);
    int fd = ::open(path.c_str(), O_RDONLY);
    // Descriptors must stay below the soft limit. Setting it to `fd` leaves only the numbers below
    // `fd`, and `fd` itself stays open.
    limit.rlim_cur = static_cast<rlim_t>(fd);  // no descriptor left above it
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The dups fill every free number below the limit until they fail. `open_stream` then finds no
    // descriptor left and raises 53.
    while (::dup(0) >= 0) {
    }
    open_stream(Text(path), StreamMode::Input, 1);
    r.errors[0] = take_child_error();
  });
  EXPECT_EQ(report.errors[0], 53u);
}

}  // namespace
