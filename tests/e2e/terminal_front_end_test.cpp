// SPDX-License-Identifier: GPL-2.0-or-later
// What only the terminal front-end has: a terminal too small for the
// screen, the bytes it writes, putting the terminal back on every end,
// Ctrl+C and the hang-up during a job, typed UTF-8, and the refusal to run
// without a terminal. The shared scenarios run against it from e2e_tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "e2e/steps.h"
#include "e2e/terminal_session.h"
#include "support/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<TerminalSession> start(const std::vector<FileToWrite>& files = {},
                                       TerminalSize size = {}) {
  auto s = std::make_unique<TerminalSession>(files, size);
  if (size.columns >= kColumns && size.rows >= kRows) {
    EXPECT_TRUE(s->wait_for_text(8, 40, "Enter Q to quit.")) << "no PIN prompt";
  }
  return s;
}

bool pane_shows(TerminalSession& s, int row0, const std::string& text) {
  return testsupport::wait_until(
      [&] {
        auto rows = s.pane_text();
        return static_cast<int>(rows.size()) > row0 &&
               rows[static_cast<size_t>(row0)].find(text) != std::string::npos;
      },
      10s, 50ms);
}

// Waits until row `row0` (counted from the last when negative) holds what
// `ok` asks: a frame reaches tmux in pieces, so a row drawn after the one a
// test waited for (the status row, below the view) can still be old.
bool row_becomes(TerminalSession& s, int row0, const std::function<bool(const std::string&)>& ok) {
  return testsupport::wait_until(
      [&] {
        const auto rows = s.pane_text();
        const int at = row0 < 0 ? static_cast<int>(rows.size()) + row0 : row0;
        return at >= 0 && at < static_cast<int>(rows.size()) && ok(rows[static_cast<size_t>(at)]);
      },
      10s, 50ms);
}

bool row_starts_with(TerminalSession& s, int row0, const std::string& prefix) {
  return row_becomes(s, row0, [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
}

TEST(TerminalFrontEnd, SmallTerminalAsksForMoreRoomAndTheProgramGoesOn) {
  auto s = start({}, TerminalSize{39, 20});
  ASSERT_TRUE(pane_shows(*s, 0, "Please enlarge the terminal to 40 x 12")) << s->pane_text()[0];
  EXPECT_TRUE(row_becomes(*s, 1, [](const std::string& row) { return row == "(now 39 x 20)."; }))
      << s->pane_text()[1];
  EXPECT_EQ(s->pane_text().size(), 20u);
  // The program runs meanwhile: it takes a PIN of q and shows its closing prompt.
  s->type("q");
  s->press(Key::Enter);
  std::this_thread::sleep_for(300ms);
  s->resize(TerminalSize{80, 30});
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  EXPECT_TRUE(s->wait_for_text(2, 1, " Varnoke - Toskelmar (Lite) V0.01"));
  // And smaller again: the message comes back.
  s->resize(TerminalSize{80, 11});
  ASSERT_TRUE(pane_shows(*s, 0, "(now 80 x 11)"));
  s->resize(TerminalSize{100, 40});
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  s->type("x");
  EXPECT_EQ(s->wait_exit(), 0);
}

bool pane_has(TerminalSession& s, const std::string& text);
bool shows(TerminalSession& s, const std::string& text);

// The pane as it stands, for a failure's message.
std::string pane_lines(TerminalSession& s) {
  std::string all;
  for (const std::string& row : s.pane_text()) all += "|" + row + "\n";
  return all;
}

// Below 80 x 30 a view of the screen over a status row; the typed text
// always in it, so the cursor is; at 80 x 30 and above, nothing added.
TEST(TerminalFrontEnd, SmallerTerminalsShowAViewThatHoldsTheCursor) {
  const struct {
    TerminalSize size;
    bool part;
  } cases[] = {{{80, 24}, true}, {{80, 25}, true}, {{40, 12}, true}, {{100, 40}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows));
    TerminalSession s({{"notes.txt", "abc\n"}}, c.size);
    ASSERT_TRUE(pane_has(s, "Enter PIN No:"));
    ASSERT_EQ(s.pane_text().size(), static_cast<size_t>(c.size.rows));
    if (c.part) {
      EXPECT_TRUE(row_starts_with(s, -1,
                                  "Rows 1-" + std::to_string(std::min(c.size.rows - 1, kRows)) +
                                      " of 30, columns 1-" + std::to_string(c.size.columns) +
                                      " of 80"))
          << s.pane_text().back();
    } else {
      for (const std::string& row : s.pane_text())
        EXPECT_EQ(row.rfind("Rows ", 0), std::string::npos);
    }
    s.type("1234");
    ASSERT_TRUE(pane_has(s, "****"));
    s.press(Key::Enter);
    ASSERT_TRUE(pane_has(s, "Filename:"));
    s.type("notes.txt");
    ASSERT_TRUE(pane_has(s, "Filename: notes.txt"));
    s.press(Key::Enter);
    ASSERT_TRUE(pane_has(s, "Encryption Done -> E2_notes.txt"));
    ASSERT_TRUE(pane_has(s, "Press Enter to continue:"));
    s.press(Key::Enter);
    // The old prompt stays on a whole screen until the screen is cleared.
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return !shows(s, "Press Enter to continue:") && shows(s, "Enter PIN No:"); }, 10s,
        50ms))
        << pane_lines(s);
    s.type("q");
    s.press(Key::Enter);
    ASSERT_TRUE(pane_has(s, "Press any key to continue")) << "row 30 comes into the view\n"
                                                          << pane_lines(s);
    if (c.part) {
      EXPECT_TRUE(row_starts_with(s, -1, "Rows " + std::to_string(kRows - c.size.rows + 2) + "-30"))
          << s.pane_text().back();
    }
    s.type("x");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(s.dir() / "E2_notes.txt"));
  }
}

// The view follows resizes in the middle of a job and with a report open;
// the report stays whole and answerable in a 40 x 12 view.
TEST(TerminalFrontEnd, ResizedDuringAJobOrWithAReportOpen) {
  {
    TerminalSession s(big_file(), TerminalSize{});
    start_big_job(s);
    s.resize(TerminalSize{40, 12});
    ASSERT_TRUE(pane_has(s, "Rows "));
    s.resize(TerminalSize{80, 24});
    ASSERT_TRUE(pane_has(s, "columns 1-80 of 80"));
    s.resize(TerminalSize{80, 30});
    ASSERT_TRUE(s.wait_for_text(15, 10, "Filename: big.txt"));
    s.press(Key::CtrlC);
    EXPECT_EQ(s.wait_exit(), 0);
  }
  {
    TerminalSession s({}, TerminalSize{});
    ASSERT_TRUE(open_report(s).has_value());
    s.resize(TerminalSize{40, 12});
    ASSERT_TRUE(pane_has(s, "Rows "));
    const auto box = s.wait_for_box();
    ASSERT_TRUE(box.has_value()) << "the report is in the view";
    EXPECT_EQ(box->buttons, (std::vector<std::string>{"Yes", "No"}));
    s.answer_box('N');
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(TerminalFrontEnd, OneTypedKeyRewritesOnlyTheCellsItChanged) {
  auto s = start();
  s->wait_output_settled();
  const size_t title_screen = s->output_bytes();
  s->type("1");
  ASSERT_TRUE(s->wait_for_text(8, 10, "*"));
  s->wait_output_settled();
  const size_t one_key = s->output_bytes() - title_screen;
  std::cout << "bytes written: title screen " << title_screen << ", one typed key " << one_key
            << "\n";
  // The title screen writes every one of the 2400 cells at least once.
  EXPECT_GE(title_screen, static_cast<size_t>(kRows * kColumns));
  // A key changes two cells ('*' and the cursor block after it): a move and
  // two colour changes, not a redraw.
  EXPECT_GT(one_key, 2u);
  EXPECT_LT(one_key, 120u);
}

// How a run can end with the terminal still there.
struct Ending {
  const char* what;
  void (*act)(TerminalSession& s);
  bool exit_zero;
};

const Ending kEndings[] = {
    {"q and a key at the closing prompt",
     [](TerminalSession& s) {
       s.type("q");
       s.press(Key::Enter);
       ASSERT_TRUE(s.wait_for_text(30, 1, "Press any key to continue"));
       s.type("z");
     },
     true},
    {"No in a report",
     [](TerminalSession& s) {
       ASSERT_TRUE(open_report(s).has_value());
       s.answer_box('N');
     },
     true},
    {"Ctrl+C", [](TerminalSession& s) { s.press(Key::CtrlC); }, true},
    // A break while a report waits ends the run once the report is answered,
    // even with Yes.
    {"Ctrl+C in a report, then Yes",
     [](TerminalSession& s) {
       ASSERT_TRUE(open_report(s).has_value());
       s.press(Key::CtrlC);
       s.answer_box('Y');
     },
     true},
    {"SIGTERM", [](TerminalSession& s) { s.signal(SIGTERM); }, true},
    {"SIGINT", [](TerminalSession& s) { s.signal(SIGINT); }, true},
    {"a critical box answered OK",
     [](TerminalSession& s) {
       s.signal(SIGFPE);
       auto box = s.wait_for_box();
       ASSERT_TRUE(box.has_value());
       EXPECT_EQ(box->title, "Critical Error");
       EXPECT_EQ(box->lines, std::vector<std::string>{"Division by zero"});
       EXPECT_EQ(box->buttons, std::vector<std::string>{"OK"});
       s.answer_box('\r');
     },
     true},
    {"a crash", [](TerminalSession& s) { s.signal(SIGSEGV); }, false},
    {"SIGTERM with a report open",
     [](TerminalSession& s) {
       ASSERT_TRUE(open_report(s).has_value());
       s.signal(SIGTERM);
     },
     true},
    {"SIGHUP with a report open",
     [](TerminalSession& s) {
       ASSERT_TRUE(open_report(s).has_value());
       s.signal(SIGHUP);
     },
     true},
    // Signals that end the process as they would: the terminal first.
    {"SIGUSR1", [](TerminalSession& s) { s.signal(SIGUSR1); }, false},
    {"SIGUSR2", [](TerminalSession& s) { s.signal(SIGUSR2); }, false},
    {"SIGALRM", [](TerminalSession& s) { s.signal(SIGALRM); }, false},
    {"SIGVTALRM", [](TerminalSession& s) { s.signal(SIGVTALRM); }, false},
    {"SIGPROF", [](TerminalSession& s) { s.signal(SIGPROF); }, false},
    {"SIGXCPU", [](TerminalSession& s) { s.signal(SIGXCPU); }, false},
    {"SIGSYS", [](TerminalSession& s) { s.signal(SIGSYS); }, false},
    {"SIGTRAP", [](TerminalSession& s) { s.signal(SIGTRAP); }, false},
    {"SIGPWR", [](TerminalSession& s) { s.signal(SIGPWR); }, false},
    {"a real-time signal", [](TerminalSession& s) { s.signal(SIGRTMIN + 2); }, false},
};

TEST(TerminalFrontEnd, TheTerminalIsPutBackOnEveryEnd) {
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.what);
    auto s = start();
    ending.act(*s);
    auto code = s->wait_exit();
    ASSERT_TRUE(code.has_value()) << "still running";
    if (ending.exit_zero) {
      EXPECT_EQ(*code, 0);
    } else {
      EXPECT_NE(*code, 0);
    }
    TerminalAfterEnd after = s->after_end();
    EXPECT_TRUE(after.modes_restored) << "cooked mode";
    EXPECT_FALSE(after.alternate_screen) << "normal screen";
    EXPECT_TRUE(after.cursor_shown);
    // The normal screen shows what it showed before: none of the program's cells.
    for (const std::string& row : s->pane_text())
      EXPECT_EQ(row.find("Varnoke"), std::string::npos) << row;
  }
}

TEST(TerminalFrontEnd, CtrlCOrAHangUpDuringAJobEndsWithZero) {
  const std::pair<const char*, void (*)(TerminalSession&)> stops[] = {
      {"Ctrl+C", [](TerminalSession& s) { s.press(Key::CtrlC); }},
      {"hang-up", [](TerminalSession& s) { s.close(); }},
  };
  for (const auto& [what, stop] : stops) {
    SCOPED_TRACE(what);
    auto s = start(big_file());
    const auto e1 = start_big_job(*s);
    ASSERT_TRUE(std::filesystem::exists(e1));
    stop(*s);
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_GT(std::filesystem::file_size(e1), 0u);
    EXPECT_FALSE(std::filesystem::exists(s->dir() / "E2_big.txt"))
        << "the job should have been stopped in its first pass";
  }
}

// A paste arrives whole, however long, line end included, where typed keys
// beyond 15 would be lost.
TEST(TerminalFrontEnd, APasteReachesTheProgramWhole) {
  std::string name;
  while (name.size() < 150) name += "a_rather_long_name_";
  name += ".txt";
  auto s = start({{name, "coffee\n"}});
  s->type("1234");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  s->paste(name + "\n");
  ASSERT_TRUE(testsupport::wait_until(
      [&] { return std::filesystem::exists(s->dir() / ("E2_" + name)); }, 10s))
      << "the pasted name did not arrive whole";
  EXPECT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_"));
  EXPECT_TRUE(s->wait_for_text(21, 1, "a_rather_long_name_"));
  // Typed keys still queue as before; the program goes on to the next PIN.
  s->type("x");
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->type("q");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  s->type("z");
  EXPECT_EQ(s->wait_exit(), 0);
}

// A paste start without its end leaves the keyboard alive: after a second
// without a byte the paste has ended, and Ctrl+C ends the program.
TEST(TerminalFrontEnd, AnUnfinishedPasteEndsAfterASecond) {
  auto s = start();
  s->send_bytes("\x1b[200~xy");
  std::this_thread::sleep_for(1500ms);
  s->press(Key::CtrlC);
  EXPECT_EQ(s->wait_exit(5s), 0) << "Ctrl+C after an unfinished paste did nothing";
}

// Keys sent behind a paste's end, in the same write, are kept.
TEST(TerminalFrontEnd, KeysRightAfterAPasteAreKept) {
  auto s = start({{"abcd", "coffee\n"}});
  s->type("1234");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  s->send_bytes("\x1b[200~ab\x1b[201~cd");
  EXPECT_TRUE(s->wait_for_text(15, 20, "abcd")) << "the keys after the paste were lost";
  s->press(Key::Enter);
  EXPECT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_abcd"));
}

TEST(TerminalFrontEnd, TypedUtf8ReachesTheProgramAsLatin1) {
  auto s = start({{"caf\xC3\xA9.txt", "coffee\n"}});
  s->type("1234");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  s->type("caf\xC3\xA9.txt");
  // The screen holds byte 233 (shown as the PC character of that code).
  ASSERT_TRUE(s->wait_for_text(15, 20, "caf\xE9.txt"));
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_caf\xE9.txt"));
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "E2_caf\xC3\xA9.txt"));
}

// Escape sequences a hostile user types or pastes: each is dropped or taken
// as some key, and the next typed digit still reaches the PIN prompt.
TEST(TerminalFrontEnd, HostileEscapeSequencesNeitherCrashNorFreezeIt) {
  std::string arguments;
  for (int i = 0; i < 150; ++i) arguments += "1;";
  const std::pair<const char*, std::string> cases[] = {
      {"CSI - C", "\x1b[-C"},
      {"CSI space A", "\x1b[ A"},
      {"CSI $ Q", "\x1b[$Q"},
      {"CSI ! P", "\x1b[!P"},
      {"CSI 1 - C", "\x1b[1-C"},
      {"unfinished OSC of 300 bytes", "\x1b]" + std::string(300, 'x')},
      {"unfinished DCS of 300 bytes", "\x1bP" + std::string(300, '\x01')},
      {"unfinished CSI of 300 bytes", "\x1b[" + arguments},
  };
  auto s = start();
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    s->send_bytes(bytes);
    std::this_thread::sleep_for(200ms);  // longer than the wait for the rest of a sequence
    s->type("1");
    ASSERT_TRUE(s->wait_for_text(8, 10, "*", 5s)) << "the digit after it was lost";
    s->press(Key::Backspace);
    ASSERT_TRUE(testsupport::wait_until([&] { return s->grab().text(8, 10, 1) != "*"; }, 5s));
  }
  s->press(Key::CtrlC);
  EXPECT_EQ(s->wait_exit(), 0);
}

bool shows(TerminalSession& s, const std::string& text) {
  for (const std::string& row : s.pane_text())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

bool pane_has(TerminalSession& s, const std::string& text) {
  return testsupport::wait_until([&] { return shows(s, text); }, 10s, 50ms);
}

// The pane's terminal modes as the program's shell would find them.
std::optional<termios> pane_modes(TerminalSession& s) {
  const int fd = open(s.pane_tty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios modes{};
  const bool read = tcgetattr(fd, &modes) == 0;
  close(fd);
  return read ? std::optional<termios>(modes) : std::nullopt;
}

bool cooked(const termios& modes) {
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0;
}

bool raw(const termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

bool process_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t after_name = line.rfind(')');
  return after_name != std::string::npos && line.size() > after_name + 2 &&
         line[after_name + 2] == 'T';
}

// What a shell does to its terminal while a job is stopped: cooked mode
// with echo, and its own output over the screen.
void act_as_the_shell(TerminalSession& s) {
  const int fd = open(s.pane_tty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(fd, &modes), 0);
  modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  modes.c_iflag |= ICRNL;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
  const std::string_view shell_output = "\x1b[H\x1b[2J[1]+  Stopped   varnoke-term\r\n$ ";
  EXPECT_EQ(write(fd, shell_output.data(), shell_output.size()),
            static_cast<ssize_t>(shell_output.size()));
  close(fd);
}

// Job control: stopped by SIGTSTP, the program gives the terminal back as
// on its end and stops itself; stopped by SIGSTOP, which it cannot see, the
// shell may reset the terminal. On SIGCONT it takes the terminal back in
// both cases: raw input (a PIN digit shown as '*', never echoed) and the
// whole screen drawn again, the digits typed before the stop still there.
TEST(TerminalFrontEnd, StoppedAndContinuedItTakesItsTerminalBack) {
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
    auto s = start();
    s->type("12");
    ASSERT_TRUE(s->wait_for_text(8, 10, "**"));
    const auto pid = s->program_pid();
    ASSERT_TRUE(pid.has_value());
    s->signal(stop);
    ASSERT_TRUE(testsupport::wait_until([&] { return process_stopped(*pid); }, 5s));
    if (stop == SIGTSTP) {
      ASSERT_TRUE(testsupport::wait_until(
          [&] {
            auto modes = pane_modes(*s);
            return modes && cooked(*modes) && !s->alternate_screen_on();
          },
          5s))
          << "the terminal was not given back";
    }
    act_as_the_shell(*s);
    s->signal(SIGCONT);
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
          auto modes = pane_modes(*s);
          return modes && raw(*modes);
        },
        5s))
        << "still in cooked mode";
    EXPECT_TRUE(s->alternate_screen_on());
    ASSERT_TRUE(s->wait_for_text(8, 40, "Enter Q to quit.", 5s)) << "not drawn again";
    EXPECT_TRUE(s->wait_for_text(2, 1, " Varnoke - Toskelmar (Lite) V0.01"));
    EXPECT_TRUE(s->wait_for_text(8, 10, "**")) << "the digits before the stop";
    s->type("34");
    EXPECT_TRUE(s->wait_for_text(8, 10, "****"));
    s->wait_output_settled();
    const std::string prompt_row = s->pane_text().at(7);
    EXPECT_EQ(prompt_row.find_first_of("1234"), std::string::npos) << "echoed: " << prompt_row;
    s->press(Key::CtrlC);
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_TRUE(s->after_end().modes_restored);
  }
}

// The same as a user meets it: started from an interactive bash, stopped
// with kill -TSTP and then kill -STOP, each time brought back with fg.
TEST(TerminalFrontEnd, StoppedAndBroughtBackWithFgInAnInteractiveShell) {
  TerminalSession s({}, TerminalSize{}, PaneShell::Interactive);
  ASSERT_TRUE(pane_shows(s, 0, "$"));
  s.shell_line(s.program_command_line());
  ASSERT_TRUE(s.wait_for_text(8, 40, "Enter Q to quit.")) << "no PIN prompt";
  s.type("12");
  ASSERT_TRUE(s.wait_for_text(8, 10, "**"));
  std::string typed = "**";
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
    s.signal(stop);
    ASSERT_TRUE(pane_has(s, "Stopped")) << "the shell did not see the stop";
    if (stop == SIGTSTP) {
      EXPECT_FALSE(s.alternate_screen_on()) << "the shell's screen is back";
    }
    s.shell_line("fg");
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
          auto modes = pane_modes(s);
          return modes && raw(*modes);
        },
        5s))
        << "still in the shell's modes";
    EXPECT_TRUE(s.alternate_screen_on());
    ASSERT_TRUE(s.wait_for_text(8, 40, "Enter Q to quit.", 5s)) << "not drawn again";
    EXPECT_TRUE(s.wait_for_text(8, 10, typed)) << "the digits before the stop";
    s.type("5");
    typed += "*";
    EXPECT_TRUE(s.wait_for_text(8, 10, typed));
    s.wait_output_settled();
    const std::string prompt_row = s.pane_text().at(7);
    EXPECT_EQ(prompt_row.find_first_of("125"), std::string::npos) << "echoed: " << prompt_row;
  }
  s.press(Key::CtrlC);
  ASSERT_TRUE(testsupport::wait_until([&] { return !s.program_pid(); }, 5s));
  s.shell_line("echo \"exit=$?\"");
  EXPECT_TRUE(pane_has(s, "exit=0"));
}

// The modes come from terminfo: the Linux console (no alternate screen, no
// bracketed paste) works; a terminal that cannot move its cursor gets one
// line and exit code 1, with the terminal left as it was.
TEST(TerminalFrontEnd, TheTerminalTypeDecidesWhatItWrites) {
  TerminalSession s({}, TerminalSize{}, PaneShell::Interactive);
  ASSERT_TRUE(pane_shows(s, 0, "$"));
  for (const char* term : {"dumb", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    const std::string ended = std::string("exit=1 after ") + term;
    s.shell_line("clear; " + s.program_command_line(term) + "; echo \"exit=$? after " + term +
                 "\"");
    ASSERT_TRUE(pane_has(s, ended));
    const std::vector<std::string> rows = s.pane_text();
    EXPECT_NE(rows.at(0).find("TERM names no terminal that can move its cursor"), std::string::npos)
        << rows.at(0);
    EXPECT_EQ(rows.at(1), ended) << "one line";
    EXPECT_FALSE(s.alternate_screen_on());
  }
  s.shell_line(s.program_command_line("linux"));
  ASSERT_TRUE(s.wait_for_text(8, 40, "Enter Q to quit.")) << "no PIN prompt";
  EXPECT_FALSE(s.alternate_screen_on()) << "the console has no alternate screen";
  s.type("7");
  EXPECT_TRUE(s.wait_for_text(8, 10, "*"));
  s.press(Key::CtrlC);
  ASSERT_TRUE(testsupport::wait_until([&] { return !s.program_pid(); }, 5s));
}

// Whether the character in column `col1` of a captured row is shown in
// reverse video, following the SGR sequences of capture-pane -e.
bool reversed_at(const std::string& row, int col1) {
  bool reverse = false;
  int col = 0;
  for (size_t i = 0; i < row.size();) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      const size_t end = row.find('m', i);
      if (end == std::string::npos) return false;
      std::stringstream params(row.substr(i + 2, end - i - 2));
      std::string p;
      if (end == i + 2) reverse = false;  // ESC [ m
      while (std::getline(params, p, ';')) {
        if (p.empty() || p == "0") reverse = false;
        if (p == "7") reverse = true;
        if (p == "27") reverse = false;
      }
      i = end + 1;
      continue;
    }
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80 && ++col == col1) return reverse;
    ++i;
  }
  return false;
}

// Under every common terminal type: no padding written as text, the
// typing position visible (by colour, or in reverse video where the entry
// has fewer than eight colours), and the keypad's keys typing the PIN and
// its Enter ending it.
TEST(TerminalFrontEnd, EveryTerminalTypeShowsTheCursorAndTakesTheKeypad) {
  const struct {
    const char* term;
    bool by_attributes;
  } cases[] = {
      {"vt100", true},           {"vt220", true},
      {"xterm-mono", true},      {"linux", false},
      {"screen", false},         {"tmux-256color", false},
      {"xterm-256color", false}, {"rxvt-unicode-256color", false},
  };
  TerminalSession s({}, TerminalSize{}, PaneShell::Interactive);
  ASSERT_TRUE(pane_shows(s, 0, "$"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    s.shell_line("clear; " + s.program_command_line(c.term));
    ASSERT_TRUE(s.wait_for_text(8, 40, "Enter Q to quit.")) << "no PIN prompt";
    s.send_bytes("\x1bOq\x1bOr");  // keypad 1 and 2
    ASSERT_TRUE(s.wait_for_text(8, 10, "**"));
    s.wait_output_settled();
    const std::vector<std::string> rows = s.pane_capture();
    for (const std::string& row : rows) EXPECT_EQ(row.find("$<"), std::string::npos) << row;
    ASSERT_GE(rows.size(), 8u);
    if (c.by_attributes) {
      EXPECT_TRUE(reversed_at(rows[7], 12)) << "the cursor after the two stars: " << rows[7];
      EXPECT_FALSE(reversed_at(rows[7], 11));
      EXPECT_FALSE(reversed_at(rows[7], 13));
    } else {
      const Grab g = s.grab();
      EXPECT_NE(g.at(8, 12).bg, g.at(8, 13).bg) << "the cursor cell stands out by colour";
    }
    s.send_bytes("\x1bOs\x1bOt\x1bOM");  // keypad 3, 4 and keypad Enter
    EXPECT_TRUE(pane_has(s, "Filename:")) << "keypad Enter ends the PIN";
    s.press(Key::CtrlC);
    ASSERT_TRUE(testsupport::wait_until([&] { return !s.program_pid(); }, 5s));
  }
}

TEST(TerminalFrontEnd, WithoutATerminalItSaysSoAndExitsWithOne) {
  testsupport::SpawnOptions options;
  options.argv = {VARNOKE_TERMINAL_BIN};
  testsupport::Process p(options);  // standard input /dev/null, output a pipe
  auto status = p.wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  const std::string err = p.stderr_text();
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
  EXPECT_EQ(p.pending_stdout(), "") << "nothing written to a non-terminal";
}

}  // namespace
}  // namespace e2e
