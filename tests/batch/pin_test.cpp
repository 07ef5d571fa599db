// Where varnoke-batch takes the PIN from, and which PIN texts it refuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using batch_testing::BatchRun;
using batch_testing::run_batch;
using testing_files::exists;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

class BatchPin : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "notes.txt", "Meet me at the old mill at 9.\n"); }

  // E2_ of notes.txt under `pin` read from descriptor 3.
  std::string enciphered_with(const std::string& pin) {
    TempDir other;
    write_file(other / "notes.txt", read_file(dir / "notes.txt"));
    auto r = run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, other.path(), {}, pin});
    EXPECT_EQ(r.code, 0) << r.err;
    return read_file(other / "E2_notes.txt");
  }

  TempDir dir;
};

TEST_F(BatchPin, IsNeverTakenFromTheCommandLineOrTheEnvironment) {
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
  auto r = run_batch({{"encrypt", "notes.txt"}, dir.path(), {}, {}, true});
  ::unsetenv("VARNOKE_PIN");
  ::unsetenv("PIN");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no terminal to ask the PIN on"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir / "E2_notes.txt"));
}

// Everything the terminal shows until it closes; the PIN is typed once the
// prompt has come.
std::string type_pin_on_terminal(const std::string& folder, const std::string& pin,
                                 int& wait_status) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execl(VARNOKE_BATCH_BIN, VARNOKE_BATCH_BIN, "encrypt", "-q", "notes.txt", nullptr);
    ::_exit(127);
  }
  std::string shown;
  bool typed = false;
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (::poll(&p, 1, 60000) <= 0) break;  // a hang ends the test, never a timing check
    char bytes[256];
    ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    shown.append(bytes, static_cast<size_t>(n));
    if (!typed && shown.find("PIN: ") != std::string::npos) {
      std::string line = pin + "\n";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      typed = true;
    }
  }
  ::close(master);
  ::waitpid(pid, &wait_status, 0);
  return shown;
}

TEST_F(BatchPin, TerminalAsksOnceWithEchoOff) {
  int status = 0;
  std::string shown = type_pin_on_terminal(dir.path(), "2107", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("PIN: "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("2107"), std::string::npos) << shown;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2107"));
}

TEST_F(BatchPin, FileGivesItsFirstLineAndWarnsWhenOthersCanReadIt) {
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

TEST_F(BatchPin, DescriptorGivesItsFirstLine) {
  auto r =
      run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "2107\nrest\n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "E2_notes.txt"), enciphered_with("2107"));
  EXPECT_NE(read_file(dir / "E2_notes.txt"), enciphered_with("1234"));

  auto closed = run_batch({{"encrypt", "--pin-fd", "7", "notes.txt"}, dir.path()});
  EXPECT_EQ(closed.code, 2);
  EXPECT_NE(closed.err.find("--pin-fd 7: Bad file descriptor"), std::string::npos) << closed.err;
}

TEST_F(BatchPin, DecipheringTakesThePinWithOrWithoutItsMinus) {
  write_file(dir / "E2_notes.txt", enciphered_with("2107"));
  auto with = run_batch({{"decrypt", "-q", "--pin-fd", "3", "--result-only", "E2_notes.txt"},
                         dir.path(),
                         {},
                         "-2107"});
  ASSERT_EQ(with.code, 0) << with.err;
  std::string first = read_file(dir / "D2_E2_notes.txt");
  EXPECT_EQ(first, read_file(dir / "notes.txt"));
  auto without =
      run_batch({{"decrypt", "-q", "--force", "--pin-fd", "3", "--result-only", "E2_notes.txt"},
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
      {"encrypt", "", "leaves every letter as it is"},
      {"encrypt", "0059", "leaves every letter as it is"},
      {"encrypt", "Q", "Q and q end the PIN prompt"},
      {"encrypt", "12\t34", "control character"},
      {"decrypt", std::string(300, '1'), "longer than the 255 characters"},
  };
  for (const auto& c : cases) {
    auto r = run_batch({{c.command, "--pin-fd", "3", "notes.txt"}, dir.path(), {}, c.pin});
    EXPECT_EQ(r.code, 2) << c.pin;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.pin << ": " << r.err;
  }
  EXPECT_FALSE(exists(dir / "E1_notes.txt"));
  EXPECT_FALSE(exists(dir / "D1_notes.txt"));
}

TEST_F(BatchPin, WeakPinsStillDecipher) {
  write_file(dir / "code.txt", "hello world.\n");
  for (const char* pin : {"-0000", "-", "0030"}) {
    auto r = run_batch({{"decrypt", "-q", "--force", "--pin-fd", "3", "--result-only", "code.txt"},
                        dir.path(),
                        {},
                        pin});
    EXPECT_EQ(r.code, 0) << pin << ": " << r.err;
    EXPECT_EQ(read_file(dir / "D2_code.txt"), "hello world.\n") << pin;
  }
}

}  // namespace
