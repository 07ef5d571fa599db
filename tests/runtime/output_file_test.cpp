// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs are new files: whoever opened the old file at the name before the
// job (another user included) keeps reading the old bytes; two jobs never
// write one name at once; file systems without the newer file calls still
// get outputs; and a staging name left by a killed process goes only once
// nobody holds its lock. Real files in temporary folders; the missing calls
// are refused by a seccomp filter in a child process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "runtime/errors.h"
#include "runtime/output_file.h"
#include "runtime/run_state.h"
#include "runtime/stream_copy.h"
#include "runtime/streams.h"
#include "runtime/temp_dir.h"
#include "support/earlier_reader.h"
#include "support/privileged.h"
#include "support/process.h"
#include "support/refused_calls.h"

namespace {

using runtime::close_stream;
using runtime::open_stream;
using runtime::read_chars;
using runtime::run_state;
using runtime::stream_at_end;
using runtime::StreamMode;
using runtime::Text;
using runtime::write_text;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

using testsupport::kNobody;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
  }
  void TearDown() override {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
  }

  static uint32_t take_error() { return testing_files::take_pending_error(); }
  static uint32_t copy(const std::string& input, const std::string& output) {
    return testing_files::copy_through_streams(input, output);
  }

  static ino_t inode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempDir dir;
};

// What a descriptor opened before the job reads from its start afterwards.
std::string read_from_start(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

TEST_F(OutputFiles, AnExistingNameGetsANewFileAndItsReadersKeepTheOldBytes) {
  struct Case {
    const char* what;
    std::string old_bytes;
    mode_t old_bits;
  };
  const Case cases[] = {
      {"a public file with data", "public bytes of an earlier job", 0644},
      {"an empty file", "", 0644},
      {"a file its owner cannot read", "unreadable", 0200},
  };
  write_file(dir / "secret.txt", "TOP SECRET payroll 12345");
  ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "D2_x.txt";
    write_file(out, c.old_bytes);
    ASSERT_EQ(::chmod(out.c_str(), c.old_bits), 0);
    ino_t before = inode(out);
    int reader = ::open(out.c_str(), O_RDONLY);
    if ((c.old_bits & 0400) != 0 || ::geteuid() == 0) {
      ASSERT_GE(reader, 0);
    }
    EXPECT_EQ(copy(dir / "secret.txt", out), 0u);
    EXPECT_NE(inode(out), before) << "the old file was emptied and written in place";
    EXPECT_EQ(read_file(out), "TOP SECRET payroll 12345");
    if (reader >= 0) {
      EXPECT_EQ(read_from_start(reader), c.old_bytes) << "the earlier reader saw the new text";
      ::close(reader);
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"D2_x.txt", "secret.txt"}));
    ::unlink(out.c_str());
  }
}

// The case that handed a secret to another user: their descriptor, opened
// on an earlier public output, must never show the deciphered text.
TEST(PrivilegedOutputs, AnotherUserHoldingTheOldOutputReadsOnlyTheOldBytes) {
  if (::geteuid() != 0) VARNOKE_SKIP_UNPRIVILEGED("needs root to act as user nobody");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::string out = dir / "D2_E2_x.txt";
  write_file(out, "public text");
  ASSERT_EQ(::chmod(out.c_str(), 0644), 0);
  write_file(dir / "secret.txt", "TOP SECRET payroll 12345");
  ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0600), 0);
  testsupport::EarlierReader other(out, true);
  ASSERT_TRUE(other.opened());
  runtime::close_all_streams_at_exit();
  runtime::reset_run_state();
  open_stream(Text(dir / "secret.txt"), StreamMode::Input, 1);
  open_stream(Text(out), StreamMode::Output, 2);
  while (stream_at_end(1) != -1 && runtime::current_job().pending_error == 0)
    write_text(2, read_chars(1, 1));
  close_stream(1);
  close_stream(2);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 0u);
  std::string seen = other.read_now();
  EXPECT_EQ(seen, "public text") << "another user read the new text through the old file";
  EXPECT_EQ(read_file(out), "TOP SECRET payroll 12345");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the output is wider than the file read";
  runtime::reset_run_state();
}

// A job that writes a name holds it: a second job, in another process,
// is refused (70) as output and as input, and the first job's file stays.
TEST_F(OutputFiles, TwoJobsOnOneNameTheSecondIsRefused) {
  write_file(dir / "in.txt", "first job's text");
  std::string out = dir / "E1_in.txt";
  write_file(out, "older");
  int opened[2], go[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t first = ::fork();
  if (first == 0) {
    runtime::reset_run_state();
    open_stream(Text(dir / "in.txt"), StreamMode::Input, 1);
    open_stream(Text(out), StreamMode::Output, 2);
    char ok = runtime::current_job().pending_error == 0 ? 'y' : 'n';
    if (::write(opened[1], &ok, 1) != 1 || ::read(go[0], &ok, 1) != 1) ::_exit(1);
    while (stream_at_end(1) != -1) write_text(2, read_chars(1, 1));
    close_stream(1);
    close_stream(2);
    ::_exit(runtime::current_job().pending_error == 0 ? 0 : 1);
  }
  char ok = 0;
  ASSERT_EQ(::read(opened[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ino_t first_file = inode(out);
  open_stream(Text(out), StreamMode::Output, 2);
  EXPECT_EQ(take_error(), 70u) << "a second job wrote the name the first is writing";
  open_stream(Text(out), StreamMode::Input, 1);
  EXPECT_EQ(take_error(), 70u) << "a second job read a file the first is writing";
  EXPECT_EQ(inode(out), first_file);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "first job's text");
  // Once the first job is done, the name is free again.
  EXPECT_EQ(copy(dir / "in.txt", out), 0u);
  for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
}

// Runs `body` in a child with `refusals` in force; what it returns (empty:
// all went well) comes back.
std::string with_refused_calls(unsigned refusals, const std::function<std::string()>& body) {
  return testsupport::said_in_child([&]() -> std::string {
    return testsupport::refuse_calls(refusals) ? body() : "refusals not installed";
  });
}

TEST_F(OutputFiles, WithoutTheNewerFileCallsOutputsAreStillNewFiles) {
  using namespace testsupport;
  struct Case {
    const char* what;
    unsigned refusals;
  };
  const Case cases[] = {
      {"no nameless files", kNoNamelessFiles},
      {"no rename flags", kNoRenameFlags},
      {"no naming from a descriptor (kernel 6.1, not root)", kNoEmptyPathLink},
      {"none of them", kNoNamelessFiles | kNoRenameFlags | kNoEmptyPathLink},
      {"none of them and no hard links (exFAT)",
       kNoNamelessFiles | kNoRenameFlags | kNoEmptyPathLink | kNoHardLinks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    write_file(folder / "in.txt", "new text");
    write_file(folder / "old.txt", "old text");
    std::string said = with_refused_calls(c.refusals, [&]() -> std::string {
      runtime::reset_run_state();
      std::string fault;
      if (copy(folder / "in.txt", folder / "fresh.txt") != 0) fault += "new name refused; ";
      int reader = ::open((folder / "old.txt").c_str(), O_RDONLY);
      ino_t before = inode(folder / "old.txt");
      if (copy(folder / "in.txt", folder / "old.txt") != 0) fault += "existing name refused; ";
      if (inode(folder / "old.txt") == before) fault += "not a new file; ";
      if (read_from_start(reader) != "old text") fault += "the old reader saw the new text; ";
      ::close(reader);
      return fault;
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_file(folder / "fresh.txt"), "new text");
    EXPECT_EQ(read_file(folder / "old.txt"), "new text");
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"fresh.txt", "in.txt", "old.txt"}))
        << "a staging name was left behind";
  }
}

// A staging folder left by a killed process is the runner's own and its file
// is held by no process: the next output of that name removes it. One whose
// file's lock is still held (a job under way) stays, and so does a file
// that merely bears such a name.
TEST_F(OutputFiles, AStagingFileGoesOnlyWhenNobodyHoldsItsLock) {
  for (unsigned refusals : {0u, unsigned(testsupport::kNoNamelessFiles)}) {
    SCOPED_TRACE(refusals == 0 ? "nameless files" : "staged files");
    TempDir folder;
    write_file(folder / "in.txt", "new text");
    write_file(folder / "out.txt", "old text");
    for (const char* staging : {".out.txt.varnoke-0", ".out.txt.varnoke-1"}) {
      ASSERT_EQ(::mkdir((folder / staging).c_str(), 0700), 0);
    }
    write_file(folder / ".out.txt.varnoke-0/output", "left by a killed job");
    write_file(folder / ".out.txt.varnoke-1/output", "a job under way");
    write_file(folder / ".out.txt.varnoke-2", "a file of the user's own, not a staging folder");
    int held = ::open((folder / ".out.txt.varnoke-1/output").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string said = with_refused_calls(refusals, [&]() -> std::string {
      runtime::reset_run_state();
      return copy(folder / "in.txt", folder / "out.txt") == 0 ? "" : "refused";
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_file(folder / "out.txt"), "new text");
    EXPECT_EQ(
        names_in(folder.path()),
        (std::set<std::string>{".out.txt.varnoke-1", ".out.txt.varnoke-2", "in.txt", "out.txt"}));
    EXPECT_EQ(read_file(folder / ".out.txt.varnoke-1/output"), "a job under way");
    ::close(held);
  }
}

// What the module refuses, for both ways of naming, leaves everything as it
// was; the batch's names are given only by finish_output.
TEST_F(OutputFiles, AnOutputNamedWhenCompleteHasNoNameUntilThen) {
  int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  write_file(dir / "taken.txt", "old");
  struct Case {
    const char* name;
    bool replace;
    runtime::OutputRefusal at_open;
  };
  const Case cases[] = {
      {"new.txt", false, runtime::OutputRefusal::None},
      {"taken.txt", false, runtime::OutputRefusal::Exists},
      {"taken.txt", true, runtime::OutputRefusal::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::OutputFile out;
    runtime::OutputRequest request;
    request.permission_bits = 0600;
    request.replace = c.replace;
    auto outcome =
        runtime::open_output(folder, c.name, request, runtime::OutputNaming::WhenComplete, out);
    EXPECT_EQ(outcome.refusal, c.at_open);
    if (!outcome.ok()) {
      EXPECT_EQ(out.fd, -1);
      continue;
    }
    ASSERT_EQ(::write(out.fd, "done", 4), 4);
    std::set<std::string> before = names_in(dir.path());
    EXPECT_EQ(before.count(c.name), c.replace ? 1u : 0u) << "named before it was complete";
    EXPECT_TRUE(runtime::finish_output(out, c.replace).ok());
    runtime::discard_output(out);
    EXPECT_EQ(read_file(dir / c.name), "done");
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"new.txt", "taken.txt"}));
  ::close(folder);
}

}  // namespace
