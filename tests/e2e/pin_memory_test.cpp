// SPDX-License-Identifier: GPL-2.0-or-later
// The typed PIN text leaves no copy in the program's memory once the key is
// cut, also when it arrives in one read (a paste without bracketing, keys
// bunched on a slow link): the memory of the running program is searched
// through /proc as root, after the job and at the closing prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/steps.h"
#include "e2e/terminal_session.h"
#include "support/privileged.h"
#include "support/process_memory.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Accepted as a PIN (a minus, then only the last four characters count),
// and found nowhere else.
const std::string kPinText = "-QWKZXV5678";
const std::string kPinMark = "QWKZXV";

void expect_no_pin_in(pid_t pid, const char* when) {
  for (const std::string& needle : {kPinText, kPinMark}) {
    const std::vector<std::string> where = testsupport::memory_holding(pid, needle);
    std::string list;
    for (const std::string& w : where) list += "\n  " + w;
    EXPECT_TRUE(where.empty()) << when << ": \"" << needle << "\" found in" << list;
  }
}

TEST(PrivilegedPinInMemory, APinSentInOneWriteLeavesNoCopyInTheTerminalProgram) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
  TerminalSession s({{"E2_t.txt", "zbbdq zbbdq\n"}}, TerminalSize{});
  ASSERT_TRUE(s.wait_for_text(8, 40, "Enter Q to quit."));
  const auto pid = s.program_pid();
  ASSERT_TRUE(pid.has_value());
  s.send_bytes(kPinText + "\r");  // one write: the program reads it at once
  ASSERT_TRUE(s.wait_for_text(15, 10, "Filename: "));
  s.type("E2_t.txt");
  s.press(Key::Enter);
  ASSERT_TRUE(s.wait_for_text(20, 10, "Decryption Done -> D2_"));
  ASSERT_TRUE(s.wait_for_text(22, 10, "Press Enter to continue: "));
  expect_no_pin_in(*pid, "after the job");
  s.press(Key::Enter);
  ASSERT_TRUE(s.wait_for_text(6, 10, "Enter PIN No:"));
  s.type("q");
  s.press(Key::Enter);
  ASSERT_TRUE(s.wait_for_text(30, 1, "Press any key to continue"));
  expect_no_pin_in(*pid, "at the closing prompt");
  s.type("z");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
