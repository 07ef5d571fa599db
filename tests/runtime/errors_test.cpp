// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string_view>
#include <thread>

#include "runtime/clock.h"
#include "runtime/doorbell.h"
#include "runtime/run_state.h"
#include "runtime/statements.h"
#include "support/box_recorder.h"

using namespace runtime;
using testsupport::BoxRecorder;

namespace {

// Each test starts from a reset run state. TearDown also unbinds the presenter, so a BoxRecorder
// bound by one test never answers boxes in the next.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override {
    bind_box_presenter(nullptr);
    reset_run_state();
  }
};

TEST_F(ErrorsTest, ReportNamesNumberLineAndMessage) {
  const struct {
    uint32_t number, line;
    const char* title;
    const char* message;
  } cases[] = {
      {9, 46, "Unhandled Error #9", "Subscript out of range"},
      {52, 76, "Unhandled Error #52", "Bad file name or number"},
      {75, 93, "Unhandled Error #75", "Path/File access error"},
      {15, 7, "Unhandled Error #15", "Unprintable error"},
  };
  for (const auto& c : cases) {
    BoxRequest box = report_box(c.number, c.line);
    EXPECT_EQ(box.title, c.title);
    ASSERT_EQ(box.lines.size(), 3u);
    EXPECT_EQ(box.lines[0], "Line:" + std::to_string(c.line));
    EXPECT_EQ(box.lines[1], c.message);
    EXPECT_EQ(box.lines[kReportMessageLine], c.message);  // where a reader without a box takes it
    EXPECT_EQ(box.lines[2], "Continue?");
    EXPECT_EQ(box.buttons, BoxButtons::YesNo);
  }
}

// Every reported error has a message that no other shares and is not critical; the four critical
// numbers have no message, and neither do 0 and 67.
TEST_F(ErrorsTest, EveryReportedNumberHasItsOwnMessage) {
  std::set<std::string_view> messages;
  for (ErrorNumber n : kReportedErrors) {
    const auto message = error_message(static_cast<uint32_t>(number_of(n)));
    ASSERT_TRUE(message.has_value()) << number_of(n);
    EXPECT_FALSE(is_critical(number_of(n))) << number_of(n);
    EXPECT_TRUE(messages.insert(*message).second) << "shared message: " << *message;
  }
  for (ErrorNumber n : {ErrorNumber::DivisionByZero, ErrorNumber::OutOfMemory,
                        ErrorNumber::TextOutOfMemory, ErrorNumber::LastOutOfMemory}) {
    EXPECT_TRUE(is_critical(number_of(n))) << number_of(n);
    EXPECT_FALSE(error_message(static_cast<uint32_t>(number_of(n))).has_value()) << number_of(n);
  }
  EXPECT_FALSE(error_message(0).has_value());
  EXPECT_FALSE(error_message(67).has_value());
}

TEST_F(ErrorsTest, CriticalBoxes) {
  // Division by zero (11) has a bare title. In these cases the other titles show the number less
  // 256 or 500: 257 gives #1, and 502, 516 and 518 give #2, #16 and #18.
  const std::tuple<int32_t, const char*, const char*> cases[] = {
      {11, "Critical Error", "Division by zero"},   {257, "Critical Error #1", "Out of memory"},
      {502, "Critical Error #2", "Out of memory"},  {516, "Critical Error #16", "Out of memory"},
      {518, "Critical Error #18", "Out of memory"},
  };
  for (auto [number, title, text] : cases) {
    EXPECT_TRUE(is_critical(number));
    BoxRequest box = critical_box(number);
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.lines, std::vector<std::string>{text});
    EXPECT_EQ(box.buttons, BoxButtons::Ok);
  }
  // 256, 501 and 519 sit just outside the critical numbers above, and 5 and 9 are ordinary
  // reported errors.
  for (int32_t n : {0, 5, 9, 256, 501, 519}) EXPECT_FALSE(is_critical(n)) << n;
}

// A second raise leaves the first error pending (52 stays, not 9) and sets the job's event flag.
// Zero and negative numbers become 5, each after a reset so that the first-wins rule cannot hide
// the result.
TEST_F(ErrorsTest, FirstErrorWinsAndNonPositiveBecomesFive) {
  raise_error(52);
  raise_error(9);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 52u);
  EXPECT_NE(runtime::current_job().event_flag.load(), 0);
  for (int32_t n : {0, -7}) {
    reset_run_state();
    raise_error(n);
    EXPECT_EQ(runtime::current_job().pending_error.load(), 5u) << n;
  }
}

TEST_F(ErrorsTest, CheckEventsReportsAndYesGoesOn) {
  auto& boxes = BoxRecorder::bind({BoxAnswer::Yes});
  raise_error(9);
  after(46);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "Unhandled Error #9");
  EXPECT_EQ(boxes.boxes()[0].lines[0], "Line:46");
  EXPECT_EQ(runtime::current_job().error_line.load(), 46u);
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(runtime::current_job().event_flag.load(), 0);
  after(47);  // nothing left to report
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

// NotShown is handled like Yes: the error is cleared and no exit is requested.
TEST_F(ErrorsTest, BoxThatCannotBeShownCountsAsYes) {
  BoxRecorder::bind({BoxAnswer::NotShown});
  raise_error(53);
  after(74);
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(run_state.exit_requested.load(), 0);
}

// On No, after() never returns, so the thread is detached. The test polls up to 500 × 2 ms for the
// parked bit, then sees an exit request with 9 still pending.
TEST_F(ErrorsTest, NoRequestsExitAndParksTheLogicThread) {
  BoxRecorder::bind({BoxAnswer::No});
  std::thread logic([] {
    raise_error(9);
    after(46);
    ADD_FAILURE() << "the logic went on after No";
  });
  logic.detach();
  for (int i = 0; i < 500 && (run_state.parked_threads.load() & kLogicParked) == 0; ++i)
    sleep_ms(2);
  EXPECT_EQ(run_state.exit_requested.load(), 1);
  EXPECT_EQ(run_state.parked_threads.load() & kLogicParked, kLogicParked);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 9u);  // No leaves it; the run is ending
}

// While paused with the event flag set, after() holds; clearing paused and ringing the doorbell
// lets it check again and return.
TEST_F(ErrorsTest, PauseHoldsTheStatementUntilReleased) {
  std::atomic<bool> passed{false};
  run_state.paused = 1;
  run_state.event_flag = 1;
  std::thread logic([&] {
    after(10);
    passed = true;
  });
  sleep_ms(60);
  EXPECT_FALSE(passed.load());
  run_state.paused = 0;
  ring_doorbell();
  logic.join();
  EXPECT_TRUE(passed.load());
}

// A stop request wins over the pause: the held thread parks instead of going on.
TEST_F(ErrorsTest, StopRequestParksEvenWhilePaused) {
  run_state.paused = 1;
  run_state.event_flag = 1;
  std::thread logic([] {
    after(10);
    ADD_FAILURE() << "the logic went on after a stop";
  });
  logic.detach();
  sleep_ms(30);
  run_state.stop_requested = 1;
  ring_doorbell();
  for (int i = 0; i < 500 && (run_state.parked_threads.load() & kLogicParked) == 0; ++i)
    sleep_ms(2);
  EXPECT_EQ(run_state.parked_threads.load() & kLogicParked, kLogicParked);
}

TEST_F(ErrorsTest, ParkingKeepsTheOtherBit) {
  constexpr uint32_t kOtherThreadsBit = 2u;  // parking sets its own bit with an atomic OR
  run_state.parked_threads = kOtherThreadsBit;
  std::thread([] { park_logic_thread(); }).detach();
  for (int i = 0; i < 500 && run_state.parked_threads.load() != 3u; ++i) sleep_ms(2);
  // The logic thread's bit is 1, so with bit 2 already set the result is 3.
  EXPECT_EQ(run_state.parked_threads.load(), 3u);
}

// A critical error shows its box, matched here on standard error, and exits 0, even when 52 is
// already pending. The threadsafe style runs each statement in a fresh process.
TEST_F(ErrorsTest, CriticalErrorShowsItsBoxAndExitsZeroEvenWhilePending) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        raise_error(52);
        raise_error(11);
      },
      ::testing::ExitedWithCode(0), "\\[Critical Error\\]\nDivision by zero");
  EXPECT_EXIT(raise_error(516), ::testing::ExitedWithCode(0),
              "Critical Error #16\\]\nOut of memory");
}

// --- The statement protocol.

TEST_F(ErrorsTest, TestIsSatisfiedWhileAnErrorIsPendingAndReportsAtItsLine) {
  auto& boxes = BoxRecorder::bind();
  EXPECT_FALSE(test(false, 76));
  EXPECT_TRUE(test(true, 76));
  raise_error(52);
  EXPECT_TRUE(test(false, 76));  // the guarded part runs
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].lines[0], "Line:76");
}

TEST_F(ErrorsTest, ElementAssignmentSkippedWhenItsSubscriptFails) {
  BoxRecorder::bind();
  int table[3] = {0, 0, 0};
  bool value_computed = false;
  auto index_of = [](int i) {
    return [i] {
      if (i < 0 || i > 2) {
        raise_error(9);
        return 0;
      }
      return i;
    };
  };
  // index_of(5) raises 9 and returns 0, and assign_element skips the value, so table[0] stays 0
  // even though 0 is a valid index.
  assign_element(
      index_of(5),
      [&](int i) {
        value_computed = true;
        table[i] = 7;
      },
      30);
  EXPECT_FALSE(value_computed);
  EXPECT_EQ(table[0], 0);
  assign_element(
      index_of(2), [&](int i) { table[i] = 7; }, 31);
  EXPECT_EQ(table[2], 7);
}

// From 0 to 127 the body runs 128 times and v ends at 128, one step past the limit; from 1 to 0 it
// never runs and v keeps the start value.
TEST_F(ErrorsTest, CountingLoopLimitInclusiveAndVariablePastIt) {
  float v = -1;
  int runs = 0;
  count_up(v, 0, 127, 1, [&] { ++runs; });
  EXPECT_EQ(runs, 128);
  EXPECT_EQ(v, 128.0f);
  runs = 0;
  count_up(v, 1, 0, 1, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(v, 1.0f);
}

TEST_F(ErrorsTest, CountingLoopEntersBodyWhileAnErrorIsPending) {
  auto& boxes = BoxRecorder::bind();
  float v = 0;
  int runs = 0;
  raise_error(5);
  // Start past the limit: the pending error still takes the loop into its body.
  count_up(v, 10, 0, 5, [&] { ++runs; });
  // One pass and one report; the loop does not go round again after the report.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

}  // namespace
