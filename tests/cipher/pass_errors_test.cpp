// SPDX-License-Identifier: GPL-2.0-or-later
// Errors inside the passes: which error each failing statement reports, and
// at which line. A report answered Yes goes on with the next statement; a
// pass whose input cannot be opened loops until a report is answered No.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"
#include "runtime/file_system.h"
#include "runtime/run_state.h"

namespace {

using cipher::CipherState;
using cipher_testing::PassFixture;
using cipher_testing::Report;
using cipher_testing::ReportLog;
using runtime::Text;

using PassOnName = void (*)(const CipherState&, const Text&);

// A pass run on the files the window's job gives a typed name.
template <void (*P)(const CipherState&, const cipher::JobFiles&), bool Enciphering>
void on_name(const CipherState& s, const Text& typed) {
  P(s, Enciphering ? cipher::encipher_files(typed) : cipher::decipher_files(typed));
}
using PassErrorsTest = PassFixture;

struct ErrorCase {
  const char* what;
  std::function<void(const std::string& dir)> prepare;
  PassOnName pass;
  std::vector<Report> expected;
  size_t no_at;          // the report answered No; 0: every report answered Yes
  bool no_room = false;  // no file may grow while the pass runs
};

// While it lives, every write that would make a file longer fails (as on a
// full disk) instead of ending the process.
class NoRoom {
 public:
  NoRoom() {
    runtime::ignore_file_signals();
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoom() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  NoRoom(const NoRoom&) = delete;
  NoRoom& operator=(const NoRoom&) = delete;

 private:
  struct rlimit saved_ {};
};

// Runs a pass on its own thread, as the logic thread would, until it has
// parked after the report answered No.
void run_until_parked(const CipherState& state, PassOnName pass, const Text& file) {
  auto* kept = new CipherState(state);  // the parked thread keeps using it
  std::thread([kept, pass, file] { pass(*kept, file); }).detach();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((runtime::run_state.parked_threads.load() & runtime::kLogicParked) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pass never parked";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_NE(runtime::run_state.exit_requested.load(), 0);
}

TEST_F(PassErrorsTest, EachFailingStatementReportsAtItsLine) {
  using Step = std::function<void(const std::string& dir)>;
  auto file = [](const std::string& f, const std::string& bytes) -> Step {
    return [=](const std::string& d) { testing_files::write_file(d + "/" + f, bytes); };
  };
  auto directory = [](const std::string& f) -> Step {
    return [=](const std::string& d) { ::mkdir((d + "/" + f).c_str(), 0755); };
  };
  auto both = [](Step a, Step b) -> Step {
    return [=](const std::string& d) {
      a(d);
      b(d);
    };
  };
  Step nothing = [](const std::string&) {};

  const ErrorCase cases[] = {
      // Code pass: 74 75 open, 76 end test, 77 read, 81 83 write.
      {"code pass, input missing",
       nothing,
       on_name<cipher::code_pass, true>,
       {{53, 74}, {52, 76}, {52, 77}, {52, 76}, {52, 77}},
       5},
      {"code pass, E1_ is a directory",
       both(file("in.txt", "aA"), directory("E1_in.txt")),
       on_name<cipher::code_pass, true>,
       {{70, 75}, {52, 81}, {52, 83}},
       0},
      // The bytes are held until the close, which cannot write them out.
      {"code pass, E1_ finds no room",
       file("in.txt", "aA"),
       on_name<cipher::code_pass, true>,
       {{75, 86}},
       0,
       true},
      {"code pass, byte 26",
       file("in.txt", "ab\x1a"),
       on_name<cipher::code_pass, true>,
       {{62, 77}},
       0},
      // Substitution pass: 90 91 open, 92 end test, 93 read, 103 write.
      {"substitution pass, E1_ missing",
       nothing,
       on_name<cipher::substitution_pass, true>,
       {{53, 90}, {52, 92}, {52, 93}, {52, 92}, {52, 93}},
       5},
      {"substitution pass, E2_ is a directory",
       both(file("E1_in.txt", "ab."), directory("E2_in.txt")),
       on_name<cipher::substitution_pass, true>,
       {{70, 91}, {52, 103}, {52, 103}, {52, 103}},
       0},
      {"substitution pass, byte 26",
       file("E1_in.txt", "a\x1a"),
       on_name<cipher::substitution_pass, true>,
       {{62, 93}},
       0},
      // Inverse substitution pass: 117 118 open, 119 end test, 120 read, 133 write.
      {"inverse pass, input missing",
       nothing,
       on_name<cipher::inverse_substitution_pass, false>,
       {{53, 117}, {52, 119}, {52, 120}, {52, 119}, {52, 120}},
       5},
      {"inverse pass, D1_ is a directory",
       both(file("in.txt", "ab"), directory("D1_in.txt")),
       on_name<cipher::inverse_substitution_pass, false>,
       {{70, 118}, {52, 133}, {52, 133}},
       0},
      {"inverse pass, byte 26",
       file("in.txt", "x\x1a"),
       on_name<cipher::inverse_substitution_pass, false>,
       {{62, 120}},
       0},
      // Decode pass: 141 142 open, 144 end test, 145 read, 168 174 180 186 a
      // decoded character after the fourth, third, second, first escape
      // letter (z x q j), 193 an ordinary character.
      {"decode pass, D1_ missing",
       nothing,
       on_name<cipher::decode_pass, false>,
       {{53, 141}, {52, 144}, {52, 145}, {52, 144}, {52, 145}},
       5},
      {"decode pass, D2_ is a directory",
       both(file("D1_in.txt", "jjqaxazaab"), directory("D2_in.txt")),
       on_name<cipher::decode_pass, false>,
       {{70, 142}, {52, 186}, {52, 180}, {52, 174}, {52, 168}, {52, 193}, {52, 193}},
       0},
      {"decode pass, D2_ finds no room",
       file("D1_in.txt", "qa."),
       on_name<cipher::decode_pass, false>,
       {{75, 197}},
       0,
       true},
      {"decode pass, byte 26",
       file("D1_in.txt", "a\x1a"),
       on_name<cipher::decode_pass, false>,
       {{62, 145}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    testing_files::TempDir local;
    c.prepare(local.path());
    ReportLog::instance().clear(c.no_at);
    if (c.no_room) {
      NoRoom limit;
      c.pass(state, Text(local / "in.txt"));
    } else if (c.no_at == 0) {
      c.pass(state, Text(local / "in.txt"));
    } else {
      run_until_parked(state, c.pass, Text(local / "in.txt"));
    }
    EXPECT_EQ(reports(), c.expected);
  }
}

TEST_F(PassErrorsTest, WhatReachesTheFilesAfterAReportAnsweredYes) {
  // The code pass writes nothing for a read that failed; the other passes
  // write its byte 26 as it is (it is below 48), so the file they write
  // ends at the same place for whoever reads it next.
  put("E1_in.txt", "a\x1a");
  cipher::substitution_pass(state, cipher::encipher_files(name("in.txt")));
  EXPECT_EQ(contents("E2_in.txt"), "}\x1a");

  put("D1_in.txt", "qa\x1a");
  cipher::decode_pass(state, cipher::decipher_files(name("in.txt")));
  EXPECT_EQ(contents("D2_in.txt"), "A\x1a");
  EXPECT_EQ(reports(), (std::vector<Report>{{62, 93}, {62, 145}}));
}

}  // namespace
