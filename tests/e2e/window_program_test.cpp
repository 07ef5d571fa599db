// SPDX-License-Identifier: GPL-2.0-or-later
// What only the window front-end of the whole program shows: the start
// without a display, the critical box of an arithmetic trap, the window or
// the display taken away by another X client; the name and icon it shows
// to the desktop. The ends with a report open are rows of the shared
// scenarios.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/program_copy.h"
#include "e2e/steps.h"
#include "e2e/window_session.h"
#include "support/privileged.h"
#include "support/process.h"
#include "support/process_memory.h"
#include "support/x_session.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A screen with many pixels gets a window at a whole-number scale: from
// --scale, else from GDK_SCALE; each screen pixel an N x N block, the size
// kept, a box's buttons clicked through the scale; lowered to what fits.
TEST(WindowProgram, ScaledWindowsForScreensThatAskForIt) {
  const struct {
    const char* what;
    const char* screen;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int scale;
  } cases[] = {
      {"--scale 2 on 2560 x 1600", "2560x1600x24", {"--scale", "2"}, {}, 2},
      {"GDK_SCALE=2 on 2560 x 1600", "2560x1600x24", {}, {{"GDK_SCALE", "2"}}, 2},
      {"--scale 2 on 1024 x 768: does not fit", "1024x768x24", {"--scale", "2"}, {}, 1},
      {"GDK_SCALE=2 on 1024 x 768: does not fit", "1024x768x24", {}, {{"GDK_SCALE", "2"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::XvfbSession xvfb(c.screen);
    testsupport::XClient x(xvfb.display());
    ProgramCopy copy(VARNOKE_WINDOW_BIN, {});
    testsupport::SpawnOptions options;
    options.argv = {copy.program().string()};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.set_env = c.env;
    options.set_env["DISPLAY"] = xvfb.display();
    options.unset_env = {"GDK_SCALE"};
    if (c.env.count("GDK_SCALE") != 0) options.unset_env.clear();
    testsupport::Process program(options);
    const testsupport::WindowId window = x.wait_for_window_of(program.pid());
    ASSERT_NE(window, 0u);
    x.move(window, 0, 0);
    const int w = 640 * c.scale;
    const int h = 480 * c.scale;
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
          const auto g = x.geometry(window);
          return g.width == w && g.height == h;
        },
        10s, 50ms))
        << x.geometry(window).width << " x " << x.geometry(window).height;
    // Back to its size after a resize.
    x.resize(window, 700, 500);
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
          const auto g = x.geometry(window);
          return g.width == w && g.height == h;
        },
        10s, 50ms));
    // The picture: the PIN prompt, each of its pixels an N x N block.
    testsupport::Image shot;
    const bool prompt = testsupport::wait_until(
        [&] {
          shot = x.screenshot(window);
          if (shot.width != w || shot.height != h) return false;
          testsupport::Image small{640, 480, std::vector<testsupport::Rgb>(640 * 480)};
          for (int y = 0; y < 480; ++y)
            for (int px = 0; px < 640; ++px)
              small.pixels[static_cast<size_t>(y * 640 + px)] = shot.at(px * c.scale, y * c.scale);
          const auto cells = testsupport::decode_cells(small, 0, 0, 80, 30);
          return testsupport::row_text(cells, 80, 5).substr(9, 13) == "Enter PIN No:";
        },
        10s, 100ms);
    ASSERT_TRUE(prompt) << "no PIN prompt at the scale";
    int odd = 0;
    for (int y = 0; y < h; ++y)
      for (int px = 0; px < w; ++px)
        odd += shot.at(px, y) != shot.at(px - px % c.scale, y - y % c.scale) ? 1 : 0;
    EXPECT_EQ(odd, 0) << "pixels that differ from their block";
    // A report box, its No button clicked through the scale.
    x.focus(window);
    x.key({"minus", "minus", "5", "1", "2", "Return"});
    testsupport::WindowId box = 0;
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
          for (auto id : x.windows_of(program.pid()))
            if (id != window) box = id;
          return box != 0;
        },
        10s, 50ms));
    const auto g = x.geometry(box);
    EXPECT_EQ(g.width % (8 * c.scale), 0);
    EXPECT_EQ(g.height % (16 * c.scale), 0);
    // The buttons are on the box's third row from the bottom; No is the
    // right one of the two, centred.
    const int cols = g.width / (8 * c.scale);
    const int rows = g.height / (16 * c.scale);
    const int no_col = cols / 2 + 1 + 4;  // the gap, then half of No's 8 cells
    x.click(box, no_col * 8 * c.scale + 4 * c.scale, (rows - 2) * 16 * c.scale + 8 * c.scale);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "No was not clicked";
    EXPECT_TRUE(status->exited && status->code == 0);
  }
}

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

TEST(WindowProgram, WindowDestroyedByAnotherClientEndsLikeTheCloseButton) {
  auto s = start_window_session({});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  destroy_main_window(*s);
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST(WindowProgram, LostDisplayConnectionClosesTheStreamsAndExitsWithOne) {
  auto s = start_window_session(big_file());
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  const auto e1 = start_big_job(*s);
  ASSERT_TRUE(std::filesystem::exists(e1));
  cut_display_connection(*s);
  EXPECT_EQ(s->wait_exit(), 1);
  // What was written stays, and nothing is written after the end.
  const auto size = std::filesystem::file_size(e1);
  EXPECT_GT(size, 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::filesystem::file_size(e1), size);
}

// The X server dies, whatever the program shows: the end is the lost
// display's, exit code 1, never the 0 of a report answered No. A box is
// tried more than once: the box and the exit code used to race.
TEST(WindowProgram, KilledDisplayServerExitsWithOneWhateverIsOpen) {
  const std::pair<const char*, void (*)(Session&)> states[] = {
      {"a report box", [](Session& s) { ASSERT_TRUE(open_report(s).has_value()); }},
      {"a report box, again", [](Session& s) { ASSERT_TRUE(open_report(s).has_value()); }},
      {"a report box, a third time", [](Session& s) { ASSERT_TRUE(open_report(s).has_value()); }},
      {"the PIN prompt", [](Session& s) { ASSERT_TRUE(s.wait_for_text(6, 10, "Enter PIN No:")); }},
      {"the file prompt", [](Session& s) { enter_pin(s, "1234"); }},
      {"the closing prompt",
       [](Session& s) {
         s.type("q");
         s.press(Key::Enter);
         ASSERT_TRUE(s.wait_for_text(30, 1, "Press any key to continue"));
       }},
  };
  for (const auto& [what, reach] : states) {
    SCOPED_TRACE(what);
    auto s = start_window_session({});
    ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
    reach(*s);
    kill_display_server(*s);
    EXPECT_EQ(s->wait_exit(), 1);
  }
}

// A PIN typed into the window leaves no copy in the program's memory once
// the key is cut: searched through /proc as root after the job and at the
// closing prompt.
TEST(PrivilegedWindowProgram, ATypedPinLeavesNoCopyInMemory) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
  const std::string pin_text = "-QWKZXV5678";  // only the last four count
  auto s = start_window_session({{"E2_t.txt", "zbbdq zbbdq\n"}});
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  const pid_t pid = window_program_pid(*s);
  auto expect_no_pin = [&](const char* when) {
    for (const std::string& needle : {pin_text, std::string("QWKZXV")}) {
      std::string list;
      for (const std::string& w : testsupport::memory_holding(pid, needle)) list += "\n  " + w;
      EXPECT_TRUE(list.empty()) << when << ": \"" << needle << "\" found in" << list;
    }
  };
  enter_pin(*s, pin_text);
  enter_file(*s, "E2_t.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Decryption Done -> D2_"));
  ASSERT_TRUE(s->wait_for_text(22, 10, "Press Enter to continue: "));
  expect_no_pin("after the job");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  s->type("q");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  expect_no_pin("at the closing prompt");
  s->type("z");
  EXPECT_EQ(s->wait_exit(), 0);
}

// The StartupWMClass of the desktop entry that installs with the program.
std::string startup_wm_class() {
  std::ifstream entry(VARNOKE_DESKTOP_ENTRY);
  const std::string key = "StartupWMClass=";
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

// The values of a format-32 property, as `xprop` reads them back.
std::vector<uint64_t> cardinals(const testsupport::XClient& x, testsupport::WindowId window,
                                const std::string& property) {
  auto r = testsupport::run_command({"xprop", "-id", std::to_string(window), "-notype", "-f",
                                     property, "32c", "=$0+\n", property},
                                    {{"DISPLAY", x.display()}});
  std::vector<uint64_t> values;
  const auto equals = r.out.find('=');
  if (equals == std::string::npos) return values;
  std::stringstream list(r.out.substr(equals + 1));
  for (std::string item; std::getline(list, item, ',');) values.push_back(std::stoull(item));
  return values;
}

TEST(WindowProgram, NamesItsDesktopEntryAndCarriesItsIconInEverySize) {
  ProgramCopy copy(VARNOKE_WINDOW_BIN, {});
  testsupport::XvfbSession xvfb;
  testsupport::XClient x(xvfb.display());
  testsupport::SpawnOptions options;
  options.argv = {copy.program().string()};
  options.set_env = xvfb.env();
  testsupport::Process program(options);
  const testsupport::WindowId window = x.wait_for_window_of(program.pid());
  ASSERT_NE(window, 0u);

  auto wm_class =
      testsupport::run_command({"xprop", "-id", std::to_string(window), "WM_CLASS"}, xvfb.env());
  EXPECT_EQ(wm_class.out, "WM_CLASS(STRING) = \"varnoke\", \"Varnoke\"\n");
  EXPECT_EQ(startup_wm_class(), "Varnoke");

  // Width, height, then 0xAARRGGBB per pixel, for each size in turn. The
  // icon's corners are clear, most of it is the opaque screen, and its key
  // bar is yellow where it lies on whole pixels.
  struct Size {
    uint64_t side_px;
    uint64_t yellow_x, yellow_y;  // a pixel inside the key bar; 0: not checked
  };
  const Size sizes[] = {{16, 0, 0}, {32, 0, 0}, {48, 0, 0}, {64, 10, 15}, {128, 20, 30}};
  const std::vector<uint64_t> icon = cardinals(x, window, "_NET_WM_ICON");
  size_t at = 0;
  for (const Size& size : sizes) {
    ASSERT_LE(at + 2, icon.size()) << "no icon of " << size.side_px << " px";
    EXPECT_EQ(icon[at], size.side_px);
    EXPECT_EQ(icon[at + 1], size.side_px);
    const size_t count = size.side_px * size.side_px;
    ASSERT_LE(at + 2 + count, icon.size()) << size.side_px << " px";
    const uint64_t* pixel = icon.data() + at + 2;
    EXPECT_EQ(pixel[0] >> 24, 0u) << "top left corner, " << size.side_px << " px";
    EXPECT_EQ(pixel[count - 1] >> 24, 0u) << "bottom right corner, " << size.side_px << " px";
    size_t opaque = 0;
    for (size_t i = 0; i < count; ++i) opaque += (pixel[i] >> 24) == 0xFF;
    EXPECT_GT(opaque, count / 2) << size.side_px << " px";
    if (size.yellow_x != 0) {
      EXPECT_EQ(pixel[size.yellow_y * size.side_px + size.yellow_x], 0xFFFFFF54u) << size.side_px;
    }
    at += 2 + count;
  }
  EXPECT_EQ(at, icon.size()) << "sizes beyond the expected ones";
}

}  // namespace
}  // namespace e2e
