// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>

#include "batch/job_child.h"
#include "batch/job_files.h"
#include "batch/job_report.h"
#include "batch/messages.h"
#include "batch/output_naming.h"
#include "batch/progress_bar.h"
#include "batch/read_counter.h"

namespace batch {

namespace {

// Signals reach the loop through a pipe, so a wait never misses one.
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_signal = 0;
bool reader_went = false;  // a job's reader went away: the run ends silently

void on_signal(int signal_number) {
  int saved = errno;
  if (signal_number != SIGCHLD && stop_signal == 0) stop_signal = signal_number;
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void install_signal_handlers() {
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(s, &sa, nullptr);
}

void drain_wake_pipe() {
  char bytes[64];
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// How far a running job is, in bytes of its file: the first pass reads the
// file, the second the intermediate file; each counts for half. Chained in
// memory, the file is read once and no intermediate file grows.
int64_t estimate_done(const ReadCounter& counter, const FileJob& job) {
  int64_t size = job.size_bytes;
  int64_t read = bytes_read(counter);
  if (job.middle.final_name.empty() && middle_size_bytes(job) == 0) return std::min(read, size);
  if (read <= size) return read / 2;
  int64_t middle = middle_size_bytes(job);
  if (middle <= 0) return size / 2;
  double second = static_cast<double>(read - size) / static_cast<double>(middle);
  return size / 2 +
         static_cast<int64_t>((second < 1 ? second : 1) * static_cast<double>(size - size / 2));
}

// The size of a file to be worked on, for the progress bar's total; 0
// when it cannot be known now.
int64_t size_of(const std::string& name) {
  struct stat st;
  if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

struct Tally {
  int done = 0;
  int reported = 0;
  int failed = 0;
  int lossy = 0;  // done, with characters left out
};

// What a finished child leaves: its outputs given their names, or removed.
void settle(FileJob& job, int wait_status, const BatchOptions& options, Tally& tally) {
  int outcome = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) & ~kChildLossBit : -1;
  bool lossy = WIFEXITED(wait_status) && (WEXITSTATUS(wait_status) & kChildLossBit) != 0;
  bool finished = outcome == kChildDone || outcome == kChildReported;
  if (!finished) {
    // The reader of the result went away: the run ends as a filter does.
    if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGPIPE) reader_went = true;
    if (WIFSIGNALED(wait_status) && stop_signal == 0 && !reader_went) {
      say_error(job.name, std::string("stopped by signal ") + ::strsignal(WTERMSIG(wait_status)) +
                              "; nothing written");
    }
    discard_job(job);
    ++tally.failed;
    return;
  }
  if (!commit_job(job, options.force)) {
    ++tally.failed;
    return;
  }
  ++tally.done;
  if (outcome == kChildReported) ++tally.reported;
  if (lossy) ++tally.lossy;
}

void say_summary(const Tally& tally, const BatchOptions& options) {
  std::ostringstream line;
  const char* what = options.command == Command::Encrypt ? "enciphered" : "deciphered";
  line << kProgramName << ": " << tally.done << (tally.done == 1 ? " file " : " files ") << what;
  if (tally.reported > 0) line << " (" << tally.reported << " with errors reported)";
  if (tally.lossy > 0) line << " (" << tally.lossy << " with characters left out)";
  line << ", " << tally.failed << " failed";
  say_line(line.str());
}

// Descriptors the run holds besides its jobs': the standard ones, the wake
// pipe, and those opened for a moment (a folder, /proc, a file looked at).
constexpr rlim_t kSpareDescriptors = 16;

// `jobs`, lowered (with one warning unless `quiet`) so the jobs' files fit
// in the descriptors the run may open.
int jobs_within_descriptor_limit(int jobs, bool quiet) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
  rlim_t room = limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 0;
  rlim_t most = std::max<rlim_t>(1, room / kDescriptorsPerJob);
  if (static_cast<rlim_t>(jobs) <= most) return jobs;
  if (!quiet) {
    say_warning("-j lowered from " + std::to_string(jobs) + " to " + std::to_string(most) +
                ": only " + std::to_string(limit.rlim_cur) +
                " files may be open at once (ulimit -n)");
  }
  return static_cast<int>(most);
}

}  // namespace

int run_jobs(const BatchOptions& options, const cipher::CipherState& state) {
  install_signal_handlers();
  const size_t jobs =
      static_cast<size_t>(jobs_within_descriptor_limit(options.jobs, options.quiet));
  ProgressBar bar = start_progress(options.quiet);
  wipe_line_before_messages(bar.enabled);
  std::map<pid_t, FileJob> running;
  std::map<pid_t, ReadCounter> counters;  // only while the progress bar shows
  Tally tally;
  tally.failed = options.files_refused;
  int64_t total_bytes = 0;
  if (bar.enabled) {
    for (const auto& name : options.files) total_bytes += size_of(name);
  }
  int64_t settled_bytes = 0;
  size_t next = 0;

  while (stop_signal == 0 && (next < options.files.size() || !running.empty())) {
    while (stop_signal == 0 && next < options.files.size() && running.size() < jobs) {
      FileJob job;
      if (!worth_working_on(options.files[next], options) ||
          !prepare_job(options.files[next], options, job)) {
        if (bar.enabled) total_bytes -= size_of(options.files[next]);
        ++next;
        ++tally.failed;
        continue;
      }
      ++next;
      pid_t parent = ::getpid();
      ReadCounter counter = bar.enabled ? make_read_counter() : ReadCounter{};
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(wake_pipe[0]);
        ::close(wake_pipe[1]);
        for (auto& [other, other_job] : running) close_job_descriptors(other_job);
        start_counting_reads(counter);
        run_job_in_child(job, state, options, parent);
      }
      if (pid < 0) {
        say_error(job.name, system_message(errno));
        free_read_counter(counter);
        discard_job(job);
        ++tally.failed;
        continue;
      }
      running.emplace(pid, std::move(job));
      counters.emplace(pid, counter);
    }

    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      auto it = running.find(pid);
      if (it == running.end()) continue;
      int64_t size = it->second.size_bytes;
      settle(it->second, status, options, tally);
      settled_bytes += size;
      running.erase(it);
      if (auto c = counters.find(pid); c != counters.end()) {
        free_read_counter(c->second);
        counters.erase(c);
      }
    }
    if (running.empty() || stop_signal != 0) continue;

    int64_t done = settled_bytes;
    if (bar.enabled) {
      for (const auto& [child, job] : running) done += estimate_done(counters[child], job);
    }
    update_progress(bar, done, total_bytes);
    struct pollfd wake {
      wake_pipe[0], POLLIN, 0
    };
    // Without the pipe (it could not be made), children are looked for
    // every 100 ms.
    ::poll(&wake, 1, bar.enabled || wake_pipe[0] < 0 ? 100 : -1);
    drain_wake_pipe();
  }

  clear_progress(bar);
  if (reader_went && stop_signal == 0) end_as_reader_gone();
  if (stop_signal != 0) {
    // Stopped: no output is given its name, every temporary file goes.
    for (auto& [child, job] : running) ::kill(child, SIGKILL);
    for (auto& [child, job] : running) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      discard_job(job);
    }
    int s = stop_signal;
    ::signal(s, SIG_DFL);
    ::raise(s);
    return 128 + s;
  }
  // Silent on success but on a terminal, or when asked.
  if (!options.quiet && (options.verbose || ::isatty(STDERR_FILENO))) say_summary(tally, options);
  bool loss_fails = tally.lossy > 0 && !options.allow_loss;
  return tally.failed > 0 || tally.reported > 0 || loss_fails ? kExitSomeFailed : kExitDone;
}

}  // namespace batch
