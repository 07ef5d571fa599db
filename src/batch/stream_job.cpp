// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/stream_job.h"

#include <poll.h>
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
#include "runtime/job.h"
#include "runtime/output_file.h"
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
  int segment_fd = -1;  // what is left to the passes, once the chain stops
  int middle_fd = -1;   // the passes' files for the segment
  int result_fd = -1;
  size_t lead_output = 0;      // bytes the passes write for the segment's lead
  bool segment_ended = false;  // the segment holds a byte 26: nothing more is read
  // Deciphering: the first block, judged before (or, unchecked, while) writing.
  bool judging = false;
  bool enforce = false;
  bool quiet = false;
  std::vector<uint8_t> start;
};

// Thrown, once said, where the job cannot go on; caught by run_stream_job
// alone, never across the passes.
struct StreamJobFailed {};

[[noreturn]] void fail(const std::string& subject, int err) {
  if (reader_gone(err)) end_as_reader_gone();
  say_error(subject, system_message(err != 0 ? err : EIO));
  throw StreamJobFailed{};
}

// The job was abandoned by whoever runs it: the run is stopping.
bool abandoned() {
  return runtime::current_job().abandoned.load(std::memory_order_relaxed);
}

std::string output_subject(const Stream& s) {
  return s.out_fd == s.job->result_stream ? s.job->stream_name
                                          : shown_name(*s.job, s.job->result.final_name);
}

// How often a wait looks whether the job was abandoned.
constexpr int kStopCheck_ms = 100;

// Waits until `fd` is ready for `events`, looking every kStopCheck_ms
// whether the job was abandoned; false when it was, or the wait was refused.
bool ready(int fd, short events) {
  for (;;) {
    if (abandoned()) return false;
    struct pollfd p {
      fd, events, 0
    };
    int n = ::poll(&p, 1, kStopCheck_ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Waits until `fd` is ready for `events` when it was left non-blocking by
// whoever shares it; true when the call that met EAGAIN may go again.
bool waited(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  return ready(fd, events);
}

void put(const Stream& s, const uint8_t* data, size_t count) {
  for (;;) {
    const size_t went = runtime::write_all(s.out_fd, data, count);
    data += went;
    count -= went;
    if (count == 0) return;
    if (!waited(s.out_fd, POLLOUT)) {
      if (abandoned()) throw StreamJobFailed{};
      fail(output_subject(s), errno);
    }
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
  if (int err = runtime::open_memory_scratch(s.segment_fd); err != 0) fail("standard input", err);
  std::optional<cipher::ResumePoint> resume = cipher::resume_point(s.passes);
  if (!resume) {
    say_error(s.job->name, "the job failed; nothing written");
    throw StreamJobFailed{};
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
  if (int err = runtime::open_memory_scratch(s.middle_fd); err != 0) fail("standard input", err);
  if (int err = runtime::open_memory_scratch(s.result_fd); err != 0) fail("standard input", err);
  const int middle = s.middle_fd;
  const int result = s.result_fd;
  const runtime::Text named("standard input");
  cipher::JobFiles files{{named, s.segment_fd}, {named, middle}, {named, result}};
  runtime::begin_job();
  if (s.command == Command::Encrypt) {
    cipher::encrypt_file(*s.state, files);
  } else {
    cipher::decrypt_file(*s.state, files);
  }
  if (runtime::job_failed()) {
    if (!report_ended_job() && !abandoned()) {
      say_error(s.job->name, "the job failed; nothing written");
    }
    throw StreamJobFailed{};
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
    throw StreamJobFailed{};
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

// The job's reads and writes; kJobFailed once said when it cannot go on.
int work_stream(Stream& s, const BatchOptions& options) {
  const FileJob& job = *s.job;
  const cipher::CipherState& state = *s.state;
  s.passes = cipher::chained_passes(state, cipher_mode_of(s.command));
  s.output.resize(cipher::chain_room_bytes(s.passes, std::max(kReadBytes, kPinCheckBytes)));
  if (s.command == Command::Decrypt) {
    s.judging = cipher::fit_can_be_judged(state.active_key);
    s.enforce = !options.no_pin_check;
    s.quiet = options.quiet;
  }
  std::vector<uint8_t> block(kReadBytes);
  for (;;) {
    if (!ready(STDIN_FILENO, POLLIN)) {
      if (abandoned()) return kJobFailed;
      fail("standard input", errno);
    }
    ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) fail("standard input", errno);
    if (n == 0) break;
    arrive(s, {block.data(), static_cast<size_t>(n)});
    // After a byte 26 nothing is read but what the PIN check still needs.
    if (s.segment_ended && !s.judging) break;
  }
  if (s.judging) judge(s);
  if (s.segment_fd >= 0) finish_segment(s);

  int status = reports_shown() > 0 ? kJobReported : kJobDone;
  if (s.command == Command::Encrypt && s.left.count > 0) {
    if (!(options.allow_loss && options.quiet)) say_error(job.name, left_out_message(s.left));
    status += kJobLossBit;
  }
  return status;
}

}  // namespace

int run_stream_job(const FileJob& job, const cipher::CipherState& state,
                   const BatchOptions& options, int out_fd) {
  Stream s;
  s.job = &job;
  s.state = &state;
  s.command = options.command;
  s.out_fd = out_fd;
  int status = kJobFailed;
  try {
    status = work_stream(s, options);
  } catch (const StreamJobFailed&) {
    status = kJobFailed;
  }
  for (int fd : {s.segment_fd, s.middle_fd, s.result_fd}) {
    if (fd >= 0) ::close(fd);
  }
  return status;
}

}  // namespace batch
