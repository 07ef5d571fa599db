// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_runner.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/chained_job.h"
#include "batch/file_job.h"
#include "batch/job_files.h"
#include "batch/job_report.h"
#include "batch/messages.h"
#include "batch/output_naming.h"
#include "batch/progress_bar.h"
#include "cipher/chained_passes.h"
#include "runtime/file_system.h"
#include "runtime/job.h"
#include "runtime/secrets.h"

namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

// The signal that stops the run; 0 while none has come. The handler does
// nothing else: the run looks at it every kLook_ms.
volatile sig_atomic_t stop_signal = 0;
constexpr auto kLook = std::chrono::milliseconds(100);
// How long a stopped run waits for its jobs to run out before it ends all
// the same (their outputs have no name, so none is left behind).
constexpr auto kStopGrace = std::chrono::seconds(2);

void on_signal(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) ::sigaction(s, &sa, nullptr);
}

// Blocks or unblocks the stop signals on the calling thread; the jobs'
// threads start with them blocked, so the main thread takes them.
void block_stop_signals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  ::pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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

// What a finished job leaves: its outputs given their names, or removed.
void settle(FileJob& job, int outcome_bits, const BatchOptions& options, Tally& tally) {
  int outcome = outcome_bits & ~kJobLossBit;
  bool lossy = (outcome_bits & kJobLossBit) != 0;
  bool finished = outcome == kJobDone || outcome == kJobReported;
  if (!finished) {
    discard_job(job);
    ++tally.failed;
    return;
  }
  if (!commit_job(job, options.force)) {
    ++tally.failed;
    return;
  }
  ++tally.done;
  if (outcome == kJobReported) ++tally.reported;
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

// Descriptors the run holds besides its jobs': the standard ones and those
// opened for a moment (a folder, a file looked at).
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

// A job under way: its run-time job, which the run abandons when it stops.
struct Running {
  const FileJob* job = nullptr;
  runtime::Job work;
};

// The run: what the jobs' threads share, under `lock`.
struct Run {
  Run(const BatchOptions& o, const cipher::CipherState& s)
      : options(o), state(s), chain(cipher::chained_passes(s, cipher_mode_of(o.command))) {}
  ~Run() { runtime::wipe_bytes(&chain, sizeof chain); }  // made from the key
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  const BatchOptions& options;
  const cipher::CipherState& state;
  cipher::ChainedPasses chain;                // the key's tables, built once for every file
  std::mutex prepare_lock;                    // the files are looked at and opened in their order
  size_t next = 0;                            // under prepare_lock
  std::shared_ptr<OutputFolder> last_folder;  // under prepare_lock: the last file's
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;  // no output is named once this is set
  Tally tally;
  std::vector<Running*> running;
  int64_t settled_bytes = 0;
  int64_t skipped_bytes = 0;  // of files not worked on, for the total
  size_t threads_left = 0;
  bool bar = false;
};

// How far a running job is, in bytes of its file: the first pass reads the
// file, the second the intermediate file; each counts for half. Chained in
// memory, the file counts as done once its job is.
int64_t estimate_done(const Running& r) {
  const FileJob& job = *r.job;
  int64_t size = job.size_bytes;
  int64_t read = r.work.bytes_read.load(std::memory_order_relaxed);
  int64_t middle = middle_size_bytes(job);
  if (job.middle.final_name.empty() && middle == 0) return std::min(read, size);
  if (read <= size) return read / 2;
  if (middle <= 0) return size / 2;
  double second = static_cast<double>(read - size) / static_cast<double>(middle);
  return size / 2 +
         static_cast<int64_t>((second < 1 ? second : 1) * static_cast<double>(size - size / 2));
}

// The next file to work on, looked at and opened: false when none is left
// or the run is stopping. Files that cannot be worked on are said and
// counted here.
bool take_next(Run& run, FileJob& job) {
  std::lock_guard prepare(run.prepare_lock);
  const auto& files = run.options.files;
  while (run.next < files.size()) {
    if (stop_signal != 0) return false;
    const std::string& name = files[run.next++];
    if (worth_working_on(name, run.options) &&
        prepare_job(name, run.options, job, &run.last_folder)) {
      return true;
    }
    std::lock_guard guard(run.lock);
    if (run.bar) run.skipped_bytes += size_of(name);
    ++run.tally.failed;
  }
  return false;
}

// One thread's share of the run: file after file until none is left or the
// run stops. A job's outputs are named under the run's lock, and only
// while it is not stopping.
void work_files(Run& run) {
  for (FileJob job; take_next(run, job);) {
    Running r;
    r.job = &job;
    {
      std::lock_guard guard(run.lock);
      if (run.stopping) {
        discard_job(job);
        break;
      }
      run.running.push_back(&r);
    }
    job.chain = &run.chain;
    int outcome = run_file_job(job, run.state, run.options, r.work);
    std::lock_guard guard(run.lock);
    run.running.erase(std::find(run.running.begin(), run.running.end(), &r));
    if (run.stopping) {
      discard_job(job);
      break;
    }
    settle(job, outcome, run.options, run.tally);
    run.settled_bytes += job.size_bytes;
  }
  std::lock_guard guard(run.lock);
  --run.threads_left;
  run.changed.notify_all();
}

// Stops every job: nothing is named from here on, and each job's passes
// run out. Waits a while for them to leave their outputs unnamed and gone.
void stop_every_job(Run& run) {
  std::unique_lock guard(run.lock);
  run.stopping = true;
  for (Running* r : run.running) runtime::abandon_job(r->work);
  run.changed.wait_for(guard, kStopGrace, [&] { return run.threads_left == 0; });
}

}  // namespace

int run_jobs(const BatchOptions& options, const cipher::CipherState& state) {
  install_signal_handlers();
  // A closed pipe or a file-size limit is then a refused write, said as such.
  runtime::ignore_file_signals();
  const size_t jobs =
      std::min(static_cast<size_t>(jobs_within_descriptor_limit(options.jobs, options.quiet)),
               std::max<size_t>(options.files.size(), 1));
  ProgressBar bar = start_progress(options.quiet);
  wipe_line_before_messages(bar.enabled);
  int64_t total_bytes = 0;
  if (bar.enabled) {
    for (const auto& name : options.files) total_bytes += size_of(name);
  }
  Run run(options, state);
  run.tally.failed = options.files_refused;  // said before the PIN was asked
  run.bar = bar.enabled;
  run.threads_left = jobs;
  std::vector<std::thread> threads;
  block_stop_signals(true);
  for (size_t i = 0; i < jobs; ++i) {
    try {
      threads.emplace_back(work_files, std::ref(run));
    } catch (const std::system_error& e) {
      std::lock_guard guard(run.lock);
      run.threads_left -= jobs - i;
      if (i == 0) say_error("", std::string("cannot start a job: ") + e.what());
      break;
    }
  }
  block_stop_signals(false);

  {
    std::unique_lock guard(run.lock);
    while (run.threads_left > 0 && stop_signal == 0) {
      run.changed.wait_for(guard, kLook);
      if (!bar.enabled) continue;
      int64_t done = run.settled_bytes;
      for (const Running* r : run.running) done += estimate_done(*r);
      update_progress(bar, done, total_bytes - run.skipped_bytes);
    }
  }
  if (stop_signal != 0) {
    stop_every_job(run);
    clear_progress(bar);
    bool all_ended = false;
    {
      std::lock_guard guard(run.lock);
      all_ended = run.threads_left == 0;
    }
    if (all_ended) {
      for (auto& t : threads) t.join();
    } else {
      for (auto& t : threads) t.detach();
    }
    int s = stop_signal;
    ::signal(s, SIG_DFL);
    ::raise(s);
    return 128 + s;
  }
  for (auto& t : threads) t.join();
  clear_progress(bar);
  const Tally& tally = run.tally;
  // Silent on success but on a terminal, or when asked.
  if (!options.quiet && (options.verbose || ::isatty(STDERR_FILENO))) say_summary(tally, options);
  bool loss_fails = tally.lossy > 0 && !options.allow_loss;
  return tally.failed > 0 || tally.reported > 0 || loss_fails ? kExitSomeFailed : kExitDone;
}

}  // namespace batch
