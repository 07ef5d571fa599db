// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/error_numbers.h"

namespace runtime {

namespace {

// Whether the directory that would hold `path` exists (the current
// directory for a bare name, the root for "/name").
bool parent_directory_exists(const std::string& path) {
  // For "a/b.txt" the parent is "a" and for "/b.txt" it is "/"; a name with no slash counts as
  // present, and a parent that exists but is not a directory gives false.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only EINTR repeats the call; on any other failure it returns -1 and leaves that open's errno for
// the caller to read at once.
int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A lock that another open file holds refuses at once; a file system
// without locks lets the open go on.
bool lock(int fd, int kind) {
  int r;
  do {
    // LOCK_NB means a held lock never makes the open wait; only an interrupted call is tried
    // again.
    r = ::flock(fd, kind | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

}  // namespace

int32_t error_for(FsCall call, int err, const std::string& path) {
  if (call == FsCall::Read || call == FsCall::Write) {
    return err == EACCES || err == EPERM ? number_of(ErrorNumber::PermissionDenied)
                                         : number_of(ErrorNumber::PathFileAccess);
  }
  switch (err) {
    case ENOENT:
      // "old/a.txt" with "old" missing gives Path not found; a missing "a.txt" in an existing
      // directory gives File not found.
      return parent_directory_exists(path) ? number_of(ErrorNumber::FileNotFound)
                                           : number_of(ErrorNumber::PathNotFound);
    case ENOTDIR:
      return number_of(ErrorNumber::PathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:  // a directory is never opened as a file, either way
      return number_of(ErrorNumber::PermissionDenied);
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return number_of(ErrorNumber::DeviceUnavailable);
    default:
      return number_of(ErrorNumber::FileNotFound);
  }
}

// Each byte is taken as the Latin-1 code point of the same value: below 0x80 it passes as is,
// otherwise it becomes two UTF-8 bytes, so 0xE9 gives 0xC3 0xA9; the reserve covers every byte
// doubling.
std::optional<std::string> native_name(const Text& name) {
  std::string out;
  out.reserve(name.bytes.size() * 2);
  for (char ch : name.bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (b == 0) return std::nullopt;
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

bool fs_is_file(const Text& name) {
  auto path = native_name(name);
  if (!path || path->empty()) return false;
  struct stat st;
  return ::stat(path->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int32_t fs_open_input(const Text& name, int& fd) {
  auto path = native_name(name);
  if (!path) return number_of(ErrorNumber::FileNotFound);
  // Non-blocking, so a FIFO without a writer or a device opens at once;
  // the length query then finds nothing to read.
  fd = open_retrying(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return error_for(FsCall::OpenRead, errno, *path);
  struct stat st;
  // On Linux a read-only open of a directory succeeds, so the check comes after the open and the
  // descriptor is closed before the refusal.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return error_for(FsCall::OpenRead, EISDIR, *path);
  }
  // On each refusal after the open the descriptor is closed and `fd` keeps its closed number, so
  // only the return value tells success.
  if (!lock(fd, LOCK_SH)) {
    ::close(fd);
    return number_of(ErrorNumber::PermissionDenied);
  }
  return 0;
}

int32_t fs_open_handed_input(int handed, int& fd) {
  // F_GETFL only checks that the descriptor is open; with no path, a refusal such as EBADF falls
  // to the default, File not found.
  if (::fcntl(handed, F_GETFL) < 0) return error_for(FsCall::OpenRead, errno);
  fd = handed;
  return 0;
}

bool fs_identity(int fd, FileId& id, mode_t& permission_bits) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  permission_bits = st.st_mode & 07777;
  return true;
}

std::optional<int64_t> fs_length(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

namespace {
// One total for the whole process, whatever job or thread reads; relaxed order suffices because
// nothing else is published through it.
std::atomic<int64_t> bytes_read_total{0};
}  // namespace

int32_t fs_read(int fd, int64_t position, uint8_t* data, size_t count, size_t& got) {
  ssize_t n;
  do {
    // pread leaves the file offset alone, so a handed descriptor is read at the asked position
    // whatever its own offset.
    n = ::pread(fd, data, count, static_cast<off_t>(position));
  } while (n < 0 && errno == EINTR);
  got = n > 0 ? static_cast<size_t>(n) : 0;
  bytes_read_total.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
  return n < 0 ? error_for(FsCall::Read, errno) : 0;
}

int64_t fs_bytes_read() {
  return bytes_read_total.load(std::memory_order_relaxed);
}

int32_t fs_write(int fd, const uint8_t* data, size_t count, int64_t& written) {
  const size_t went = write_all(fd, data, count);
  written = static_cast<int64_t>(went);
  if (went == count) return 0;
  // write_all sets errno to 0 when write() took nothing, and that case becomes the general access
  // error.
  return errno != 0 ? error_for(FsCall::Write, errno) : number_of(ErrorNumber::PathFileAccess);
}

size_t write_all(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t went = 0;
  while (went < size) {
    const ssize_t n = ::write(fd, bytes + went, size - went);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      break;
    }
    went += static_cast<size_t>(n);
  }
  return went;
}

void fs_close(int fd) {
  ::close(fd);
}

// With both ignored, write() fails with EPIPE or EFBIG instead, and error_for turns those into the
// general access error for a Write.
void ignore_file_signals() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace runtime
