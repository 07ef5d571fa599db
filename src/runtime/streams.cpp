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
#include "runtime/output_file.h"
#include "runtime/run_state.h"

namespace runtime {

StreamTable stream_table;

namespace {

struct JobRecord {
  bool active = false;  // begin_job was called
  JobFailure failure;   // the first refusal's
};

JobRecord job;

// The thread that works the streams (the program logic); only it flushes.
std::atomic<std::thread::id> stream_thread{};

bool job_stopped() {
  return job.active && job.failure.loss != JobLoss::None;
}

FileStream* find_open(int32_t number) {
  if (number < 1 || static_cast<size_t>(number) > stream_table.slots.size()) return nullptr;
  auto& slot = stream_table.slots[static_cast<size_t>(number) - 1];
  return slot ? &*slot : nullptr;
}

// Room for stream `number`; running out of memory here is critical.
std::optional<FileStream>& slot_for(int32_t number) {
  auto index = static_cast<size_t>(number) - 1;
  if (index >= stream_table.slots.size()) {
    try {
      stream_table.slots.resize(index + 1);
    } catch (const std::bad_alloc&) {
      raise_error(ErrorNumber::OutOfMemory);
    }
  }
  return stream_table.slots[index];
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
  if (job.active && job.failure.loss == JobLoss::None) job.failure = JobFailure{loss, file};
}

// An input refused: what it leaves is the open output's loss, or else the
// input itself unread.
void raise_input_refusal(int32_t number, const Text& input) {
  for (const auto& slot : stream_table.slots) {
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
  fs_close(slot->handle);
  slot.reset();
  return failed;
}

OutputRule rule_from_inputs() {
  OutputRule rule;
  bool any = false;
  for (const auto& slot : stream_table.slots) {
    if (!slot || slot->mode != StreamMode::Input) continue;
    // Never wider than any file being read.
    rule.permission_bits =
        any ? (rule.permission_bits & slot->permission_bits) : slot->permission_bits;
    any = true;
    rule.inputs.push_back(FileId{slot->device, slot->inode});
  }
  return rule;
}

struct HandedDescriptor {
  Text name;
  int fd = -1;
};

std::vector<HandedDescriptor> handed_descriptors;

// A copy of the descriptor handed over for `name`, made ready for `mode`:
// 0 and the copy, the error number when refused, or -1 when nothing was
// handed over for the name.
int32_t open_handed(const Text& name, StreamMode mode, int& fd) {
  for (const HandedDescriptor& handed : handed_descriptors) {
    if (handed.name.bytes != name.bytes) continue;
    fd = ::fcntl(handed.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return error_for(FsCall::OpenRead, errno);
    if (mode == StreamMode::Output && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) {
      int err = errno;
      ::close(fd);
      return error_for(FsCall::OpenWrite, err);
    }
    return 0;
  }
  return -1;
}

}  // namespace

void hand_over_descriptor(const Text& name, int fd) {
  handed_descriptors.push_back(HandedDescriptor{name, fd});
}

void forget_handed_descriptors() {
  handed_descriptors.clear();
}

int32_t file_exists(const Text& name) {
  if (error_pending()) return 0;
  return fs_is_file(name) ? -1 : 0;
}

void open_stream(const Text& name, StreamMode mode, int32_t number) {
  if (error_pending() || job_stopped()) return;
  if (number < 1) {
    raise_error(ErrorNumber::BadFileNameOrNumber);
    return;
  }
  if (find_open(number)) {
    raise_error(ErrorNumber::FileAlreadyOpen);
    return;
  }
  stream_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // A critical end writes out what the streams hold before its box waits.
  bind_before_critical_box(flush_all_streams);
  int fd = -1;
  int32_t refused = open_handed(name, mode, fd);
  if (refused < 0) {
    refused = mode == StreamMode::Input ? fs_open_input(name, fd)
                                        : fs_open_output(name, rule_from_inputs(), fd);
  }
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
  auto& slot = stream_table.slots[static_cast<size_t>(number) - 1];
  Text name = slot->name;
  int32_t failed = release(slot);
  // Whatever the cause, the last bytes did not reach the file.
  if (failed != 0 && !job_stopped()) {
    raise_refusal(number_of(ErrorNumber::PathFileAccess), JobLoss::OutputIncomplete, name);
  }
}

void close_all_streams() {
  if (error_pending()) return;
  for (size_t i = 0; i < stream_table.slots.size(); ++i) {
    if (!stream_table.slots[i]) continue;
    Text name = stream_table.slots[i]->name;
    int32_t failed = release(stream_table.slots[i]);
    if (failed != 0 && !job_stopped()) {
      raise_refusal(number_of(ErrorNumber::PathFileAccess), JobLoss::OutputIncomplete, name);
    }
  }
}

void close_all_streams_at_exit() {
  for (auto& slot : stream_table.slots) {
    if (slot) release(slot);
  }
}

void flush_all_streams() {
  if (stream_thread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  for (auto& slot : stream_table.slots) {
    if (slot) raise_write_out(*slot, write_out(*slot));
  }
}

void begin_job() {
  job.active = true;
  job.failure = JobFailure{};
}

bool job_failed() {
  return job.failure.loss != JobLoss::None;
}

JobFailure job_failure() {
  return job.failure;
}

void end_job() {
  job = JobRecord{};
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
