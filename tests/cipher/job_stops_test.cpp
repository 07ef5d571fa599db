// SPDX-License-Identifier: GPL-2.0-or-later
// How a job ends when it cannot go on: a refused open or a full disk stops it
// after one report, and a pause or a stop leaves in E1_ exactly a beginning
// of the complete E1_, with nothing held back.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"
#include "runtime/doorbell.h"
#include "runtime/file_system.h"
#include "runtime/run_state.h"
#include "runtime/streams.h"

namespace {

using cipher::CipherState;
using cipher::JobFiles;
using cipher_testing::PassFixture;
using cipher_testing::Report;
using cipher_testing::ReportLog;
using runtime::run_state;
using runtime::Text;
using namespace std::chrono_literals;

// Text with every kind of code: short ones, escape pairs, line ends.
std::string sample_text(size_t length) {
  static const std::string kPiece =
      "Hello, World. The quick brown fox jumps over 13 lazy dogs!\r\n";
  std::string s;
  while (s.size() < length) s += kPiece;
  s.resize(length);
  return s;
}

class JobStopsTest : public PassFixture {
 protected:
  void TearDown() override {
    runtime::end_job();
    PassFixture::TearDown();
  }

  // The E1_ file a complete code pass writes for `source`.
  std::string complete_e1(const std::string& source) {
    put("whole.txt", source);
    cipher::code_pass(state, cipher::encipher_files(name("whole.txt")));
    runtime::close_all_streams_at_exit();
    return contents("E1_whole.txt");
  }

  // Runs the code pass of big.txt on its own thread, as the logic thread
  // runs it, and waits for its first bytes in E1_big.txt.
  bool start_code_pass_of_big() {
    auto* kept = new CipherState(state);  // the parked thread keeps using it
    Text file = name("big.txt");
    std::thread([kept, file] { cipher::code_pass(*kept, cipher::encipher_files(file)); }).detach();
    std::string e1 = path("E1_big.txt");
    struct stat st {};
    return wait_until([&] { return ::stat(e1.c_str(), &st) == 0 && st.st_size > 0; });
  }

  // The shutdown: stop, wait for the logic to park, close every stream.
  static bool shut_down_the_pass() {
    run_state.stop_requested.store(1);
    run_state.event_flag.store(1);
    runtime::ring_doorbell();  // a paused logic thread sleeps until something rings
    if (!wait_until(
            [] { return (run_state.parked_threads.load() & runtime::kLogicParked) != 0; })) {
      return false;
    }
    runtime::close_all_streams_at_exit();
    return true;
  }

  static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(JobStopsTest, ARefusedOpenIsReportedOnceAndTheJobRunsOut) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<Report> expected;
    runtime::JobLoss loss;
    std::string file;  // the file the loss concerns, in the folder
  };
  const Case cases[] = {
      {"input missing", [] {}, {{53, 74}}, runtime::JobLoss::InputNotRead, "in.txt"},
      {"E1_ is a directory",
       [&] {
         put("in.txt", "aA");
         ::mkdir(path("E1_in.txt").c_str(), 0755);
       },
       {{70, 75}},
       runtime::JobLoss::OutputNotWritten,
       "E1_in.txt"},
      {"E2_ is a directory",
       [&] {
         put("in.txt", "aA");
         ::mkdir(path("E2_in.txt").c_str(), 0755);
       },
       {{70, 91}},
       runtime::JobLoss::OutputNotWritten,
       "E2_in.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    ::rmdir(path("E1_in.txt").c_str());
    ::rmdir(path("E2_in.txt").c_str());
    ::unlink(path("in.txt").c_str());
    c.prepare();
    ReportLog::instance().clear(0);
    runtime::begin_job();
    // A job that did not stop would report for ever; answered Yes, it
    // would never return.
    std::atomic<bool> done{false};
    CipherState kept = state;
    Text file = name("in.txt");
    std::thread job([&] {
      cipher::encrypt_file(kept, cipher::encipher_files(file));
      done = true;
    });
    bool returned = wait_until([&] { return done.load() || reports().size() > 10; });
    if (!done) {
      ReportLog::instance().clear(1);  // the next report answers No: the thread parks
    }
    if (done) {
      job.join();
    } else {
      job.detach();  // parks at its next report
    }
    ASSERT_TRUE(returned && done) << "the job went on after its report";
    EXPECT_EQ(reports(), c.expected);
    EXPECT_TRUE(runtime::job_failed());
    EXPECT_EQ(runtime::job_failure().loss, c.loss);
    EXPECT_EQ(runtime::job_failure().file.bytes, path(c.file));
    EXPECT_FALSE(runtime::current_job().streams.slots.size() >= 1 &&
                 runtime::current_job().streams.slots[0])
        << "the streams are closed";
  }
}

// What a child reports back about a job it ran on a small disk.
struct FullDiskReport {
  int mounted = 0;  // 1: a small tmpfs, 0: a file-size limit instead
  uint32_t reports = 0;
  uint32_t number = 0;
  uint32_t line = 0;
  int job_failed = 0;
  int incomplete_is_e1 = 0;  // the loss said is "E1_ incomplete"
};

TEST_F(JobStopsTest, AFullDiskStopsTheJobWithOneReportAndKeepsWhatFit) {
  const std::string source = sample_text(600 * 1024);
  const std::string whole = complete_e1(source);
  put("in.txt", source);
  ::mkdir(path("small").c_str(), 0755);
  const size_t room = 160 * 1024;
  JobFiles files{name("in.txt"), name("small/E1_in.txt"), name("small/E2_in.txt")};
  const std::string kept = path("kept_e1");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    FullDiskReport r;
    // A tmpfs of its own, seen by this child alone; else a file-size limit.
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", path("small").c_str(), "tmpfs", 0,
                ("size=" + std::to_string(room)).c_str()) == 0) {
      r.mounted = 1;
    } else {
      runtime::ignore_file_signals();
      struct rlimit limit {
        room, room
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    runtime::begin_job();
    cipher::encrypt_file(state, files);
    auto seen = ReportLog::instance().taken();
    r.reports = static_cast<uint32_t>(seen.size());
    if (!seen.empty()) {
      r.number = seen[0].number;
      r.line = seen[0].line;
    }
    r.job_failed = runtime::job_failed() ? 1 : 0;
    runtime::JobFailure failure = runtime::job_failure();
    r.incomplete_is_e1 =
        failure.loss == runtime::JobLoss::OutputIncomplete && failure.file == files.middle.name ? 1
                                                                                                : 0;
    struct rlimit none {
      RLIM_INFINITY, RLIM_INFINITY
    };
    ::setrlimit(RLIMIT_FSIZE, &none);
    testing_files::write_file(kept, testing_files::read_file(files.middle.name.bytes));
    ssize_t ignored = ::write(fds[1], &r, sizeof r);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  FullDiskReport r;
  ASSERT_EQ(::read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  RecordProperty("small disk", r.mounted ? "tmpfs" : "file-size limit");

  EXPECT_EQ(r.reports, 1u) << "one report, then the job stops";
  EXPECT_EQ(r.number, 75u);
  EXPECT_TRUE(r.line == 81 || r.line == 83)
      << "reported at the write that made it known, line " << r.line;
  EXPECT_EQ(r.job_failed, 1);
  EXPECT_EQ(r.incomplete_is_e1, 1);
  std::string fitted = testing_files::read_file(kept);
  EXPECT_GT(fitted.size(), room / 2) << "the bytes that fit are in the file";
  EXPECT_LT(fitted.size(), whole.size());
  EXPECT_EQ(fitted, whole.substr(0, fitted.size())) << "E1_ is a beginning of the complete E1_";
}

// A code pass on its own thread, as the logic thread runs it; the test
// plays the other threads: the Pause key, then the shutdown.
TEST_F(JobStopsTest, PausedThenStoppedLeavesABeginningOfE1WithNothingHeldBack) {
  const std::string source = sample_text(24u << 20);
  const std::string whole = complete_e1(source);
  put("big.txt", source);
  ASSERT_TRUE(start_code_pass_of_big());
  std::string e1 = path("E1_big.txt");
  struct stat st {};
  run_state.paused.fetch_or(1);
  run_state.event_flag.store(1);
  // Paused: every byte the pass wrote is in the file.
  auto written = [] { return runtime::current_job().streams.slots.at(1)->position; };
  EXPECT_TRUE(wait_until([&] {
    return ::stat(e1.c_str(), &st) == 0 && st.st_size == written() && st.st_size > 0;
  })) << "the pause took hold with bytes held back";
  std::string at_pause = contents("E1_big.txt");
  EXPECT_LT(at_pause.size(), whole.size()) << "the pass ended before the pause";
  EXPECT_EQ(at_pause, whole.substr(0, at_pause.size()));

  ASSERT_TRUE(shut_down_the_pass());
  std::string at_end = contents("E1_big.txt");
  EXPECT_EQ(at_end, whole.substr(0, at_end.size()));
  EXPECT_GE(at_end.size(), at_pause.size());
}

// The same shutdown while the pass runs (a Break key, the close button or
// a signal all come to this).
TEST_F(JobStopsTest, StoppedWhileRunningLeavesABeginningOfE1) {
  const std::string source = sample_text(24u << 20);
  const std::string whole = complete_e1(source);
  put("big.txt", source);
  ASSERT_TRUE(start_code_pass_of_big());
  ASSERT_TRUE(shut_down_the_pass());
  std::string at_end = contents("E1_big.txt");
  EXPECT_GT(at_end.size(), 0u);
  EXPECT_LT(at_end.size(), whole.size()) << "the pass ended before the stop";
  EXPECT_EQ(at_end, whole.substr(0, at_end.size()));
}

// Every byte written so far is in the file when a report is shown.
struct AtReport {
  int64_t on_disk = -1;
  int64_t written = -2;
};
AtReport at_report;
std::string reported_file;

runtime::BoxAnswer look_at_the_file(const runtime::BoxRequest&) {
  struct stat st {};
  if (::stat(reported_file.c_str(), &st) == 0) at_report.on_disk = st.st_size;
  at_report.written = runtime::current_job().streams.slots.at(1)->position;
  return runtime::BoxAnswer::Yes;
}

TEST_F(JobStopsTest, HeldBytesAreInTheFileBeforeAReportIsShown) {
  put("in.txt", sample_text(100 * 1024) + "\x1a" + "after");
  reported_file = path("E1_in.txt");
  runtime::bind_box_presenter(&look_at_the_file);
  cipher::code_pass(state, cipher::encipher_files(name("in.txt")));
  EXPECT_GT(at_report.written, 0);
  EXPECT_EQ(at_report.on_disk, at_report.written);
}

}  // namespace
