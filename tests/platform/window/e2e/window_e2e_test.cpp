// SPDX-License-Identifier: GPL-2.0-or-later
// The window under a private Xvfb, driven by xdotool. The probe program
// opens it through the platform API; the tests type keys, resize and close
// it, read its caption and size, show boxes and answer them, and read the
// pixels back as cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../probe_screen.h"
#include "support/box_capture.h"
#include "support/process.h"
#include "support/screen_capture.h"
#include "support/x_session.h"

namespace {

using namespace testsupport;

// ---------------------------------------------------------------------------
// Without a display

TEST(WindowWithoutDisplay, EndsWithExitCode1AndFreeglutsMessage) {
  // Finds a display number with no X socket. It starts at ":917" and appends a "1" (":9171",
  // ":91711", ...) while /tmp/.X11-unix holds a socket of that number, so the second case points
  // at a display no server answers.
  std::string unused_display = ":917";
  while (std::filesystem::exists("/tmp/.X11-unix/X" + unused_display.substr(1))) {
    unused_display += "1";
  }
  // These are two ways to have no usable display: DISPLAY removed from the environment, or DISPLAY
  // naming a number nobody serves. Both must end with the same exit code and message.
  struct Case {
    const char* what;
    std::vector<std::string> unset;
    std::map<std::string, std::string> set;
  } cases[] = {
      {"DISPLAY unset", {"DISPLAY"}, {}},
      {"no server on the display", {}, {{"DISPLAY", unused_display}}},
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.argv = {VARNOKE_WINDOW_PROBE};
    options.unset_env = c.unset;
    options.set_env = c.set;
    // Leak detection is off so that a sanitizer leak report cannot change the exit code, which is
    // compared exactly below.
    options.set_env["ASAN_OPTIONS"] = "detect_leaks=0";
    options.pipe_stdin = true;  // the probe ends at the end of its input
    Process probe(options);
    // The wait is bounded so that a probe that hangs fails the test instead of blocking it. An
    // empty optional means the probe was still running after 20 seconds.
    std::optional<ExitStatus> status = probe.wait(20s);
    ASSERT_TRUE(status) << c.what;
    // exited is false when a signal ended the probe, and the message then shows that signal's
    // number.
    EXPECT_TRUE(status->exited) << c.what << ": signal " << status->signal;
    EXPECT_EQ(status->code, 1) << c.what;
    EXPECT_NE(probe.stderr_text().find("failed to open display"), std::string::npos)
        << c.what << ": " << probe.stderr_text();
  }
}

// ---------------------------------------------------------------------------
// With a display

class WindowTest : public ::testing::Test {
 protected:
  // One Xvfb server is shared by every test of the suite. It is created before the first test and
  // deleted after the last, while each test starts its own probe.
  static void SetUpTestSuite() { xvfb_ = new XvfbSession; }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  // Each test starts with a fresh probe whose window is open and focused. A test that needs
  // arguments quits this probe and calls start_probe again.
  void SetUp() override { start_probe({}); }

  // A probe still running is asked to quit and given five seconds. A probe that a test has already
  // ended is left alone.
  void TearDown() override {
    if (probe_ && probe_->running()) {
      probe_->write_stdin("quit\n");
      probe_->wait(5s);
    }
  }

  // The probe prints "ready" once its window is set up. Only then is the X window of its pid
  // looked up and focused, so that the keys the test types go to it. A failed ASSERT here returns
  // only from this helper.
  void start_probe(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.argv = {VARNOKE_WINDOW_PROBE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.set_env = xvfb_->env();
    options.set_env["ASAN_OPTIONS"] = "detect_leaks=0";
    options.pipe_stdin = true;
    probe_ = std::make_unique<Process>(options);
    ASSERT_EQ(next_line(), "ready");
    window_ = x().wait_for_window_of(probe_->pid());
    ASSERT_NE(window_, 0u) << "no window; stderr: " << probe_->stderr_text();
    x().focus(window_);
  }

  // A new X client on the shared server's display is made for each call.
  XClient x() const { return XClient(xvfb_->display()); }
  void command(const std::string& c) { probe_->write_stdin(c + "\n"); }
  // If no line arrives within 10 seconds, the result is "<nothing; stderr: ...>". A failed
  // comparison then shows what the probe wrote to stderr, and the test does not wait forever.
  std::string next_line() {
    return probe_->read_line(10s).value_or("<nothing; stderr: " + probe_->stderr_text() + ">");
  }

  // Decodes the whole grid from the window's top-left pixel, taking probe::kBackground as the
  // background colour.
  std::vector<DecodedCell> screen_cells() {
    Image image = x().screenshot(window_);
    return decode_cells(image, 0, 0, runtime::kColumns, runtime::kRows, {{probe::kBackground}});
  }

  // Opens the probe's screen and waits until the window shows it.
  void open_screen() {
    // The "opened" reply only says the probe acted. The loop below polls every 50 ms for up to 10
    // seconds until the window is 640x480 and its first row starts with the probe's heading.
    command("open");
    ASSERT_EQ(next_line(), "opened");
    bool shown = wait_until(
        [&] {
          WindowGeometry g = x().geometry(window_);
          // The window starts at 640x400 and takes 640x480 only once the screen is open, so the
          // size shows the screen has arrived.
          if (g.width != 640 || g.height != 480) return false;
          return row_text(screen_cells(), runtime::kColumns, 0).starts_with(probe::kHeading);
        },
        10s, 50ms);
    ASSERT_TRUE(shown);
  }

  // The box window of the probe, once one is shown.
  WindowId wait_for_box() {
    // Any window of the probe's pid other than the main one is taken as the box. If none appears
    // within 10 seconds the result stays 0, which callers assert against.
    WindowId box = 0;
    wait_until(
        [&] {
          for (WindowId w : x().windows_of(probe_->pid())) {
            if (w != window_) box = w;
          }
          return box != 0;
        },
        10s, 50ms);
    return box;
  }

  // The box window can exist before it is painted, so the screenshot is read again until buttons
  // are found. If none appear within 10 seconds, the BoxText returned has no buttons.
  BoxText read_box_when_drawn(WindowId box) {
    BoxText text;
    wait_until(
        [&] {
          text = read_box(x().screenshot(box));
          return !text.buttons.empty();
        },
        10s, 50ms);
    return text;
  }

  // Proves that nothing reached the key queue before: the sentinel is the
  // next thing the probe reads.
  void expect_next_key_is_sentinel() {
    // "k" reads back as "key 107 0", 107 being its code. Any key that leaked into the queue
    // earlier would be read first and break this comparison.
    x().key({"k"});
    EXPECT_EQ(next_line(), "key 107 0");
  }

  static XvfbSession* xvfb_;
  std::unique_ptr<Process> probe_;
  WindowId window_ = 0;
};

XvfbSession* WindowTest::xvfb_ = nullptr;

// The caption is polled because the "titled" reply can come before the X server shows the new
// name.
TEST_F(WindowTest, OpensUntitledAt640x400ThenFollowsTheScreen) {
  EXPECT_EQ(x().window_name(window_), "Untitled");
  WindowGeometry g = x().geometry(window_);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 400);

  open_screen();
  command("title Varnoke V0.01");
  EXPECT_EQ(next_line(), "titled");
  EXPECT_TRUE(wait_until([&] { return x().window_name(window_) == "Varnoke V0.01"; }, 10s));
}

TEST_F(WindowTest, TitleSetBeforeTheWindowExistsIsItsFirstCaption) {
  // The SetUp probe is quit and awaited before a second one is started with --title. The caption
  // is then checked at once, with no polling.
  command("quit");
  probe_->wait(5s);
  start_probe({"--title", "Early title"});
  EXPECT_EQ(x().window_name(window_), "Early title");
}

TEST_F(WindowTest, ShowsEveryCellInItsColours) {
  open_screen();
  const std::vector<DecodedCell> cells = screen_cells();
  const auto expected = probe::expected_cells();
  platform::Palette palette = runtime::kDefaultPalette;
  palette[0] = probe::kBackground;
  // Cells come in row-major order with 80 per row. For example, i = 85 is reported as row 2,
  // column 6 (1-based).
  for (int i = 0; i < runtime::kRows * runtime::kColumns; ++i) {
    const runtime::Cell want = expected[static_cast<size_t>(i)];
    const DecodedCell& got = cells[static_cast<size_t>(i)];
    const int row1 = i / 80 + 1, col1 = i % 80 + 1;
    ASSERT_TRUE(got.matched) << "row " << row1 << " column " << col1;
    // Pixels alone cannot tell apart codes that share a glyph, such as the blank codes 0, 32 and
    // 255. So the expected code goes through canonical_code before the comparison.
    EXPECT_EQ(got.code, canonical_code(want.code)) << "row " << row1 << " column " << col1;
    // Code 219 is the full block, which inks every pixel of its cell and leaves no background to
    // read.
    if (want.code != 219) {
      EXPECT_EQ(got.bg, probe::kBackground) << "row " << row1 << " column " << col1;
    }
    // A space has no ink, so it has no foreground to check. The expected colour comes from the
    // default palette with entry 0 replaced by the probe's background.
    if (got.code != 32) {
      EXPECT_EQ(got.fg, palette[want.fg]) << "row " << row1 << " column " << col1;
    }
  }
  // The changed background entry, exactly.
  const Image image = x().screenshot(window_);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  // The last pixel row (479) and the right edge (639) are checked against the exact value of the
  // changed entry 0.
  EXPECT_EQ(image.at(0, 479), 0x512851u);
  EXPECT_EQ(image.at(639, 32), 0x512851u);
}

// Each X key name is paired with the line the probe prints, "key <ch> <scan>". A null read means
// the key gives nothing and no line is expected.
TEST_F(WindowTest, KeysArriveAsPcCodes) {
  struct Case {
    const char* key;
    const char* read;
  } cases[] = {
      {"Up", "key 0 72"},          {"Down", "key 0 80"},      {"Left", "key 0 75"},
      {"Right", "key 0 77"},       {"F1", "key 0 59"},        {"F12", "key 0 134"},
      {"shift+F1", "key 0 84"},    {"Escape", "key 27 0"},    {"ctrl+a", "key 1 0"},
      {"ctrl+z", "key 26 0"},      {"shift+Tab", "key 0 15"}, {"Tab", "key 9 0"},
      {"ctrl+Return", "key 10 0"}, {"Return", "key 13 0"},    {"ctrl+m", "key 13 0"},
      {"KP_Enter", "key 13 0"},    {"BackSpace", "key 8 0"},  {"Delete", "key 0 83"},
      {"Insert", "key 0 82"},      {"Home", "key 0 71"},      {"End", "key 0 79"},
      {"Prior", "key 0 73"},       {"Next", "key 0 81"},      {"a", "key 97 0"},
      {"A", "key 65 0"},           {"alt+x", "key 0 45"},     {"eacute", "key 233 0"},
      {"shift_L", nullptr},        {"ctrl+3", nullptr},       {"ctrl+8", nullptr},
      {"ctrl+2", nullptr},         {"ctrl+6", "key 30 0"},    {"ctrl+bracketleft", "key 27 0"},
      {"ctrl+minus", "key 31 0"},  {"ctrl+i", "key 9 0"},     {"z", "key 122 0"},
  };
  // All keys are typed in one call. Keys with a null read add no expected line, so after "eacute"
  // the next line expected is "key 30 0" for ctrl+6, the four ignored keys between them being
  // skipped.
  std::vector<std::string> keys;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    keys.push_back(c.key);
    if (c.read != nullptr) expected.push_back(c.read);
  }
  x().key(keys);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(next_line(), expected[i]) << "key #" << i;
  }
}

// Holding x for 1.5 seconds lets X's auto-repeat send more presses. The typed z marks the end:
// every line before "key 122 0" must be "key 120 0", and at least 3 must arrive.
TEST_F(WindowTest, HeldKeyRepeats) {
  x().key_down("x");
  std::this_thread::sleep_for(1500ms);
  x().key_up("x");
  x().key({"z"});
  int repeats = 0;
  for (std::string line = next_line(); line != "key 122 0"; line = next_line()) {
    ASSERT_EQ(line, "key 120 0");
    ++repeats;
  }
  EXPECT_GE(repeats, 3);
}

// After each resize, larger and then smaller, the window must be back at 640x480 within 10
// seconds.
TEST_F(WindowTest, ResizedWindowGoesBackToTheScreenSize) {
  open_screen();
  for (auto [w, h] : {std::pair{800, 600}, std::pair{320, 200}}) {
    x().resize(window_, w, h);
    EXPECT_TRUE(wait_until(
        [&] {
          WindowGeometry g = x().geometry(window_);
          return g.width == 640 && g.height == 480;
        },
        10s))
        << w << "x" << h;
  }
}

// A close request is reported each time it is sent. It neither ends the probe nor destroys the
// window, and it puts nothing in the key queue.
TEST_F(WindowTest, CloseButtonIsReportedAndTheWindowStays) {
  x().send_close_request(window_);
  EXPECT_EQ(next_line(), "close");
  x().send_close_request(window_);
  EXPECT_EQ(next_line(), "close");
  EXPECT_TRUE(probe_->running());
  EXPECT_TRUE(x().window_exists(window_));
  expect_next_key_is_sentinel();
}

TEST_F(WindowTest, PauseAndBreakKeys) {
  // One key at a time: the probe reads each request back from the run
  // state, where two alike in a row would be one. A key that asks for
  // nothing is followed by the sentinel, which then comes next.
  // Num Lock is pressed twice so that it ends as it began.
  struct Press {
    const char* key;
    const char* want;  // null: nothing
  } presses[] = {
      {"Pause", "pause"},         {"ctrl+Pause", "break"},
      {"Scroll_Lock", nullptr},   {"ctrl+Scroll_Lock", "break"},
      {"ctrl+Num_Lock", "pause"}, {"ctrl+Num_Lock", "pause"},
      {"Num_Lock", nullptr},      {"Scroll_Lock", nullptr},
  };
  // A press that asks for nothing is checked with the sentinel. The final sentinel after the loop
  // shows that no press left anything behind.
  for (const Press& p : presses) {
    x().key({p.key});
    if (p.want) {
      EXPECT_EQ(next_line(), p.want) << p.key;
    } else {
      expect_next_key_is_sentinel();
    }
  }
  expect_next_key_is_sentinel();
}

TEST_F(WindowTest, ReportBoxShowsTitleLinesAndButtons) {
  open_screen();
  command("box yesno");
  const WindowId box = wait_for_box();
  ASSERT_NE(box, 0u);
  EXPECT_EQ(x().window_name(box), "Unhandled Error #9");
  const BoxText text = read_box_when_drawn(box);
  EXPECT_EQ(text.lines,
            (std::vector<std::string>{"Line:46", "Subscript out of range", "Continue?"}));
  ASSERT_EQ(text.buttons.size(), 2u);
  EXPECT_EQ(text.buttons[0].label, "Yes");
  EXPECT_TRUE(text.buttons[0].focused);
  EXPECT_EQ(text.buttons[1].label, "No");
  EXPECT_FALSE(text.buttons[1].focused);
  // The box stands over the middle of the window, which still shows the screen.
  const WindowGeometry g = x().geometry(box);
  EXPECT_GT(g.x, 0);
  EXPECT_GT(g.y, 0);
  EXPECT_LT(g.x + g.width, 640);
  EXPECT_LT(g.y + g.height, 480);
  // kSentenceRow1 is 1-based while row_text takes a 0-based row, hence the -1.
  EXPECT_EQ(row_text(screen_cells(), runtime::kColumns, probe::kSentenceRow1 - 1)
                .substr(0, probe::kSentence.size()),
            probe::kSentence);
  // Return answers the focused Yes. The box must then disappear, and the sentinel shows the Return
  // did not also reach the key queue.
  x().key({"Return"});
  EXPECT_EQ(next_line(), "box Yes");
  EXPECT_TRUE(wait_until([&] { return !x().window_exists(box); }, 10s));
  expect_next_key_is_sentinel();
}

TEST_F(WindowTest, BoxAnswers) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int click_button;    // -1: none
    bool focus_the_box;  // type into the box itself rather than the main window
    const char* answer;
  } cases[] = {
      {"Enter answers the default", {"Return"}, -1, false, "box Yes"},
      {"y", {"y"}, -1, false, "box Yes"},
      {"N", {"N"}, -1, false, "box No"},
      {"Tab then Enter", {"Tab", "Return"}, -1, false, "box No"},
      {"Right, Left, Enter", {"Right", "Left", "Return"}, -1, false, "box Yes"},
      {"Shift+Tab then Space", {"shift+Tab", "space"}, -1, false, "box No"},
      {"n typed into the box", {"n"}, -1, true, "box No"},
      {"click on No", {}, 1, false, "box No"},
      {"click on Yes after Tab", {"Tab"}, 0, false, "box Yes"},
  };
  // Each case opens a new box on the same probe. Focus goes back to the main window after the
  // answer, so that the sentinel "k" reaches the probe's key queue and not a box.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    command("box yesno");
    const WindowId box = wait_for_box();
    ASSERT_NE(box, 0u);
    const BoxText text = read_box_when_drawn(box);
    ASSERT_EQ(text.buttons.size(), 2u);
    if (c.focus_the_box) x().focus(box);
    if (!c.keys.empty()) x().key(c.keys);
    if (c.click_button >= 0) {
      // The click lands on the button's centre as read from the box's pixels. In "click on Yes
      // after Tab", the Tab moves focus to No, yet the click still picks Yes.
      const BoxButtonText& b = text.buttons[static_cast<size_t>(c.click_button)];
      x().click(box, b.centre_x_px, b.centre_y_px);
    }
    EXPECT_EQ(next_line(), c.answer);
    EXPECT_TRUE(wait_until([&] { return !x().window_exists(box); }, 10s));
    x().focus(window_);
    expect_next_key_is_sentinel();
  }
}

TEST_F(WindowTest, MainWindowTakesNoKeysWhileABoxIsOpen) {
  command("box yesno");
  const WindowId box = wait_for_box();
  ASSERT_NE(box, 0u);
  read_box_when_drawn(box);
  // Pause and Break are requests to the run, not keys: they are reported
  // at once and take effect once the box is answered.
  x().key({"x", "F1", "Escape", "Pause", "ctrl+Scroll_Lock", "Tab"});
  // If x, F1 or Escape had reached the key queue, their "key ..." lines would appear here. The
  // sentinel at the end also shows they were dropped rather than held for later.
  EXPECT_EQ(next_line(), "pause");
  EXPECT_EQ(next_line(), "break");
  // The box took the Tab: No has the focus now, and the box is still open.
  EXPECT_TRUE(wait_until(
      [&] {
        BoxText text = read_box(x().screenshot(box));
        return text.buttons.size() == 2 && text.buttons[1].focused;
      },
      10s));
  x().key({"Return"});
  EXPECT_EQ(next_line(), "box No");
  expect_next_key_is_sentinel();
}

TEST_F(WindowTest, CloseButtonsWhileABoxIsOpen) {
  command("box yesno");
  const WindowId box = wait_for_box();
  ASSERT_NE(box, 0u);
  read_box_when_drawn(box);
  x().send_close_request(box);      // the box's own close button does nothing
  x().send_close_request(window_);  // the main window's is reported at once
  EXPECT_EQ(next_line(), "close");
  // The box's own close request left it open. Return then answers it with the default, Yes.
  EXPECT_TRUE(x().window_exists(box));
  x().key({"Return"});
  EXPECT_EQ(next_line(), "box Yes");
}

TEST_F(WindowTest, CriticalBoxHasOkAlone) {
  command("box ok");
  const WindowId box = wait_for_box();
  ASSERT_NE(box, 0u);
  EXPECT_EQ(x().window_name(box), "Critical Error #2");
  const BoxText text = read_box_when_drawn(box);
  EXPECT_EQ(text.lines, std::vector<std::string>{"Out of memory"});
  ASSERT_EQ(text.buttons.size(), 1u);
  EXPECT_EQ(text.buttons[0].label, "OK");
  // With one button, y and Escape together give a single "box Ok" line. The sentinel then shows
  // that the other key did not reach the main window's queue.
  x().key({"y", "Escape"});
  EXPECT_EQ(next_line(), "box Ok");
  expect_next_key_is_sentinel();
}

}  // namespace
