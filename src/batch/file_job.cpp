// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/file_job.h"

#include <unistd.h>

#include <cerrno>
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
      run_chained_job(state, command, job.source_fd, job.result.file.fd, counted, job.chain) ==
          ChainOutcome::Done) {
    left_out = counted;
    return true;
  }
  cipher::JobFiles files = job_files_of(job);
  // The passes need an intermediate file the chain did without: a nameless
  // one of this job's own, gone when it is closed.
  int scratch = -1;
  if (files.middle.fd < 0) {
    if (int err = runtime::open_scratch(job.folder_fd, 0600, scratch); err != 0) {
      say_error(job.name, system_message(err));
      return false;
    }
    files.middle.fd = scratch;
  }
  runtime::begin_job();
  if (command == Command::Encrypt) {
    cipher::encrypt_file(state, files);
  } else {
    cipher::decrypt_file(state, files);
  }
  if (scratch >= 0) ::close(scratch);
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

int run_bound_job(const FileJob& job, const cipher::CipherState& state,
                  const BatchOptions& options) {
  Command command = options.command;
  if (job.from_stdin) {
    return run_stream_job(job, state, options,
                          job.result_stream >= 0 ? job.result_stream : job.result.file.fd);
  }
  if (command == Command::Decrypt &&
      !pin_fits_or_allowed(job, state, !options.no_pin_check, options.quiet)) {
    return kJobFailed;
  }
  std::optional<LeftOut> counted;
  if (!run_passes(job, state, command, counted)) {
    // Abandoned from outside: the run is stopping and says so itself.
    if (!report_ended_job() && !runtime::current_job().abandoned.load()) {
      say_error(job.name, "the job failed; nothing written");
    }
    return kJobFailed;
  }
  if (job.result_stream >= 0) {
    if (int err = copy_all(job.result.file.fd, job.result_stream); err != 0) {
      if (reader_gone(err)) end_as_reader_gone();
      say_error(job.stream_name, system_message(err));
      return kJobFailed;
    }
  }
  int status = reports_shown() > 0 ? kJobReported : kJobDone;
  if (command == Command::Encrypt) {
    LeftOut left_out =
        counted ? *counted : file_left_out(job.source_fd, cipher::code_pass_map(state));
    if (left_out.count > 0) {
      if (!(options.allow_loss && options.quiet)) say_error(job.name, left_out_message(left_out));
      status += kJobLossBit;
    }
  }
  return status;
}

}  // namespace

int run_file_job(const FileJob& job, const cipher::CipherState& state, const BatchOptions& options,
                 runtime::Job& work) {
  runtime::JobBinding binding(work);
  bind_job_reports(job.name);
  int status = run_bound_job(job, state, options);
  // The handed descriptors stay the job's; only the streams' slots go.
  runtime::close_all_streams_at_exit();
  return work.abandoned.load() ? kJobFailed : status;
}

}  // namespace batch
