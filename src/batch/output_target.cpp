// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "batch/messages.h"

namespace batch {

namespace {

// The descriptor a stream name stands for, or nullopt when the name is none
// of them; -2 for /dev/null, which is opened.
std::optional<long> stream_of(const std::string& name) {
  // "/dev/fd/12" gives 12; a prefix followed by nothing, by more than nine digits or by a
  // non-digit gives nullopt. The name is then treated as an ordinary path, which the /dev and
  // /proc test below refuses.
  if (name == "-" || name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  if (name == "/dev/null") return -2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    std::string p = prefix;
    if (name.compare(0, p.size(), p) != 0) continue;
    std::string digits = name.substr(p.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::strtol(digits.c_str(), nullptr, 10);
  }
  return std::nullopt;
}

// Whether `path` lies in /dev or /proc, or is one of them, once every link
// of its folder is followed.
bool under_dev_or_proc(const std::string& path) {
  // Only the folder goes through realpath, so links in the folder are followed but the last part
  // is not. A folder that cannot be resolved counts as outside. "/devices" is not matched, because
  // only "/dev" itself or "/dev/" followed by more counts.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return false;
  std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string full = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + own;
  for (std::string top : {"/dev", "/proc"}) {
    if (full == top || full.compare(0, top.size() + 1, top + "/") == 0) return true;
  }
  return false;
}

// Returns false so that callers can say the error and fail in one statement.
bool refuse(const std::string& name, const std::string& why) {
  say_error(name, why);
  return false;
}

}  // namespace

// Without an output option nothing is checked. A stream name only sets output_stream and creates
// no file; any other name is checked here but not opened.
bool resolve_output_target(BatchOptions& options) {
  if (!options.output) return true;
  const std::string& name = *options.output;
  if (std::optional<long> fd = stream_of(name)) {
    if (*fd == -2) {
      int null = ::open("/dev/null", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      struct stat st;
      if (null < 0) return refuse(name, system_message(errno));
      // The opened file is kept only if it is a character device with the null device's numbers;
      // otherwise it is closed before the refusal.
      if (::fstat(null, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3)) {
        ::close(null);
        return refuse(name, "is not the null device; nothing was written");
      }
      options.output_stream = null;
      return true;
    }
    // A descriptor that is not open makes fcntl fail, and it is refused as EBADF, as is one opened
    // only for reading.
    int flags = ::fcntl(static_cast<int>(*fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return refuse(name, system_message(EBADF));
    options.output_stream = static_cast<int>(*fd);
    return true;
  }
  struct stat st;
  // An existing folder is refused first; a trailing '/' is refused even when nothing of that name
  // exists.
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return refuse(name, "is a folder");
  if (name.back() == '/') return refuse(name, "is a folder name, not a file name");
  if (under_dev_or_proc(name)) {
    return refuse(name,
                  "nothing is created or replaced under /dev or /proc (the streams written there "
                  "are /dev/null, /dev/stdout, /dev/stderr and /dev/fd/N)");
  }
  return true;
}

}  // namespace batch
