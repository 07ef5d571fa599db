// SPDX-License-Identifier: GPL-2.0-or-later
// Where varnoke-batch takes the PIN from, and which PIN texts it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using namespace batch_testing;

// Each test gets a fresh folder holding only notes.txt. The PIN helpers below start their own runs
// in it or in a second folder.
class BatchPin : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "notes.txt", "Meet me at the old mill at 9.\n"); }

  // E2_ of notes.txt under `pin` read from descriptor 3.
  std::string enciphered_with(const std::string& pin) {
    // A separate folder keeps the test's own E2_notes.txt untouched and gives a reference result
    // under `pin` to compare with.
    TempDir other;
    write_file(other / "notes.txt", read_file(dir / "notes.txt"));
    auto r = run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, other.path(), {}, pin});
    EXPECT_EQ(r.code, 0) << r.err;
    return read_file(other / "E2_notes.txt");
  }

  TempDir dir;
};

TEST_F(BatchPin, IsNeverTakenFromTheCommandLineOrTheEnvironment) {
  // Each spelling of a PIN option is refused with code 2, whichever command it is given with and
  // wherever it stands among the arguments.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "--pin", "1234", "notes.txt"},
        std::vector<std::string>{"encrypt", "--pin=1234", "notes.txt"},
        std::vector<std::string>{"decrypt", "notes.txt", "--pin", "1234"}}) {
    auto r = run_batch({args, dir.path()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("never taken from the command line"), std::string::npos) << r.err;
  }
  // Without a terminal and without --pin-file or --pin-fd there is no PIN,
  // whatever the environment holds.
  ::setenv("VARNOKE_PIN", "1234", 1);
  ::setenv("PIN", "1234", 1);
  // The variables are set only around this run and unset right after, so later tests do not see
  // them.
  auto r = run_batch({{"encrypt", "notes.txt"}, dir.path(), {}, {}, true});
  ::unsetenv("VARNOKE_PIN");
  ::unsetenv("PIN");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no terminal to ask the PIN on"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
}

// Where the first prompt after `from` ends: every prompt ends in "PIN: "
// or, asking a second time, in "again: ".
size_t next_prompt_end(const std::string& shown, size_t from) {
  // npos is the largest size_t, so the first prompt found wins the min. For example, "PIN: " found
  // at 10 and no "again: " gives 15.
  size_t end = std::string::npos;
  // Both endings are needed because "Enter PIN again: " does not contain "PIN: ".
  for (const std::string prompt : {"PIN: ", "again: "}) {
    size_t at = shown.find(prompt, from);
    if (at != std::string::npos) end = std::min(end, at + prompt.size());
  }
  return end;
}

// Everything the terminal shows until it closes, varnoke-batch run with
// `args` on a new pseudo-terminal (its controlling terminal and standard
// descriptors; descriptor 5 holds the terminal open for reading only);
// each answer is typed once the next prompt has come.
std::string run_on_terminal(const std::string& folder, const std::vector<std::string>& args,
                            const std::vector<std::string>& answers, int& wait_status) {
  int master = -1;
  // forkpty makes the child a session leader whose controlling terminal and standard descriptors
  // are the new pseudo-terminal; the parent keeps the master side.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Code 127 from the child marks a setup failure and can never be taken for a success.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    // O_NOCTTY because the terminal is already the controlling one; the read-only copy on 5 lets
    // tests name a descriptor that cannot be written.
    int reading = ::open(::ttyname(STDIN_FILENO), O_RDONLY | O_NOCTTY);
    if (reading < 0 || ::dup2(reading, 5) != 5) ::_exit(127);
    std::vector<std::string> words{VARNOKE_BATCH_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // execv needs mutable char pointers; `words` outlives the call, so the pointers stay valid.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  size_t typed = 0;
  size_t looked_from = 0;
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    // After 20 seconds without output the loop simply stops, and the kill below ends the child.
    if (::poll(&p, 1, 20000) <= 0) break;  // a hang ends the test, never a timing check
    char bytes[256];
    ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    shown.append(bytes, static_cast<size_t>(n));
    // Searching from the end of the last answered prompt keeps the same prompt from being answered
    // twice. For example, after "PIN: " ends at 5, the next search from 5 can only find "again: ".
    size_t end = next_prompt_end(shown, looked_from);
    // Each prompt found uses up one answer. Once the answers run out nothing more is typed, so a
    // run that asks again waits until the kill below.
    if (typed < answers.size() && end != std::string::npos) {
      looked_from = end;
      std::string line = answers[typed++] + "\n";
      // With echo off the answer never shows in `shown`; the tests rely on that to find no typed
      // digits there.
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  ::close(master);
  ::kill(pid, SIGKILL);  // still waiting for a line that never came
  ::waitpid(pid, &wait_status, 0);
  return shown;
}

std::string type_pins_on_terminal(const std::string& folder, const char* command,
                                  const std::vector<std::string>& answers, int& wait_status,
                                  const char* file = "notes.txt") {
  // -q plus a single file: the PIN comes from the terminal, since no --pin-file or --pin-fd is
  // given.
  return run_on_terminal(folder, {command, "-q", file}, answers, wait_status);
}

TEST_F(BatchPin, TerminalAsksTwiceWhenEncipheringOnceWhenDecipheringWithEchoOff) {
  int status = 0;
  std::string shown = type_pins_on_terminal(dir.path(), "encrypt", {"2107", "2107"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("PIN: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Enter PIN again: "), std::string::npos) << shown;
  // The typed digits must not appear anywhere on the terminal, which proves echo was off.
  EXPECT_EQ(shown.find("2107"), std::string::npos) << shown;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2107"));

  const std::string text = read_file(dir / "notes.txt");
  // Removed so that deciphering E2_notes.txt can write notes.txt again, to be compared with the
  // saved text.
  ASSERT_EQ(::unlink((dir / "notes.txt").c_str()), 0);
  std::string deciphered =
      type_pins_on_terminal(dir.path(), "decrypt", {"2107"}, status, "E2_notes.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << deciphered;
  // Deciphering asks only once: it gets one answer and must never show the second prompt.
  EXPECT_EQ(deciphered.find("Enter PIN again"), std::string::npos) << deciphered;
  EXPECT_EQ(read_file(dir / "notes.txt"), text);
}

// A terminal named by --pin-fd or --pin-file is typed on like the one the
// PIN is asked on: the prompt shows, nothing typed is echoed, and
// enciphering asks twice, whether the descriptor is open for reading and
// writing (0) or for reading only (5).
TEST_F(BatchPin, ATerminalNamedAsTheSourceIsPromptedWithEchoOff) {
  const std::string expected = enciphered_with("2107");
  for (const std::vector<std::string>& source :
       {std::vector<std::string>{"--pin-fd", "0"}, std::vector<std::string>{"--pin-fd", "5"},
        std::vector<std::string>{"--pin-file", "/dev/tty"}}) {
    // Used as a label for the failure messages.
    const std::string named = source[0] + " " + source[1];
    // --force because each source in turn rewrites E2_notes.txt in the same folder.
    std::vector<std::string> args{"encrypt", "-q", "--force"};
    args.insert(args.end(), source.begin(), source.end());
    args.push_back("notes.txt");
    int status = 0;
    std::string shown = run_on_terminal(dir.path(), args, {"2107", "2107"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << named << ": " << shown;
    EXPECT_NE(shown.find("PIN: "), std::string::npos) << named << ": " << shown;
    EXPECT_NE(shown.find("Enter PIN again: "), std::string::npos) << named << ": " << shown;
    EXPECT_EQ(shown.find("2107"), std::string::npos) << named << ": " << shown;
    EXPECT_EQ(read_file(dir / "E2_notes.txt"), expected) << named;

    // Two PINs that differ are asked again, as at the prompt; three such
    // tries write nothing.
    TempDir other;
    write_file(other / "notes.txt", read_file(dir / "notes.txt"));
    // Three mismatched pairs use up all the tries, so the run ends with code 2.
    shown = run_on_terminal(other.path(), args, {"2107", "2170", "2107", "2170", "2107", "2170"},
                            status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << named << ": " << shown;
    EXPECT_NE(shown.find("the two PINs differ"), std::string::npos) << named << ": " << shown;
    EXPECT_FALSE(exists(other / "E2_notes.txt")) << named;
  }
  // A copy under a new name gives D2_E2_code.txt, which is compared with notes.txt.
  write_file(dir / "E2_code.txt", expected);
  int status = 0;
  std::string shown = run_on_terminal(
      dir.path(), {"decrypt", "-q", "--all-outputs", "--pin-fd", "0", "E2_code.txt"}, {"2107"},
      status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("PIN: "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Enter PIN again"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("2107"), std::string::npos) << shown;
  EXPECT_EQ(read_file(dir / "D2_E2_code.txt"), read_file(dir / "notes.txt"));
}

TEST_F(BatchPin, TwoDifferentPinsThreeTimesWriteNothing) {
  int status = 0;
  std::string shown = type_pins_on_terminal(
      dir.path(), "encrypt", {"2107", "2170", "2107", "2170", "2107", "2170"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << shown;
  EXPECT_NE(shown.find("varnoke-batch: the two PINs differ"), std::string::npos) << shown;
  EXPECT_NE(shown.find("varnoke-batch: 3 tries; nothing was written"), std::string::npos) << shown;
  EXPECT_FALSE(exists(dir / "E1_notes.txt"));
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
}

TEST_F(BatchPin, FileGivesItsFirstLineAndWarnsWhenOthersCanReadIt) {
  // Only the first line counts: the result matches PIN 1234, so the trailing "\r\n" is dropped and
  // 9999 is ignored.
  write_file(dir / "pin", "1234\r\n9999\n");
  ::chmod((dir / "pin").c_str(), 0644);
  auto open = run_batch({{"encrypt", "-q", "--pin-file", "pin", "notes.txt"}, dir.path()});
  EXPECT_EQ(open.code, 0) << open.err;
  EXPECT_NE(open.err.find("warning: pin can be read by others"), std::string::npos) << open.err;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("1234"));

  ::chmod((dir / "pin").c_str(), 0600);
  auto closed =
      run_batch({{"encrypt", "-q", "--force", "--pin-file", "pin", "notes.txt"}, dir.path()});
  EXPECT_EQ(closed.code, 0) << closed.err;
  EXPECT_EQ(closed.err, "");

  auto missing = run_batch({{"encrypt", "--pin-file", "no-such-pin", "notes.txt"}, dir.path()});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("varnoke-batch: no-such-pin: No such file or directory"),
            std::string::npos)
      << missing.err;
}

// Whoever besides the owner may read the PIN file (its group, or anyone)
// is warned about; the PIN is taken all the same.
TEST_F(BatchPin, FileReadableByItsGroupOrByOthersIsWarnedAbout) {
  struct Case {
    mode_t mode;
    bool warned;
  } cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0660, true}};
  write_file(dir / "pin", "1234\n");
  for (const Case& c : cases) {
    ::chmod((dir / "pin").c_str(), c.mode);
    auto r =
        run_batch({{"encrypt", "-q", "--force", "--pin-file", "pin", "notes.txt"}, dir.path()});
    // std::oct prints the mode as it is written in the cases, for example 640.
    EXPECT_EQ(r.code, 0) << std::oct << c.mode << ": " << r.err;
    EXPECT_EQ(r.err.find("warning: pin can be read by others than its owner (chmod 600 pin)") !=
                  std::string::npos,
              c.warned)
        << std::oct << c.mode << ": " << r.err;
    EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("1234")) << std::oct << c.mode;
  }
}

TEST_F(BatchPin, DescriptorGivesItsFirstLine) {
  // Only "2107" is taken from the descriptor, and "rest" is ignored; the two checks below show the
  // PIN actually changed the result.
  auto r =
      run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "2107\nrest\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2107"));
  EXPECT_NE(read_file(dir / "E2_notes.txt"), enciphered_with("1234"));

  // Descriptor 7 is not open in the child, so reading the PIN fails with code 2 before any work is
  // done.
  auto closed = run_batch({{"encrypt", "--pin-fd", "7", "notes.txt"}, dir.path()});
  EXPECT_EQ(closed.code, 2);
  EXPECT_NE(closed.err.find("--pin-fd 7: Bad file descriptor"), std::string::npos) << closed.err;
}

TEST_F(BatchPin, DecipheringTakesThePinWithOrWithoutItsMinus) {
  write_file(dir / "E2_notes.txt", enciphered_with("2107"));
  auto with = run_batch({{"decrypt", "-q", "--pin-fd", "3", "--all-outputs", "E2_notes.txt"},
                         dir.path(),
                         {},
                         "-2107"});
  ASSERT_EQ(with.code, 0) << with.err;
  std::string first = read_file(dir / "D2_E2_notes.txt");
  EXPECT_EQ(first, read_file(dir / "notes.txt"));
  // --force because D2_E2_notes.txt exists from the run before.
  auto without =
      run_batch({{"decrypt", "-q", "--force", "--pin-fd", "3", "--all-outputs", "E2_notes.txt"},
                 dir.path(),
                 {},
                 "2107"});
  ASSERT_EQ(without.code, 0) << without.err;
  EXPECT_EQ(read_file(dir / "D2_E2_notes.txt"), first);
}

TEST_F(BatchPin, RefusedPinTextsSayWhyAndWriteNothing) {
  struct Case {
    const char* command;
    std::string pin;
    const char* said;
  };
  const Case cases[] = {
      {"encrypt", "-1234", "starts with '-' asks for deciphering"},
      {"encrypt", "0090", "would lose letters"},
      {"encrypt", "2999", "would lose letters"},
      {"encrypt", "0000", "leaves every letter as it is"},
      {"encrypt", "0059", "leaves every letter as it is"},
      {"encrypt", "Q", "Q and q end the PIN prompt"},
      {"encrypt", "12\t34", "control character"},
      {"encrypt", "45012", "one to four digits meaning 0000 to 2999"},
      {"encrypt", "3350", "one to four digits meaning 0000 to 2999"},
      {"encrypt", "x-512", "one to four digits meaning 0000 to 2999"},
      {"encrypt", "12a", "one to four digits meaning 0000 to 2999"},
      {"encrypt", " 123", "one to four digits meaning 0000 to 2999"},
      {"decrypt", std::string(300, '1'), "longer than the 255 characters"},
  };
  for (const auto& c : cases) {
    // Each case must end with code 2 and give its own reason; the outputs are checked only once,
    // after the loop.
    auto r = run_batch({{c.command, "--pin-fd", "3", "notes.txt"}, dir.path(), {}, c.pin});
    EXPECT_EQ(r.code, 2) << c.pin;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.pin << ": " << r.err;
  }
  EXPECT_FALSE(exists(dir / "E1_notes.txt"));
  EXPECT_FALSE(exists(dir / "D1_notes.txt"));
}

TEST_F(BatchPin, WeakPinsStillDecipher) {
  write_file(dir / "code.txt", "hello world.\n");
  // These weak PINs are refused for enciphering but still decipher; here each one gives back
  // code.txt as it was.
  for (const char* pin : {"-0000", "-", "0030"}) {
    auto r = run_batch({{"decrypt", "-q", "--force", "--pin-fd", "3", "--all-outputs", "code.txt"},
                        dir.path(),
                        {},
                        pin});
    EXPECT_EQ(r.code, 0) << pin << ": " << r.err;
    EXPECT_EQ(read_file(dir / "D2_code.txt"), "hello world.\n") << pin;
  }
}

TEST_F(BatchPin, SourcesAreBoundedAndAnEmptyPinIsNoPin) {
  write_file(dir / "empty", "");
  write_file(dir / "blank-line", "\n1234\n");
  // 10 << 20 is 10485760 digits on one line, so reading must stop early rather than take it all
  // in.
  write_file(dir / "long-line", std::string(10 << 20, '1') + "\n");
  // 256 digits is one past the longest PIN that is taken.
  write_file(dir / "just-too-long", std::string(256, '1') + "\n");
  for (const char* name : {"empty", "blank-line", "long-line", "just-too-long"}) {
    ::chmod((dir / name).c_str(), 0600);
  }
  struct Case {
    std::vector<std::string> options;
    std::optional<std::string> fd3;
    const char* said;
  };
  const Case cases[] = {
      {{"--pin-file", "/dev/zero"}, {}, "/dev/zero: not a regular file, pipe or terminal"},
      {{"--pin-file", "/dev/null"}, {}, "/dev/null: not a regular file, pipe or terminal"},
      {{"--pin-file", "long-line"}, {}, "long-line: the PIN is longer than the 255 characters"},
      {{"--pin-file", "just-too-long"}, {}, "the PIN is longer than the 255 characters"},
      {{"--pin-fd", "3"}, std::string(300, '7'), "--pin-fd 3: the PIN is longer than"},
      {{"--pin-file", "empty"}, {}, "varnoke-batch: no PIN given"},
      {{"--pin-file", "blank-line"}, {}, "varnoke-batch: no PIN given"},
      {{"--pin-fd", "3"}, "", "varnoke-batch: no PIN given"},
      {{"--pin-fd", "3"}, "\r\n", "varnoke-batch: no PIN given"},
  };
  for (const char* command : {"encrypt", "decrypt"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back("notes.txt");
      BatchRun run{args, dir.path(), {}, c.fd3};
      run.cpu_limit_seconds = 20;  // a run that reads without end is stopped, and fails here
      auto r = run_batch(run);
      // exited is false when a signal ended the run, such as the CPU limit set above.
      EXPECT_TRUE(r.exited) << command << " " << c.options[1] << ": signal " << r.signal;
      EXPECT_EQ(r.code, 2) << command << " " << c.options[1];
      EXPECT_NE(r.err.find(c.said), std::string::npos) << command << ": " << r.err;
    }
  }
  EXPECT_FALSE(exists(dir / "E1_notes.txt"));
  EXPECT_FALSE(exists(dir / "D1_notes.txt"));

  // The longest line the prompt takes is read whole.
  write_file(dir / "longest", std::string(255, '1') + "\n");
  ::chmod((dir / "longest").c_str(), 0600);
  // --no-pin-check because notes.txt is not enciphered under this PIN; only the length is being
  // tested here.
  auto longest = run_batch(
      {{"decrypt", "-q", "--no-pin-check", "--all-outputs", "--pin-file", "longest", "notes.txt"},
       dir.path()});
  EXPECT_EQ(longest.code, 0) << longest.err;
}

TEST_F(BatchPin, EndOfFileAtThePromptIsNoPin) {
  int status = 0;
  // Ctrl+D at the start of a line is end of file on a terminal in its default mode, so no PIN is
  // read.
  std::string shown = type_pins_on_terminal(dir.path(), "encrypt", {"\x04"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << shown;
  EXPECT_NE(shown.find("varnoke-batch: no PIN given"), std::string::npos) << shown;
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
}

// An interactive bash on a pseudo-terminal, driven as a user would.
class ShellOnTerminal {
 public:
  // bash runs with no startup files and a fixed "$ " prompt, so the output waited for is
  // predictable.
  explicit ShellOnTerminal(const std::string& folder) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::setenv("PS1", "$ ", 1);
      ::setenv("TERM", "dumb", 1);
      ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr);
      ::_exit(127);
    }
  }
  // The shell is killed and reaped before the master is closed, so no child is left behind.
  ~ShellOnTerminal() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(master_);
  }

  void type(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the terminal shows until `text` appears after what was
  // already waited for; false when the shell ends first.
  bool wait_for(const std::string& text) {
    for (;;) {
      // Matches before `waited_` were already used, so each wait needs new text.
      size_t at = shown_.find(text, waited_);
      if (at != std::string::npos) {
        waited_ = at + text.size();
        return true;
      }
      struct pollfd p {
        master_, POLLIN, 0
      };
      // A 60-second silence returns false, and the caller's ASSERT ends the test.
      if (::poll(&p, 1, 60000) <= 0) return false;  // a hang ends the test, not a timing check
      char bytes[256];
      ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) return false;
      shown_.append(bytes, static_cast<size_t>(n));
    }
  }

  const std::string& shown() const { return shown_; }
  // Where the last awaited text ended; the test uses it to check echo from the prompt onward.
  size_t waited() const { return waited_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
  size_t waited_ = 0;
};

TEST_F(BatchPin, StoppedAndResumedAtThePromptKeepsTheDigitsAndNeverEchoesThem) {
  ShellOnTerminal shell(dir.path());
  ASSERT_TRUE(shell.wait_for("$ "));
  shell.type(std::string(VARNOKE_BATCH_BIN) + " encrypt -q notes.txt\n");
  ASSERT_TRUE(shell.wait_for("PIN: ")) << shell.shown();
  size_t prompt_end = shell.waited();
  // Half the PIN is typed, then the pause gives the program time to read it before the stop.
  shell.type("29");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  shell.type("\x1a");  // Ctrl+Z
  // bash reports the stopped job and then prints its prompt again.
  ASSERT_TRUE(shell.wait_for("Stopped")) << shell.shown();
  ASSERT_TRUE(shell.wait_for("$ ")) << shell.shown();
  shell.type("fg\n");
  // fg repeats the command line, which ends in notes.txt; the pause that follows lets the program
  // take back the terminal before more is typed.
  ASSERT_TRUE(shell.wait_for("notes.txt")) << shell.shown();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The digits typed before and after the stop together make "2950".
  shell.type("50\n");
  ASSERT_TRUE(shell.wait_for("Enter PIN again: ")) << shell.shown();
  shell.type("2950\n");
  ASSERT_TRUE(shell.wait_for("$ ")) << shell.shown();
  shell.type("exit\n");

  std::string after_prompt = shell.shown().substr(prompt_end);
  // The program's path may contain digits, so every copy of it is removed before the search.
  for (size_t at; (at = after_prompt.find(VARNOKE_BATCH_BIN)) != std::string::npos;) {
    after_prompt.erase(at, std::string(VARNOKE_BATCH_BIN).size());
  }
  // No single character of 2, 9, 5 or 0 may show after the prompt; this is stricter than searching
  // for the whole PIN.
  EXPECT_EQ(after_prompt.find_first_of("2950"), std::string::npos) << after_prompt;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2950")) << shell.shown();
}

// A PIN refused on the terminal is said on one line right after it is
// typed and asked again at once, whatever the reason; three refusals end
// the run with nothing written.
TEST_F(BatchPin, ARefusedPinOnTheTerminalIsAskedAgain) {
  const std::string expected = enciphered_with("2107");
  struct Case {
    const char* pin;
    const char* reason;
  } cases[] = {
      {"3350", "varnoke-batch: a PIN for enciphering is one to four digits meaning 0000 to 2999"},
      {"0090", "varnoke-batch: this PIN gives a key that would lose letters"},
      {"0000", "varnoke-batch: this PIN gives a key that leaves every letter as it is"},
      {"-1234", "varnoke-batch: a PIN that starts with '-' asks for deciphering"},
  };
  for (const Case& c : cases) {
    TempDir other;
    write_file(other / "notes.txt", read_file(dir / "notes.txt"));
    int status = 0;
    // A refused PIN uses one try, then "2107" twice succeeds.
    std::string shown = run_on_terminal(other.path(), {"encrypt", "-q", "notes.txt"},
                                        {c.pin, "2107", "2107"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.pin << ": " << shown;
    size_t reason = shown.find(c.reason);
    ASSERT_NE(reason, std::string::npos) << c.pin << ": " << shown;
    // Said before any second entry, then the PIN asked anew.
    EXPECT_LT(reason, shown.find("Enter PIN again: ")) << shown;
    EXPECT_NE(shown.find("PIN: ", reason), std::string::npos) << shown;
    EXPECT_EQ(read_file(other / "E2_notes.txt"), expected) << c.pin;
  }
  int status = 0;
  // Three refusals for three different reasons use up all the tries.
  std::string shown =
      run_on_terminal(dir.path(), {"encrypt", "-q", "notes.txt"}, {"0000", "3350", "0090"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << shown;
  EXPECT_NE(shown.find("varnoke-batch: 3 tries; nothing was written"), std::string::npos) << shown;
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
}

// Files that cannot be worked on are said before the PIN is asked; when
// none is left, it is not asked at all.
TEST_F(BatchPin, MissingFilesAreSaidBeforeThePinIsAsked) {
  int status = 0;
  // The run goes on with notes.txt, but the missing file makes the exit code 1.
  std::string shown = run_on_terminal(dir.path(), {"encrypt", "-q", "missing.txt", "notes.txt"},
                                      {"2107", "2107"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
  size_t said = shown.find("varnoke-batch: missing.txt: No such file or directory");
  ASSERT_NE(said, std::string::npos) << shown;
  EXPECT_LT(said, shown.find("PIN: ")) << shown;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2107"));

  // With no file left to work on, the PIN is never asked and the run ends with code 1.
  shown = run_on_terminal(dir.path(), {"decrypt", "missing.txt"}, {}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
  EXPECT_EQ(shown.find("PIN: "), std::string::npos) << shown;
}

// rekey asks the old PIN, then the new one twice; a refused new PIN is
// asked again.
TEST_F(BatchPin, RekeyOnTheTerminalAsksTheNewPinAgainAfterARefusal) {
  write_file(dir / "E2_notes.txt", enciphered_with("2107"));
  int status = 0;
  // Old PIN 2107, then new PIN 0000 is refused, then 2950 is given twice.
  std::string shown = run_on_terminal(dir.path(), {"rekey", "-q", "E2_notes.txt"},
                                      {"2107", "0000", "2950", "2950"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  for (const char* part :
       {"Old PIN: ", "New PIN: ", "leaves every letter as it is", "Enter new PIN again: "}) {
    EXPECT_NE(shown.find(part), std::string::npos) << part << " missing from " << shown;
  }
  EXPECT_EQ(shown.find("2950"), std::string::npos) << shown;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2950"));
}

}  // namespace
