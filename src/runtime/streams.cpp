// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "runtime/char_codes.h"
#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/job.h"
#include "runtime/output_file.h"
#include "runtime/run_state.h"

namespace runtime {

namespace {

bool job_stopped(const Job& job) {
  return (job.active && job.failure.loss != JobLoss::None) ||
         job.abandoned.load(std::memory_order_relaxed);
}

bool job_stopped() {
  return job_stopped(current_job());
}

StreamTable& streams() {
  return current_job().streams;
}

FileStream* find_open(int32_t number) {
  StreamTable& table = streams();
  if (number < 1 || static_cast<size_t>(number) > table.slots.size()) return nullptr;
  auto& slot = table.slots[static_cast<size_t>(number) - 1];
  return slot ? &*slot : nullptr;
}

// Room for stream `number`; running out of memory here is critical.
std::optional<FileStream>& slot_for(int32_t number) {
  StreamTable& table = streams();
  auto index = static_cast<size_t>(number) - 1;
  if (index >= table.slots.size()) {
    try {
      table.slots.resize(index + 1);
    } catch (const std::bad_alloc&) {
      raise_error(ErrorNumber::OutOfMemory);
    }
  }
  return table.slots[index];
}

Text filled_result(int32_t count) {
  if (count <= 0) return Text();
  try {
    return Text(std::string(static_cast<size_t>(count), static_cast<char>(kEndOfText)));
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::TextOutOfMemory);
  }
  return Text();
}

// An open, read or write refused by the file system. Inside a job this
// stops the job, and the first refusal says what it left behind.
void raise_refusal(int32_t number, JobLoss loss, const Text& file) {
  raise_error(number);
  Job& job = current_job();
  if (job.active && job.failure.loss == JobLoss::None) job.failure = JobFailure{loss, file};
}

// An input refused: what it leaves is the open output's loss, or else the
// input itself unread.
void raise_input_refusal(int32_t number, const Text& input) {
  for (const auto& slot : streams().slots) {
    if (slot && slot->mode == StreamMode::Output) {
      raise_refusal(number, JobLoss::OutputIncomplete, slot->name);
      return;
    }
  }
  raise_refusal(number, JobLoss::InputNotRead, input);
}

// Writes out what an output stream holds. On failure the bytes that did not
// go are dropped and the position counts only those that went.
int32_t write_out(FileStream& s) {
  if (s.mode != StreamMode::Output || s.block_used == 0) return 0;
  int64_t written = 0;
  int32_t failed = fs_write(s.handle, s.block.get(), s.block_used, written);
  s.position -= static_cast<int64_t>(s.block_used) - written;
  s.block_used = 0;
  return failed;
}

// A write-out failure found outside the stream's own calls: raised now, or
// by the stream's next write or close when another error is pending.
void raise_write_out(FileStream& s, int32_t failed) {
  if (failed == 0 || job_stopped()) return;
  if (error_pending()) {
    if (s.deferred_error == 0) s.deferred_error = failed;
    return;
  }
  raise_refusal(failed, JobLoss::OutputIncomplete, s.name);
}

// Makes the byte at the stream's position held, if the file has one: 0 with
// `have` telling, or the error number of a refused read.
int32_t hold_next(FileStream& s, bool& have) {
  if (s.position >= s.block_start &&
      s.position < s.block_start + static_cast<int64_t>(s.block_used)) {
    have = true;
    return 0;
  }
  size_t got = 0;
  int32_t failed = fs_read(s.handle, s.position, s.block.get(), kStreamBlockBytes, got);
  s.block_start = s.position;
  s.block_used = got;
  current_job().bytes_read.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
  have = got > 0;
  return failed;
}

// Only while the stream's own bytes lie ahead is the length not asked.
bool holds_bytes_ahead(const FileStream& s) {
  return s.position >= s.block_start &&
         s.position < s.block_start + static_cast<int64_t>(s.block_used);
}

// Closes the stream; the error number when its last bytes did not go.
int32_t release(std::optional<FileStream>& slot) {
  int32_t failed = slot->deferred_error;
  int32_t last = write_out(*slot);
  if (failed == 0) failed = last;
  if (slot->owns_handle) fs_close(slot->handle);
  slot.reset();
  return failed;
}

OutputRule rule_from_inputs() {
  OutputRule rule;
  bool any = false;
  for (const auto& slot : streams().slots) {
    if (!slot || slot->mode != StreamMode::Input) continue;
    // Never wider than any file being read.
    rule.permission_bits =
        any ? (rule.permission_bits & slot->permission_bits) : slot->permission_bits;
    any = true;
    rule.inputs.push_back(FileId{slot->device, slot->inode});
  }
  return rule;
}

// The stream's descriptor: the one the job was handed, or the file opened
// by its name; 0, or the error number of the refusal.
int32_t open_file(const JobFile& file, StreamMode mode, int& fd) {
  if (file.fd >= 0) {
    return mode == StreamMode::Input ? fs_open_handed_input(file.fd, fd)
                                     : fs_open_handed_output(file.fd, fd);
  }
  return mode == StreamMode::Input ? fs_open_input(file.name, fd)
                                   : fs_open_output(file.name, rule_from_inputs(), fd);
}

}  // namespace

int32_t file_exists(const Text& name) {
  if (error_pending()) return 0;
  return fs_is_file(name) ? -1 : 0;
}

void open_stream(const JobFile& file, StreamMode mode, int32_t number) {
  const Text& name = file.name;
  if (error_pending() || job_stopped()) return;
  if (number < 1) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return;
  }
  if (find_open(number)) {
    raise_error(ErrorNumber::FileAlreadyOpen);
    return;
  }
  current_job().stream_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // A critical end writes out what the streams hold before its box waits.
  bind_before_critical_box(flush_all_streams);
  int fd = -1;
  int32_t refused = open_file(file, mode, fd);
  if (refused != 0) {
    if (mode == StreamMode::Output) {
      raise_refusal(refused, JobLoss::OutputNotWritten, name);
    } else {
      raise_input_refusal(refused, name);
    }
    return;
  }
  auto& slot = slot_for(number);
  slot = FileStream{};
  FileStream& s = *slot;
  s.number = number;
  s.mode = mode;
  s.handle = fd;
  s.owns_handle = file.fd < 0;
  s.name = name;
  FileId id;
  if (fs_identity(fd, id, s.permission_bits)) {
    s.device = id.device;
    s.inode = id.inode;
  }
  s.block.reset(new uint8_t[kStreamBlockBytes]);
  if (mode != StreamMode::Input) return;

  // The probe: a file that starts with byte 26 is at its end from the start.
  auto length = fs_length(fd);
  if (!length || *length == 0) return;
  bool have = false;
  int32_t failed = hold_next(s, have);
  if (!have) {
    raise_input_refusal(failed != 0 ? failed : number_of(ErrorNumber::PathFileAccess), name);
    return;
  }
  s.end_passed = s.block[0] == kEndOfText;
}

int32_t stream_at_end(int32_t number) {
  if (job_stopped()) return -1;
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return 0;
  }
  if (s->mode == StreamMode::Input && !holds_bytes_ahead(*s)) {
    auto length = fs_length(s->handle);
    if (!length) {
      // Nothing more can be learnt from a file whose length is refused.
      raise_input_refusal(number_of(ErrorNumber::PathFileAccess), s->name);
      return -1;
    }
    if (s->position >= *length) return -1;
  }
  return s->end_passed ? -1 : 0;
}

Text read_chars(int32_t count, int32_t number) {
  if (error_pending()) return Text();
  Text result = filled_result(count);
  if (job_stopped()) return result;
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return result;
  }
  if (s->mode != StreamMode::Input) {
    raise_error(ErrorNumber::InputPastEndOfFile);
    return result;
  }
  if (count < 0) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return result;
  }
  for (size_t i = 0; i < result.bytes.size(); ++i) {
    bool have = false;
    int32_t failed = hold_next(*s, have);
    if (failed != 0) {
      raise_input_refusal(failed, s->name);
      return result;
    }
    uint8_t byte = have ? s->block[static_cast<size_t>(s->position - s->block_start)] : 0;
    if (!have || byte == kEndOfText) {
      // A byte 26 stays where it is: every later read meets it again.
      s->end_passed = true;
      raise_error(ErrorNumber::InputPastEndOfFile);
      return result;
    }
    result.bytes[i] = static_cast<char>(byte);
    s->position += 1;
    s->end_passed = false;
  }
  return result;
}

void write_text(int32_t number, const Text& text) {
  if (error_pending() || number < 0 || job_stopped()) return;
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return;
  }
  if (s->mode != StreamMode::Output) {
    raise_error(ErrorNumber::BadFileMode);
    return;
  }
  if (s->deferred_error != 0) {
    int32_t failed = s->deferred_error;
    s->deferred_error = 0;
    raise_refusal(failed, JobLoss::OutputIncomplete, s->name);
    return;
  }
  size_t count = text.bytes.size();
  if (count == 0) return;
  if (s->block_used + count > kStreamBlockBytes) {
    // This write made the failure known; its own bytes go nowhere either.
    int32_t failed = write_out(*s);
    if (failed != 0) {
      raise_refusal(failed, JobLoss::OutputIncomplete, s->name);
      return;
    }
  }
  if (count > kStreamBlockBytes) {
    int64_t written = 0;
    int32_t failed =
        fs_write(s->handle, reinterpret_cast<const uint8_t*>(text.bytes.data()), count, written);
    s->position += written;
    if (failed != 0) raise_refusal(failed, JobLoss::OutputIncomplete, s->name);
    return;
  }
  std::memcpy(s->block.get() + s->block_used, text.bytes.data(), count);
  s->block_used += count;
  s->position += static_cast<int64_t>(count);
}

void close_stream(int32_t number) {
  if (error_pending()) return;
  if (!find_open(number)) return;
  auto& slot = streams().slots[static_cast<size_t>(number) - 1];
  Text name = slot->name;
  int32_t failed = release(slot);
  // Whatever the cause, the last bytes did not reach the file.
  if (failed != 0 && !job_stopped()) {
    raise_refusal(number_of(ErrorNumber::PathFileAccess), JobLoss::OutputIncomplete, name);
  }
}

void close_all_streams() {
  if (error_pending()) return;
  StreamTable& table = streams();
  for (size_t i = 0; i < table.slots.size(); ++i) {
    if (!table.slots[i]) continue;
    Text name = table.slots[i]->name;
    int32_t failed = release(table.slots[i]);
    if (failed != 0 && !job_stopped()) {
      raise_refusal(number_of(ErrorNumber::PathFileAccess), JobLoss::OutputIncomplete, name);
    }
  }
}

void close_all_streams_at_exit() {
  for (auto& slot : streams().slots) {
    if (slot) release(slot);
  }
}

void flush_all_streams() {
  Job& job = current_job();
  if (job.stream_thread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  for (auto& slot : job.streams.slots) {
    if (slot) raise_write_out(*slot, write_out(*slot));
  }
}

void begin_job() {
  Job& job = current_job();
  job.active = true;
  job.failure = JobFailure{};
}

bool job_failed() {
  const Job& job = current_job();
  return job.failure.loss != JobLoss::None || job.abandoned.load(std::memory_order_relaxed);
}

JobFailure job_failure() {
  return current_job().failure;
}

void end_job() {
  Job& job = current_job();
  job.active = false;
  job.failure = JobFailure{};
}

std::span<const uint8_t> held_input(int32_t number) {
  if (error_pending() || job_stopped()) return {};
  FileStream* s = find_open(number);
  if (!s || s->mode != StreamMode::Input || !holds_bytes_ahead(*s)) return {};
  auto offset = static_cast<size_t>(s->position - s->block_start);
  return {s->block.get() + offset, s->block_used - offset};
}

void consume_input(int32_t number, size_t count) {
  FileStream* s = find_open(number);
  if (!s || count == 0) return;
  s->position += static_cast<int64_t>(count);
  s->end_passed = false;
}

std::span<uint8_t> output_room(int32_t number) {
  if (error_pending() || job_stopped()) return {};
  FileStream* s = find_open(number);
  if (!s || s->mode != StreamMode::Output || s->deferred_error != 0) return {};
  return {s->block.get() + s->block_used, kStreamBlockBytes - s->block_used};
}

void commit_output(int32_t number, size_t count) {
  FileStream* s = find_open(number);
  if (!s) return;
  s->block_used += count;
  s->position += static_cast<int64_t>(count);
}

}  // namespace runtime
