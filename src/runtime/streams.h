// Numbered character streams over ordinary files. Nothing is buffered or
// translated: one read request per character, one write request per
// write_text, one length query per end test on an input stream. A byte 26
// ends an input stream without being consumed. Every failure is a numbered
// run-time error; while one is pending the operations do nothing
// (stream_at_end excepted).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/text.h"

namespace runtime {

enum class StreamMode : int32_t { Input = 3, Output = 4 };

struct FileStream {
  int32_t number = 0;                     // 1 or more
  StreamMode mode = StreamMode::Input;
  bool can_read = false;
  bool can_write = false;
  int64_t position = 0;                   // byte offset of the next read or write
  bool end_passed = false;                // last read found nothing, or a byte 26
  int handle = -1;                        // descriptor, owned and closed by the stream
};

// Slot n-1 holds stream n; the table grows to the largest number used.
struct StreamTable {
  std::vector<std::optional<FileStream>> slots;
};

extern StreamTable stream_table;

// -1 when the name denotes an existing entry that is not a directory, else 0.
int32_t file_exists(const Text& name);

void open_stream(const Text& name, StreamMode mode, int32_t number);

// -1 at the end of an input stream (its length asked of the file system
// now), otherwise 0. Runs even while an error is pending.
int32_t stream_at_end(int32_t number);

// `count` characters; after a failure the result keeps its length and the
// characters not read are byte 26 (which the code table maps to nothing).
Text read_chars(int32_t count, int32_t number);

void write_text(int32_t number, const Text& text);

void close_stream(int32_t number);

// Closes every open stream in increasing order; nothing while an error is
// pending.
void close_all_streams();

// Closes every open stream even while an error is pending: the shutdown
// after a report's No, when the error is never cleared.
void close_all_streams_at_exit();

// The record of one job's failure: begin_job clears it; after a refused
// open, read or write the job's further stream calls do nothing, so its
// passes run out; job_failed tells whether that happened, and
// job_incomplete_file names the output left incomplete (empty if none).
void begin_job();
bool job_failed();
Text job_incomplete_file();

}  // namespace runtime
