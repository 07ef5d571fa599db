// The file system as the streams see it: POSIX calls on Linux, and the one
// place where a refusal (errno) becomes a run-time error number. Names are
// the typed bytes, read as Latin-1 and handed to the file system in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Opens for reading (never blocks, refuses a directory) or for writing
// (creates or empties). Returns 0 and the descriptor, or the error number;
// a refused open creates nothing and changes nothing.
int32_t fs_open(const Text& name, FsCall purpose, int& fd);

// The file's current length, asked of the file system now; nullopt when the
// query is refused.
std::optional<int64_t> fs_length(int fd);

// One read request for the byte at `position`. Returns 0 with `delivered`
// telling whether a byte came (false: none left), or the error number.
int32_t fs_read_byte(int fd, int64_t position, uint8_t& byte, bool& delivered);

// One write request at the current end of what was written. `written` is
// what went; a short write is error 75.
int32_t fs_write(int fd, const char* data, size_t count, int64_t& written);

void fs_close(int fd);

// Makes the directory that holds the executable the current directory;
// false when it cannot be found or entered (the current directory stays).
bool change_to_executable_dir();

// A closed pipe or a file-size limit then fails the write (error 75)
// instead of ending the process.
void ignore_file_signals();

}  // namespace runtime
