// SPDX-License-Identifier: GPL-2.0-or-later
// Where varnoke-batch's results go: -o names a file or a stream, never a
// folder and nothing else under /dev or /proc (root's case in a private
// mount namespace); every file system gets its outputs (the newer calls
// refused by a seccomp filter, as FAT or an old kernel would); and a kill
// at any step of an output's life leaves nothing that a later run keeps
// (the runner stopped at the call by strace, then killed).
#include <fcntl.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_runner.h"
#include "support/privileged.h"

namespace {

using namespace batch_testing;

const std::string kPlain = "Pay day is Friday.\nThe sum: 12345.\n";
const std::string kPinLine = "1234\n";

std::vector<std::string> encrypt_args(std::vector<std::string> extra) {
  std::vector<std::string> args{"encrypt", "--pin-fd", "3"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The result of enciphering kPlain, from a run that writes it to standard
// output.
std::string reference_result() {
  TempDir dir;
  write_file(dir / "p.txt", kPlain);
  BatchResult r =
      run_batch({encrypt_args({"-o", "-", "p.txt"}), dir.path(), std::nullopt, kPinLine});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// A descriptor number this process has not open, so neither has the
// program it starts (a build tool may hand its children low ones, such as
// 9); high enough that the pipes opened for the run do not take it.
int unopened_descriptor() {
  for (int fd = 100;; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) return fd;
  }
}

TEST(BatchOutputFiles, OutputNamesAFileOrAStreamNeverAFolder) {
  const std::string result = reference_result();
  const std::string unopened = "/dev/fd/" + std::to_string(unopened_descriptor());
  ASSERT_FALSE(result.empty());
  struct Case {
    std::string output;
    int code;
    std::string out;  // standard output
    std::string err;  // standard error
  };
  const Case cases[] = {
      {"outd/", 2, "", "varnoke-batch: outd/: is a folder\n"},
      {"outd", 2, "", "varnoke-batch: outd: is a folder\n"},
      {"/", 2, "", "varnoke-batch: /: is a folder\n"},
      {"newd/", 2, "", "varnoke-batch: newd/: is a folder name, not a file name\n"},
      {"/dev/stdout", 0, result, ""},
      {"/dev/fd/1", 0, result, ""},
      {"/proc/self/fd/1", 0, result, ""},
      {"/dev/stderr", 0, "", result},
      {"/dev/null", 0, "", ""},
      {unopened, 2, "", "varnoke-batch: " + unopened + ": Bad file descriptor\n"},
      {"/dev/fd/0", 2, "", "varnoke-batch: /dev/fd/0: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    for (bool from_stdin : {false, true}) {
      SCOPED_TRACE(c.output + (from_stdin ? " from standard input" : " from p.txt"));
      TempDir dir;
      ::mkdir((dir / "outd").c_str(), 0755);
      write_file(dir / "p.txt", kPlain);
      int in = ::open((dir / "p.txt").c_str(), O_RDONLY);
      ASSERT_GE(in, 0);
      BatchRun run{encrypt_args({"-o", c.output, from_stdin ? "-" : "p.txt"}), dir.path(),
                   std::nullopt, kPinLine};
      run.stdin_fd = in;
      BatchResult r = run_batch(run);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      if (c.code != 0) {
        EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 0) << "standard input was read";
      }
      ::close(in);
      EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"outd", "p.txt"}));
      EXPECT_TRUE(names_in(dir / "outd").empty());
    }
  }
}

// Root could replace the system's own /dev/stdout link with a file; in a
// private mount namespace, /dev is a tmpfs of the test's own.
TEST(PrivilegedOutputs, NothingUnderDevIsCreatedOrReplacedEvenByRootWithForce) {
  if (::geteuid() != 0) VARNOKE_SKIP_UNPRIVILEGED("needs root for a private mount namespace");
  if (::access("/usr/bin/unshare", X_OK) != 0) VARNOKE_SKIP_UNPRIVILEGED("no unshare");
  const std::string result = reference_result();
  const std::string script =
      "list=$1; shift; mount -t tmpfs -o mode=755 tmpfs /dev || exit 120; "
      "mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/zero c 1 5 && "
      "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/1 /dev/stdout && "
      "ln -s /proc/self/fd/2 /dev/stderr || exit 121; "
      "\"$@\"; status=$?; stat -c '%n %F' /dev/* /dev/.[!.]* 2>/dev/null > \"$list\"; "
      "exit $status";
  const std::string untouched =
      "/dev/fd symbolic link\n/dev/null character special file\n/dev/stderr symbolic link\n"
      "/dev/stdout symbolic link\n/dev/zero character special file\n";
  const std::string under_dev =
      ": nothing is created or replaced under /dev or /proc (the streams written there are "
      "/dev/null, /dev/stdout, /dev/stderr and /dev/fd/N)\n";
  struct Case {
    std::string output;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"/dev/stdout", 0, result, ""},
      {"/dev/stderr", 0, "", result},
      {"/dev/fd/1", 0, result, ""},
      {"/proc/self/fd/1", 0, result, ""},
      {"/dev/null", 0, "", ""},
      {"/dev/zero", 2, "", "varnoke-batch: /dev/zero" + under_dev},
      {"/dev/new.txt", 2, "", "varnoke-batch: /dev/new.txt" + under_dev},
      {"/dev/../dev/stdout", 2, "", "varnoke-batch: /dev/../dev/stdout" + under_dev},
      {"/proc/self/new.txt", 2, "", "varnoke-batch: /proc/self/new.txt" + under_dev},
      {"/dev/", 2, "", "varnoke-batch: /dev/: is a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    write_file(dir / "p.txt", kPlain);
    BatchRun run{encrypt_args({"--force", "-o", c.output, "p.txt"}), dir.path(), std::nullopt,
                 kPinLine};
    run.wrapper = {"/usr/bin/unshare", "-m", "--propagation", "private",
                   "/bin/sh",          "-c", script,          "sh",
                   dir / "dev-after"};
    BatchResult r = run_batch(run);
    ASSERT_NE(r.code, 120) << "no tmpfs over /dev: " << r.err;
    ASSERT_NE(r.code, 121) << "the private /dev could not be made: " << r.err;
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "dev-after"), untouched);
  }
}

TEST(BatchOutputFiles, EveryFileSystemGetsItsOutputsWithoutTheNewerCalls) {
  const std::string result = reference_result();
  struct Case {
    const char* what;
    const char* refused;
  };
  const Case cases[] = {
      {"no nameless files", "tmpfile"},
      {"no rename flags", "rename-flags"},
      {"kernel 6.1, not root: no naming from a descriptor", "empty-path-link"},
      {"exFAT through FUSE", "tmpfile,rename-flags,empty-path-link,hard-links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "p.txt", kPlain);
    auto run = [&](std::vector<std::string> extra) {
      extra.insert(extra.begin(), "--all-outputs");
      extra.push_back("p.txt");
      BatchRun r{encrypt_args(extra), dir.path(), std::nullopt, kPinLine};
      r.wrapper = {VARNOKE_REFUSE_CALLS_BIN, c.refused};
      return run_batch(r);
    };
    BatchResult first = run({});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(dir / "E2_p.txt"), result);
    EXPECT_EQ(read_file(dir / "E1_p.txt").empty(), false);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "E2_p.txt").c_str(), &before), 0);
    int reader = ::open((dir / "E2_p.txt").c_str(), O_RDONLY);

    BatchResult again = run({});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err,
              "varnoke-batch: E1_p.txt: exists; --force replaces it, -o writes elsewhere\n");

    write_file(dir / "p.txt", kPlain + "More.\n");
    BatchResult forced = run({"--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    struct stat after {};
    ASSERT_EQ(::stat((dir / "E2_p.txt").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    char old[4096];
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), static_cast<ssize_t>(result.size()));
    ::close(reader);
    EXPECT_GT(read_file(dir / "E2_p.txt").size(), result.size());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E1_p.txt", "E2_p.txt", "p.txt"}));
  }
}

// ---------------------------------------------------------------------------
// Kills

// The threads of `pid`.
std::vector<pid_t> threads_of(pid_t pid) {
  std::vector<pid_t> tids;
  std::error_code ignored;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ignored),
       end;
       it != end; it.increment(ignored)) {
    tids.push_back(static_cast<pid_t>(std::stol(it->path().filename().string())));
  }
  return tids;
}

// Whether thread `tid` of `pid` waits at the entry of call `nr` now.
bool thread_waits_in(pid_t pid, pid_t tid, long nr) {
  // A thread may end between the listing and this read (ESRCH): then it
  // waits nowhere, so the read must not throw.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long at = -1;
  return (in >> at) && at == nr;
}

// Under strace, the runner is strace's child and its job one of the
// runner's threads: true with `runner` once any of them waits at call `nr`.
bool stopped_at(pid_t strace, long nr, pid_t& runner) {
  for (int i = 0; i < 2000; ++i) {
    std::vector<pid_t> top = children_of(strace);
    if (!top.empty()) {
      runner = top.front();
      for (pid_t tid : threads_of(runner)) {
        if (thread_waits_in(runner, tid, nr)) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(PrivilegedOutputs, AKillAtAnyStepOfAnOutputLeavesNothingALaterRunKeeps) {
  if (::access("/usr/bin/strace", X_OK) != 0) VARNOKE_SKIP_UNPRIVILEGED("no strace");
  if (::geteuid() != 0) {
    VARNOKE_SKIP_UNPRIVILEGED("needs root to see where a program that is not dumpable waits");
  }
  const std::string result = reference_result();
  const char* fallback = "tmpfile,rename-flags,empty-path-link";
  struct Step {
    const char* what;
    const char* call;
    long nr;
    int when;             // which of the call's invocations, per process
    bool existing;        // E2_p.txt exists before, and --force replaces it
    const char* refused;  // calls refused, or nullptr
  };
  const Step steps[] = {
      {"the job writes its nameless file", "write", SYS_write, 1, false, nullptr},
      {"the nameless file takes its name", "linkat", SYS_linkat, 2, false, nullptr},
      {"the nameless file takes a staging name", "linkat", SYS_linkat, 3, true, nullptr},
      {"the exchange with the old file", "renameat2", SYS_renameat2, 1, true, nullptr},
      {"the old file's removal", "unlinkat", SYS_unlinkat, 1, true, nullptr},
      {"the staging folder's removal", "unlinkat", SYS_unlinkat, 2, true, nullptr},
      {"staged: the job writes", "write", SYS_write, 1, true, fallback},
      {"staged: the plain rename over the old file", "renameat", SYS_renameat, 1, true, fallback},
      {"staged: the second link to a free name", "linkat", SYS_linkat, 2, false, fallback},
      {"staged: the staging name's removal", "unlinkat", SYS_unlinkat, 1, false, fallback},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    TempDir dir;
    write_file(dir / "p.txt", kPlain);
    if (step.existing) write_file(dir / "E2_p.txt", "the old result");
    std::string before = step.existing ? "the old result" : "";
    std::vector<std::string> args{"--result-only", "p.txt"};
    if (step.existing) args.insert(args.begin(), "--force");
    BatchRun run{encrypt_args(args), dir.path(), std::nullopt, kPinLine};
    run.wrapper = {"/usr/bin/strace",
                   "-f",
                   "-qq",
                   "-o",
                   "/dev/null",
                   "-e",
                   std::string("trace=") + step.call,
                   "-e",
                   std::string("inject=") + step.call +
                       ":delay_enter=3000000:when=" + std::to_string(step.when)};
    if (step.refused) {
      run.wrapper.push_back(VARNOKE_REFUSE_CALLS_BIN);
      run.wrapper.push_back(step.refused);
    }
    {
      BatchProcess process(run);
      pid_t runner = -1;
      ASSERT_TRUE(stopped_at(process.pid(), step.nr, runner)) << "never stopped at the call";
      ::kill(runner, SIGKILL);
      process.finish();
    }
    // What the name holds is the old file or the complete new one.
    std::string now = testing_files::exists(dir / "E2_p.txt") ? read_file(dir / "E2_p.txt") : "";
    EXPECT_TRUE(now == before || now == result) << "a partial output: " << now.size() << " bytes";
    // A later run leaves exactly the file read and its result.
    BatchRun later{encrypt_args({"--result-only", "--force", "p.txt"}), dir.path(), std::nullopt,
                   kPinLine};
    if (step.refused) later.wrapper = {VARNOKE_REFUSE_CALLS_BIN, step.refused};
    BatchResult r = run_batch(later);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "E2_p.txt"), result);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"E2_p.txt", "p.txt"}));
  }
}

}  // namespace
