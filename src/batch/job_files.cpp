// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch/messages.h"
#include "runtime/streams.h"

namespace batch {

namespace {

constexpr size_t kMaxNameBytes = 255;

// A name for a temporary file beside `final_name`, unique in this process.
// Only ASCII: the passes take names as Latin-1 text, so a byte above 127
// would reach the file system as another name.
std::string temporary_name(const std::string& final_name) {
  static std::atomic<unsigned> counter{0};
  std::string tail = ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::string name = "." + final_name + tail;
  if (name.size() > kMaxNameBytes) name = ".varnoke" + tail;
  for (char& ch : name) {
    if (static_cast<unsigned char>(ch) > 127) ch = '_';
  }
  return name;
}

// Where a file system has no nameless files: a new name, never an entry
// followed or reused, kept open.
bool create_named(FileJob& job, JobOutput& out, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    out.temp_name = temporary_name(out.final_name.empty() ? "varnoke" : out.final_name);
    out.fd = ::openat(job.folder_fd, out.temp_name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out.fd >= 0) return true;
    if (errno != EEXIST) break;
  }
  int err = errno;
  out.temp_name.clear();
  say_error(shown_name(job, out.final_name),
            err == EEXIST ? "no free temporary name" : system_message(err));
  return false;
}

// Creates the output's file, empty, with the permission bits `mode` (the
// umask still applies): nameless in the folder where the file system
// allows it, so nobody can reach it before it is complete.
bool create_output(FileJob& job, JobOutput& out, mode_t mode) {
  out.fd = ::openat(job.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (out.fd >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    say_error(shown_name(job, out.final_name), system_message(errno));
    return false;
  }
  return create_named(job, out, mode);
}

// Standard input's files: in memory only, never on a disk.
bool create_in_memory(int& fd) {
  fd = ::memfd_create("varnoke-batch", MFD_CLOEXEC);
  if (fd >= 0) return true;
  say_error("standard input", system_message(errno));
  return false;
}

// Why the entry `st` at an output name must not be replaced, or empty when
// it may be: only the runner's own regular file, or a link (the link is
// replaced, what it names never touched).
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

void say_in_the_way(const FileJob& job, const std::string& own_name, const std::string& what) {
  say_error(shown_name(job, own_name),
            "is " + what + "; only a file of your own is replaced, so nothing was written");
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool entry_is(int folder_fd, const std::string& name, const struct stat& file) {
  struct stat st;
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, file);
}

// Replaces what stands at the final name (checked when the job was
// prepared) with the nameless output. The output first gets a name in a
// folder of the runner's own, mode 0700 and reached through its
// descriptor, so nobody else can touch it there; one exchange then puts it
// in place and brings what it displaced into that folder, where it is
// looked at: anything but the runner's own file or a link goes back.
bool replace_through_private_folder(FileJob& job, JobOutput& out, const struct stat& file) {
  std::string shown = shown_name(job, out.final_name);
  std::string private_name;
  for (int attempt = 0;; ++attempt) {
    private_name = temporary_name(out.final_name);
    if (::mkdirat(job.folder_fd, private_name.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt == 100) {
      say_error(shown, system_message(errno));
      return false;
    }
  }
  int private_fd = ::openat(job.folder_fd, private_name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat own {};
  if (private_fd < 0 || ::fstat(private_fd, &own) != 0 || own.st_uid != ::geteuid() ||
      (own.st_mode & 077) != 0) {
    say_error(shown, "the temporary folder was replaced by someone else; nothing written");
    if (private_fd >= 0) ::close(private_fd);
    return false;
  }
  const char* inside = "output";
  const char* final_name = out.final_name.c_str();
  std::string self = "/proc/self/fd/" + std::to_string(out.fd);
  bool kept = false;
  if (::linkat(AT_FDCWD, self.c_str(), private_fd, inside, AT_SYMLINK_FOLLOW) != 0) {
    say_error(shown, system_message(errno));
  } else if (::renameat2(private_fd, inside, job.folder_fd, final_name, RENAME_EXCHANGE) != 0) {
    // Gone since the job was prepared: the name is free.
    kept = errno == ENOENT &&
           ::renameat2(private_fd, inside, job.folder_fd, final_name, RENAME_NOREPLACE) == 0;
    if (!kept) say_error(shown, system_message(errno));
  } else {
    struct stat displaced;
    std::string refusal = ::fstatat(private_fd, inside, &displaced, AT_SYMLINK_NOFOLLOW) == 0
                              ? in_the_way(displaced)
                              : std::string();
    kept = refusal.empty();
    if (!kept) {
      ::renameat2(private_fd, inside, job.folder_fd, final_name, RENAME_EXCHANGE);
      say_in_the_way(job, out.final_name, refusal);
    }
  }
  // What is left inside is the output (not kept) or the runner's own file
  // it replaced; anything else stays where it is.
  struct stat left;
  if (::fstatat(private_fd, inside, &left, AT_SYMLINK_NOFOLLOW) == 0 &&
      (same_file(left, file) || (kept && in_the_way(left).empty()))) {
    ::unlinkat(private_fd, inside, 0);
  }
  ::close(private_fd);
  if (entry_is(job.folder_fd, private_name, own)) {
    ::unlinkat(job.folder_fd, private_name.c_str(), AT_REMOVEDIR);
  }
  return kept;
}

// Moves the output's file from its temporary name to its final one, with
// what is at each name checked after the move, so a name swapped by
// another user in between is found and put back. Says why and returns
// false when the final name is not given.
bool move_into_place(FileJob& job, JobOutput& out, const struct stat& file, bool force) {
  int folder = job.folder_fd;
  const char* temp = out.temp_name.c_str();
  const char* final_name = out.final_name.c_str();
  std::string shown = shown_name(job, out.final_name);
  bool exchanged = force && ::renameat2(folder, temp, folder, final_name, RENAME_EXCHANGE) == 0;
  if (!exchanged) {
    if (force && errno != ENOENT) {
      say_error(shown, system_message(errno));
      return false;
    }
    if (::renameat2(folder, temp, folder, final_name, RENAME_NOREPLACE) != 0) {
      say_error(shown,
                errno == EEXIST ? "File exists (--force replaces it)" : system_message(errno));
      return false;
    }
  }
  struct stat old;
  bool old_there = exchanged && ::fstatat(folder, temp, &old, AT_SYMLINK_NOFOLLOW) == 0;
  std::string refusal = old_there ? in_the_way(old) : std::string();
  if (entry_is(folder, out.final_name, file) && refusal.empty()) {
    if (exchanged) ::unlinkat(folder, temp, 0);
    out.temp_name.clear();
    return true;
  }
  // Something else came in between: everything goes back where it was.
  if (exchanged) {
    ::renameat2(folder, temp, folder, final_name, RENAME_EXCHANGE);
  } else {
    ::renameat2(folder, final_name, folder, temp, RENAME_NOREPLACE);
  }
  if (refusal.empty()) {
    say_error(shown, "the temporary file was replaced by someone else; nothing written");
  } else {
    say_in_the_way(job, out.final_name, refusal);
  }
  return false;
}

// Gives one complete output its final name.
bool keep_output(FileJob& job, JobOutput& out, bool force) {
  struct stat file;
  if (::fstat(out.fd, &file) != 0) {
    say_error(shown_name(job, out.final_name), system_message(errno));
    return false;
  }
  if (out.temp_name.empty()) {
    // A nameless file takes its final name in one step that never
    // replaces anything; only an existing entry needs the move.
    std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (::linkat(AT_FDCWD, self.c_str(), job.folder_fd, out.final_name.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST || !force) {
      say_error(shown_name(job, out.final_name),
                errno == EEXIST ? "File exists (--force replaces it)" : system_message(errno));
      return false;
    }
    return replace_through_private_folder(job, out, file);
  }
  if (!entry_is(job.folder_fd, out.temp_name, file)) {
    say_error(shown_name(job, out.final_name),
              "the temporary file was replaced by someone else; nothing written");
    return false;
  }
  return move_into_place(job, out, file, force);
}

void remove_temporary(const FileJob& job, JobOutput& out) {
  if (!out.temp_name.empty()) {
    // Only the job's own file goes; another entry under the name stays.
    struct stat file;
    if (out.fd >= 0 && ::fstat(out.fd, &file) == 0 &&
        entry_is(job.folder_fd, out.temp_name, file)) {
      ::unlinkat(job.folder_fd, out.temp_name.c_str(), 0);
    }
    out.temp_name.clear();
  }
}

// Whether the outputs' names may be written: an existing entry only with
// `force`, and never one that is not the runner's own file or a link.
bool outputs_allowed(const FileJob& job, bool force) {
  for (const JobOutput* out : {&job.middle, &job.result}) {
    struct stat st;
    if (out->final_name.empty() ||
        ::fstatat(job.folder_fd, out->final_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (std::string what = in_the_way(st); !what.empty()) {
      say_in_the_way(job, out->final_name, what);
      return false;
    }
    if (!force) {
      say_error(shown_name(job, out->final_name), "File exists (--force replaces it)");
      return false;
    }
  }
  return true;
}

}  // namespace

std::string shown_name(const FileJob& job, const std::string& own_name) {
  return job.folder + own_name;
}

bool prepare_job(const std::string& name, const BatchOptions& options, FileJob& job) {
  job = FileJob{};
  job.name = name;
  bool to_stdout = name == "-" ? !options.output || *options.output == "-"
                               : options.output && *options.output == "-";
  struct stat st {};
  st.st_mode = S_IFREG | 0600;  // standard input's result, when it goes to a file
  if (name == "-") {
    // A stream, worked on as it comes: nothing of it is kept.
    job.from_stdin = true;
    if (to_stdout) {
      job.result_to_stdout = true;
      return true;
    }
  } else {
    // Read only: a file its owner made read-only is worked on all the same.
    job.source_fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int err = job.source_fd < 0 ? errno : ::fstat(job.source_fd, &st) != 0 ? errno : 0;
    if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err != 0) {
      say_error(name, system_message(err));
      discard_job(job);
      return false;
    }
    // A pipe or a device would read as empty and give empty outputs; "-"
    // is the way to encipher a stream.
    if (!S_ISREG(st.st_mode)) {
      say_error(name, "not a regular file (use - for standard input)");
      discard_job(job);
      return false;
    }
    job.size_bytes = static_cast<int64_t>(st.st_size);
  }
  if (to_stdout) {
    // Nothing is named: both files of a regular file's job are held in memory.
    job.result_to_stdout = true;
    if (create_in_memory(job.middle.fd) && create_in_memory(job.result.fd)) return true;
    discard_job(job);
    return false;
  }

  // The outputs' folder: the file's own, or the one -o names.
  const std::string& placed = options.output ? *options.output : name;
  size_t slash = placed.rfind('/');
  std::string own_name = slash == std::string::npos ? placed : placed.substr(slash + 1);
  job.folder = slash == std::string::npos ? "" : placed.substr(0, slash + 1);
  std::string folder_path = slash == std::string::npos ? "." : job.folder;
  job.folder_fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.folder_fd < 0) {
    say_error(folder_path, system_message(errno));
    discard_job(job);
    return false;
  }
  if (options.output) {
    job.result.final_name = own_name;
  } else {
    cipher::JobFiles finals = options.command == Command::Encrypt
                                  ? cipher::encipher_files(runtime::Text(own_name))
                                  : cipher::decipher_files(runtime::Text(own_name));
    if (!options.result_only) job.middle.final_name = finals.middle.bytes;
    job.result.final_name = finals.result.bytes;
  }
  mode_t mode = st.st_mode & 0777;
  if (outputs_allowed(job, options.force) && create_output(job, job.middle, mode) &&
      create_output(job, job.result, mode)) {
    return true;
  }
  discard_job(job);
  return false;
}

cipher::JobFiles hand_over_job_files(const FileJob& job) {
  auto name_of = [](int fd) { return runtime::Text("/proc/self/fd/" + std::to_string(fd)); };
  cipher::JobFiles files{name_of(job.source_fd), name_of(job.middle.fd), name_of(job.result.fd)};
  runtime::hand_over_descriptor(files.source, job.source_fd);
  runtime::hand_over_descriptor(files.middle, job.middle.fd);
  runtime::hand_over_descriptor(files.result, job.result.fd);
  return files;
}

int64_t middle_size_bytes(const FileJob& job) {
  struct stat st;
  if (job.middle.fd < 0 || ::fstat(job.middle.fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool commit_job(FileJob& job, bool force) {
  bool ok = true;
  for (JobOutput* out : {&job.middle, &job.result}) {
    if (out->final_name.empty()) continue;
    if (!keep_output(job, *out, force)) {
      ok = false;
      break;
    }
  }
  discard_job(job);
  return ok;
}

void discard_job(FileJob& job) {
  if (job.folder_fd >= 0) {
    remove_temporary(job, job.middle);
    remove_temporary(job, job.result);
  }
  close_job_descriptors(job);
}

void close_job_descriptors(FileJob& job) {
  for (int* fd : {&job.folder_fd, &job.source_fd, &job.middle.fd, &job.result.fd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace batch
