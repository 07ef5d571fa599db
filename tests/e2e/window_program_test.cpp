// What only the window front-end of the whole program shows: the start
// without a display, the close button pressed while a report waits, the
// signals that end the run at once or after the answer, and the window or
// the display taken away by another X client.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e/program_copy.h"
#include "e2e/window_session.h"
#include "support/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(WindowProgram, WithoutADisplayExitsWithOne) {
  ProgramCopy copy(VARNOKE_WINDOW_BIN, {{"notes.txt", "abc\n"}});
  for (const char* display : {"", ":9876"}) {
    testsupport::SpawnOptions options;
    options.argv = {copy.program().string()};
    if (*display == 0) {
      options.unset_env = {"DISPLAY"};
    } else {
      options.set_env = {{"DISPLAY", display}};
    }
    testsupport::Process program(options);
    auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << display;
    EXPECT_TRUE(status->exited) << display;
    EXPECT_EQ(status->code, 1) << display;
    EXPECT_NE(program.stderr_text().find("failed to open display"), std::string::npos)
        << program.stderr_text();
  }
  EXPECT_FALSE(std::filesystem::exists(copy.dir() / "E1_notes.txt"));
}

TEST(WindowProgram, CloseWhileAReportWaitsTakesEffectAfterTheAnswer) {
  auto s = start_window_session({});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->type("--512");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_box().has_value());
  s->close();
  EXPECT_FALSE(s->wait_exit(700ms).has_value()) << "ended while the report was open";
  s->answer_box('Y');
  EXPECT_EQ(s->wait_exit(), 0);
}

// Ctrl+Scroll Lock is a break: made while a report waits, it ends the run
// once the report is answered, even with Yes.
TEST(WindowProgram, BreakWhileAReportWaitsTakesEffectAfterTheAnswer) {
  auto s = start_window_session({});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->type("--512");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_box().has_value());
  s->press(Key::Break);
  EXPECT_FALSE(s->wait_exit(700ms).has_value()) << "ended while the report was open";
  s->answer_box('Y');
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST(WindowProgram, ArithmeticTrapShowsCriticalBoxThenExitsZero) {
  auto s = start_window_session({});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->signal(SIGFPE);
  auto box = s->wait_for_box();
  ASSERT_TRUE(box.has_value()) << "no critical box";
  EXPECT_EQ(box->title, "Critical Error");
  EXPECT_EQ(box->lines, std::vector<std::string>{"Division by zero"});
  EXPECT_EQ(box->buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(s->wait_exit(300ms).has_value()) << "ended before OK";
  s->answer_box('\r');
  EXPECT_EQ(s->wait_exit(), 0);
}

// Reaches the unhandled-error report (a negative alphabet index).
void open_report(Session& s) {
  ASSERT_TRUE(s.wait_for_text(6, 10, "Enter PIN No:"));
  s.type("--512");
  s.press(Key::Enter);
  ASSERT_TRUE(s.wait_for_box().has_value());
}

TEST(WindowProgram, TermAndHangUpSignalsEndAtOnceWithAReportOpen) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto s = start_window_session({});
    open_report(*s);
    s->signal(signal_number);
    EXPECT_EQ(s->wait_exit(), 0) << "the open report counts as No";
  }
}

TEST(WindowProgram, InterruptSignalWithAReportOpenWaitsForTheAnswer) {
  auto s = start_window_session({});
  open_report(*s);
  s->signal(SIGINT);
  EXPECT_FALSE(s->wait_exit(700ms).has_value()) << "ended while the report was open";
  s->answer_box('Y');
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST(WindowProgram, WindowDestroyedByAnotherClientEndsLikeTheCloseButton) {
  auto s = start_window_session({});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  destroy_main_window(*s);
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST(WindowProgram, LostDisplayConnectionClosesTheStreamsAndExitsWithOne) {
  std::string text;
  while (text.size() < 2'000'000) text += "the quick brown fox jumps over the lazy dog\n";
  auto s = start_window_session({{"big.txt", text}});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->type("1234");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  s->type("big.txt");
  s->press(Key::Enter);
  const auto e1 = s->dir() / "E1_big.txt";
  ASSERT_TRUE(testsupport::wait_until(
      [&] { return std::filesystem::exists(e1) && std::filesystem::file_size(e1) > 0; }, 10s));
  cut_display_connection(*s);
  EXPECT_EQ(s->wait_exit(), 1);
  // What was written stays, and nothing is written after the end.
  const auto size = std::filesystem::file_size(e1);
  EXPECT_GT(size, 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::filesystem::file_size(e1), size);
}

}  // namespace
}  // namespace e2e
