#include "batch/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch/messages.h"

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

// Creates an empty temporary file in the folder with the permission bits
// `mode` (the umask still applies); never follows or reuses an entry.
bool create_temporary(FileJob& job, JobOutput& out, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    out.temp_name = temporary_name(out.final_name.empty() ? "varnoke" : out.final_name);
    int fd = ::openat(job.folder_fd, out.temp_name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) {
      say_error(shown_name(job, out.final_name.empty() ? out.temp_name : out.final_name),
                system_message(errno));
      out.temp_name.clear();
      return false;
    }
  }
  say_error(job.name, "no free temporary name");
  out.temp_name.clear();
  return false;
}

bool output_exists(const FileJob& job, const std::string& own_name) {
  struct stat st;
  return ::fstatat(job.folder_fd, own_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_temporary(const FileJob& job, JobOutput& out) {
  if (out.temp_name.empty()) return;
  ::unlinkat(job.folder_fd, out.temp_name.c_str(), 0);
  out.temp_name.clear();
}

// Renames without replacing an existing entry, unless `force`.
int rename_into_place(int folder_fd, const std::string& from, const std::string& to, bool force) {
  if (force) return ::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a new link fails on an
  // existing name just the same.
  if (::linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder_fd, from.c_str(), 0);
  return 0;
}

bool prepare_stdin_job(FileJob& job) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnoke-batch.XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    say_error(pattern, system_message(errno));
    return false;
  }
  job.private_folder = pattern;
  job.folder_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.folder_fd < 0) {
    say_error(pattern, system_message(errno));
    return false;
  }
  job.source_fd = ::openat(job.folder_fd, "input", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (job.source_fd < 0) {
    say_error(pattern, system_message(errno));
    return false;
  }
  return create_temporary(job, job.middle, 0600) && create_temporary(job, job.result, 0600);
}

}  // namespace

std::string shown_name(const FileJob& job, const std::string& own_name) {
  return job.folder + own_name;
}

bool prepare_job(const std::string& name, const BatchOptions& options, FileJob& job) {
  job = FileJob{};
  job.name = name;
  if (name == "-") {
    job.from_stdin = true;
    if (prepare_stdin_job(job)) return true;
    discard_job(job);
    return false;
  }

  size_t slash = name.rfind('/');
  std::string own_name = slash == std::string::npos ? name : name.substr(slash + 1);
  job.folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string folder_path = slash == std::string::npos ? "." : job.folder;

  job.source_fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st;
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
  job.folder_fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY);
  if (job.folder_fd < 0) {
    say_error(folder_path, system_message(errno));
    discard_job(job);
    return false;
  }

  cipher::JobFiles finals = options.command == Command::Encrypt
                                ? cipher::encipher_files(runtime::Text(own_name))
                                : cipher::decipher_files(runtime::Text(own_name));
  if (!options.result_only) job.middle.final_name = finals.middle.bytes;
  job.result.final_name = finals.result.bytes;
  for (const JobOutput* out : {&job.middle, &job.result}) {
    if (!out->final_name.empty() && !options.force && output_exists(job, out->final_name)) {
      say_error(shown_name(job, out->final_name), "File exists (--force replaces it)");
      discard_job(job);
      return false;
    }
  }
  mode_t mode = st.st_mode & 0777;
  if (create_temporary(job, job.middle, mode) && create_temporary(job, job.result, mode)) {
    return true;
  }
  discard_job(job);
  return false;
}

cipher::JobFiles pass_files(const FileJob& job) {
  std::string folder = "/proc/self/fd/" + std::to_string(job.folder_fd) + "/";
  return {runtime::Text("/proc/self/fd/" + std::to_string(job.source_fd)),
          runtime::Text(folder + job.middle.temp_name),
          runtime::Text(folder + job.result.temp_name)};
}

int64_t middle_size_bytes(const FileJob& job) {
  struct stat st;
  if (job.middle.temp_name.empty() ||
      ::fstatat(job.folder_fd, job.middle.temp_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

bool commit_job(FileJob& job, bool force) {
  bool ok = true;
  for (JobOutput* out : {&job.middle, &job.result}) {
    if (out->final_name.empty() || job.from_stdin) continue;
    int err = rename_into_place(job.folder_fd, out->temp_name, out->final_name, force);
    if (err != 0) {
      say_error(shown_name(job, out->final_name), system_message(err));
      ok = false;
      break;
    }
    out->temp_name.clear();
  }
  discard_job(job);
  return ok;
}

void discard_job(FileJob& job) {
  if (job.folder_fd >= 0) {
    remove_temporary(job, job.middle);
    remove_temporary(job, job.result);
    if (job.from_stdin) ::unlinkat(job.folder_fd, "input", 0);
    ::close(job.folder_fd);
    job.folder_fd = -1;
  }
  if (!job.private_folder.empty()) {
    ::rmdir(job.private_folder.c_str());
    job.private_folder.clear();
  }
  if (job.source_fd >= 0) {
    ::close(job.source_fd);
    job.source_fd = -1;
  }
}

}  // namespace batch
