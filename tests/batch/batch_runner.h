// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the built varnoke-batch as a process in a chosen folder, with a
// chosen standard input and an optional PIN on descriptor 3, and collects
// its exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/sanitizers.h"
#ifdef VARNOKE_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include "batch/batch.h"
#include "runtime/secrets.h"
#include "runtime/temp_dir.h"

namespace batch_testing {

struct BatchRun {
  std::vector<std::string> args;  // after the program name
  std::string folder;             // current directory of the run
  std::optional<std::string> stdin_bytes = std::nullopt;
  std::optional<std::string> fd3_bytes = std::nullopt;  // readable on descriptor 3
  bool own_session = false;                             // no controlling terminal
  long file_size_limit_bytes = 0;                       // RLIMIT_FSIZE of the run; 0 = as is
  long open_files_limit = 0;                            // RLIMIT_NOFILE of the run; 0 = as is
  long cpu_limit_seconds = 0;  // RLIMIT_CPU of the run, so a spinning run ends; 0 = as is
  int stdin_fd = -1;           // standard input when 0 or more (stdin_bytes then unused)
  int stdout_fd = -1;          // standard output when 0 or more (BatchResult::out then empty)
  std::optional<uid_t> user = std::nullopt;  // run as this user and group, through setpriv
  std::vector<std::string> wrapper = {};     // a command that runs the program (strace ...)
  // The command run in a fork of this process instead of the program: the
  // same code, descriptors, folder and limits, without the program's start
  // (loading, a sanitizer's set-up, its leak check at the end). For tests of
  // what a run writes and says, where the process is not what is tested.
  bool in_process = false;
};

struct BatchResult {
  bool exited = false;
  int code = -1;   // exit code when exited
  int signal = 0;  // signal that ended it otherwise
  std::string out;
  std::string err;
};

inline void set_limit(int resource, long value) {
  if (value <= 0) return;
  struct rlimit limit {
    static_cast<rlim_t>(value), static_cast<rlim_t>(value)
  };
  ::setrlimit(resource, &limit);
}

// A started run; finish() waits for it.
class BatchProcess {
 public:
  explicit BatchProcess(const BatchRun& run) {
    std::string in_path = scratch_ / "stdin";
    testing_files::write_file(in_path, run.stdin_bytes.value_or(""));
    int pin_pipe[2] = {-1, -1};
    if (run.fd3_bytes && ::pipe(pin_pipe) != 0) std::abort();
    if (run.in_process && (run.user || !run.wrapper.empty())) std::abort();
    std::fflush(nullptr);  // or the child writes this process's buffered output too
    const bool leak_check = leak_check_due();
    const bool leaks_checkable = run.in_process && leak_check && one_thread();
    // A started program checks for leaks at its end as the sanitizer's
    // options say, which under AddressSanitizer costs about as much as the
    // rest of a short run: the runs not due a check are told to skip it.
    const std::string sanitizer_options =
        run.in_process ? std::string() : exec_sanitizer_options(leak_check);
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      if (run.own_session)
        ::setsid();
      else
        ::setpgid(0, 0);
      if (::chdir(run.folder.c_str()) != 0) ::_exit(127);
      set_limit(RLIMIT_FSIZE, run.file_size_limit_bytes);
      set_limit(RLIMIT_NOFILE, run.open_files_limit);
      set_limit(RLIMIT_CPU, run.cpu_limit_seconds);
      int in = run.stdin_fd >= 0
                   ? run.stdin_fd
                   : ::open(run.stdin_bytes ? in_path.c_str() : "/dev/null", O_RDONLY);
      int out = run.stdout_fd >= 0
                    ? run.stdout_fd
                    : ::open((scratch_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((scratch_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (run.fd3_bytes) {
        ::dup2(pin_pipe[0], 3);
        ::close(pin_pipe[1]);
      }
      if (run.in_process) {
        if (testsupport::kUnderAddressSanitizer) smaller_thread_stacks();
        run_command_and_exit(run.args, leaks_checkable);
      }
      std::vector<std::string> words;
      if (run.user) {
        words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*run.user),
                 "--regid=" + std::to_string(*run.user), "--clear-groups"};
      }
      words.insert(words.end(), run.wrapper.begin(), run.wrapper.end());
      words.push_back(VARNOKE_BATCH_BIN);
      words.insert(words.end(), run.args.begin(), run.args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (!sanitizer_options.empty()) ::setenv("ASAN_OPTIONS", sanitizer_options.c_str(), 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (run.fd3_bytes) {
      ::close(pin_pipe[0]);
      [[maybe_unused]] ssize_t n =
          ::write(pin_pipe[1], run.fd3_bytes->data(), run.fd3_bytes->size());
      ::close(pin_pipe[1]);
    }
  }
  BatchProcess(const BatchProcess&) = delete;
  BatchProcess& operator=(const BatchProcess&) = delete;
  ~BatchProcess() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  BatchResult finish() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    pid_ = -1;
    BatchResult r;
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = testing_files::read_file(scratch_ / "stdout");
    r.err = testing_files::read_file(scratch_ / "stderr");
    return r;
  }

 private:
  // In a forked child: the command as the program's main() runs it, then
  // the child's end with its exit status, what it wrote flushed. Under
  // AddressSanitizer a leak of a checked run is told on standard error with
  // the leak checker's status (23), as at the program's own end; only where
  // the parent ran one thread, since the other threads' stacks, which may
  // hold the only pointers to the parent's memory, are not in the child.
  [[noreturn]] static void run_command_and_exit(const std::vector<std::string>& args,
                                                [[maybe_unused]] bool leaks_checkable) {
    std::vector<const char*> argv{"varnoke-batch"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    runtime::keep_out_of_core_files();
    int code = batch::run_batch(static_cast<int>(argv.size() - 1), argv.data());
    std::cout.flush();
    std::fflush(nullptr);
#ifdef SANITIZER_LSAN_INTERFACE_H
    if (leaks_checkable && __lsan_do_recoverable_leak_check() != 0) code = 23;
#endif
    ::_exit(code);
  }

  // Under AddressSanitizer a thread's end clears the shadow of its whole
  // stack, 8 MiB by the stack limit: in a forked run, where every page it
  // touches is copied first, that was an eighth of the run. The jobs'
  // threads do not recurse: 1 MiB is ample, with the sanitizer's larger
  // frames.
  static void smaller_thread_stacks() {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    if (::pthread_attr_setstacksize(&attr, 1 << 20) == 0) ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
  }

  // A leak check scans the whole process and costs more than a short run
  // itself: the first run of each test case and every 16th after are
  // checked, started or forked, however many cases share the test process.
  static bool leak_check_due() {
    static const ::testing::TestInfo* checked_case = nullptr;
    static unsigned runs = 0;
    const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
    if (now != checked_case) {
      checked_case = now;
      runs = 0;
    }
    return runs++ % 16 == 0;
  }

  // The ASAN_OPTIONS of a started program that is not due a leak check:
  // the test's own with leak checks off; empty when nothing is to change
  // (no sanitizer, or a check due).
  static std::string exec_sanitizer_options(bool leak_check) {
    if (!testsupport::kUnderAddressSanitizer || leak_check) return "";
    const char* own = std::getenv("ASAN_OPTIONS");
    std::string options = own != nullptr ? own : "";
    return options + (options.empty() ? "" : ":") + "detect_leaks=0";
  }

  // Whether this process runs a single thread.
  static bool one_thread() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8)) == 1;
    }
    return false;
  }

  testing_files::TempDir scratch_;
  pid_t pid_ = -1;
};

inline BatchResult run_batch(const BatchRun& run) {
  return BatchProcess(run).finish();
}

// The run's command in a fork of this process (BatchRun::in_process).
inline BatchResult run_batch_in_process(BatchRun run) {
  run.in_process = true;
  return run_batch(run);
}

// The file helpers the batch tests use, so that one `using namespace
// batch_testing;` brings in everything they share.
using testing_files::exists;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// The user the tests plant others' files as, and run the program as.
constexpr uid_t kNobody = 65534;

// `text` enciphered under `pin`, from a run over standard input.
inline std::string enciphered(const std::string& text, const std::string& pin) {
  TempDir dir;
  BatchResult r =
      run_batch_in_process({{"encrypt", "-q", "--pin-fd", "3", "-"}, dir.path(), text, pin});
  if (r.code != 0) ADD_FAILURE() << "enciphering failed: " << r.err;
  return r.out;
}

// The entry at `path` itself, a link not followed; all zero when there is none.
inline struct stat entry_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A short text of two lines, the plain text of most runs.
inline const std::string kText = "Meet me at the old mill at 9.\nBring the map.\n";

// The children of process `pid`, as the kernel lists them.
inline std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  pid_t child;
  while (list >> child) children.push_back(child);
  return children;
}

}  // namespace batch_testing
