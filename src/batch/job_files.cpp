// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch/messages.h"
#include "batch/output_naming.h"

namespace batch {

namespace {

// Standard input's files: in memory only, never on a disk.
bool create_in_memory(int& fd) {
  int err = runtime::open_memory_scratch(fd);
  if (err == 0) return true;
  say_error("standard input", system_message(err));
  return false;
}

// Says why an output was refused, in the words of the command line.
void say_refusal(const FileJob& job, const std::string& own_name,
                 const runtime::OutputOutcome& outcome) {
  std::string shown = shown_name(job, own_name);
  switch (outcome.refusal) {
    case runtime::OutputRefusal::None:
      return;
    case runtime::OutputRefusal::InTheWay:
      say_error(shown, "is " + outcome.what +
                           "; only a file of your own is replaced, so nothing was written");
      return;
    case runtime::OutputRefusal::Exists:
      say_error(shown, "exists; --force replaces it, -o writes elsewhere");
      return;
    case runtime::OutputRefusal::Busy:
      say_error(shown, "another Varnoke job is writing or reading it; nothing was written");
      return;
    case runtime::OutputRefusal::Replaced:
      say_error(shown, "the temporary file was replaced by someone else; nothing written");
      return;
    case runtime::OutputRefusal::System:
      say_error(shown,
                outcome.err == EEXIST ? "no free temporary name" : system_message(outcome.err));
      return;
  }
}

// Makes the output's new file, nameless until the job is complete (or,
// kept under no name, a scratch file), with the permission bits `mode`.
bool create_output(FileJob& job, JobOutput& out, mode_t mode, bool force) {
  if (out.final_name.empty()) {
    out.file.folder_fd = job.folder_fd;
    if (int err = runtime::open_scratch(job.folder_fd, mode, out.file.fd); err != 0) {
      say_error(shown_name(job, out.final_name), system_message(err));
      return false;
    }
    return true;
  }
  runtime::OutputRequest request;
  request.permission_bits = mode;
  request.replace = force;
  request.scan = &job.outputs_in->scan;
  runtime::OutputOutcome outcome = runtime::open_output(
      job.folder_fd, out.final_name, request, runtime::OutputNaming::WhenComplete, out.file);
  say_refusal(job, out.final_name, outcome);
  return outcome.ok();
}

// Whether the outputs' names may be written: an existing entry only with
// `force`, and never one that is not the runner's own file or a link.
bool outputs_allowed(const FileJob& job, bool force) {
  for (const JobOutput* out : {&job.middle, &job.result}) {
    if (out->final_name.empty()) continue;
    runtime::OutputOutcome outcome =
        runtime::check_output_name(job.folder_fd, out->final_name, force);
    if (!outcome.ok()) {
      say_refusal(job, out->final_name, outcome);
      return false;
    }
  }
  return true;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (fd >= 0) ::close(fd);
}

std::string shown_name(const FileJob& job, const std::string& own_name) {
  return job.folder + own_name;
}

bool prepare_job(const std::string& name, const BatchOptions& options, FileJob& job,
                 std::shared_ptr<OutputFolder>* last) {
  job = FileJob{};
  job.name = name;
  bool to_stream = options.output_stream >= 0 || (name == "-" && !options.output);
  int stream = options.output_stream >= 0 ? options.output_stream : STDOUT_FILENO;
  job.stream_name = stream == STDOUT_FILENO ? "standard output" : options.output.value_or("");
  struct stat st {};
  st.st_mode = S_IFREG | 0600;  // standard input's result, when it goes to a file
  if (name == "-") {
    // A stream, worked on as it comes: nothing of it is kept.
    job.from_stdin = true;
    if (to_stream) {
      job.result_stream = stream;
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
  if (to_stream) {
    // Nothing is named: both files of a regular file's job are held in memory.
    job.result_stream = stream;
    if (create_in_memory(job.middle.file.fd) && create_in_memory(job.result.file.fd)) return true;
    discard_job(job);
    return false;
  }

  // The outputs' folder: the file's own, or the one -o names.
  const std::string& placed = options.output ? *options.output : name;
  size_t slash = placed.rfind('/');
  std::string own_name = slash == std::string::npos ? placed : placed.substr(slash + 1);
  job.folder = slash == std::string::npos ? "" : placed.substr(0, slash + 1);
  std::string folder_path = slash == std::string::npos ? "." : job.folder;
  if (last != nullptr && *last != nullptr && (*last)->path == folder_path) {
    job.outputs_in = *last;
  } else {
    auto folder = std::make_shared<OutputFolder>();
    folder->path = folder_path;
    folder->fd = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder->fd < 0) {
      say_error(folder_path, system_message(errno));
      discard_job(job);
      return false;
    }
    job.outputs_in = folder;
    if (last != nullptr) *last = std::move(folder);
  }
  job.folder_fd = job.outputs_in->fd;
  if (options.output) {
    job.result.final_name = own_name;
  } else {
    OutputNames names = output_names(options.command, own_name, options.all_outputs);
    job.middle.final_name = names.middle;
    job.result.final_name = names.result;
  }
  mode_t mode = st.st_mode & 0777;
  // An intermediate file kept under no name is made only if the passes
  // need one (see run_passes): most jobs chain in memory. With one name
  // to give, making its output looks at that name all the same.
  bool two_names = !job.middle.final_name.empty();
  if ((!two_names || outputs_allowed(job, options.force)) &&
      (job.middle.final_name.empty() || create_output(job, job.middle, mode, options.force)) &&
      create_output(job, job.result, mode, options.force)) {
    return true;
  }
  discard_job(job);
  return false;
}

cipher::JobFiles job_files_of(const FileJob& job) {
  auto named = [&](const std::string& name, int fd) {
    return runtime::JobFile(runtime::Text(name), fd);
  };
  return cipher::JobFiles{named(job.name, job.source_fd),
                          named(shown_name(job, job.middle.final_name), job.middle.file.fd),
                          named(shown_name(job, job.result.final_name), job.result.file.fd)};
}

int64_t middle_size_bytes(const FileJob& job) {
  struct stat st;
  if (job.middle.file.fd < 0 || ::fstat(job.middle.file.fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool commit_job(FileJob& job, bool force) {
  bool ok = true;
  for (JobOutput* out : {&job.middle, &job.result}) {
    if (out->final_name.empty()) continue;
    runtime::OutputOutcome outcome = runtime::finish_output(out->file, force);
    if (!outcome.ok()) {
      say_refusal(job, out->final_name, outcome);
      ok = false;
      break;
    }
  }
  discard_job(job);
  return ok;
}

void discard_job(FileJob& job) {
  runtime::discard_output(job.middle.file);
  runtime::discard_output(job.result.file);
  if (job.source_fd >= 0) ::close(job.source_fd);
  job.source_fd = -1;
  job.folder_fd = -1;
  job.outputs_in.reset();
}

}  // namespace batch
