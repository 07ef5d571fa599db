// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch among shell tools: no FILE is a filter, a terminal is never
// read as text, a second run over the same names leaves the first run's
// outputs alone, and a run that went well says nothing off a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

namespace {

using namespace batch_testing;

// Each command runs twice on the same standard input, once naming "-" and once with no FILE at
// all. The second run must give the same output as the first, status 0 and an empty error stream.
// For decrypt, the input is the ciphertext that encrypt printed in the loop's first round.
TEST(ShellManners, NoFileIsAFilterLikeDash) {
  TempDir dir;
  std::string input = kText;
  for (const char* command : {"encrypt", "decrypt"}) {
    auto dash = run_batch({{command, "--pin-fd", "3", "-"}, dir.path(), input, "1234"});
    auto none = run_batch({{command, "--pin-fd", "3"}, dir.path(), input, "1234"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, dash.out) << command;
    EXPECT_FALSE(none.out.empty()) << command;
    EXPECT_EQ(none.err, "") << command;
    input = none.out;  // deciphered next: a file the PIN fits
  }
  // The folder stays empty after both commands. This shows that a run with no FILE, like one on
  // "-", writes only to standard output and never beside its input.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// forkpty makes a pseudo-terminal the child's standard input, output and error. The child moves
// into the empty folder and runs encrypt with no FILE and no PIN option, so only the refusal can
// end it without typed input.
TEST(ShellManners, ATerminalOnStandardInputIsRefusedAtOnce) {
  TempDir dir;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // If chdir or execl fails, the child exits with 127, which fails the status-2 check below.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::execl(VARNOKE_BATCH_BIN, VARNOKE_BATCH_BIN, "encrypt", nullptr);
    ::_exit(127);
  }
  // This collects everything the child writes to the terminal until reading the master side gives
  // end or error, which follows the child's exit.
  std::string shown;
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    // The 60-second poll bounds a child that waits for typed text instead of refusing.
    if (::poll(&p, 1, 60000) <= 0) break;  // a wait for typed text ends the test
    char bytes[256];
    ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    shown.append(bytes, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 2 matches the usage errors. Each line ends in "\r\n" because the terminal turns every
  // newline the program writes into CR LF.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << shown;
  EXPECT_EQ(shown,
            "varnoke-batch: give a FILE or redirect standard input\r\n"
            "Try 'varnoke-batch --help'.\r\n");
}

// The first run enciphers a.txt and D2_b.txt. The second run is given every resulting name plus
// D1_c.txt. Names with an output prefix must be skipped with a pointer to --include-outputs, and
// inputs whose E2_ output already exists must be refused.
TEST(ShellManners, ASecondRunSkipsTheOutputsOfTheFirst) {
  TempDir dir;
  write_file(dir / "a.txt", kText);
  // The D2_ prefix alone does not stop this first run: given explicitly, D2_b.txt is enciphered to
  // E2_D2_b.txt.
  write_file(dir / "D2_b.txt", kText);  // the user's own text, deciphered once
  std::vector<std::string> all = {"a.txt", "D2_b.txt"};
  auto first =
      run_batch({{"encrypt", "--pin-fd", "3", "a.txt", "D2_b.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(first.code, 0) << first.err;
  std::set<std::string> after_first = names_in(dir.path());
  EXPECT_EQ(after_first, (std::set<std::string>{"a.txt", "D2_b.txt", "E2_a.txt", "E2_D2_b.txt"}));

  // Every name again, as `*.txt` would give them.
  std::vector<std::string> args = {"encrypt", "--pin-fd", "3"};
  // The names come from a std::set, so they arrive sorted, as a shell glob would list them.
  args.insert(args.end(), after_first.begin(), after_first.end());
  // D1_c.txt was never written by a run, but its D1_ prefix alone gets it skipped like the E2_
  // names.
  write_file(dir / "D1_c.txt", "code");
  args.push_back("D1_c.txt");
  auto second = run_batch({args, dir.path(), {}, "1234"});
  // This run both skips and refuses files, and status 1 is expected.
  EXPECT_EQ(second.code, 1);
  for (const char* skipped : {"E2_a.txt", "E2_D2_b.txt", "D1_c.txt"}) {
    EXPECT_NE(second.err.find(std::string("varnoke-batch: ") + skipped +
                              ": already enciphered; skipped (--include-outputs enciphers it)\n"),
              std::string::npos)
        << skipped << ": " << second.err;
  }
  // a.txt and D2_b.txt are refused for their existing outputs, nothing else.
  EXPECT_NE(second.err.find("varnoke-batch: E2_a.txt: exists"), std::string::npos) << second.err;
  // Only D1_c.txt is new, so the second run made nothing: no E2_E2_a.txt, and no output was
  // replaced.
  EXPECT_EQ(names_in(dir.path()).size(), after_first.size() + 1);

  // With --include-outputs, E2_a.txt is enciphered as an ordinary input, which doubles the prefix
  // in its output name.
  auto included = run_batch({{"encrypt", "-q", "--include-outputs", "--pin-fd", "3", "E2_a.txt"},
                             dir.path(),
                             {},
                             "1234"});
  EXPECT_EQ(included.code, 0) << included.err;
  EXPECT_TRUE(exists(dir / "E2_E2_a.txt"));
}

// notes.txt holds encrypt's output for kText under a name without E2_. Decrypt must warn with
// exactly one line, still exit 0 and write D2_notes.txt.
TEST(ShellManners, DecipheringANameThatIsNoOutputWarnsAndGoesOn) {
  TempDir dir;
  // Enciphered, but under a name of its own.
  auto enciphered = run_batch({{"encrypt", "--pin-fd", "3", "-"}, dir.path(), kText, "1234"});
  ASSERT_EQ(enciphered.code, 0) << enciphered.err;
  write_file(dir / "notes.txt", enciphered.out);
  auto r = run_batch({{"decrypt", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "varnoke-batch: warning: notes.txt: not named E2_ as enciphered files are; "
            "deciphering it all the same\n");
  EXPECT_TRUE(exists(dir / "D2_notes.txt"));
  // --force is needed because D2_notes.txt now exists. -q must silence the name warning.
  auto quiet = run_batch(
      {{"decrypt", "-q", "--force", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(quiet.err, "");
}

// What a long list of FILEs refuses is said at once, in the order given,
// whatever the -j, and every other file is worked on.
TEST(ShellManners, ALongListSaysWhatItRefusesInTheOrderGiven) {
  // There are 700 names. Indices 3 and 698 are never created, 350 is a directory, 351 is a FIFO,
  // and every other index is a one-line text file. The expected messages are added in index order,
  // so the error stream must match that order exactly.
  TempDir dir;
  std::vector<std::string> names;
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    names.push_back(name);
    if (i == 3 || i == 698) {
      expected += "varnoke-batch: " + name + ": No such file or directory\n";
    } else if (i == 350) {
      std::filesystem::create_directory(dir / name);
      expected += "varnoke-batch: " + name + ": Is a directory (-r walks a folder)\n";
    } else if (i == 351) {
      // A FIFO is refused as not a regular file, and the message points to "-" for reading a
      // stream.
      ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
      expected += "varnoke-batch: " + name + ": not a regular file (use - for standard input)\n";
    } else {
      write_file(dir / name, "Line " + std::to_string(i) + "\n");
    }
  }
  // The same folder serves all three job counts. --force lets the second and third runs replace
  // the E2_ files the earlier runs wrote, so the only refusals are the four planned ones.
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> args{"encrypt",  "--force", "--result-only", "-j", jobs,
                                  "--pin-fd", "3"};
    args.insert(args.end(), names.begin(), names.end());
    auto r = run_batch_in_process({args, dir.path(), {}, "1234"});
    // Status 1 comes from the four refused names.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, expected);
    // The sampled indices are the neighbours of each refused name and the list's first and last
    // file, which shows that work went on past every refusal.
    for (int i : {0, 4, 349, 352, 697, 699}) {
      EXPECT_TRUE(exists(dir / ("E2_f" + std::to_string(i) + ".txt"))) << i;
    }
  }
}

// A plain successful run prints nothing. -v adds one summary line. A repeat without --force fails
// on the existing E2_a.txt and says only that.
TEST(ShellManners, ARunThatWentWellIsSilentUnlessAskedOffATerminal) {
  TempDir dir;
  write_file(dir / "a.txt", kText);
  auto silent = run_batch({{"encrypt", "--pin-fd", "3", "a.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.err, "");
  auto verbose =
      run_batch({{"encrypt", "-v", "--force", "--pin-fd", "3", "a.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(verbose.code, 0);
  EXPECT_EQ(verbose.err, "varnoke-batch: 1 file enciphered, 0 failed\n");
  auto failed = run_batch({{"encrypt", "--pin-fd", "3", "a.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err,
            "varnoke-batch: E2_a.txt: exists; --force replaces it, -o writes elsewhere\n");
}

TEST(ShellManners, DashOWritesTheResultAloneUnderTheOutputRules) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  write_file(dir / "notes.txt", kText);
  ::chmod((dir / "notes.txt").c_str(), 0640);
  // The plain run's E2_notes.txt serves as the reference result for every -o form below.
  auto plain = run_batch({{"encrypt", "-q", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  std::string expected = read_file(dir / "E2_notes.txt");

  auto to_file = run_batch(
      {{"encrypt", "-o", "out/sealed", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(to_file.code, 0) << to_file.err;
  EXPECT_EQ(read_file(dir / "out/sealed"), expected);
  // The out folder holds only "sealed": -o writes the result alone, with no E1_ file and no E2_
  // name.
  EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"sealed"});
  struct stat st;
  ASSERT_EQ(::stat((dir / "out/sealed").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Without --force, an existing -o target is refused with the same message as an existing E2_
  // name.
  auto again = run_batch(
      {{"encrypt", "-o", "out/sealed", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err,
            "varnoke-batch: out/sealed: exists; --force replaces it, -o writes elsewhere\n");
  // Even with --force, a FIFO at the -o name is refused rather than written into.
  ASSERT_EQ(::mkfifo((dir / "out/fifo").c_str(), 0666), 0);
  auto fifo = run_batch({{"encrypt", "--force", "-o", "out/fifo", "--pin-fd", "3", "notes.txt"},
                         dir.path(),
                         {},
                         "1234"});
  EXPECT_EQ(fifo.code, 1);
  EXPECT_NE(fifo.err.find("out/fifo: is a FIFO"), std::string::npos) << fifo.err;

  auto to_stdout =
      run_batch({{"encrypt", "-o", "-", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
  EXPECT_EQ(to_stdout.code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, expected);
  // With no FILE, the input comes from standard input and the result goes to out/piped, so
  // standard output must stay empty.
  auto from_stdin =
      run_batch({{"encrypt", "-o", "out/piped", "--pin-fd", "3"}, dir.path(), kText, "1234"});
  EXPECT_EQ(from_stdin.code, 0) << from_stdin.err;
  EXPECT_EQ(read_file(dir / "out/piped"), expected);
  EXPECT_EQ(from_stdin.out, "");

  // A file system that takes no more: nothing at the name.
  std::string big;
  for (int i = 0; i < 200; ++i) big += kText;
  write_file(dir / "big.txt", big);
  // The run is limited to 4096 bytes of file size. After the refusal, the out folder must still
  // hold just its three earlier names: nothing is left at out/big and no other file appears.
  batch_testing::BatchRun full{
      {"encrypt", "-o", "out/big", "--pin-fd", "3", "big.txt"}, dir.path(), {}, "1234"};
  full.file_size_limit_bytes = 4096;
  auto refused = run_batch(full);
  EXPECT_EQ(refused.code, 1);
  EXPECT_FALSE(exists(dir / "out/big"));
  EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"fifo", "piped", "sealed"}));
}

// The count is in bytes, not characters. In the second case, the tab (1 byte), é (2), ï (2) and €
// (3) total 8. The first of these is the tab at byte 3 of "ab\tc".
TEST(ShellManners, CharactersLeftOutAreCountedInBytesAndFailTheFile) {
  struct Case {
    std::string text;
    std::string said;  // empty: nothing left out
  };
  const Case cases[] = {
      {"plain words\n", ""},
      {"ab\tc\ncaf\xc3\xa9 na\xc3\xafve \xe2\x82\xac"
       "5\n",
       "8 characters cannot be enciphered and were left out (the first at line 1, byte 3: a "
       "tab)"},
      {"one\ntwo\nth\x1b[1mree\n",
       "1 character cannot be enciphered and was left out (the first at line 3, byte 3: an "
       "escape)"},
      {"x\fy",
       "1 character cannot be enciphered and was left out (the first at line 1, byte 2: "
       "a form feed)"},
      {"ok\x1a\t after the end", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_file(dir / "notes.txt", c.text);
    auto strict = run_batch({{"encrypt", "--pin-fd", "3", "notes.txt"}, dir.path(), {}, "1234"});
    // Any byte 26 in the text is expected to give status 1 even when nothing is left out. In the
    // last case, the tab after the byte 26 is not counted.
    bool reported = c.text.find('\x1a') != std::string::npos;
    if (c.said.empty()) {
      EXPECT_EQ(strict.err.find("left out"), std::string::npos) << strict.err;
      EXPECT_EQ(strict.code, reported ? 1 : 0) << strict.err;
      continue;
    }
    EXPECT_EQ(strict.code, 1);
    EXPECT_EQ(strict.err, "varnoke-batch: notes.txt: " + c.said + "\n");
    // Its outputs are written all the same.
    EXPECT_TRUE(exists(dir / "E2_notes.txt"));
    // --force replaces the first run's E2_notes.txt. With --allow-loss the status becomes 0, but
    // the same message is still printed.
    auto allowed = run_batch({{"encrypt", "--force", "--allow-loss", "--pin-fd", "3", "notes.txt"},
                              dir.path(),
                              {},
                              "1234"});
    EXPECT_EQ(allowed.code, 0);
    EXPECT_EQ(allowed.err, strict.err);
    // Standard input with -q and --allow-loss gives silence, status 0 and the same bytes as the
    // file run.
    auto quiet = run_batch({{"encrypt", "-q", "--force", "--allow-loss", "--pin-fd", "3", "-"},
                            dir.path(),
                            c.text,
                            "1234"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, testing_files::read_file(dir / "E2_notes.txt"));
  }
}

}  // namespace
