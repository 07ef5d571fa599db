#include "runtime/streams.h"

#include <new>
#include <string>

#include "runtime/errors.h"
#include "runtime/file_system.h"
#include "runtime/run_state.h"

namespace runtime {

StreamTable stream_table;

namespace {

constexpr int32_t kBadFileNameOrNumber = 52;
constexpr int32_t kBadFileMode = 54;
constexpr int32_t kFileAlreadyOpen = 55;
constexpr int32_t kInputPastEnd = 62;
constexpr int32_t kPathFileAccess = 75;
constexpr uint8_t kEndOfText = 26;  // ends an input stream; also fills unread characters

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
      raise_error(kCriticalMemory);
    }
  }
  return stream_table.slots[index];
}

Text filled_result(int32_t count) {
  if (count <= 0) return Text();
  try {
    return Text(std::string(static_cast<size_t>(count), static_cast<char>(kEndOfText)));
  } catch (const std::bad_alloc&) {
    raise_error(kCriticalTextMemory);
  }
  return Text();
}

void release(std::optional<FileStream>& slot) {
  fs_close(slot->handle);
  slot.reset();
}

}  // namespace

int32_t file_exists(const Text& name) {
  if (error_pending()) return 0;
  return fs_is_file(name) ? -1 : 0;
}

void open_stream(const Text& name, StreamMode mode, int32_t number) {
  if (error_pending()) return;
  if (number < 1) {
    raise_error(kBadFileNameOrNumber);
    return;
  }
  if (find_open(number)) {
    raise_error(kFileAlreadyOpen);
    return;
  }
  int fd = -1;
  int32_t refused = fs_open(name, mode == StreamMode::Input ? FsCall::OpenRead : FsCall::OpenWrite, fd);
  if (refused != 0) {
    raise_error(refused);
    return;
  }
  auto& slot = slot_for(number);
  slot = FileStream{number, mode, mode == StreamMode::Input, mode == StreamMode::Output, 0, false, fd};
  if (mode != StreamMode::Input) return;

  // The probe: a file that starts with byte 26 is at its end from the start.
  auto length = fs_length(fd);
  if (!length || *length == 0) return;
  uint8_t first = 0;
  bool delivered = false;
  int32_t failed = fs_read_byte(fd, 0, first, delivered);
  if (!delivered) {
    raise_error(failed != 0 ? failed : kPathFileAccess);
    return;
  }
  slot->end_passed = first == kEndOfText;
}

int32_t stream_at_end(int32_t number) {
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(kBadFileNameOrNumber);
    return 0;
  }
  if (s->mode == StreamMode::Input) {
    auto length = fs_length(s->handle);
    if (!length) {
      // Nothing more can be learnt from a file whose length is refused.
      raise_error(kPathFileAccess);
      return -1;
    }
    if (s->position >= *length) return -1;
  }
  return s->end_passed ? -1 : 0;
}

Text read_chars(int32_t count, int32_t number) {
  if (error_pending()) return Text();
  Text result = filled_result(count);
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(kBadFileNameOrNumber);
    return result;
  }
  if (s->mode != StreamMode::Input) {
    raise_error(kInputPastEnd);
    return result;
  }
  if (!s->can_read) {
    raise_error(kPathFileAccess);
    return result;
  }
  if (count < 0) {
    raise_error(kBadFileNameOrNumber);
    return result;
  }
  for (size_t i = 0; i < result.bytes.size(); ++i) {
    uint8_t byte = 0;
    bool delivered = false;
    int32_t failed = fs_read_byte(s->handle, s->position, byte, delivered);
    if (failed != 0) {
      raise_error(failed);
      return result;
    }
    if (!delivered || byte == kEndOfText) {
      // A byte 26 stays where it is: every later read meets it again.
      s->end_passed = true;
      raise_error(kInputPastEnd);
      return result;
    }
    result.bytes[i] = static_cast<char>(byte);
    s->position += 1;
    s->end_passed = false;
  }
  return result;
}

void write_text(int32_t number, const Text& text) {
  if (error_pending() || number < 0) return;
  FileStream* s = find_open(number);
  if (!s) {
    raise_error(kBadFileNameOrNumber);
    return;
  }
  if (s->mode != StreamMode::Output) {
    raise_error(kBadFileMode);
    return;
  }
  if (!s->can_write) {
    raise_error(kPathFileAccess);
    return;
  }
  if (text.bytes.empty()) return;
  int64_t written = 0;
  int32_t failed = fs_write(s->handle, text.bytes.data(), text.bytes.size(), written);
  s->position += written;
  if (failed != 0) raise_error(failed);
}

void close_stream(int32_t number) {
  if (error_pending()) return;
  if (!find_open(number)) return;
  release(stream_table.slots[static_cast<size_t>(number) - 1]);
}

void close_all_streams() {
  if (error_pending()) return;
  close_all_streams_at_exit();
}

void close_all_streams_at_exit() {
  for (auto& slot : stream_table.slots) {
    if (slot) release(slot);
  }
}

namespace {
bool job_failure_recorded = false;
}  // namespace

void begin_job() { job_failure_recorded = false; }

bool job_failed() { return job_failure_recorded; }

Text job_incomplete_file() { return Text(); }

}  // namespace runtime
