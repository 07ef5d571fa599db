// SPDX-License-Identifier: GPL-2.0-or-later
// The file system as the streams see it: POSIX calls on Linux, and the one
// place where a refusal (errno) becomes a run-time error number. Names are
// the typed bytes, read as Latin-1 and handed to the file system in UTF-8.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/text.h"

namespace runtime {

// Which call was refused; the same errno can mean different things.
enum class FsCall { OpenRead, OpenWrite, Read, Write };

// The run-time error number for a refused call. For an open, `path` is the
// native name: a missing entry is "Path not found" only when the directory
// that should hold it is missing too.
int32_t error_for(FsCall call, int err, const std::string& path = {});

// The native (UTF-8) form of a typed name; nullopt when the name holds a
// byte 0, which no file can bear.
std::optional<std::string> native_name(const Text& name);

// True when the name denotes an existing entry that is not a directory.
bool fs_is_file(const Text& name);

// Opens for reading (never blocks, refuses a directory) with a shared lock.
// Returns 0 and the descriptor, or the error number; a file that another
// stream holds for writing is refused (70).
int32_t fs_open_input(const Text& name, int& fd);

// An input its job was handed open: `handed` itself, read by position and
// so from its start, and never closed by the streams. 0 and `handed`, or
// the error number.
int32_t fs_open_handed_input(int handed, int& fd);

// What an output open of the streams must respect (see output_file.h): the
// permission bits it gives the new file (the umask still applies), and the
// files open for input, whose locks this process holds.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};
struct OutputRule {
  mode_t permission_bits = 0666;
  std::vector<FileId> inputs;
};

// Identity and permission bits of an open file; false when refused.
bool fs_identity(int fd, FileId& id, mode_t& permission_bits);

// The file's current length, asked of the file system now; nullopt when the
// query is refused.
std::optional<int64_t> fs_length(int fd);

// One read request for up to `count` bytes at `position`. Returns 0 with
// `got` the bytes that came (0: none left), or the error number.
int32_t fs_read(int fd, int64_t position, uint8_t* data, size_t count, size_t& got);

// Bytes that fs_read has brought in, in this process, since it started.
int64_t fs_bytes_read();

// Writes all `count` bytes at the current end, retrying short writes.
// `written` is what went; 0 when all went, else the error number (75 when
// the file system takes no more, as on a full disk).
int32_t fs_write(int fd, const uint8_t* data, size_t count, int64_t& written);

void fs_close(int fd);

// Writes all `size` bytes to `fd`, again after EINTR and after a short
// write. Returns how many went: `size`, or fewer when write() failed (errno
// tells) or took nothing (errno is then 0). Async-signal-safe. Every
// "write until done" of the programs and their tests goes through here.
size_t write_all(int fd, const void* data, size_t size);

// A closed pipe or a file-size limit then fails the write (error 75)
// instead of ending the process.
void ignore_file_signals();

}  // namespace runtime
