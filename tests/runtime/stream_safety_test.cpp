// SPDX-License-Identifier: GPL-2.0-or-later
// What an output open may never do to other files, the permission bits
// outputs get, locks between processes, and how a job stops after a refused
// open, read or write. Real files in temporary folders; refusals that root
// would pass are provoked in a child process that is not root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/run_state.h"
#include "runtime/stream_copy.h"
#include "runtime/streams.h"
#include "runtime/temp_dir.h"
#include "support/privileged.h"

namespace {

using runtime::close_stream;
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

using testsupport::kNobody;

// Every test starts and ends with no open streams and a fresh run state. The umask is fixed at 022
// for the test so the expected permission bits hold whatever the shell set, and the caller's umask
// is put back afterwards.
class StreamSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    // `umask` returns the previous mask, which is kept here for TearDown to restore.
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    runtime::close_all_streams_at_exit();
    // The run state is reset after the closes, so whatever they leave pending is cleared as well.
    runtime::reset_run_state();
    runtime::end_job();
    ::umask(saved_umask_);
  }

  // This clears both the pending error and the event flag, so the next call in the test is not
  // held back by an earlier refusal.
  static uint32_t take_error() { return testing_files::take_pending_error(); }

  // Only the permission, setuid, setgid and sticky bits (07777) are kept, with the type bits
  // masked off. `lstat` makes a link report its own mode. If the name is missing, `st` stays
  // zeroed and the result is 0.
  static mode_t bits(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  // A missing name counts as not a link.
  static bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  // A fresh temporary folder for each test. `dir / "name"` yields a path string.
  TempDir dir;
  mode_t saved_umask_ = 022;
};

// Runs `body` in a child as user nobody; its exit code comes back (the
// error number the body returns).
int as_nobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Groups are dropped first, then the group ID, then the user ID. Once the user ID is nobody,
    // the process may no longer change the other two, so this order is required. The parent must
    // be root for any of it to succeed. Exit 250 marks a failed drop.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(250);
    }
    // The child starts from a clean run state rather than from whatever the parent's state was at
    // the fork.
    runtime::reset_run_state();
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only the low 8 bits of the body's return survive as an exit code. A child ended by a signal
  // reports 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_F(StreamSafetyTest, AnOutputNeverWritesThroughALinkNorIntoTheInput) {
  write_file(dir / "p.txt", "source text");
  write_file(dir / "elsewhere.txt", "another file");
  struct Case {
    const char* what;
    std::function<void()> make_output;  // makes the output name first
    std::string untouched;              // a file that must keep its bytes
  };
  // Each case plants `out` before the copy. Opening over any of these names must succeed, replace
  // the name with a regular file holding the input's text, and leave the other file's bytes alone.
  const Case cases[] = {
      {"symbolic link to the input",
       [&] { ASSERT_EQ(::symlink((dir / "p.txt").c_str(), (dir / "out").c_str()), 0); }, "p.txt"},
      {"symbolic link to another file",
       [&] { ASSERT_EQ(::symlink((dir / "elsewhere.txt").c_str(), (dir / "out").c_str()), 0); },
       "elsewhere.txt"},
      {"hard link to the input",
       [&] { ASSERT_EQ(::link((dir / "p.txt").c_str(), (dir / "out").c_str()), 0); }, "p.txt"},
      {"hard link to another file",
       [&] { ASSERT_EQ(::link((dir / "elsewhere.txt").c_str(), (dir / "out").c_str()), 0); },
       "elsewhere.txt"},
      {"dangling symbolic link",
       [&] { ASSERT_EQ(::symlink("/nonexistent/x", (dir / "out").c_str()), 0); }, "p.txt"},
      {"link loop",
       [&] {
         // `out` points to `loop2`, which points back to `out`, so resolving either name never
         // reaches a file.
         ASSERT_EQ(::symlink((dir / "loop2").c_str(), (dir / "out").c_str()), 0);
         ASSERT_EQ(::symlink((dir / "out").c_str(), (dir / "loop2").c_str()), 0);
       },
       "p.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((dir / "out").c_str());
    ::unlink((dir / "loop2").c_str());
    // The contents are read before the link is made. For a hard link, writing in place through
    // `out` would change these very bytes.
    std::string before = read_file(dir / c.untouched);
    c.make_output();
    EXPECT_EQ(testing_files::copy_through_streams(dir / "p.txt", dir / "out"), 0u);
    EXPECT_EQ(read_file(dir / c.untouched), before) << "the other file was written";
    EXPECT_FALSE(is_link(dir / "out"));
    EXPECT_EQ(read_file(dir / "out"), "source text");
  }
}

// Output names that another user can plant in a shared folder: whatever sits
// there, the text must reach no one but the runner. Each is refused with 70,
// left as it was, and nothing is written anywhere.
TEST_F(StreamSafetyTest, AnOutputThatIsNotTheRunnersRegularFileIsRefused) {
  // Each case below plants the output name in a different way. An output open over any of them
  // must raise 70 and leave the entry's inode, owner, mode and size as they were.
  write_file(dir / "p.txt", "secret text");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;  // makes the output name
    bool reader;                                    // a child reads the name as a FIFO
  };
  const Case cases[] = {
      {"FIFO with a reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
       true},
      {"FIFO without a reader",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, false},
      {"socket",
       [](const std::string& p) {
         // Binding creates a socket entry at `p`. Closing the socket leaves that entry on disk,
         // which is all the case needs.
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // `sun_path` must hold the path and its terminating zero; the copy below includes that
         // zero.
         ASSERT_LT(p.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(s);
       },
       false},
      {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); }, false},
      {"another user's file",
       [](const std::string& p) {
         // `chown` to another user needs root. Mode 0666 means permission bits alone would let the
         // runner write the file.
         write_file(p, "theirs");
         ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
         ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
       },
       false},
      {"another user's empty file",
       [](const std::string& p) {
         // An empty file has nothing to lose, yet it is still someone else's, so it is refused
         // too.
         write_file(p, "");
         ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
         ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir / "E1_p.txt";
    std::error_code ignored;
    // `remove_all` also removes a folder left by an earlier case. The error is ignored when
    // nothing is there.
    std::filesystem::remove_all(out, ignored);
    c.plant(out);
    struct stat before {};
    ASSERT_EQ(::lstat(out.c_str(), &before), 0);
    int got[2] = {-1, -1};
    pid_t reader = -1;
    if (c.reader) {
      // Another user's `cat E1_p.txt > stolen`: whatever reaches the FIFO
      // comes back through the pipe.
      ASSERT_EQ(::pipe(got), 0);
      reader = ::fork();
      if (reader == 0) {
        // A read-only open of a FIFO blocks until some writer opens it. The child then copies
        // whatever arrives into the pipe until end of data.
        int fifo = ::open(out.c_str(), O_RDONLY);
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fifo, buffer, sizeof buffer)) > 0) {
          if (::write(got[1], buffer, static_cast<size_t>(n)) != n) break;
        }
        ::_exit(0);
      }
      ::close(got[1]);
      // The reader is waiting in its open once the FIFO has one.
      for (int i = 0; i < 200; ++i) {
        std::string state = read_file("/proc/" + std::to_string(reader) + "/wchan");
        if (state.find("partner") != std::string::npos || state.find("fifo") != std::string::npos)
          break;
        ::usleep(5000);
      }
    }
    open_stream(Text(dir / "p.txt"), StreamMode::Input, 1);
    open_stream(Text(out), StreamMode::Output, 2);
    EXPECT_EQ(take_error(), 70u);
    // Reading the 11 characters of "secret text" from stream 1 succeeds. Writing them to stream 2
    // raises 52 because the refused open left stream 2 unopened.
    write_text(2, read_chars(1, 11));  // the stream was never opened
    EXPECT_EQ(take_error(), 52u);
    // Everything is closed before the stat, so any byte a stream still held would already have
    // reached the name.
    runtime::close_all_streams_at_exit();
    struct stat after {};
    ASSERT_EQ(::lstat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the name was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size) << "written into";
    if (c.reader) {
      ::kill(reader, SIGKILL);  // still waiting if the open never reached the FIFO
      ::waitpid(reader, nullptr, 0);
      // The parent closed its write end and the reader is dead, so this loop ends at end of data.
      std::string stolen;
      char buffer[256];
      ssize_t n;
      while ((n = ::read(got[0], buffer, sizeof buffer)) > 0)
        stolen.append(buffer, static_cast<size_t>(n));
      ::close(got[0]);
      EXPECT_EQ(stolen, "") << "the text reached the FIFO's reader";
    }
  }
}

// A device at an output name is refused before a byte goes.
TEST_F(StreamSafetyTest, ADeviceIsNoOutput) {
  open_stream(Text("/dev/null"), StreamMode::Output, 2);
  EXPECT_EQ(take_error(), 70u);
  EXPECT_EQ(runtime::stream_table.slots.size() >= 3 && runtime::stream_table.slots[2].has_value(),
            false);
}

TEST_F(StreamSafetyTest, AnOutputNamedLikeItsInputReadsTheOldAndWritesANewFile) {
  write_file(dir / "same.txt", "old");
  // The input is opened first and keeps the old file's descriptor. The output open then puts a new
  // file at the same name, so the pass reads "old" and writes it into the new file.
  EXPECT_EQ(testing_files::copy_through_streams(dir / "same.txt", dir / "same.txt"), 0u);
  EXPECT_EQ(read_file(dir / "same.txt"), "old") << "the input was emptied before it was read";
}

TEST_F(StreamSafetyTest, OutputsGetThePermissionBitsOfTheirInput) {
  struct Case {
    mode_t input_bits;
    mode_t umask_bits;
    bool output_exists;
    mode_t expected;
  };
  // The output takes the input's bits, masked by the umask. For example, 0640 with umask 077 gives
  // 0640 & ~077 = 0600. The mode of an output that already exists (0666 here) is never kept.
  const Case cases[] = {
      {0600, 022, false, 0600}, {0640, 022, false, 0640}, {0644, 022, false, 0644},
      {0640, 077, false, 0600}, {0600, 022, true, 0600},  {0755, 022, true, 0755},
  };
  for (const auto& c : cases) {
    // The bits are printed in octal so the trace matches the literals in the cases.
    SCOPED_TRACE(testing::Message() << std::oct << "input " << c.input_bits << ", umask "
                                    << c.umask_bits << (c.output_exists ? ", output exists" : ""));
    ::unlink((dir / "out").c_str());
    write_file(dir / "in", "x");
    ASSERT_EQ(::chmod((dir / "in").c_str(), c.input_bits), 0);
    if (c.output_exists) {
      // This is longer than "x", so the final check also shows the old contents did not survive.
      write_file(dir / "out", "older and longer");
      ASSERT_EQ(::chmod((dir / "out").c_str(), 0666), 0);
    }
    ::umask(c.umask_bits);
    uint32_t error = testing_files::copy_through_streams(dir / "in", dir / "out");
    ::umask(022);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(bits(dir / "out"), c.expected);
    EXPECT_EQ(read_file(dir / "out"), "x");
  }
}

// A child holds a lock on `path` until the parent has tried; the parent's
// open must be refused with 70 and must leave the file as it was.
TEST_F(StreamSafetyTest, AFileAnotherProcessHoldsIsRefused) {
  struct Case {
    const char* what;
    int held;  // the lock the other process holds
    StreamMode mode;
    uint32_t expected;
  };
  // Only a shared lock held on an input lets the open through. An output is refused under either
  // kind of lock, and an input is refused under an exclusive one.
  const Case cases[] = {
      {"output held for reading", LOCK_SH, StreamMode::Output, 70},
      {"output held for writing", LOCK_EX, StreamMode::Output, 70},
      {"input held for writing", LOCK_EX, StreamMode::Input, 70},
      {"input held for reading", LOCK_SH, StreamMode::Input, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "held.txt";
    write_file(path, "held contents");
    // The child uses `locked` to tell the parent it holds the lock, and the parent uses `release`
    // to let the child go.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(path.c_str(), O_RDONLY);
      // `LOCK_NB` makes the child report 'n' instead of waiting if it cannot take the lock.
      char go = ::flock(fd, c.held | LOCK_NB) == 0 ? 'y' : 'n';
      if (::write(locked[1], &go, 1) != 1) ::_exit(1);
      // The child blocks here, keeping the lock, until the parent has tried its open. The lock
      // goes when the child exits.
      if (::read(release[0], &go, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    char got = 0;
    // The parent's open must not run before the child holds its lock.
    ASSERT_EQ(::read(locked[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    open_stream(Text(path), c.mode, 1);
    EXPECT_EQ(take_error(), c.expected);
    // Even a refused output open must neither empty nor replace the file.
    EXPECT_EQ(read_file(path), "held contents");
    runtime::close_all_streams_at_exit();
    char done = 'x';
    ASSERT_EQ(::write(release[1], &done, 1), 1);
    ::waitpid(pid, nullptr, 0);
    // These ends are closed in the parent after each case. The child's copies close when it exits.
    for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
  }
  // Closed streams release their locks.
  open_stream(Text(dir / "held.txt"), StreamMode::Output, 2);
  // If closing stream 2 kept its lock, the input open below would be refused with 70 instead of
  // raising nothing.
  close_stream(2);
  open_stream(Text(dir / "held.txt"), StreamMode::Input, 1);
  EXPECT_EQ(take_error(), 0u);
}

TEST_F(StreamSafetyTest, RefusalsThatOnlyRootWouldPass) {
  // 0777 lets nobody enter the folder; the files and subfolder inside decide each refusal.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ::mkdir((dir / "locked").c_str(), 0555);
  write_file(dir / "secret.txt", "secret");
  ::chmod((dir / "secret.txt").c_str(), 0000);
  write_file(dir / "open.txt", "open");
  ::chmod((dir / "open.txt").c_str(), 0644);
  // Each call builds a body for `as_nobody` that opens one stream and returns the pending error as
  // its exit code. `path` is captured by value because the body runs later, in the child.
  auto open_error = [](const std::string& path, StreamMode mode) {
    return [=] {
      open_stream(Text(path), mode, 1);
      return static_cast<int>(run_state.pending_error.load());
    };
  };
  EXPECT_EQ(as_nobody(open_error(dir / "secret.txt", StreamMode::Input)), 70) << "unreadable input";
  // Nobody may not create `out.txt` in a 0555 folder.
  EXPECT_EQ(as_nobody(open_error(dir / "locked/out.txt", StreamMode::Output)), 70)
      << "read-only folder";
  // A link in a read-only folder cannot be replaced: refused, not followed.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "open.txt").c_str(), (dir / "locked/link.txt").c_str()), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  ::chmod((dir / "open.txt").c_str(), 0666);
  EXPECT_EQ(as_nobody(open_error(dir / "locked/link.txt", StreamMode::Output)), 70);
  EXPECT_EQ(read_file(dir / "open.txt"), "open");
  // Root's file that anyone may write is still not nobody's to fill.
  write_file(dir / "roots.txt", "root's");
  ::chmod((dir / "roots.txt").c_str(), 0666);
  // The test runs as root, so `roots.txt` belongs to root. Mode 0666 would let nobody write it,
  // yet the open is still refused and the file keeps its text.
  EXPECT_EQ(as_nobody(open_error(dir / "roots.txt", StreamMode::Output)), 70);
  EXPECT_EQ(read_file(dir / "roots.txt"), "root's");
}

// ---------------------------------------------------------------------------
// Jobs

TEST_F(StreamSafetyTest, AJobStopsAtItsFirstRefusalAndNamesWhatItLeft) {
  write_file(dir / "in.txt", "abc");
  ::mkdir((dir / "a_directory").c_str(), 0755);
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    uint32_t error;
    runtime::JobLoss loss;
    std::string file;              // the file the loss concerns
    // When true, the file size limit is set to 0 for the case, so every write-out fails.
    bool file_size_limit = false;  // the output takes no byte, as on a full disk
  };
  using runtime::JobLoss;
  const Case cases[] = {
      {"input missing", dir / "missing.txt", dir / "out.txt", 53, JobLoss::InputNotRead,
       dir / "missing.txt"},
      {"output refused", dir / "in.txt", dir / "a_directory", 70, JobLoss::OutputNotWritten,
       dir / "a_directory"},
      {"output is a device", dir / "in.txt", "/dev/full", 70, JobLoss::OutputNotWritten,
       "/dev/full"},
      {"output cannot be written out", dir / "in.txt", dir / "full.txt", 75,
       JobLoss::OutputIncomplete, dir / "full.txt", true},
  };
  // With file signals ignored, a write past the size limit fails with an error instead of ending
  // the process by signal.
  runtime::ignore_file_signals();
  struct rlimit unlimited {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the full-disk case lowers the soft limit to 0. Every other case runs with the limits
    // saved above.
    struct rlimit limit = unlimited;
    if (c.file_size_limit) limit.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Starting a job clears the previous case's failure, which the check below confirms.
    runtime::begin_job();
    EXPECT_FALSE(runtime::job_failed());
    std::vector<uint32_t> errors;
    open_stream(Text(c.input), StreamMode::Input, 1);
    // Each error is taken as soon as it appears, so the next step runs rather than being skipped
    // while an error is pending.
    if (uint32_t e = take_error()) errors.push_back(e);
    open_stream(Text(c.output), StreamMode::Output, 2);
    if (uint32_t e = take_error()) errors.push_back(e);
    int iterations = 0;
    // As a pass runs, with every report answered Yes.
    while (stream_at_end(1) != -1 && iterations < 100) {
      ++iterations;
      Text ch = read_chars(1, 1);
      if (uint32_t e = take_error()) errors.push_back(e);
      write_text(2, ch);
      if (uint32_t e = take_error()) errors.push_back(e);
      // Flushing after every character makes an output that takes no byte fail inside the pass,
      // not only at the close.
      runtime::flush_all_streams();
      if (uint32_t e = take_error()) errors.push_back(e);
    }
    if (uint32_t e = take_error()) errors.push_back(e);
    close_stream(1);
    close_stream(2);
    if (uint32_t e = take_error()) errors.push_back(e);
    // The limit is restored before the expectations so that nothing later in the test runs under a
    // zero file size.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_LT(iterations, 100) << "the pass never ran out";
    // Exactly one error is expected: after the first refusal, the job's later reads, writes,
    // flushes and closes raise nothing.
    EXPECT_EQ(errors, std::vector<uint32_t>{c.error}) << "one report per failed job";
    EXPECT_TRUE(runtime::job_failed());
    EXPECT_EQ(runtime::job_failure().loss, c.loss);
    EXPECT_EQ(runtime::job_failure().file.bytes, c.file);
    EXPECT_EQ(runtime::stream_table.slots.size() >= 2 && runtime::stream_table.slots[1].has_value(),
              false)
        << "closes still close";
  }
  // A job begun after a failed one starts with no loss and no file named.
  runtime::begin_job();
  EXPECT_FALSE(runtime::job_failed());
  EXPECT_EQ(runtime::job_failure().loss, runtime::JobLoss::None);
  EXPECT_EQ(runtime::job_failure().file.bytes, "");
}

TEST_F(StreamSafetyTest, AByteTwentySixDoesNotFailTheJob) {
  // The literal is split so that `\x1a` is not read together with "cd" as one longer hex escape.
  write_file(dir / "in.txt", std::string("ab\x1a"
                                         "cd"));
  runtime::begin_job();
  open_stream(Text(dir / "in.txt"), StreamMode::Input, 1);
  EXPECT_EQ(read_chars(1, 1).bytes, "a");
  EXPECT_EQ(read_chars(1, 1).bytes, "b");
  // This read meets byte 26. It raises 62 at the end of the data, but the job is not marked
  // failed.
  read_chars(1, 1);
  EXPECT_EQ(take_error(), 62u);
  EXPECT_FALSE(runtime::job_failed());
  // A stream that is not open is a programming fault, not the job's failure.
  write_text(5, Text("x"));
  EXPECT_EQ(take_error(), 52u);
  EXPECT_FALSE(runtime::job_failed());
  EXPECT_EQ(stream_at_end(1), -1);
  close_stream(1);
}

}  // namespace
