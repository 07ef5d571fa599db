// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "runtime/file_system.h"

extern char** environ;

namespace testsupport {

namespace {

// Entries without '=' are dropped and a repeated name keeps its last value. unset_env is removed
// before set_env is applied, so a name in both ends up set, and the result comes out sorted by
// name.
std::vector<std::string> environment_with(const SpawnOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& name : options.unset_env) env.erase(name);
  for (const auto& [name, value] : options.set_env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(strerror(errno)));
}

// A status that is neither an exit nor a death by signal keeps the defaults: exited false, code
// -1, signal 0.
ExitStatus status_of(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

}  // namespace

Process::Process(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("spawn: empty argv");
  // All pipes carry O_CLOEXEC. The dup2 actions give the child copies on 0, 1 and 2 without that
  // flag, so only those reach the new program.
  int in[2] = {-1, -1}, out[2], err[2];
  if (options.pipe_stdin) make_pipe(in);
  make_pipe(out);
  make_pipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }

  std::vector<std::string> env = environment_with(options);
  std::vector<char*> argv_c, env_c;
  for (const auto& a : options.argv) argv_c.push_back(const_cast<char*>(a.c_str()));
  argv_c.push_back(nullptr);
  for (const auto& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
  env_c.push_back(nullptr);

  int rc = posix_spawnp(&pid_, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends at once, so reads on stdout_fd_ and stderr_fd_ see end of
  // file when the child closes its copies.
  if (options.pipe_stdin) close(in[0]);
  close(out[1]);
  close(err[1]);
  // posix_spawnp returns its error instead of setting errno, hence strerror(rc); every parent end
  // is closed before throwing.
  if (rc != 0) {
    if (options.pipe_stdin) close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("spawn " + options.argv[0] + ": " + strerror(rc));
  }
  stdin_fd_ = options.pipe_stdin ? in[1] : -1;
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  // Clears O_NONBLOCK so that write_stdin blocks until the child takes the bytes instead of
  // failing with EAGAIN.
  if (stdin_fd_ >= 0) fcntl(stdin_fd_, F_SETFL, fcntl(stdin_fd_, F_GETFL) & ~O_NONBLOCK);
}

// SIGKILL and a bounded wait reap the child, and the wait drains the pipes before they are closed
// below.
Process::~Process() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait(5s);
  }
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::write_stdin(std::string_view bytes) {
  if (stdin_fd_ < 0) throw std::runtime_error("write_stdin: no stdin pipe");
  signal(SIGPIPE, SIG_IGN);  // a child that has gone shows as a failed write
  if (runtime::write_all(stdin_fd_, bytes.data(), bytes.size()) != bytes.size())
    throw std::runtime_error("write_stdin: " + std::string(strerror(errno)));
}

void Process::close_stdin() {
  // Closing gives the child end of file on its input; a second call does nothing.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

// POLLHUP and POLLERR are taken as readable so that end of file is seen. At most 64 KiB is read
// from each ready pipe per call, and timeout 0 takes only what is already there.
void Process::pump(int timeout_ms) {
  pollfd fds[2];
  int count = 0;
  if (stdout_fd_ >= 0) fds[count++] = pollfd{stdout_fd_, POLLIN, 0};
  if (stderr_fd_ >= 0) fds[count++] = pollfd{stderr_fd_, POLLIN, 0};
  if (count == 0) return;
  if (poll(fds, static_cast<nfds_t>(count), timeout_ms) <= 0) return;
  for (int i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buf[65536];
    ssize_t n = read(fds[i].fd, buf, sizeof buf);
    bool is_out = fds[i].fd == stdout_fd_;
    if (n > 0) {
      (is_out ? out_ : err_).append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // A pipe set to -1 is never polled again; read_line and wait use this to stop.
      close(fds[i].fd);
      (is_out ? stdout_fd_ : stderr_fd_) = -1;
    }
  }
}

// A complete buffered line is handed out before anything more is read, and text after the last
// line feed stays in out_ for pending_stdout. Pumping in slices of at most 50 ms lets the deadline
// be checked between them.
std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t nl = out_.find('\n');
    if (nl != std::string::npos) {
      std::string line = out_.substr(0, nl);
      out_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (stdout_fd_ < 0 && stderr_fd_ < 0)) return std::nullopt;
    // Once stdout has ended no line can come, even while stderr is still open.
    if (stdout_fd_ < 0) return std::nullopt;
    pump(static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

std::string Process::pending_stdout() {
  pump(0);
  std::string rest = std::move(out_);
  // out_ is cleared because a moved-from string's contents are unspecified.
  out_.clear();
  return rest;
}

// err_ is not consumed: each call returns all of standard error gathered so far.
std::string Process::stderr_text() {
  pump(0);
  return err_;
}

std::optional<ExitStatus> Process::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // Pumping between tries drains the pipes, so a child that filled one can go on to exit. The
    // status is cached, and later calls return it at once.
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // The drain below is limited to 100 pumps and stops once both pipes have ended.
      status_ = status_of(raw);
      // Collect what the pipes still hold, up to their end.
      for (int i = 0; i < 100 && (stdout_fd_ >= 0 || stderr_fd_ >= 0); ++i) pump(10);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(5);
  }
}

void Process::send_signal(int sig) {
  if (running()) kill(pid_, sig);
}

// An exited child is reaped here and its status cached for wait; an error from waitpid also counts
// as not running.
bool Process::running() {
  if (status_) return false;
  int raw = 0;
  pid_t r = waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    status_ = status_of(raw);
    return false;
  }
  return r == 0;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds timeout) {
  SpawnOptions options;
  options.argv = argv;
  options.set_env = env;
  Process p(options);
  CommandResult result;
  std::optional<ExitStatus> status = p.wait(timeout);
  if (!status) {
    p.send_signal(SIGKILL);
    status = p.wait(5s);
  }
  // If even the wait after the kill times out, the result holds a default ExitStatus.
  result.status = status.value_or(ExitStatus{});
  result.out = p.pending_stdout();
  result.err = p.stderr_text();
  return result;
}

std::string said_in_child(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::string said = body();
    if (::write(report[1], said.data(), said.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) said.append(buffer, size_t(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A nonzero exit still counts as exiting; only a child ended some other way, such as by a
  // signal, adds the note.
  if (!WIFEXITED(status)) said += " (the child died)";
  return said;
}

}  // namespace testsupport
