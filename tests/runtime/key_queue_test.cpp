// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/key_queue.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/front_end.h"
#include "runtime/line_editor.h"
#include "runtime/process.h"
#include "runtime/run_state.h"
#include "runtime/screen_fixture.h"
#include "runtime/statements.h"
#include "support/thread_state.h"

namespace {

using runtime::KeyCode;
using runtime::KeyQueue;

// Builds a distinct key for each i: the low byte becomes the character and the next byte the scan
// code. For example, nth_key(1) is {1, 0} and nth_key(300) is {44, 1}, since 300 = 256 + 44.
// Values from 0 to 65535 never collide, so a lost, repeated or reordered key shows up as a
// mismatch.
KeyCode nth_key(int i) {
  return KeyCode{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
}

// The queue holds at most fifteen keys. Pushes 1 to 15 succeed and the sixteenth returns false.
// Taking then yields exactly keys 1 to 15, in the order they went in.
TEST(KeyQueue, FifteenWaitAndTheSixteenthIsDropped) {
  KeyQueue q;
  for (int i = 1; i <= 15; ++i) EXPECT_TRUE(runtime::push_key(q, nth_key(i))) << i;
  EXPECT_FALSE(runtime::push_key(q, nth_key(16)));
  for (int i = 1; i <= 15; ++i) {
    auto key = runtime::take_key(q);
    ASSERT_TRUE(key.has_value()) << i;
    EXPECT_EQ(*key, nth_key(i));
  }
  EXPECT_FALSE(runtime::take_key(q).has_value());  // the dropped key left no trace
  EXPECT_FALSE(runtime::key_waiting(q));
}

// Typed PIN digits must not linger in the queue once the program has them.
TEST(KeyQueue, ATakenKeyLeavesNothingInItsSlot) {
  KeyQueue q;
  for (char digit : std::string("2718"))
    ASSERT_TRUE(runtime::push_key(q, KeyCode{static_cast<uint8_t>(digit), 0}));
  // Drains the queue until take_key returns an empty optional. The check after it needs every slot
  // to read zero, so take_key must clear the slot it reads and not only move its read position.
  while (runtime::take_key(q)) {
  }
  for (const auto& slot : q.slots) EXPECT_EQ(slot.load(), 0u);
}

TEST(KeyQueue, OrderHoldsAcrossTheWrapOfTheSlots) {
  KeyQueue q;
  int next_in = 0;
  int next_out = 0;
  // Uneven batches so that the positions wrap at every offset.
  for (int round = 0; round < 40; ++round) {
    // Batch sizes run 1, 2, …, 15, 1, 2, … over 40 rounds, so the read and write positions start
    // at every offset of the slots. A batch of 15 still fits because each round empties the queue.
    int batch = 1 + round % 15;
    for (int i = 0; i < batch; ++i) ASSERT_TRUE(runtime::push_key(q, nth_key(next_in++)));
    EXPECT_TRUE(runtime::key_waiting(q));
    for (int i = 0; i < batch; ++i) {
      auto key = runtime::take_key(q);
      ASSERT_TRUE(key.has_value());
      ASSERT_EQ(*key, nth_key(next_out++));
    }
    EXPECT_FALSE(runtime::key_waiting(q));
  }
}

// A writer thread and the reading main thread run at once. The writer retries each push that finds
// the queue full, so all 5000 keys must arrive, none lost and none taken twice.
TEST(KeyQueue, OneWriterAndOneReaderLoseNothing) {
  KeyQueue q;
  constexpr int kKeys = 5000;
  std::thread writer([&q] {
    for (int i = 0; i < kKeys; ++i) {
      while (!runtime::push_key(q, nth_key(i))) std::this_thread::yield();
    }
  });
  std::vector<KeyCode> got;
  got.reserve(kKeys);
  while (static_cast<int>(got.size()) < kKeys) {
    if (auto key = runtime::take_key(q)) {
      got.push_back(*key);
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
  // Keys 0 to 4999 are all distinct, so any reordering between the two threads fails at its index.
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], nth_key(i)) << i;
  EXPECT_FALSE(runtime::key_waiting(q));
}

TEST(KeyCode, TwoByteOnlyWithCharacterZeroAndAScanCode) {
  struct Case {
    KeyCode key;
    bool two_byte;
  };
  const Case cases[] = {
      {{'a', 30}, false},  // a character key carries its scan code too
      {{13, 28}, false},   // Enter
      {{0, 72}, true},     // up arrow
      {{0, 15}, true},     // Shift+Tab
      {{0, 0}, false},     // byte 0 on its own
  };
  for (const auto& c : cases) {
    // The bytes print as ints so that a failure shows 0 rather than an invisible NUL.
    EXPECT_EQ(c.key.two_byte(), c.two_byte) << int{c.key.ch} << "," << int{c.key.scan};
  }
}

class DeliverKeyTest : public screen_test::ScreenFixture {};

TEST_F(DeliverKeyTest, QueuesWhenNotPaused) {
  // With nothing paused, deliver_key puts the key straight into the global runtime::key_queue.
  runtime::deliver_key({'x', 45});
  auto key = runtime::take_key(runtime::key_queue);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, (KeyCode{'x', 45}));
}

TEST_F(DeliverKeyTest, KeyThatResumesIsSwallowed) {
  // Only bit 0 of paused is checked afterwards. The key that clears it is consumed and not queued,
  // while the next key is queued as usual.
  runtime::run_state.paused = 1;
  runtime::deliver_key({'x', 45});
  EXPECT_EQ(runtime::run_state.paused.load() & 1u, 0u);
  EXPECT_FALSE(runtime::key_waiting(runtime::key_queue));

  runtime::deliver_key({'y', 21});
  auto key = runtime::take_key(runtime::key_queue);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, (KeyCode{'y', 21}));
}

TEST_F(DeliverKeyTest, FullQueueDropsDeliveredKeys) {
  // deliver_key drops rather than waits. Of 20 keys only the first 15 land, and they come out as
  // 100 to 114 in order.
  for (int i = 0; i < 20; ++i) runtime::deliver_key(nth_key(100 + i));
  for (int i = 0; i < 15; ++i) {
    auto key = runtime::take_key(runtime::key_queue);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, nth_key(100 + i));
  }
  EXPECT_FALSE(runtime::key_waiting(runtime::key_queue));
}

TEST_F(DeliverKeyTest, PastedKeysWaitForRoomAndAreNeverSwallowed) {
  // Static so that the capture-less wake lambda can reach it. It is reset on each run because a
  // static keeps its value between runs.
  static std::atomic<int> wake_ups{0};
  wake_ups = 0;
  // deliver_pasted_key returns false on a full queue instead of dropping the key. The bound wake
  // callback fires once, when a later take frees room after such a refusal.
  runtime::bind_front_end({.wake = [] { ++wake_ups; }});
  runtime::run_state.paused = 1;
  // The first pasted key resumes the program and is queued all the same.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(runtime::deliver_pasted_key(nth_key(200 + i))) << i;
  EXPECT_EQ(runtime::run_state.paused.load() & 1u, 0u);
  EXPECT_FALSE(runtime::deliver_pasted_key(nth_key(215)));  // no room: the caller keeps it
  // A refusal alone calls no wake; only a take that follows it does.
  EXPECT_EQ(wake_ups.load(), 0);
  ASSERT_EQ(runtime::take_key(runtime::key_queue), nth_key(200));
  EXPECT_EQ(wake_ups.load(), 1) << "taking a key wakes the waiting writer";
  ASSERT_EQ(runtime::take_key(runtime::key_queue), nth_key(201));
  EXPECT_EQ(wake_ups.load(), 1) << "only once per wait";
  EXPECT_TRUE(runtime::deliver_pasted_key(nth_key(215)));
  for (int i = 2; i <= 15; ++i) EXPECT_EQ(runtime::take_key(runtime::key_queue), nth_key(200 + i));
  // Binds an empty front end so the counting lambda is no longer called after this test.
  runtime::bind_front_end({});
}

// --- The reader of the queue sleeps until something happens.

using testsupport::thread_asleep;

// Holds the kernel thread id of the reader, and 0 until the reader starts.
// wait_until_reader_sleeps polls both conditions so that a key or stop is delivered only once the
// reader is blocked.
std::atomic<pid_t> reader_tid{0};

// The two readers of the queue, as the program calls them.
using Reader = void (*)();
// Reads a whole line with a line end and prints the answer to stderr, where the death test matches
// "reader returned [...]".
void line_reader() {
  reader_tid = static_cast<pid_t>(syscall(SYS_gettid));
  runtime::Text answer;
  runtime::input_line(answer, runtime::InputForm::WholeLine, true);
  std::fprintf(stderr, "reader returned [%s]\n", answer.bytes.c_str());
}
void key_reader() {
  reader_tid = static_cast<pid_t>(syscall(SYS_gettid));
  runtime::Text keys = runtime::read_keys(1);
  std::fprintf(stderr, "reader returned [%s]\n", keys.bytes.c_str());
}

// Polls every millisecond. It needs the id published and thread_asleep true before returning, or
// the delivery could beat the wait and the wake-up would go untested.
void wait_until_reader_sleeps() {
  while (reader_tid.load() == 0 || !thread_asleep(reader_tid.load())) runtime::sleep_ms(1);
}

TEST_F(DeliverKeyTest, AKeyWakesASleepingReader) {
  for (Reader reader : {line_reader, key_reader}) {
    reader_tid = 0;
    std::thread logic(reader);
    wait_until_reader_sleeps();
    runtime::deliver_key({'k', 37});
    // line_reader ends only on Enter, given here as code 13 with scan 28. key_reader needs just
    // the one key.
    if (reader == line_reader) runtime::deliver_key({13, 28});
    logic.join();  // returns only if the key woke it
    EXPECT_FALSE(runtime::key_waiting(runtime::key_queue));
  }
}

// Each kind of stop wakes the sleeping reader; the program then parks and
// the shutdown ends the process with the stop's exit code.
struct Stop {
  const char* what;
  void (*request)();
  int exit_code;
};
const Stop kStops[] = {
    {"close button", runtime::request_close, 0},
    {"Break key or SIGINT", runtime::request_break, 0},
    {"SIGTERM or SIGHUP", runtime::request_end_at_once, 0},
    {"display lost", runtime::request_end_without_display, 1},
};

// Global because start_program takes a plain function pointer, which can carry no capture. It is
// set inside each death-test child.
Reader chosen_reader = nullptr;

void program_that_reads() {
  chosen_reader();
  // After a stop the program parks at once, so "went on without a stop" is printed only if no stop
  // was seen.
  if (runtime::stop_requested()) runtime::park_logic_thread();
  std::fprintf(stderr, "went on without a stop\n");
  runtime::park_logic_thread();
}

TEST(KeyWait, EveryStopWakesASleepingReader) {
  // The threadsafe style re-executes the test binary for each child, which start_program's threads
  // need. The expected stderr "reader returned []" means the reader came back with nothing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Stop& stop : kStops) {
    for (Reader reader : {line_reader, key_reader}) {
      SCOPED_TRACE(stop.what);
      EXPECT_EXIT(
          {
            chosen_reader = reader;
            runtime::start_program(program_that_reads, {});
            wait_until_reader_sleeps();
            stop.request();
            for (;;) pause();
          },
          ::testing::ExitedWithCode(stop.exit_code), "reader returned \\[\\]");
    }
  }
}

}  // namespace
