// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/stream_job.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "batch/chained_job.h"
#include "batch/job_report.h"
#include "batch/left_out.h"
#include "batch/messages.h"
#include "batch/pin_check.h"
#include "cipher/chained_passes.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "runtime/char_codes.h"
#include "runtime/file_system.h"
#include "runtime/streams.h"

namespace batch {

namespace {

constexpr size_t kReadBytes = 64 * 1024;
using runtime::kEndOfText;  // the passes read nothing after it

struct Stream {
  const FileJob* job = nullptr;
  const cipher::CipherState* state = nullptr;
  Command command = Command::Encrypt;
  int out_fd = -1;
  cipher::ChainedPasses passes;
  LeftOut left;
  std::vector<uint8_t> output;
  int segment_fd = -1;         // what is left to the passes, once the chain stops
  size_t lead_output = 0;      // bytes the passes write for the segment's lead
  bool segment_ended = false;  // the segment holds a byte 26: nothing more is read
  // Deciphering: the first block, judged before (or, unchecked, while) writing.
  bool judging = false;
  bool enforce = false;
  bool quiet = false;
  std::vector<uint8_t> start;
};

[[noreturn]] void fail(const std::string& subject, int err) {
  if (reader_gone(err)) end_as_reader_gone();
  say_error(subject, system_message(err != 0 ? err : EIO));
  ::_exit(kChildFailed);
}

std::string output_subject(const Stream& s) {
  return s.out_fd == s.job->result_stream ? s.job->stream_name
                                          : shown_name(*s.job, s.job->result.final_name);
}

// Waits until `fd` is ready for `events` when it was left non-blocking by
// whoever shares it; true when the call that met EAGAIN may go again.
bool waited(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  struct pollfd p {
    fd, events, 0
  };
  return ::poll(&p, 1, -1) >= 0 || errno == EINTR;
}

void put(const Stream& s, const uint8_t* data, size_t count) {
  for (;;) {
    const size_t went = runtime::write_all(s.out_fd, data, count);
    data += went;
    count -= went;
    if (count == 0) return;
    if (!waited(s.out_fd, POLLOUT)) fail(output_subject(s), errno);
  }
}

void append(int fd, const uint8_t* data, size_t count) {
  if (runtime::write_all(fd, data, count) != count) fail("standard input", errno);
}

// Adds `rest` to the segment, up to its first byte 26.
void add_to_segment(Stream& s, std::span<const uint8_t> rest) {
  auto end = std::find(rest.begin(), rest.end(), kEndOfText);
  if (end != rest.end()) {
    ++end;
    s.segment_ended = true;
  }
  append(s.segment_fd, rest.data(), static_cast<size_t>(end - rest.begin()));
}

void begin_segment(Stream& s) {
  s.segment_fd = ::memfd_create("varnoke-batch", MFD_CLOEXEC);
  if (s.segment_fd < 0) fail("standard input", errno);
  std::optional<cipher::ResumePoint> resume = cipher::resume_point(s.passes);
  if (!resume) {
    say_error(s.job->name, "the job failed; nothing written");
    ::_exit(kChildFailed);
  }
  s.lead_output = resume->lead_output;
  if (resume->lead) append(s.segment_fd, &*resume->lead, 1);
}

// The bytes of one read, carried to the output as far as the chain takes them.
void take(Stream& s, std::span<const uint8_t> bytes) {
  if (s.command == Command::Encrypt) count_left_out(s.passes.first, bytes, s.left);
  if (s.segment_ended) return;
  if (s.segment_fd >= 0) {
    add_to_segment(s, bytes);
    return;
  }
  size_t written = 0;
  size_t taken = cipher::chain_block(s.passes, bytes, s.output.data(), written);
  put(s, s.output.data(), written);
  if (taken < bytes.size()) {
    begin_segment(s);
    add_to_segment(s, bytes.subspan(taken));
  }
}

// The passes on the segment; what they write after the lead's share goes out.
void finish_segment(Stream& s) {
  int middle = ::memfd_create("varnoke-batch", MFD_CLOEXEC);
  int result = ::memfd_create("varnoke-batch", MFD_CLOEXEC);
  if (middle < 0 || result < 0) fail("standard input", errno);
  auto name_of = [](int fd) { return runtime::Text("/proc/self/fd/" + std::to_string(fd)); };
  cipher::JobFiles files{name_of(s.segment_fd), name_of(middle), name_of(result)};
  runtime::hand_over_descriptor(files.source, s.segment_fd);
  runtime::hand_over_descriptor(files.middle, middle);
  runtime::hand_over_descriptor(files.result, result);
  runtime::begin_job();
  if (s.command == Command::Encrypt) {
    cipher::encrypt_file(*s.state, files);
  } else {
    cipher::decrypt_file(*s.state, files);
  }
  if (runtime::job_failed()) {
    say_error(s.job->name, "the job failed; nothing written");
    ::_exit(kChildFailed);
  }
  std::vector<uint8_t> block(kReadBytes);
  for (auto position = static_cast<off_t>(s.lead_output);;) {
    ssize_t n = ::pread(result, block.data(), block.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("standard input", errno);
    if (n == 0) break;
    put(s, block.data(), static_cast<size_t>(n));
    position += n;
  }
}

// The first block is complete: said when the PIN does not fit, and, when
// that holds the output back, the block goes on.
void judge(Stream& s) {
  s.judging = false;
  if (!pin_fits_or_allowed(s.job->name, *s.state, s.start, s.enforce, s.quiet)) {
    ::_exit(kChildFailed);
  }
  if (s.enforce) take(s, s.start);
  s.start = {};
}

// One read as it comes; while deciphering, the first block is also kept
// for the PIN check, and, when a misfit must write nothing, only kept.
void arrive(Stream& s, std::span<const uint8_t> bytes) {
  if (!s.judging) {
    take(s, bytes);
    return;
  }
  size_t kept = std::min(bytes.size(), kPinCheckBytes - s.start.size());
  s.start.insert(s.start.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(kept));
  if (!s.enforce) take(s, bytes.first(kept));
  if (s.start.size() == kPinCheckBytes) judge(s);
  if (kept < bytes.size()) take(s, bytes.subspan(kept));
}

}  // namespace

int run_stream_job(const FileJob& job, const cipher::CipherState& state,
                   const BatchOptions& options, int out_fd) {
  Stream s;
  s.job = &job;
  s.state = &state;
  s.command = options.command;
  s.out_fd = out_fd;
  s.passes = cipher::chained_passes(state, cipher_mode_of(s.command));
  s.output.resize(cipher::chain_room_bytes(s.passes, std::max(kReadBytes, kPinCheckBytes)));
  if (s.command == Command::Decrypt) {
    s.judging = cipher::fit_can_be_judged(state.active_key);
    s.enforce = !options.no_pin_check;
    s.quiet = options.quiet;
  }
  std::vector<uint8_t> block(kReadBytes);
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && (errno == EINTR || waited(STDIN_FILENO, POLLIN))) continue;
    if (n < 0) fail("standard input", errno);
    if (n == 0) break;
    arrive(s, {block.data(), static_cast<size_t>(n)});
    // After a byte 26 nothing is read but what the PIN check still needs.
    if (s.segment_ended && !s.judging) break;
  }
  if (s.judging) judge(s);
  if (s.segment_fd >= 0) finish_segment(s);

  int status = reports_shown() > 0 ? kChildReported : kChildDone;
  if (s.command == Command::Encrypt && s.left.count > 0) {
    if (!(options.allow_loss && options.quiet)) say_error(job.name, left_out_message(s.left));
    status += kChildLossBit;
  }
  return status;
}

}  // namespace batch
