// SPDX-License-Identifier: GPL-2.0-or-later
// Numbered character streams over ordinary files. Nothing is translated. An
// input stream reads ahead in blocks and asks the file's length again only
// when the bytes it holds are used up, so a file that grows is read to its
// new end. An output stream collects its bytes and writes them out when its
// block is full, at close, and whenever flush_all_streams is called (before
// the program waits on anybody, and at every end). A byte 26 ends an input
// stream without being consumed. Every failure is a numbered run-time error;
// while one is pending the operations do nothing (stream_at_end excepted).
//
// Every output is a new file that takes the place of an existing one at once
// (output_file.h): nothing is written through a link, into an input or into
// a file somebody else already has open. Outputs get the permission bits of
// the open inputs. A file another process holds through these streams is
// refused (70): inputs take a shared lock, outputs an exclusive one.
//
// Every call works on the streams of the calling thread's job (job.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "runtime/text.h"

namespace runtime {

// How a stream was opened. The values are the mode codes the run-time has
// always numbered them with; an input stream only reads, an output stream
// only writes.
enum class StreamMode : int32_t { Input = 3, Output = 4 };

// Bytes an input stream holds ahead, or an output stream holds back.
constexpr size_t kStreamBlockBytes = 64 * 1024;

struct FileStream {
  int32_t number = 0;  // 1 or more
  StreamMode mode = StreamMode::Input;
  int64_t position = 0;     // byte offset of the next read or write
  bool end_passed = false;  // last read found nothing, or a byte 26
  int handle = -1;          // descriptor
  bool owns_handle = true;  // closed by the stream; false: handed to the job
  Text name;                // as opened
  dev_t device = 0;         // identity of the open file
  ino_t inode = 0;
  mode_t permission_bits = 0;  // of the file, at open
  // Input: file bytes [block_start, block_start + block_used) are in `block`.
  // Output: the last block_used bytes before `position` wait in `block`.
  std::unique_ptr<uint8_t[]> block;
  int64_t block_start = 0;
  size_t block_used = 0;
  int32_t deferred_error = 0;  // a write-out failure found while another error was pending
};

// Slot n-1 holds stream n; the table grows to the largest number used.
// Each job has its own (job.h).
struct StreamTable {
  std::vector<std::optional<FileStream>> slots;
};

// A file a stream opens: by its name, or, when whoever runs the job has
// opened it already, through `fd` itself (an input read from its start, an
// output emptied and written from its start), the name then only naming
// it. The owner keeps `fd` and closes it; the stream never does.
struct JobFile {
  Text name;
  int fd = -1;
  JobFile() = default;
  JobFile(Text file_name) : name(std::move(file_name)) {}  // NOLINT: a name is a file
  JobFile(const char* file_name) : name(file_name) {}      // NOLINT: so is a literal
  JobFile(Text file_name, int open_fd) : name(std::move(file_name)), fd(open_fd) {}
};

// -1 when the name denotes an existing entry that is not a directory, else 0.
int32_t file_exists(const Text& name);

void open_stream(const JobFile& file, StreamMode mode, int32_t number);

// -1 at the end of an input stream (its length asked of the file system
// when the bytes read ahead are used up), otherwise 0. Runs even while an
// error is pending.
int32_t stream_at_end(int32_t number);

// `count` characters; after a failure the result keeps its length and the
// characters not read are byte 26 (which the code table maps to nothing).
Text read_chars(int32_t count, int32_t number);

void write_text(int32_t number, const Text& text);

// Writes out what the stream holds; 75 when that fails.
void close_stream(int32_t number);

// Closes every open stream in increasing order; nothing while an error is
// pending.
void close_all_streams();

// Closes every open stream even while an error is pending: the shutdown
// after a report's No, when the error is never cleared. Failures to write
// out are not raised: nobody is left to see them.
void close_all_streams_at_exit();

// Writes out every output stream's held bytes. A failure is raised (or,
// while another error is pending, raised by that stream's next write or
// close). Does nothing on a thread other than the one that opened the
// streams, so a box shown from another thread never races the program.
void flush_all_streams();

// ---- Jobs: one open, read or write that fails for a reason other than the
// data stops the job. Its report is shown once; afterwards every stream call
// does nothing and raises nothing until the next begin_job, and the end
// test says "at end", so the passes run out. Closes still close. Before the
// first begin_job the streams behave as they always did.

// What a refusal left behind, and the file it concerns.
enum class JobLoss {
  None,              // the job has not failed
  InputNotRead,      // an input could not be opened or read, no output was open
  OutputNotWritten,  // an output could not be opened: the program never wrote to it
  OutputIncomplete,  // an output was open and holds only part of what it should
};
struct JobFailure {
  JobLoss loss = JobLoss::None;
  Text file;  // as opened
};

// Clears the failure record; the dialogue calls it before a job.
void begin_job();
// An open, read or write of this job was refused, or the job was abandoned.
bool job_failed();
// What the job's first refusal left; None and no file while it has not failed.
JobFailure job_failure();
// Back to the streams outside any job: failures stop nothing.
void end_job();

// ---- Runs of bytes for a caller that maps them through a table: the same
// effects as one read_chars(1, n) per byte consumed and one write_text per
// byte produced, without the calls. Both are empty while an error is
// pending, the job has failed, or the stream is not of the right mode.

// The bytes input stream `number` holds ahead of its position.
std::span<const uint8_t> held_input(int32_t number);
// Consumes `count` held bytes (none of them a byte 26).
void consume_input(int32_t number, size_t count);
// Room for bytes in output stream `number` that needs no write-out.
std::span<uint8_t> output_room(int32_t number);
// Keeps the first `count` bytes put into the room.
void commit_output(int32_t number, size_t count);

}  // namespace runtime
