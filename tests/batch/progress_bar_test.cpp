// SPDX-License-Identifier: GPL-2.0-or-later
// The progress bar's line fits the terminal at every width, so it never
// wraps into new lines.
#include "batch/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressBar, TheLineFitsEveryWidthAndKeepsWhatFits) {
  for (int columns = 1; columns <= 200; ++columns) {
    for (int64_t done : {int64_t{0}, int64_t{1} << 20, int64_t{64} << 20}) {
      std::string line = batch::progress_text(done, int64_t{64} << 20, 2.5, columns);
      EXPECT_LT(line.size(), static_cast<size_t>(columns)) << columns << ": " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
  std::string wide = batch::progress_text(int64_t{32} << 20, int64_t{64} << 20, 2.0, 120);
  EXPECT_EQ(wide.rfind("[############............]  50%", 0), 0u) << wide;
  std::string narrow = batch::progress_text(int64_t{32} << 20, int64_t{64} << 20, 2.0, 50);
  EXPECT_EQ(narrow.rfind(" 50%", 0), 0u) << narrow;  // the bar goes first
}

}  // namespace
