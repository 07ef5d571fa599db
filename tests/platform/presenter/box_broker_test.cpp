// SPDX-License-Identifier: GPL-2.0-or-later
// The box broker with real threads: askers sleep on the doorbell while the
// test plays the front-end (keys, clicks) and the rest of the run (an end
// that cannot wait, a lost display), in every order the front-ends meet.
#include "platform/presenter/box_broker.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/presenter/box_asker.h"
#include "platform/presenter/pc_keys.h"
#include "runtime/front_end.h"

namespace {

using platform::KeyAction;
using runtime::BoxAnswer;
using runtime::BoxButtons;
using runtime::BoxRequest;

// Every box of a case has a title of its own; steps name boxes by title.
const BoxRequest kReport{
    "Unhandled Error #9", {"Line:46", "Subscript out of range", "Continue?"}, BoxButtons::YesNo};
const BoxRequest kReport62{
    "Unhandled Error #62", {"Line:77", "Input past end of file", "Continue?"}, BoxButtons::YesNo};
const BoxRequest kCritical{"Critical Error", {"Division by zero"}, BoxButtons::Ok};

const KeyAction kEnter = platform::byte_key(platform::kEnterCode);
const KeyAction kEsc = platform::byte_key(platform::kEscCode);
const KeyAction kTab = platform::byte_key(platform::kTabCode);
const KeyAction kRight = platform::scan_key(77);
const KeyAction kLeft = platform::scan_key(75);
const KeyAction kShiftTab = platform::scan_key(15);

struct Step {
  enum class Kind {
    Ask,            // a thread asks for `box`
    Open,           // the open boxes are `titles`, oldest first (waits for it)
    Key,            // the front-end hands `key` to the newest box; `taken`: whether it took it
    Focus,          // a mouse button goes down on button `button` of box `title`
    Click,          // ... and comes up there: the box is answered `answer`
    EndAtOnce,      // SIGTERM, SIGHUP: the run ends without waiting for a box
    DisplayGone,    // the X connection broke, the terminal hung up
    Answered,       // the asker of `title` has `answer`
    Waiting,        // the asker of `title` still waits
    AskOnUiThread,  // the front-end's own thread asks for `box`: `answer` at once
    ManyAtOnce,     // `count` threads ask at once; keys answer them newest first
  };
  Kind kind;
  const BoxRequest* box = nullptr;
  std::string title = {};
  std::vector<std::string> titles = {};
  KeyAction key{};
  bool taken = true;
  int button = 0;
  std::optional<BoxAnswer> answer = {};
  int count = 0;
};

Step ask(const BoxRequest& box) {
  return {Step::Kind::Ask, &box};
}
Step open(std::vector<std::string> titles) {
  return {.kind = Step::Kind::Open, .titles = std::move(titles)};
}
Step key(KeyAction k, bool taken = true) {
  return {.kind = Step::Kind::Key, .key = k, .taken = taken};
}
Step focus(const BoxRequest& box, int button) {
  return {.kind = Step::Kind::Focus, .title = box.title, .button = button};
}
Step click(const BoxRequest& box, BoxAnswer a) {
  return {.kind = Step::Kind::Click, .title = box.title, .answer = a};
}
Step end_at_once() {
  return {Step::Kind::EndAtOnce};
}
Step display_gone() {
  return {Step::Kind::DisplayGone};
}
Step answered(const BoxRequest& box, BoxAnswer a) {
  return {.kind = Step::Kind::Answered, .title = box.title, .answer = a};
}
Step waiting(const BoxRequest& box) {
  return {.kind = Step::Kind::Waiting, .title = box.title};
}
Step ask_on_ui_thread(const BoxRequest& box, BoxAnswer a) {
  return {.kind = Step::Kind::AskOnUiThread, .box = &box, .answer = a};
}
Step many_at_once(int count) {
  return {.kind = Step::Kind::ManyAtOnce, .count = count};
}

struct Case {
  const char* what;
  std::vector<Step> steps;
};

const std::vector<Case> kCases = {
    // Asked, then answered by keys.
    {"Enter answers the default, Yes",
     {ask(kReport), open({kReport.title}), key(kEnter), answered(kReport, BoxAnswer::Yes),
      open({})}},
    {"y answers Yes",
     {ask(kReport), open({kReport.title}), key(platform::byte_key('y')),
      answered(kReport, BoxAnswer::Yes)}},
    {"N answers No",
     {ask(kReport), open({kReport.title}), key(platform::byte_key('N')),
      answered(kReport, BoxAnswer::No), open({})}},
    {"Enter answers OK",
     {ask(kCritical), open({kCritical.title}), key(kEnter), answered(kCritical, BoxAnswer::Ok)}},
    {"Esc answers OK",
     {ask(kCritical), open({kCritical.title}), key(kEsc), answered(kCritical, BoxAnswer::Ok)}},
    {"O answers OK",
     {ask(kCritical), open({kCritical.title}), key(platform::byte_key('O')),
      answered(kCritical, BoxAnswer::Ok)}},
    {"Space answers the focused button",
     {ask(kReport), open({kReport.title}), key(platform::byte_key(' ')),
      answered(kReport, BoxAnswer::Yes)}},
    // The focus is kept between keys.
    {"Tab then Enter answers No",
     {ask(kReport), open({kReport.title}), key(kTab), waiting(kReport), key(kEnter),
      answered(kReport, BoxAnswer::No)}},
    {"Tab twice wraps round to Yes",
     {ask(kReport), open({kReport.title}), key(kTab), key(kTab), key(kEnter),
      answered(kReport, BoxAnswer::Yes)}},
    {"Right then Enter answers No",
     {ask(kReport), open({kReport.title}), key(kRight), key(kEnter),
      answered(kReport, BoxAnswer::No)}},
    {"Right, Left, Enter answers Yes",
     {ask(kReport), open({kReport.title}), key(kRight), key(kLeft), key(kEnter),
      answered(kReport, BoxAnswer::Yes)}},
    {"Shift+Tab from Yes, then Space answers No",
     {ask(kReport), open({kReport.title}), key(kShiftTab), key(platform::byte_key(' ')),
      answered(kReport, BoxAnswer::No)}},
    // Keys that answer nothing are still the box's, not the program's.
    {"Esc, o and other keys leave a question open",
     {ask(kReport), open({kReport.title}), key(kEsc), key(platform::byte_key('o')),
      key(platform::byte_key('x')), key(platform::scan_key(59)), key(platform::byte_key(8)),
      waiting(kReport), open({kReport.title}), key(platform::byte_key('n')),
      answered(kReport, BoxAnswer::No)}},
    {"n has no button in an OK box",
     {ask(kCritical), open({kCritical.title}), key(platform::byte_key('n')), waiting(kCritical),
      key(kEnter), answered(kCritical, BoxAnswer::Ok)}},
    {"without a box a key is not taken", {key(kEnter, false), open({})}},
    // Clicks.
    {"a click on No answers No",
     {ask(kReport), open({kReport.title}), focus(kReport, 1), waiting(kReport),
      click(kReport, BoxAnswer::No), answered(kReport, BoxAnswer::No), open({})}},
    {"a button focused by the mouse is the one Enter takes",
     {ask(kReport), open({kReport.title}), focus(kReport, 1), key(kEnter),
      answered(kReport, BoxAnswer::No)}},
    {"a click on a box that is gone does nothing",
     {ask(kReport), open({kReport.title}), key(kEnter), answered(kReport, BoxAnswer::Yes),
      click(kReport, BoxAnswer::No), ask(kReport62), open({kReport62.title}), waiting(kReport62),
      key(kEnter), answered(kReport62, BoxAnswer::Yes)}},
    // Several boxes from several threads: the newest is on top and takes the keys.
    {"three askers, answered newest first",
     {ask(kReport), open({kReport.title}), ask(kCritical), open({kReport.title, kCritical.title}),
      ask(kReport62), open({kReport.title, kCritical.title, kReport62.title}),
      key(platform::byte_key('n')), answered(kReport62, BoxAnswer::No), waiting(kCritical),
      waiting(kReport), open({kReport.title, kCritical.title}), key(kEnter),
      answered(kCritical, BoxAnswer::Ok), waiting(kReport), key(kTab), key(kEnter),
      answered(kReport, BoxAnswer::No), open({})}},
    {"an older box answered by a click leaves the newer one on top",
     {ask(kReport), open({kReport.title}), ask(kReport62), open({kReport.title, kReport62.title}),
      click(kReport, BoxAnswer::No), answered(kReport, BoxAnswer::No), waiting(kReport62),
      open({kReport62.title}), key(platform::byte_key('y')), answered(kReport62, BoxAnswer::Yes)}},
    {"eight threads at once", {many_at_once(8), open({})}},
    // An end that cannot wait.
    {"an end before the ask answers No and shows nothing",
     {end_at_once(), ask(kReport), answered(kReport, BoxAnswer::No), ask(kCritical),
      answered(kCritical, BoxAnswer::No), open({})}},
    {"an end while the asker waits answers No and takes the box down",
     {ask(kReport), open({kReport.title}), end_at_once(), answered(kReport, BoxAnswer::No),
      open({}), key(kEnter, false)}},
    {"an end while several wait answers them all",
     {ask(kReport), open({kReport.title}), ask(kCritical), open({kReport.title, kCritical.title}),
      end_at_once(), answered(kReport, BoxAnswer::No), answered(kCritical, BoxAnswer::No),
      open({})}},
    {"an end after the answer keeps the answer",
     {ask(kReport), open({kReport.title}), key(platform::byte_key('y')), end_at_once(),
      answered(kReport, BoxAnswer::Yes)}},
    // The front-end's own thread cannot wait for a key it alone reads.
    {"a question asked on the UI thread is not shown",
     {ask_on_ui_thread(kReport, BoxAnswer::NotShown), open({})}},
    {"an OK box asked on the UI thread is not shown",
     {ask_on_ui_thread(kCritical, BoxAnswer::NotShown), open({})}},
    {"a UI-thread ask leaves other threads' boxes alone",
     {ask(kReport), open({kReport.title}), ask_on_ui_thread(kCritical, BoxAnswer::NotShown),
      open({kReport.title}), waiting(kReport), key(kEnter), answered(kReport, BoxAnswer::Yes)}},
    // The display or the terminal gone: nobody can answer.
    {"after the display is gone a question is No, an OK box OK",
     {display_gone(), ask(kReport), answered(kReport, BoxAnswer::No), ask(kCritical),
      answered(kCritical, BoxAnswer::Ok), open({})}},
    {"the display going answers the open boxes",
     {ask(kReport), open({kReport.title}), ask(kCritical), open({kReport.title, kCritical.title}),
      display_gone(), answered(kReport, BoxAnswer::No), answered(kCritical, BoxAnswer::Ok),
      open({})}},
    {"a UI-thread ask after the display is gone counts as gone",
     {display_gone(), ask_on_ui_thread(kReport, BoxAnswer::No), open({})}},
    {"an end and a lost display together: the lost display's answers",
     {ask(kCritical), open({kCritical.title}), display_gone(), end_at_once(),
      answered(kCritical, BoxAnswer::Ok)}},
};

// Titles for the askers of ManyAtOnce.
std::string many_title(int i) {
  return "Unhandled Error #" + std::to_string(100 + i);
}

class BoxBrokerOrders : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    askers_.clear();  // lets any asker still waiting go
    last_ids_.clear();
    clean();
  }
  static void clean() {
    runtime::reset_run_state();
    platform::reset_box_broker();
  }

  void run(const Step& step) {
    using K = Step::Kind;
    switch (step.kind) {
      case K::Ask:
        askers_[step.box->title] = std::make_unique<box_test::BoxAsker>(*step.box);
        return;
      case K::Open:
        EXPECT_TRUE(box_test::wait_for([&] { return box_test::open_titles() == step.titles; }))
            << "open: " << testing::PrintToString(box_test::open_titles());
        return;
      case K::Key:
        EXPECT_EQ(platform::press_box_key(step.key), step.taken);
        return;
      case K::Focus:
        platform::focus_box_button(box_test::box_id(step.title), step.button);
        return;
      case K::Click: {
        // A box that is gone has no id here: take the id it had.
        uint64_t id = box_test::box_id(step.title);
        if (id == 0) id = last_ids_[step.title];
        platform::answer_box(id, *step.answer);
        return;
      }
      case K::EndAtOnce:
        box_test::end_at_once();
        return;
      case K::DisplayGone:
        platform::display_gone();
        return;
      case K::Answered:
        ASSERT_TRUE(askers_.count(step.title)) << step.title;
        EXPECT_EQ(askers_[step.title]->answer(), step.answer) << step.title;
        return;
      case K::Waiting:
        ASSERT_TRUE(askers_.count(step.title)) << step.title;
        EXPECT_FALSE(askers_[step.title]->answered()) << step.title;
        return;
      case K::AskOnUiThread: {
        // This thread plays the front-end's own; a thread of its own keeps
        // the mark from leaking into the next case.
        std::optional<BoxAnswer> answer;
        std::atomic<bool> done{false};
        testing::internal::CaptureStderr();
        std::thread ui([&] {
          platform::mark_ui_thread();
          answer = platform::ask_box(*step.box);
          done.store(true);
          runtime::ring_doorbell();
        });
        const bool at_once = box_test::wait_for([&] { return done.load(); });
        if (!at_once) {  // waiting there would hang the front-end
          box_test::end_at_once();
          platform::display_gone();
        }
        ui.join();
        EXPECT_TRUE(at_once);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, step.answer);
        if (answer == BoxAnswer::NotShown) {
          EXPECT_NE(written.find(step.box->title), std::string::npos) << written;
        }
        return;
      }
      case K::ManyAtOnce:
        many_at_once(step.count);
        return;
    }
  }

  // Threads ask at once; the broker lines them up in the order they came,
  // and each key goes to the newest, whose asker alone gets its answer.
  void many_at_once(int count) {
    std::vector<BoxRequest> boxes;
    for (int i = 0; i < count; ++i)
      boxes.push_back({many_title(i), {"Continue?"}, BoxButtons::YesNo});
    std::vector<std::unique_ptr<box_test::BoxAsker>> many;
    for (const BoxRequest& box : boxes) many.push_back(std::make_unique<box_test::BoxAsker>(box));
    ASSERT_TRUE(box_test::wait_for(
        [&] { return platform::open_boxes().boxes.size() == static_cast<size_t>(count); }));
    for (int left = count; left > 0; --left) {
      const platform::OpenBoxes open = platform::open_boxes();
      ASSERT_EQ(open.boxes.size(), static_cast<size_t>(left));
      for (size_t i = 1; i < open.boxes.size(); ++i) {
        EXPECT_LT(open.boxes[i - 1].id, open.boxes[i].id) << "oldest first";
      }
      const std::string newest = open.boxes.back().request.title;
      const int index = std::stoi(newest.substr(newest.find('#') + 1)) - 100;
      const BoxAnswer want = left % 2 == 0 ? BoxAnswer::Yes : BoxAnswer::No;
      EXPECT_TRUE(platform::press_box_key(platform::byte_key(want == BoxAnswer::Yes ? 'y' : 'n')));
      EXPECT_EQ(many[static_cast<size_t>(index)]->answer(), want) << newest;
      for (int i = 0; i < count; ++i) {
        if (box_test::box_open(many_title(i))) {
          EXPECT_FALSE(many[static_cast<size_t>(i)]->answered()) << many_title(i);
        }
      }
    }
  }

  void remember_ids() {
    for (const platform::OpenBox& box : platform::open_boxes().boxes) {
      last_ids_[box.request.title] = box.id;
    }
  }

  std::map<std::string, std::unique_ptr<box_test::BoxAsker>> askers_;
  std::map<std::string, uint64_t> last_ids_;

 public:
  void play(const Case& c) {
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      remember_ids();
      run(c.steps[i]);
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(BoxBrokerOrders, EveryOrderOfAskAnswerAndEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    play(c);
    TearDown();
    SetUp();
  }
}

// The front-ends redraw when the version moves and are woken for it; a key
// that changes nothing moves nothing.
std::atomic<int> wake_ups{0};

class BoxBrokerVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::reset_run_state();
    platform::reset_box_broker();
    wake_ups = 0;
    runtime::bind_front_end({.wake = [] { ++wake_ups; }});
  }
  void TearDown() override {
    runtime::bind_front_end({});
    runtime::reset_run_state();
  }
};

TEST_F(BoxBrokerVersion, MovesWithEveryChangeOfWhatIsShown) {
  const uint64_t before = platform::box_version();
  box_test::BoxAsker asker(kReport);
  ASSERT_TRUE(box_test::wait_for([] { return box_test::box_open(kReport.title); }));
  struct Check {
    const char* what;
    KeyAction key;
    bool moves;
    int focused;  // of the snapshot afterwards
  } checks[] = {
      {"a key that answers nothing", platform::byte_key('x'), false, 0},
      {"Tab moves the focus", kTab, true, 1},
      {"Right from the last button wraps", kRight, true, 0},
      {"Esc in a question", kEsc, false, 0},
  };
  uint64_t shown = platform::box_version();
  EXPECT_NE(shown, before) << "opening";
  EXPECT_TRUE(box_test::wait_for([] { return wake_ups.load() >= 1; }))
      << "the front-end is woken for a box asked from another thread";
  for (const Check& c : checks) {
    const int woken = wake_ups.load();
    EXPECT_TRUE(platform::press_box_key(c.key));
    const platform::OpenBoxes open = platform::open_boxes();
    EXPECT_EQ(open.version != shown, c.moves) << c.what;
    EXPECT_EQ(wake_ups.load() != woken, c.moves) << c.what;
    ASSERT_EQ(open.boxes.size(), 1u);
    EXPECT_EQ(open.boxes[0].focused, c.focused) << c.what;
    shown = open.version;
  }
  platform::focus_box_button(box_test::box_id(kReport.title), 1);
  EXPECT_NE(platform::box_version(), shown) << "a button pressed with the mouse";
  shown = platform::box_version();
  platform::focus_box_button(box_test::box_id(kReport.title), 2);
  EXPECT_EQ(platform::box_version(), shown) << "a button the box does not have";
  EXPECT_TRUE(platform::press_box_key(kEnter));
  EXPECT_EQ(asker.answer(), BoxAnswer::No);
  EXPECT_NE(platform::box_version(), shown) << "answering";
  EXPECT_TRUE(platform::open_boxes().boxes.empty());
}

TEST_F(BoxBrokerVersion, AWithdrawnBoxMovesItAndWakesTheFrontEnd) {
  box_test::BoxAsker asker(kCritical);
  ASSERT_TRUE(box_test::wait_for([] { return box_test::box_open(kCritical.title); }));
  const uint64_t shown = platform::box_version();
  const int woken = wake_ups.load();
  box_test::end_at_once();
  EXPECT_EQ(asker.answer(), BoxAnswer::No);
  EXPECT_NE(platform::box_version(), shown);
  EXPECT_TRUE(box_test::wait_for([&] { return wake_ups.load() > woken; }));
}

}  // namespace
