// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "batch/chained_job.h"
#include "batch/job_report.h"
#include "batch/messages.h"
#include "batch/pin_check.h"
#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "runtime/file_system.h"
#include "runtime/streams.h"

namespace batch {

namespace {

constexpr size_t kCopyBlockBytes = 1 << 16;

bool write_all(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t w = ::write(fd, data, count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    count -= static_cast<size_t>(w);
  }
  return true;
}

// Copies everything from `from` (at its start when `from_start`) to `to`;
// errno of the refused call, or 0.
int copy_all(int from, int to, bool from_start) {
  std::vector<char> block(kCopyBlockBytes);
  off_t position = 0;
  for (;;) {
    ssize_t n = from_start ? ::pread(from, block.data(), block.size(), position)
                           : ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    position += n;
    if (!write_all(to, block.data(), static_cast<size_t>(n))) return errno != 0 ? errno : EIO;
  }
}

// The passes, with the job's failure record around them. A job that keeps
// no intermediate file chains them in memory when the tables take every byte.
bool run_passes(const FileJob& job, const cipher::CipherState& state, Command command) {
  if (job.middle.final_name.empty() &&
      run_chained_job(state, command, job.source_fd, job.result.fd) == ChainOutcome::Done) {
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

// What enciphering a file leaves out: the bytes the code table gives
// nothing for, up to the first byte 26 (after which nothing is read).
struct LeftOut {
  int64_t count = 0;
  int64_t line = 0;  // of the first, from 1
  int64_t byte = 0;  // of the first within its line, from 1
  uint8_t first = 0;
};

LeftOut count_left_out(int fd, const cipher::ByteMap& code) {
  LeftOut left;
  std::vector<uint8_t> block(kCopyBlockBytes);
  int64_t line = 1;
  int64_t byte = 0;
  for (off_t position = 0;;) {
    ssize_t n = ::pread(fd, block.data(), block.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return left;
    position += n;
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = block[static_cast<size_t>(i)];
      if (b == 26) return left;
      ++byte;
      if (code.ordinary[b] && code.length[b] == 0) {
        if (left.count++ == 0) {
          left.line = line;
          left.byte = byte;
          left.first = b;
        }
      }
      if (b == '\n') {
        ++line;
        byte = 0;
      }
    }
  }
}

std::string byte_named(uint8_t b) {
  switch (b) {
    case 0:
      return "a NUL";
    case '\t':
      return "a tab";
    case '\f':
      return "a form feed";
    case '\v':
      return "a vertical tab";
    case '\b':
      return "a backspace";
    case '\r':
      return "a carriage return";
    case 27:
      return "an escape";
    case 127:
      return "a delete";
    default:
      break;
  }
  if (b > 127) return "byte " + std::to_string(b);
  if (b < 32) return "control character " + std::to_string(b);
  return std::string("'") + static_cast<char>(b) + "'";
}

std::string left_out_message(const LeftOut& left) {
  return std::to_string(left.count) + (left.count == 1 ? " character" : " characters") +
         " cannot be enciphered and " + (left.count == 1 ? "was" : "were") +
         " left out (the first at line " + std::to_string(left.line) + ", byte " +
         std::to_string(left.byte) + ": " + byte_named(left.first) + ")";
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
    if (int err = copy_all(STDIN_FILENO, job.source_fd, false); err != 0) {
      say_error("standard input", system_message(err));
      ::_exit(kChildFailed);
    }
  }
  if (command == Command::Decrypt && !pin_fits_or_allowed(job, state, !options.no_pin_check)) {
    ::_exit(kChildFailed);
  }
  if (!run_passes(job, state, command)) {
    say_error(job.name, "the job failed; nothing written");
    ::_exit(kChildFailed);
  }
  if (job.result_to_stdout) {
    if (int err = copy_all(job.result.fd, STDOUT_FILENO, true); err != 0) {
      say_error("standard output", system_message(err));
      ::_exit(kChildFailed);
    }
  }
  int status = reports_shown() > 0 ? kChildReported : kChildDone;
  if (command == Command::Encrypt) {
    LeftOut left_out = count_left_out(job.source_fd, cipher::code_pass_map(state));
    if (left_out.count > 0) {
      if (!(options.allow_loss && options.quiet)) say_error(job.name, left_out_message(left_out));
      status += kChildLossBit;
    }
  }
  ::_exit(status);
}

}  // namespace batch
