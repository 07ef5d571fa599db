// SPDX-License-Identifier: GPL-2.0-or-later
// Where a key press goes, for both front-ends: into an open box, else the
// key queue; Pause and Break reach the run state whether a box is open or
// not, so that they take effect once the box is answered.
#include "platform/presenter/key_dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/presenter/box_asker.h"
#include "platform/presenter/pc_keys.h"
#include "runtime/key_queue.h"
#include "runtime/run_state.h"

namespace {

using platform::KeyAction;

const runtime::BoxRequest kErrorReport{"Unhandled Error #9",
                                       {"Line:46", "Subscript out of range", "Continue?"},
                                       runtime::BoxButtons::YesNo};

std::vector<runtime::KeyCode> queued_keys() {
  std::vector<runtime::KeyCode> keys;
  while (auto key = runtime::take_key(runtime::key_queue)) keys.push_back(*key);
  return keys;
}

class KeyDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::reset_run_state();
    platform::reset_box_broker();
    queued_keys();
  }
  void TearDown() override { runtime::reset_run_state(); }
};

TEST_F(KeyDispatch, WithoutABoxKeysGoToTheQueue) {
  platform::dispatch_key(platform::byte_key('a'));
  platform::dispatch_key(platform::scan_key(72));
  platform::dispatch_key(platform::kNoAction);
  EXPECT_EQ(queued_keys(), (std::vector<runtime::KeyCode>{{'a', 0}, {0, 72}}));
}

TEST_F(KeyDispatch, AnOpenBoxTakesTheKeysButNotPauseOrBreak) {
  box_test::BoxAsker asker(kErrorReport);
  ASSERT_TRUE(box_test::wait_for([] { return box_test::box_open(kErrorReport.title); }));
  for (const KeyAction& action : {platform::scan_key(77), platform::kPauseAction,
                                  platform::kBreakAction, platform::kNoAction}) {
    platform::dispatch_key(action);
  }
  EXPECT_FALSE(asker.answered());
  EXPECT_EQ(platform::open_boxes().boxes.at(0).focused, 1) << "Right moved the focus to No";
  platform::dispatch_key(platform::byte_key('y'));
  EXPECT_EQ(asker.answer(), runtime::BoxAnswer::Yes);
  EXPECT_EQ(runtime::run_state.paused.load() & 1u, 1u) << "Pause";
  EXPECT_EQ(runtime::run_state.event_flag.load(), 1) << "Pause";
  EXPECT_EQ(runtime::run_state.exit_requested.load(), 1) << "Break";
  EXPECT_TRUE(queued_keys().empty());
}

// The key that answers a box does not resume a pause made while the box was
// open: the logic thread pauses after the answer, and the next key resumes it.
TEST_F(KeyDispatch, APauseMadeInABoxOutlivesTheAnswer) {
  {
    box_test::BoxAsker asker(kErrorReport);
    ASSERT_TRUE(box_test::wait_for([] { return box_test::box_open(kErrorReport.title); }));
    platform::dispatch_key(platform::kPauseAction);
    platform::dispatch_key(platform::byte_key(platform::kEnterCode));
    EXPECT_EQ(asker.answer(), runtime::BoxAnswer::Yes);
  }
  EXPECT_EQ(runtime::run_state.paused.load() & 1u, 1u);
  platform::dispatch_key(platform::byte_key('x'));  // resumes, and is swallowed
  EXPECT_EQ(runtime::run_state.paused.load() & 1u, 0u);
  platform::dispatch_key(platform::byte_key('z'));
  EXPECT_EQ(queued_keys(), (std::vector<runtime::KeyCode>{{'z', 0}}));
}

// Ctrl with a character key, by the character the key types without Ctrl:
// one table for both front-ends.
TEST(ControlCodes, OnlyThePcCombinationsHaveACode) {
  struct Case {
    char32_t key;
    int code;  // -1: the combination adds nothing
  } cases[] = {
      {'a', 1},  {'A', 1},  {'m', 13}, {'z', 26}, {'[', 27}, {'\\', 28}, {']', 29},  {'6', 30},
      {'^', 30}, {'-', 31}, {'_', 31}, {'2', -1}, {'3', -1}, {'4', -1},  {'5', -1},  {'7', -1},
      {'8', -1}, {'0', -1}, {'@', -1}, {' ', 32}, {'/', -1}, {'=', -1},  {0xE9, -1},
  };
  for (const Case& c : cases) {
    const KeyAction want =
        c.code < 0 ? platform::kNoAction : platform::byte_key(static_cast<uint8_t>(c.code));
    EXPECT_EQ(platform::character_key(c.key, {false, true, false}), want)
        << "Ctrl with " << static_cast<uint32_t>(c.key);
  }
  // With Alt too there is no code; Alt alone gives the key's scan code.
  EXPECT_EQ(platform::character_key('a', {false, true, true}), platform::kNoAction);
  EXPECT_EQ(platform::character_key('a', {false, false, true}), platform::scan_key(30));
  EXPECT_EQ(platform::character_key(0xE9, {false, false, false}), platform::byte_key(0xE9));
}

// Backspace and Tab under each modifier, as on a PC.
TEST(EditingKeys, BackspaceAndTabUnderEachModifier) {
  const platform::Modifiers kPlain{}, kShift{true, false, false}, kCtrl{false, true, false},
      kAlt{false, false, true}, kCtrlShift{true, true, false};
  struct Case {
    const char* what;
    KeyAction got, want;
  } cases[] = {
      {"Backspace", platform::backspace_key(kPlain), platform::byte_key(8)},
      {"Shift+Backspace", platform::backspace_key(kShift), platform::byte_key(8)},
      {"Ctrl+Backspace: DEL, typed", platform::backspace_key(kCtrl), platform::byte_key(127)},
      {"Alt+Backspace", platform::backspace_key(kAlt), platform::kNoAction},
      {"Tab", platform::tab_key(kPlain), platform::byte_key(9)},
      {"Shift+Tab", platform::tab_key(kShift), platform::scan_key(15)},
      {"Ctrl+Tab", platform::tab_key(kCtrl), platform::scan_key(148)},
      {"Ctrl+Shift+Tab", platform::tab_key(kCtrlShift), platform::kNoAction},
      {"Alt+Tab", platform::tab_key(kAlt), platform::kNoAction},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
