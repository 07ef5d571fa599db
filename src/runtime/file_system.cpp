#include "runtime/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace runtime {

namespace {

constexpr int32_t kFileNotFound = 53;
constexpr int32_t kDeviceUnavailable = 68;
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccess = 75;
constexpr int32_t kPathNotFound = 76;

// Whether the directory that would hold `path` exists (the current
// directory for a bare name, the root for "/name").
bool parent_directory_exists(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int32_t error_for(FsCall call, int err, const std::string& path) {
  if (call == FsCall::Read || call == FsCall::Write) {
    return err == EACCES || err == EPERM ? kPermissionDenied : kPathFileAccess;
  }
  switch (err) {
    case ENOENT:
      return parent_directory_exists(path) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:  // a directory is never opened as a file, either way
      return kPermissionDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDeviceUnavailable;
    default:
      return kFileNotFound;
  }
}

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

int32_t fs_open(const Text& name, FsCall purpose, int& fd) {
  auto path = native_name(name);
  if (!path) return kFileNotFound;
  if (purpose == FsCall::OpenRead) {
    // Non-blocking, so a FIFO without a writer or a device opens at once;
    // the length query then finds nothing to read.
    fd = open_retrying(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return error_for(purpose, errno, *path);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return error_for(purpose, EISDIR, *path);
    }
    return 0;
  }
  // Non-blocking at the open only: a FIFO without a reader is refused
  // (device unavailable) instead of hanging the program.
  fd = open_retrying(path->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return error_for(purpose, errno, *path);
  // Only a file that holds data is emptied; an empty one is used as found.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return error_for(purpose, err, *path);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

std::optional<int64_t> fs_length(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

int32_t fs_read_byte(int fd, int64_t position, uint8_t& byte, bool& delivered) {
  ssize_t n;
  do {
    n = ::pread(fd, &byte, 1, static_cast<off_t>(position));
  } while (n < 0 && errno == EINTR);
  delivered = n == 1;
  return n < 0 ? error_for(FsCall::Read, errno) : 0;
}

int32_t fs_write(int fd, const char* data, size_t count, int64_t& written) {
  ssize_t n;
  do {
    n = ::write(fd, data, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    written = 0;
    return error_for(FsCall::Write, errno);
  }
  written = static_cast<int64_t>(n);
  return static_cast<size_t>(n) < count ? kPathFileAccess : 0;
}

void fs_close(int fd) { ::close(fd); }

bool change_to_executable_dir() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  return ::chdir(dir.c_str()) == 0;
}

void ignore_file_signals() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace runtime
