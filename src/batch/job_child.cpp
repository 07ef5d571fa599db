#include "batch/job_child.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "batch/chained_job.h"
#include "batch/job_report.h"
#include "batch/messages.h"
#include "batch/pin_check.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "runtime/file_system.h"
#include "runtime/streams.h"

namespace batch {

namespace {

constexpr size_t kCopyBlockBytes = 1 << 16;

// Copies everything from `from` to `to`; errno of the refused call, or 0.
int copy_all(int from, int to) {
  std::vector<char> block(kCopyBlockBytes);
  for (;;) {
    ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, block.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// The passes, with the job's failure record around them. A job that keeps
// no intermediate file chains them in memory when the tables take every byte.
bool run_passes(const FileJob& job, const cipher::CipherState& state, Command command) {
  if (job.middle.final_name.empty() &&
      run_chained_job(state, command, pass_files(job)) == ChainOutcome::Done) {
    return true;
  }
  runtime::begin_job();
  if (command == Command::Encrypt) {
    cipher::encrypt_file(state, pass_files(job));
  } else {
    cipher::decrypt_file(state, pass_files(job));
  }
  return !runtime::job_failed();
}

}  // namespace

void run_job_in_child(const FileJob& job, const cipher::CipherState& state, Command command,
                      bool no_pin_check) {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(s, SIG_DFL);
  // A closed pipe or a file-size limit is then a refused write, said as such.
  runtime::ignore_file_signals();
  bind_job_reports(job.name);
  if (job.from_stdin) {
    if (int err = copy_all(STDIN_FILENO, job.source_fd); err != 0) {
      say_error("standard input", system_message(err));
      ::_exit(kChildFailed);
    }
  }
  if (command == Command::Decrypt && !pin_fits_or_allowed(job, state, !no_pin_check)) {
    ::_exit(kChildFailed);
  }
  if (!run_passes(job, state, command)) {
    say_error(job.name, "the job failed; nothing written");
    ::_exit(kChildFailed);
  }
  if (job.from_stdin) {
    int result = ::openat(job.folder_fd, job.result.temp_name.c_str(), O_RDONLY | O_NOFOLLOW);
    int err = result < 0 ? errno : copy_all(result, STDOUT_FILENO);
    if (err != 0) {
      say_error("standard output", system_message(err));
      ::_exit(kChildFailed);
    }
  }
  ::_exit(reports_shown() > 0 ? kChildReported : kChildDone);
}

}  // namespace batch
