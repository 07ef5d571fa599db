// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "batch/chained_job.h"
#include "batch/job_report.h"
#include "batch/left_out.h"
#include "batch/messages.h"
#include "batch/pin_check.h"
#include "batch/stream_job.h"
#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "runtime/file_system.h"
#include "runtime/streams.h"

namespace batch {

namespace {

constexpr size_t kCopyBlockBytes = 1 << 16;

// Copies everything from `from`, from its start, to `to`; errno of the
// refused call, or 0.
int copy_all(int from, int to) {
  std::vector<char> block(kCopyBlockBytes);
  for (off_t position = 0;;) {
    ssize_t n = ::pread(from, block.data(), block.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    position += n;
    if (runtime::write_all(to, block.data(), static_cast<size_t>(n)) != static_cast<size_t>(n)) {
      return errno != 0 ? errno : EIO;
    }
  }
}

// The passes, with the job's failure record around them. A job that keeps
// no intermediate file chains them in memory when the tables take every byte.
// `left_out` is what enciphering left out when the chain counted it.
bool run_passes(const FileJob& job, const cipher::CipherState& state, Command command,
                std::optional<LeftOut>& left_out) {
  LeftOut counted;
  if (job.middle.final_name.empty() &&
      run_chained_job(state, command, job.source_fd, job.result.file.fd, counted) ==
          ChainOutcome::Done) {
    left_out = counted;
    return true;
  }
  cipher::JobFiles files = hand_over_job_files(job);
  runtime::begin_job();
  if (command == Command::Encrypt) {
    cipher::encrypt_file(state, files);
  } else {
    cipher::decrypt_file(state, files);
  }
  return !runtime::job_failed();
}

// What enciphering the file leaves out, counted on one more read of it
// (the passes read it through the streams, which count nothing).
LeftOut file_left_out(int fd, const cipher::ByteMap& code) {
  LeftOut left;
  std::vector<uint8_t> block(kCopyBlockBytes);
  for (off_t position = 0; !left.ended;) {
    ssize_t n = ::pread(fd, block.data(), block.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    position += n;
    count_left_out(code, {block.data(), static_cast<size_t>(n)}, left);
  }
  return left;
}

}  // namespace

void run_job_in_child(const FileJob& job, const cipher::CipherState& state,
                      const BatchOptions& options, pid_t parent) {
  Command command = options.command;
  // The job ends with the run: its files have no name yet and go with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kChildFailed);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(s, SIG_DFL);
  // A closed pipe or a file-size limit is then a refused write, said as such.
  runtime::ignore_file_signals();
  bind_job_reports(job.name);
  if (job.from_stdin) {
    ::_exit(run_stream_job(job, state, options,
                           job.result_stream >= 0 ? job.result_stream : job.result.file.fd));
  }
  if (command == Command::Decrypt &&
      !pin_fits_or_allowed(job, state, !options.no_pin_check, options.quiet)) {
    ::_exit(kChildFailed);
  }
  std::optional<LeftOut> counted;
  if (!run_passes(job, state, command, counted)) {
    say_error(job.name, "the job failed; nothing written");
    ::_exit(kChildFailed);
  }
  if (job.result_stream >= 0) {
    if (int err = copy_all(job.result.file.fd, job.result_stream); err != 0) {
      if (reader_gone(err)) end_as_reader_gone();
      say_error(job.stream_name, system_message(err));
      ::_exit(kChildFailed);
    }
  }
  int status = reports_shown() > 0 ? kChildReported : kChildDone;
  if (command == Command::Encrypt) {
    LeftOut left_out =
        counted ? *counted : file_left_out(job.source_fd, cipher::code_pass_map(state));
    if (left_out.count > 0) {
      if (!(options.allow_loss && options.quiet)) say_error(job.name, left_out_message(left_out));
      status += kChildLossBit;
    }
  }
  ::_exit(status);
}

}  // namespace batch
