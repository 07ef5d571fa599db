// SPDX-License-Identifier: GPL-2.0-or-later
// Starting helper programs from tests: posix_spawn with a chosen
// environment, pipes for standard input, output and error, line reads and
// exit waits with time limits. Failures to start throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by `signal`
  int code = -1;
  int signal = 0;
};

struct SpawnOptions {
  std::vector<std::string> argv;               // argv[0] is looked up in PATH
  std::map<std::string, std::string> set_env;  // added to (or replacing in) this environment
  std::vector<std::string> unset_env;          // removed from it
  bool pipe_stdin = false;                     // otherwise /dev/null
  std::string working_dir;                     // empty: this process's current directory
};

class Process {
 public:
  explicit Process(const SpawnOptions& options);
  ~Process();  // a process still running is killed and reaped
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  void write_stdin(std::string_view bytes);
  void close_stdin();

  // The next line of standard output, without its line feed; nullopt when
  // none came in time or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything on standard output not read as lines yet, and on standard
  // error, so far (reads what is available without waiting).
  std::string pending_stdout();
  std::string stderr_text();

  // Exit status, or nullopt when the process is still running at the limit.
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
  void send_signal(int signal);
  bool running();

 private:
  void pump(int timeout_ms);  // moves available pipe bytes into the buffers
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<ExitStatus> status_;
};

struct CommandResult {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a command to its end (killed at the time limit) and collects its output.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::milliseconds timeout = 20s);

// Runs `body` in a forked child and returns what it returned (empty: all
// went well), with " (the child died)" added when the child did not exit.
std::string said_in_child(const std::function<std::string()>& body);

// Polls `condition` every `step` until it holds or the time is up.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = 20ms);

}  // namespace testsupport

#include <thread>

template <class Condition>
bool testsupport::wait_until(Condition condition, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}
