// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogue/dialogue_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dialogue/dialogue.h"
#include "runtime/doorbell.h"
#include "runtime/file_system.h"
#include "runtime/process.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/temp_dir.h"
#include "support/box_recorder.h"

namespace dialogue_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each Driver::await gives up after kWaitLimit, while run_case stops reading the child after
// kCaseLimit; a wait re-checks its condition every kPollStep.
constexpr auto kWaitLimit = 30s;   // one wait of a script
constexpr auto kCaseLimit = 120s;  // a whole case, child included
constexpr auto kPollStep = 2ms;
// Used as both the user and the group id, for the child and for every file of the folder when a
// case runs as nobody.
constexpr uid_t kNobody = 65534;

// Thrown by a wait that ran out: the script cannot go on meaningfully.
struct ScriptStopped {};

// Turns the harness's 1-based row and column into the 0-based cell that load_cell takes.
runtime::Cell cell_at(int row1, int col1) {
  return runtime::load_cell(runtime::screen, row1 - 1, col1 - 1);
}

// Sees every store the logic thread made before its last visible change.
void sync_with_screen() {
  (void)runtime::screen.changes.load(std::memory_order_acquire);
}

// True once the kLogicParked bit is set in parked_threads; the acquire load makes the logic
// thread's earlier stores visible here.
bool logic_parked() {
  return (runtime::run_state.parked_threads.load(std::memory_order_acquire) &
          runtime::kLogicParked) != 0;
}

// The child's limits and user, as the case asks; what failed, if anything.
std::string take_child_limits(const DialogueCase& c) {
  // A limit of 0 sets nothing; otherwise soft and hard limits get the same value, so the child
  // cannot raise it again.
  if (c.file_size_limit > 0) {
    runtime::ignore_file_signals();
    struct rlimit limit {
      c.file_size_limit, c.file_size_limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
  }
  // Groups and gid are dropped before the uid, since after setuid the process could no longer
  // change them; the first failing call stops the chain.
  if (c.as_nobody &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    return "cannot become nobody";
  }
  // An empty string means nothing was refused; run_child tests it with empty().
  return "";
}

// Child side: the dialogue on a thread, the script here; failures out
// through `fd`, one per line.
[[noreturn]] void run_child(const DialogueCase& c, const std::string& folder, int fd) {
  // Every path below, failed or not, ends by sending driver.failures to the parent.
  Driver driver;
  std::string refused = take_child_limits(c);
  // The limits are taken before the chdir, but a failed chdir is reported in preference to a
  // refused limit.
  if (::chdir(folder.c_str()) != 0) {
    driver.failures.push_back("cannot enter the case's folder");
  } else if (!refused.empty()) {
    driver.failures.push_back(refused);
  } else {
    // Fresh run state and the recorded box answers must be in place before the dialogue thread
    // starts reading them.
    runtime::reset_run_state();
    testsupport::BoxRecorder::bind(c.box_answers);
    // Detached because the dialogue never returns; the child ends through _exit while the thread
    // is still parked.
    std::thread(dialogue::run_program).detach();
    try {
      // Every script starts at the PIN prompt; if it never shows, the wait's failure stands and
      // the script is skipped.
      driver.await_input_at(8, 10);
      c.script(driver);
    } catch (const ScriptStopped&) {
    }
  }
  std::string report;
  // Failures are ended by 0x1e, not by newlines, because a screen dump inside a failure holds
  // newlines.
  for (const auto& f : driver.failures) report += f + '\x1e';
  runtime::write_all(fd, report.data(), report.size());
  ::close(fd);
  // _exit skips static destructors and exit handlers of this forked copy; closing fd beforehand
  // lets the parent see the end of the report.
  _exit(0);
}

}  // namespace

// ------------------------------------------------------------------ driver

void Driver::type(std::string_view bytes) {
  // Each byte becomes a key with scan code 0; keys with a scan code, such as arrows, go through
  // press.
  for (char b : bytes) press(runtime::KeyCode{static_cast<uint8_t>(b), 0});
}

void Driver::press(runtime::KeyCode key) {
  // push_key fails while the queue is full, so the push is retried until it succeeds and no key is
  // lost.
  await([&] { return runtime::push_key(runtime::key_queue, key); }, "room in the key queue");
}

void Driver::pause_logic() {
  runtime::request_pause();
}

void Driver::resume_logic() {
  // Clears only bit 0 of paused; the doorbell is rung after it so the woken logic sees the cleared
  // bit.
  runtime::run_state.paused.fetch_and(static_cast<uint8_t>(~1u), std::memory_order_acq_rel);
  runtime::ring_doorbell();  // the logic sleeps until something rings
}

template <class Condition>
void Driver::await(Condition condition, const std::string& what) {
  // The condition is tested at least once, even when it already holds.
  const auto deadline = Clock::now() + kWaitLimit;
  for (;;) {
    sync_with_screen();
    if (condition()) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollStep);
  }
  // The failure carries the whole screen; the throw unwinds the script to the catch in run_child.
  failures.push_back("waited in vain for " + what + "; the screen:\n" + screen_dump());
  throw ScriptStopped{};
}

void Driver::await_text(int row1, int col1, std::string_view text) {
  // The screen is read for exactly as many cells as the expected text is long.
  await([&] { return text_at(row1, col1, static_cast<int>(text.size())) == text; },
        "\"" + std::string(text) + "\" at row " + std::to_string(row1) + " column " +
            std::to_string(col1));
}

void Driver::await_keys_taken() {
  await([] { return !runtime::key_waiting(runtime::key_queue); }, "every key to be taken");
}

void Driver::await_input_at(int row1, int col1) {
  // The cursor test below also re-checks the queue, so the cursor and an empty queue are seen
  // together.
  await_keys_taken();
  await(
      [&] {
        auto c =
            runtime::unpack_cursor(runtime::screen.input_cursor.load(std::memory_order_acquire));
        // The cursor is 0-based, hence the minus ones.
        return c.shown && c.row0 == row1 - 1 && c.col0 == col1 - 1 &&
               !runtime::key_waiting(runtime::key_queue);
      },
      "the line editor at row " + std::to_string(row1) + " column " + std::to_string(col1));
}

void Driver::await_parked() {
  await(logic_parked, "the logic thread to park");
}

std::string Driver::text_at(int row1, int col1, int count) const {
  std::string s;
  // Stops at the last column, so the result can be shorter than count: col1 78 and count 5 give 3
  // characters.
  for (int i = 0; i < count && col1 + i <= runtime::kColumns; ++i) {
    s.push_back(static_cast<char>(cell_at(row1, col1 + i).code));
  }
  return s;
}

void Driver::expect_text(int row1, int col1, std::string_view text, uint8_t fg) {
  sync_with_screen();
  const std::string where = " at row " + std::to_string(row1) + " column " + std::to_string(col1);
  std::string shown = text_at(row1, col1, static_cast<int>(text.size()));
  if (shown != text) {
    failures.push_back("expected \"" + std::string(text) + "\"" + where + ", found \"" + shown +
                       "\"");
    return;
  }
  // Spaces are not checked for colour; any other cell must have the given foreground on background
  // 0, and only the first mismatch is recorded.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    runtime::Cell cell = cell_at(row1, col1 + static_cast<int>(i));
    if (cell.fg != fg || cell.bg != 0) {
      failures.push_back("\"" + std::string(text) + "\"" + where + ": colours " +
                         std::to_string(cell.fg) + " on " + std::to_string(cell.bg) +
                         " at offset " + std::to_string(i) + ", expected " + std::to_string(fg) +
                         " on 0");
      return;
    }
  }
}

void Driver::expect_blank(int row1, int col1, int count) {
  sync_with_screen();
  std::string shown = text_at(row1, col1, count);
  // Compared against as many spaces as were read, so cells past the last column are not checked.
  if (shown != std::string(shown.size(), ' ')) {
    failures.push_back("expected " + std::to_string(count) + " blanks at row " +
                       std::to_string(row1) + " column " + std::to_string(col1) + ", found \"" +
                       shown + "\"");
  }
}

void Driver::check(bool ok, const std::string& what) {
  if (!ok) failures.push_back(what);
}

std::vector<runtime::BoxRequest> Driver::boxes() const {
  return testsupport::BoxRecorder::instance().boxes();
}

std::string Driver::read_file(const std::string& name) {
  return testing_files::read_file(name);
}

bool Driver::exists(const std::string& name) {
  // lstat, so a symbolic link counts as existing even when its target does not.
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

std::string Driver::screen_dump() const {
  std::string dump;
  for (int row1 = 1; row1 <= runtime::kRows; ++row1) {
    std::string row = text_at(row1, 1, runtime::kColumns);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    dump += (row1 < 10 ? " " : "") + std::to_string(row1) + "|" + row + "\n";
  }
  return dump;
}

// ------------------------------------------------------------------ parent

// Held files stay locked while the child that inherits the descriptors
// runs; the parent's copies go when the case ends.
struct HeldFiles {
  // Descriptors opened and locked by run_case, closed when it returns.
  std::vector<int> fds;
  ~HeldFiles() {
    for (int fd : fds) ::close(fd);
  }
};

std::vector<std::string> run_case(const DialogueCase& c) {
  testing_files::TempDir folder;
  for (const auto& f : c.files) {
    std::filesystem::path path = folder / f.name;
    // A directory entry makes its own path; a file makes only its parent folders, then is written.
    std::filesystem::create_directories(f.directory ? path : path.parent_path());
    if (!f.directory) testing_files::write_file(path.string(), f.contents);
  }
  // Ownership is given after everything is made; lchown changes links themselves rather than their
  // targets.
  if (c.as_nobody) {
    if (::chown(folder.path().c_str(), kNobody, kNobody) != 0) return {"cannot chown the folder"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path())) {
      if (::lchown(e.path().c_str(), kNobody, kNobody) != 0)
        return {"cannot chown " + e.path().string()};
    }
  }
  HeldFiles held;
  for (const auto& f : c.files) {
    std::string path = folder / f.name;
    if (f.held) {
      // The child inherits this descriptor through fork, and the flock lock belongs to the shared
      // open file, so it lasts while the child runs.
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return {"cannot hold " + f.name};
      held.fds.push_back(fd);
    }
    // Modes come last, so a folder made 0555 was still writable while its files were written and
    // opened.
    if (f.mode && ::chmod(path.c_str(), *f.mode) != 0) return {"cannot chmod " + f.name};
  }

  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe"};
  pid_t child = ::fork();
  if (child < 0) return {"no fork"};
  if (child == 0) {
    ::close(fds[0]);
    // run_child never returns, so the child goes no further.
    run_child(c, folder.path(), fds[1]);
  }
  ::close(fds[1]);

  std::string report;
  bool ended = false;
  const auto deadline = Clock::now() + kCaseLimit;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll loops back, where the remaining time is recomputed and may
    // end the loop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // Zero is end-of-file once the child closed its end; a read error ends the loop too.
    if (n <= 0) {
      ended = true;
    } else {
      report.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);

  std::vector<std::string> failures;
  if (!ended) {
    ::kill(child, SIGKILL);
    failures.push_back("the case did not finish in time");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status is judged only when the report ended; a killed child has already been reported
  // as late.
  if (ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    failures.push_back("the child ended abnormally (status " + std::to_string(status) + ")");
  }
  size_t start = 0;
  // A report "a\x1eb\x1e" yields "a" and "b"; text after the last separator is dropped.
  for (size_t end; (end = report.find('\x1e', start)) != std::string::npos; start = end + 1) {
    failures.push_back(report.substr(start, end - start));
  }
  return failures;
}

}  // namespace dialogue_test
