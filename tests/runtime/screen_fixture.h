// SPDX-License-Identifier: GPL-2.0-or-later
// Shared set-up for the screen, key queue and line editor tests: a freshly
// opened screen, no pending error or stop, an empty key queue, and ways to
// read rows back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/key_queue.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"

namespace screen_test {

inline void drain_keys() {
  while (runtime::take_key(runtime::key_queue)) {
  }
}

// The character codes of a row, columns from..to (1-based, inclusive).
inline std::string row_codes(int row1, int from_col1 = 1, int to_col1 = runtime::kColumns) {
  std::string s;
  for (int col1 = from_col1; col1 <= to_col1; ++col1) {
    s.push_back(static_cast<char>(runtime::load_cell(runtime::screen, row1 - 1, col1 - 1).code));
  }
  return s;
}

inline runtime::Cell cell_at(int row1, int col1) {
  return runtime::load_cell(runtime::screen, row1 - 1, col1 - 1);
}

inline std::string blank_row() {
  return std::string(runtime::kColumns, ' ');
}

// Fills every row with its own letter ('A' on row 1, 'B' on row 2, ...), so
// that moved rows can be told apart, and puts the cursor back at 1,1.
inline void label_rows() {
  for (int row1 = 1; row1 <= runtime::kRows; ++row1) {
    runtime::move_cursor(row1, 1);
    runtime::print_text(
        runtime::Text(std::string(runtime::kColumns, static_cast<char>('A' + row1 - 1))), false);
  }
  runtime::move_cursor(1, 1);
}

inline std::string label_row(int row1) {
  return std::string(runtime::kColumns, static_cast<char>('A' + row1 - 1));
}

inline void expect_cursor(int row1, int col1) {
  EXPECT_EQ(runtime::screen.cursor_row1, row1);
  EXPECT_EQ(runtime::screen.cursor_col1, col1);
}

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::reset_run_state();
    runtime::open_screen();
    drain_keys();
  }
  void TearDown() override {
    runtime::reset_run_state();
    drain_keys();
  }
};

}  // namespace screen_test
