#include "runtime/key_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/run_state.h"
#include "runtime/screen_fixture.h"

namespace {

using runtime::KeyCode;
using runtime::KeyQueue;

KeyCode nth_key(int i) {
  return KeyCode{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
}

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

TEST(KeyQueue, OrderHoldsAcrossTheWrapOfTheSlots) {
  KeyQueue q;
  int next_in = 0;
  int next_out = 0;
  // Uneven batches so that the positions wrap at every offset.
  for (int round = 0; round < 40; ++round) {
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
    EXPECT_EQ(c.key.two_byte(), c.two_byte) << int{c.key.ch} << "," << int{c.key.scan};
  }
}

class DeliverKeyTest : public screen_test::ScreenFixture {};

TEST_F(DeliverKeyTest, QueuesWhenNotPaused) {
  runtime::deliver_key({'x', 45});
  auto key = runtime::take_key(runtime::key_queue);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, (KeyCode{'x', 45}));
}

TEST_F(DeliverKeyTest, KeyThatResumesIsSwallowed) {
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
  for (int i = 0; i < 20; ++i) runtime::deliver_key(nth_key(100 + i));
  for (int i = 0; i < 15; ++i) {
    auto key = runtime::take_key(runtime::key_queue);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, nth_key(100 + i));
  }
  EXPECT_FALSE(runtime::key_waiting(runtime::key_queue));
}

}  // namespace
