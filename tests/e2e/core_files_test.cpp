// SPDX-License-Identifier: GPL-2.0-or-later
// No program leaves its secrets where another process can reach them: each
// runs with a core file size limit of 0 and is not dumpable, so that not
// even a process of the same user can read its memory. Each program is run
// as user nobody, where a process that is not dumpable shows by its /proc
// entries belonging to root.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#ifdef VARNOKE_WINDOW_BIN
#include "support/x_session.h"
#endif

namespace {

using namespace std::chrono_literals;

std::vector<std::string> as_nobody(const std::string& program) {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
}

// Soft and hard core file size limits of a running process, as /proc shows them.
std::string core_limits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream words(line.substr(18));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "";
}

struct Owner {
  bool found = false;
  uid_t uid = 0;
};

Owner proc_owner(pid_t pid) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) != 0) return {};
  return {true, st.st_uid};
}

// Waits until the process runs as nobody (setpriv has done its work and the
// program has started), then checks both.
void expect_no_core_and_not_dumpable(pid_t pid) {
  ASSERT_TRUE(testsupport::wait_until(
      [&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
          if (line.rfind("Uid:", 0) == 0) return line.find("65534") != std::string::npos;
        }
        return false;
      },
      10s));
  // The program itself, not setpriv, must have had time to start.
  ASSERT_TRUE(testsupport::wait_until([&] { return core_limits(pid) == "0 0"; }, 10s))
      << "core file size limits: " << core_limits(pid);
  Owner owner = proc_owner(pid);
  ASSERT_TRUE(owner.found);
  EXPECT_EQ(owner.uid, 0u) << "the process is dumpable: its /proc files belong to nobody";
}

// The limit a user would have set to get cores: as high as allowed.
void allow_core_files() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_CORE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_CORE, &limit);
}

#ifdef VARNOKE_BATCH_BIN
TEST(CoreFiles, BatchWaitingForItsPin) {
  allow_core_files();
  testsupport::SpawnOptions options;
  options.argv = as_nobody(VARNOKE_BATCH_BIN);
  // A file the run can read, or it would end before asking the PIN.
  std::string file = "/tmp/varnoke-core-XXXXXX";
  int fd = ::mkstemp(file.data());
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0644);
  ::close(fd);
  options.argv.insert(options.argv.end(), {"encrypt", "--pin-fd", "0", file});
  options.pipe_stdin = true;  // the PIN never comes
  {
    testsupport::Process batch(options);
    expect_no_core_and_not_dumpable(batch.pid());
  }
  ::unlink(file.c_str());
}
#endif

#ifdef VARNOKE_TERMINAL_BIN
TEST(CoreFiles, TerminalProgramAtItsPinPrompt) {
  allow_core_files();
  int master = -1;
  struct winsize size {
    30, 80, 0, 0
  };
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    std::vector<std::string> argv = as_nobody(VARNOKE_TERMINAL_BIN);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  expect_no_core_and_not_dumpable(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
}
#endif

#ifdef VARNOKE_WINDOW_BIN
TEST(CoreFiles, WindowProgramAtItsPinPrompt) {
  allow_core_files();
  testsupport::XvfbSession xvfb;
  testsupport::SpawnOptions options;
  options.argv = as_nobody(VARNOKE_WINDOW_BIN);
  options.set_env = xvfb.env();
  testsupport::Process window(options);
  testsupport::XClient client(xvfb.display());
  ASSERT_NE(client.wait_for_window_of(window.pid()), 0u);
  expect_no_core_and_not_dumpable(window.pid());
}
#endif

}  // namespace
