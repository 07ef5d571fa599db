// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/output_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/error_numbers.h"
#include "runtime/file_system.h"

namespace runtime {

namespace {

// Staging names tried for one final name; a run finds the first free one.
constexpr int kStagingNames = 16;
constexpr size_t kMaxNameBytes = 255;
// Outputs of a shared folder looked for name by name before the folder is
// read once: a run of a few files never reads a large folder whole.
constexpr int kOutputsBeforeRead = 4;

// A call the file system or the kernel does not offer, as opposed to one it
// refuses for a reason.
bool unsupported(int err) {
  return err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

int openat_retrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the exclusive lock without waiting. A file system without locks
// lets the output go on: false only when another open file holds one.
bool lock_exclusive(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry `name` in the folder is the open file `fd`.
bool entry_is(int folder, const std::string& name, int fd) {
  struct stat entry, file;
  return ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &file) == 0 && same_file(entry, file);
}

OutputOutcome refused(OutputRefusal refusal, int err = 0, std::string what = {}) {
  return OutputOutcome{refusal, err, std::move(what)};
}

// Why the entry `st` must not be replaced, or empty when it may be: only
// the runner's own regular file, or a link (replaced, never followed).
std::string in_the_way(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return {};
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "another user's file";
  return {};
}

bool is_input(const struct stat& st, const std::vector<FileId>& inputs) {
  for (const FileId& id : inputs) {
    if (id.device == st.st_dev && id.inode == st.st_ino) return true;
  }
  return false;
}

// The hidden name number `n` of an output's staging folder: the final name
// with a mark, or, where that would be too long, a digest of it.
std::string staging_name(const std::string& final_name, int n) {
  std::string tail = ".varnoke-" + std::to_string(n);
  std::string name = "." + final_name + tail;
  if (name.size() <= kMaxNameBytes) return name;
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (unsigned char ch : final_name) digest = (digest ^ ch) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return ".varnoke-" + std::string(hex) + tail;
}

// Within a staging folder, the one name the output (or, after the exchange,
// what it displaced) has.
constexpr const char* kInside = "output";

// Removes a staging folder left by a process that died before it could: a
// folder of the runner's own whose file, if any, nobody holds the lock of.
// True when the name is free afterwards.
bool remove_if_stale(int folder, const std::string& staging) {
  int dir =
      openat_retrying(folder, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (dir < 0) return errno == ENOENT;
  struct stat st;
  bool stale = ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid();
  if (stale) {
    int fd =
        openat_retrying(dir, kInside, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd >= 0) {
      // Unlinked while the lock is held, and only if it is still that file.
      stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && entry_is(dir, kInside, fd) &&
              ::unlinkat(dir, kInside, 0) == 0;
      ::close(fd);
    } else if (errno != ENOENT) {
      stale = ::unlinkat(dir, kInside, 0) == 0;  // not a regular file: no job's
    }
  }
  struct stat entry;
  stale = stale && ::fstatat(folder, staging.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
          same_file(entry, st) && ::unlinkat(folder, staging.c_str(), AT_REMOVEDIR) == 0;
  ::close(dir);
  return stale;
}

// Removes every staging folder of `name` that a killed process left, but
// `own` (this output's, whose lock a file system may not tell from a
// stranger's when it maps flock to per-process locks).
void clear_stale_staging(int folder, const std::string& name, const std::string& own) {
  if (name.empty()) return;
  for (int n = 0; n < kStagingNames; ++n) {
    std::string staging = staging_name(name, n);
    if (staging == own) continue;
    struct stat st;
    if (::fstatat(folder, staging.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      remove_if_stale(folder, staging);
    }
  }
}

// Whether an entry of a folder may be one of the staging folders: every
// staging name starts with a dot and holds ".varnoke-".
bool looks_staged(const char* own) {
  return own[0] == '.' && std::strstr(own, ".varnoke-") != nullptr;
}

// Reads the folder once for the staging names in it; a folder that cannot
// be read is marked so, and looked at name by name.
void read_staging_names(int folder, StagingScan& scan) {
  int fd = openat_retrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    scan.unreadable = true;
    return;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (looks_staged(entry->d_name)) scan.found.emplace_back(entry->d_name);
  }
  scan.unreadable = errno != 0;
  scan.read = !scan.unreadable;
  if (scan.unreadable) scan.found.clear();
  ::closedir(dir);
}

// Removes the staging folders of `name` that a killed process left: name by
// name, or, once the run's scan of the folder has read it, only those the
// read found.
void clear_leftovers(int folder, const std::string& name, StagingScan* scan) {
  if (scan == nullptr) return clear_stale_staging(folder, name, {});
  std::lock_guard guard(scan->lock);
  if (!scan->read && !scan->unreadable && ++scan->outputs > kOutputsBeforeRead) {
    read_staging_names(folder, *scan);
  }
  if (!scan->read) return clear_stale_staging(folder, name, {});
  if (scan->found.empty() || name.empty()) return;
  for (int n = 0; n < kStagingNames; ++n) {
    auto at = std::find(scan->found.begin(), scan->found.end(), staging_name(name, n));
    if (at != scan->found.end() && remove_if_stale(folder, *at)) scan->found.erase(at);
  }
}

// Whether linkat may name a file from its descriptor alone (AT_EMPTY_PATH):
// kernels before 6.10 allow it only with CAP_DAC_READ_SEARCH. Asked of a
// memory file, which lies on no file system of ours: allowed, the call gets
// as far as the folder and fails there (EXDEV, EEXIST); not allowed, it
// fails at once with ENOENT. Anything else answers nothing for good.
enum class LinkRight { Unknown, Allowed, Refused };

LinkRight probe_nameless_link(int folder) {
  int probe = ::memfd_create("varnoke-probe", MFD_CLOEXEC);
  if (probe < 0) return LinkRight::Unknown;
  int r = ::linkat(probe, "", folder, ".varnoke-link-probe", AT_EMPTY_PATH);
  int err = errno;
  if (r == 0) ::unlinkat(folder, ".varnoke-link-probe", 0);  // never: another file system
  ::close(probe);
  if (r == 0 || err == EXDEV || err == EEXIST) return LinkRight::Allowed;
  return err == ENOENT ? LinkRight::Refused : LinkRight::Unknown;
}

// The probe's answer, kept for this process only: a forked child asks again,
// for it may run under other rules (a seccomp filter, a capability dropped).
std::atomic<LinkRight> link_right{LinkRight::Unknown};

void forget_link_right() {
  link_right.store(LinkRight::Unknown, std::memory_order_relaxed);
}

// Whether a nameless file may be named from its descriptor: the kept answer,
// or with `ask_again` (a link with the kept "yes" was refused) a new probe.
// A process that loses the right later falls back as one that never had it.
bool can_link_nameless(int folder, bool ask_again = false) {
  static const bool forgotten_on_fork = ::pthread_atfork(nullptr, nullptr, forget_link_right) == 0;
  LinkRight right = link_right.load(std::memory_order_relaxed);
  if (right == LinkRight::Unknown || ask_again || !forgotten_on_fork) {
    right = probe_nameless_link(folder);
    if (right != LinkRight::Unknown) link_right.store(right, std::memory_order_relaxed);
  }
  return right == LinkRight::Allowed;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Removes the output's staging folder (empty by then, or holding only the
// output) and forgets it.
void remove_staging(OutputFile& out) {
  if (out.staging_fd >= 0) {
    if (out.fd >= 0 && entry_is(out.staging_fd, kInside, out.fd)) {
      ::unlinkat(out.staging_fd, kInside, 0);
    }
    struct stat own, entry;
    if (::fstat(out.staging_fd, &own) == 0 &&
        ::fstatat(out.folder_fd, out.staging.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(own, entry)) {
      ::unlinkat(out.folder_fd, out.staging.c_str(), AT_REMOVEDIR);
    }
  }
  close_fd(out.staging_fd);
  out.staging.clear();
}

// Makes a staging folder of the runner's own, mode 0700, reached through its
// descriptor from then on, so nobody else can touch what it holds. `fill`
// puts the output into it; a folder a cleaner took meanwhile is left for
// the next name.
template <typename Fill>
OutputOutcome make_staging(OutputFile& out, Fill fill) {
  for (int n = 0; n < kStagingNames; ++n) {
    std::string name = staging_name(out.name, n);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::mkdirat(out.folder_fd, name.c_str(), 0700) != 0) {
        if (errno != EEXIST) return refused(OutputRefusal::System, errno);
        if (!remove_if_stale(out.folder_fd, name)) break;
        continue;
      }
      out.staging = name;
      out.staging_fd = openat_retrying(out.folder_fd, name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      if (out.staging_fd < 0 || ::fstat(out.staging_fd, &st) != 0 || st.st_uid != ::geteuid() ||
          (st.st_mode & 077) != 0) {
        close_fd(out.staging_fd);
        out.staging.clear();
        return refused(OutputRefusal::Replaced);
      }
      int err = fill();
      if (err == 0) return {};
      remove_staging(out);
      if (err != ENOENT) return refused(OutputRefusal::System, err);
    }
  }
  return refused(OutputRefusal::System, EEXIST);
}

// A new file in a staging folder: created exclusively and locked, and still
// there once locked.
OutputOutcome create_staged(OutputFile& out, mode_t bits) {
  return make_staging(out, [&]() -> int {
    int fd = openat_retrying(out.staging_fd, kInside,
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, bits);
    if (fd < 0) return errno;
    if (!lock_exclusive(fd) || !entry_is(out.staging_fd, kInside, fd)) {
      ::close(fd);
      return ENOENT;
    }
    out.fd = fd;
    return 0;
  });
}

// Puts a copy of the nameless output, made exclusively and locked, into the
// staging folder in its place, at the same offset: for a process that may
// no longer name a file from its descriptor. 0, or errno.
int copy_into_staging(OutputFile& out) {
  struct stat st;
  if (::fstat(out.fd, &st) != 0) return errno;
  off_t offset = ::lseek(out.fd, 0, SEEK_CUR);
  if (offset < 0) return errno;
  int fd = openat_retrying(out.staging_fd, kInside,
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                           st.st_mode & 0777);
  if (fd < 0) return errno;
  if (!lock_exclusive(fd) || !entry_is(out.staging_fd, kInside, fd)) {
    ::close(fd);
    return ENOENT;
  }
  char block[1 << 14];
  int err = 0;
  for (off_t at = 0; err == 0;) {
    ssize_t n = ::pread(out.fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    // The copy starts at offset 0 and is written in order.
    if (write_all(fd, block, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
      err = errno != 0 ? errno : EIO;
    }
    at += n;
  }
  if (err == 0 && ::lseek(fd, offset, SEEK_SET) < 0) err = errno;
  if (err != 0) {
    ::unlinkat(out.staging_fd, kInside, 0);
    ::close(fd);
    return err;
  }
  ::close(out.fd);
  out.fd = fd;
  return 0;
}

// Gives the nameless output a name in a staging folder: a link, or where
// the process has lost the right to make one since it was made, a copy.
OutputOutcome link_to_staging(OutputFile& out) {
  return make_staging(out, [&]() -> int {
    if (::linkat(out.fd, "", out.staging_fd, kInside, AT_EMPTY_PATH) == 0) return 0;
    int err = errno;
    if (err != ENOENT || can_link_nameless(out.staging_fd, true)) return err;
    return copy_into_staging(out);
  });
}

// The new file, locked before anybody can reach it: nameless where it can
// be named later, else staged.
OutputOutcome create_new(OutputFile& out, mode_t bits) {
  if (can_link_nameless(out.folder_fd)) {
    int fd = openat_retrying(out.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
    if (fd >= 0) {
      lock_exclusive(fd);  // nobody else can reach it yet
      out.fd = fd;
      return {};
    }
    if (!unsupported(errno) && errno != EISDIR && errno != EOPNOTSUPP) {
      return refused(OutputRefusal::System, errno);
    }
  }
  return create_staged(out, bits);
}

// What stands at the name, and may it go. `held` gets the runner's regular
// file at the name, opened and locked, so no other job starts on it while
// this one replaces it (-1 when there is none, or it is one of the inputs,
// whose lock this process holds already). `exists` says whether anything
// stands there.
OutputOutcome examine(int folder, const std::string& name, bool replace,
                      const std::vector<FileId>& inputs, bool& exists, int* held,
                      const std::string& own_staging = {}, bool keep_read_only = false,
                      bool clear_staging = true) {
  if (held) *held = -1;
  exists = false;
  if (clear_staging) clear_stale_staging(folder, name, own_staging);
  struct stat st;
  if (::fstatat(folder, name.empty() ? "." : name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return refused(OutputRefusal::System, errno);
  }
  exists = true;
  if (std::string what = in_the_way(st); !what.empty()) {
    return refused(OutputRefusal::InTheWay, 0, what);
  }
  if (!replace) return refused(OutputRefusal::Exists);
  // A file made read-only stays as it is where the runner could not write it.
  if (keep_read_only && S_ISREG(st.st_mode) &&
      ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return refused(OutputRefusal::System, EACCES);
  }
  if (!S_ISREG(st.st_mode) || is_input(st, inputs)) return {};
  int fd = openat_retrying(folder, name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  // A file of one's own that one cannot read cannot be held by a job either.
  if (fd < 0) return {};
  struct stat now;
  if (::fstat(fd, &now) != 0 || !same_file(now, st) || !lock_exclusive(fd)) {
    ::close(fd);
    return refused(OutputRefusal::Busy);
  }
  if (held) {
    *held = fd;
  } else {
    ::close(fd);
  }
  return {};
}

// What an exchange brought into the staging folder may stay displaced: a
// link, the file that was examined (held), an input, or the runner's own
// file that no other job holds.
OutputOutcome displaced_may_go(const OutputFile& out, const std::vector<FileId>& inputs, int held) {
  struct stat st;
  if (::fstatat(out.staging_fd, kInside, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (std::string what = in_the_way(st); !what.empty()) {
    return refused(OutputRefusal::InTheWay, 0, what);
  }
  struct stat held_st;
  if (!S_ISREG(st.st_mode) || is_input(st, inputs) ||
      (held >= 0 && ::fstat(held, &held_st) == 0 && same_file(held_st, st))) {
    return {};
  }
  int fd = openat_retrying(out.staging_fd, kInside,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  bool free = lock_exclusive(fd);
  ::close(fd);
  return free ? OutputOutcome{} : refused(OutputRefusal::Busy);
}

// Moves the staged output to its final name, over nothing.
OutputOutcome place_staged_over_nothing(OutputFile& out) {
  int folder = out.folder_fd;
  const char* name = out.name.c_str();
  if (::renameat2(out.staging_fd, kInside, folder, name, RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return refused(OutputRefusal::Exists);
  if (!unsupported(errno)) return refused(OutputRefusal::System, errno);
  // No rename that refuses an existing name: a second hard link does.
  if (::linkat(out.staging_fd, kInside, folder, name, 0) == 0) {
    ::unlinkat(out.staging_fd, kInside, 0);
    return {};
  }
  if (errno == EEXIST) return refused(OutputRefusal::Exists);
  if (!unsupported(errno) && errno != EPERM && errno != EMLINK) {
    return refused(OutputRefusal::System, errno);
  }
  // No hard links either (FAT, exFAT): a last look, then a plain rename.
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return refused(OutputRefusal::Exists);
  if (::renameat(out.staging_fd, kInside, folder, name) != 0) {
    return refused(OutputRefusal::System, errno);
  }
  return {};
}

// Puts the staged output in the place of what stands at the final name:
// one exchange brings what stood there into the staging folder, where it
// is looked at, and goes back when it was not the runner's to replace.
OutputOutcome place_staged_over_entry(OutputFile& out, const std::vector<FileId>& inputs,
                                      int held) {
  int folder = out.folder_fd;
  const char* name = out.name.c_str();
  if (::renameat2(out.staging_fd, kInside, folder, name, RENAME_EXCHANGE) == 0) {
    OutputOutcome check = displaced_may_go(out, inputs, held);
    if (check.ok()) {
      ::unlinkat(out.staging_fd, kInside, 0);
      return {};
    }
    ::renameat2(out.staging_fd, kInside, folder, name, RENAME_EXCHANGE);
    return check;
  }
  if (errno == ENOENT) return place_staged_over_nothing(out);  // gone in between
  if (!unsupported(errno)) return refused(OutputRefusal::System, errno);
  // No exchange: a last look, then a plain rename over it.
  bool exists = false;
  OutputOutcome look = examine(folder, out.name, true, inputs, exists, nullptr, out.staging);
  if (!look.ok() && !(look.refusal == OutputRefusal::Busy && held >= 0)) return look;
  if (::renameat(out.staging_fd, kInside, folder, name) != 0) {
    return refused(OutputRefusal::System, errno);
  }
  return {};
}

// Gives the new output its final name, replacing what stands there only
// when `replace`.
OutputOutcome place(OutputFile& out, bool replace, const std::vector<FileId>& inputs, int held) {
  if (out.staging_fd < 0) {
    if (::linkat(out.fd, "", out.folder_fd, out.name.c_str(), AT_EMPTY_PATH) == 0) return {};
    int err = errno;
    // Refused at once: the right to link from a descriptor may have gone
    // since the file was made, and the output goes the staged way.
    bool right_gone = err == ENOENT && !can_link_nameless(out.folder_fd, true);
    if (!right_gone && err != EEXIST) return refused(OutputRefusal::System, err);
    if (!right_gone && !replace) return refused(OutputRefusal::Exists);
    if (OutputOutcome staged = link_to_staging(out); !staged.ok()) return staged;
  }
  OutputOutcome placed =
      replace ? place_staged_over_entry(out, inputs, held) : place_staged_over_nothing(out);
  if (!placed.ok()) return placed;
  remove_staging(out);
  if (!entry_is(out.folder_fd, out.name, out.fd)) return refused(OutputRefusal::Replaced);
  return {};
}

}  // namespace

OutputOutcome check_output_name(int folder_fd, const std::string& name, bool replace) {
  bool exists = false;
  // Only a look: the leftovers of a killed run go when the output is opened.
  return examine(folder_fd, name, replace, {}, exists, nullptr, {}, false, false);
}

OutputOutcome open_output(int folder_fd, const std::string& name, const OutputRequest& request,
                          OutputNaming naming, OutputFile& out) {
  out = OutputFile{};
  out.folder_fd = folder_fd;
  out.name = name;
  bool exists = false;
  int held = -1;
  clear_leftovers(folder_fd, name, request.scan);
  OutputOutcome outcome =
      examine(folder_fd, name, request.replace, request.inputs, exists,
              naming == OutputNaming::AtOnce ? &held : nullptr, {}, request.keep_read_only, false);
  if (outcome.ok()) outcome = create_new(out, request.permission_bits & 0777);
  if (outcome.ok() && naming == OutputNaming::AtOnce) {
    outcome = place(out, exists, request.inputs, held);
    if (outcome.refusal == OutputRefusal::Exists && request.replace) {
      // Something appeared at the name in between: looked at like any other.
      close_fd(held);
      outcome =
          examine(folder_fd, name, true, request.inputs, exists, &held, {}, request.keep_read_only);
      if (outcome.ok()) outcome = place(out, true, request.inputs, held);
    }
    out.named = outcome.ok();
  }
  close_fd(held);
  if (!outcome.ok()) discard_output(out);
  return outcome;
}

OutputOutcome finish_output(OutputFile& out, bool replace) {
  OutputOutcome outcome = place(out, replace, {}, -1);
  out.named = outcome.ok();
  return outcome;
}

void discard_output(OutputFile& out) {
  remove_staging(out);
  close_fd(out.fd);
}

void forget_output(OutputFile& out) {
  close_fd(out.staging_fd);
  out.staging.clear();
  close_fd(out.fd);
}

int open_scratch(int folder_fd, mode_t permission_bits, int& fd) {
  fd = openat_retrying(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, permission_bits & 0777);
  if (fd >= 0) return 0;
  if (!unsupported(errno) && errno != EISDIR) return errno;
  return open_memory_scratch(fd);
}

int open_memory_scratch(int& fd) {
  fd = ::memfd_create("varnoke", MFD_CLOEXEC);
  return fd >= 0 ? 0 : errno;
}

int32_t fs_open_handed_output(int handed, int& fd) {
  // A new output is empty already: one call tells, and leaves it at its start.
  off_t end = ::lseek(handed, 0, SEEK_END);
  if (end != 0 && (::ftruncate(handed, 0) != 0 || ::lseek(handed, 0, SEEK_SET) != 0)) {
    return error_for(FsCall::OpenWrite, errno);
  }
  fd = handed;
  return 0;
}

int32_t fs_open_output(const Text& name, const OutputRule& rule, int& fd) {
  auto path = native_name(name);
  if (!path) return number_of(ErrorNumber::FileNotFound);
  size_t slash = path->rfind('/');
  std::string folder_path = slash == std::string::npos ? "." : path->substr(0, slash + 1);
  std::string own = slash == std::string::npos ? *path : path->substr(slash + 1);
  int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return error_for(FsCall::OpenWrite, errno, *path);
  OutputFile out;
  OutputRequest request;
  request.permission_bits = rule.permission_bits;
  request.replace = true;
  request.inputs = rule.inputs;
  request.keep_read_only = true;
  OutputOutcome outcome = open_output(folder, own, request, OutputNaming::AtOnce, out);
  ::close(folder);
  switch (outcome.refusal) {
    case OutputRefusal::None:
      fd = out.fd;
      return 0;
    case OutputRefusal::System:
      return outcome.err == EEXIST ? number_of(ErrorNumber::PermissionDenied)
                                   : error_for(FsCall::OpenWrite, outcome.err, *path);
    default:
      return number_of(ErrorNumber::PermissionDenied);
  }
}

}  // namespace runtime
