// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/rekey_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "batch/messages.h"
#include "batch/output_naming.h"
#include "batch/rekey_job.h"
#include "runtime/output_file.h"

namespace batch {

namespace {

// Says why the output module refused to replace `name`.
void say_refusal(const std::string& name, const runtime::OutputOutcome& outcome) {
  switch (outcome.refusal) {
    case runtime::OutputRefusal::None:
      return;
    case runtime::OutputRefusal::InTheWay:
      say_error(name, "is " + outcome.what + "; only a file of your own is replaced");
      return;
    case runtime::OutputRefusal::Exists:
    case runtime::OutputRefusal::Replaced:
      say_error(name, "was replaced by someone else meanwhile; left as it was");
      return;
    case runtime::OutputRefusal::Busy:
      say_error(name, "another Varnoke job is writing or reading it; left as it was");
      return;
    case runtime::OutputRefusal::System:
      say_error(name, system_message(outcome.err) + "; left as it was");
      return;
  }
}

// The folder part of a name, with its '/', or "" for the current folder.
std::string folder_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Puts one file under the new key; true when it was replaced.
bool rekey_one(const std::string& name, const BatchOptions& options,
               const cipher::CipherState& old_key, const RekeyTables& tables) {
  // A link is never followed: replacing it would leave the file it points
  // to under the old PIN and the link turned into a file.
  Descriptor source{
      ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  // O_NOFOLLOW makes the open fail with ELOOP when the last part of the name is a link, so that
  // case gets its own message before other open errors.
  if (source.fd < 0 && errno == ELOOP) {
    say_error(name, "is a symbolic link; give the file it points to");
    return false;
  }
  struct stat st;
  // The type check uses fstat on the descriptor already opened, so it judges the same file that is
  // later read. O_NONBLOCK at the open keeps a FIFO from holding the open back before it is
  // refused below.
  if (source.fd < 0 || ::fstat(source.fd, &st) != 0) {
    say_error(name, system_message(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    say_error(name, "not a regular file");
    return false;
  }
  std::string folder = folder_of(name);
  Descriptor folder_fd{
      ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (folder_fd.fd < 0) {
    say_error(folder.empty() ? "." : folder, system_message(errno));
    return false;
  }
  // Keeps setuid, setgid and sticky bits along with the rest, e.g. 0640 stays 0640.
  const mode_t mode = st.st_mode & 07777;
  runtime::OutputRequest request;
  request.permission_bits = mode;
  request.replace = true;
  runtime::OutputFile out;
  runtime::OutputOutcome outcome = runtime::open_output(folder_fd.fd, own_name_of(name), request,
                                                        runtime::OutputNaming::WhenComplete, out);
  if (!outcome.ok()) {
    say_refusal(name, outcome);
    return false;
  }
  // The umask narrowed the bits at the creation: the file keeps its own.
  bool done = ::fchmod(out.fd, mode) == 0 || (say_error(name, system_message(errno)), false);
  RekeyJob job{name, source.fd, &old_key, &tables, !options.no_pin_check, options.quiet, out.fd};
  done = done && rekey_file(job);
  if (done) {
    outcome = runtime::finish_output(out, true);
    if (!outcome.ok()) say_refusal(name, outcome);
    done = outcome.ok();
  }
  // Runs on every path after open_output succeeded, finished or not.
  runtime::discard_output(out);
  return done;
}

}  // namespace

int run_rekey(const BatchOptions& options, const cipher::CipherState& old_key,
              const cipher::CipherState& new_key) {
  // Built once, before any worker thread starts, and shared read-only by them all.
  const RekeyTables tables = rekey_tables(old_key, new_key);
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::atomic<int> done{0};
  auto work = [&] {
    // Each atomic `next++` hands one index to exactly one thread. With 3 files and 2 threads,
    // indices 0 to 2 are taken in turn, and a thread stops at the first index that is not below 3.
    for (size_t i; (i = next++) < options.files.size();) {
      if (rekey_one(options.files[i], options, old_key, tables)) {
        ++done;
      } else {
        ++failed;
      }
    }
  };
  // With jobs 0 this gives 1 thread, and 8 jobs over 3 files gives 3. With no files it gives 0: no
  // worker starts and work() returns at once.
  size_t threads = std::min(static_cast<size_t>(std::max(options.jobs, 1)), options.files.size());
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i) workers.emplace_back(work);
  // The calling thread is itself one worker, so only threads-1 are started above.
  work();
  for (auto& worker : workers) worker.join();
  if (!options.quiet && (options.verbose || ::isatty(STDERR_FILENO))) {
    say_line(std::string(kProgramName) + ": " + std::to_string(done.load()) +
             (done == 1 ? " file" : " files") + " put under the new PIN, " +
             std::to_string(failed.load()) + " failed");
  }
  // Any single failure makes the status kExitSomeFailed, even if other files were done.
  return failed > 0 ? kExitSomeFailed : kExitDone;
}

}  // namespace batch
