// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

// An ASSERT inside this void helper ends only the helper, not the calling test.
void enter_pin(Session& s, const std::string& pin) {
  // Keys typed before the program has taken the terminal over may be
  // flushed with its line discipline, so the prompt comes first.
  ASSERT_TRUE(s.wait_for_text(6, 10, "Enter PIN No:")) << "no PIN prompt";
  s.type(pin);
  s.press(Key::Enter);
  // A refused PIN fails here, which is why tests of refused PINs type their keys themselves.
  ASSERT_TRUE(s.wait_for_text(15, 10, "Filename: ")) << "no file prompt after PIN " << pin;
}

// Returns without waiting. Callers wait for whatever result they expect.
void enter_file(Session& s, const std::string& name) {
  s.type(name);
  s.press(Key::Enter);
}

std::optional<ShownBox> open_report(Session& s) {
  EXPECT_TRUE(s.wait_for_text(6, 10, "Enter PIN No:")) << "no PIN prompt";
  s.type("--512");
  s.press(Key::Enter);
  std::optional<ShownBox> box = s.wait_for_box();
  EXPECT_TRUE(box.has_value()) << "no report box";
  return box;
}

const std::string kPlainText = "a small brown dog sleeps in the sun all day long\n";

// Repeats kPlainText until it reaches at least 100,000 bytes.
std::vector<FileToWrite> big_file() {
  std::string text;
  while (text.size() < 100'000) text += kPlainText;
  return {{"big.txt", text}};
}

std::filesystem::path start_big_job(Session& s) {
  // Extends the file after the session has written it, adding zero bytes up to kBigBytes.
  std::filesystem::resize_file(s.dir() / "big.txt", kBigBytes);
  enter_pin(s, "1234");
  enter_file(s, "big.txt");
  auto e1 = s.dir() / "E1_big.txt";
  // Polls every 5 ms, 2000 times at most, that is 10 s. The path is returned even when E1_ stays
  // empty.
  for (int i = 0; i < 2000; ++i) {
    std::error_code missing;
    // On error file_size returns uintmax_t(-1), which is above 0, so `missing` must also be
    // checked.
    if (std::filesystem::file_size(e1, missing) > 0 && !missing) break;
    std::this_thread::sleep_for(5ms);
  }
  return e1;
}

}  // namespace e2e
