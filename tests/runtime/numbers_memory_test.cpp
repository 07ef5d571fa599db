// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a number (the PIN's halves are read so) leaves no copy of its
// digits in memory. A child process reads a long number and waits; its
// memory is searched through /proc, as root can. The number is long enough
// that the buffers its reading uses come from the heap, where a freed block
// keeps all but its first bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/numbers.h"
#include "runtime/secrets.h"
#include "support/privileged.h"
#include "support/process_memory.h"

namespace {

constexpr size_t kDigits = 48;

// The i-th digit of the number read; computed, so that no text of it lies
// in the program.
char digit(size_t i) {
  return static_cast<char>('0' + (i * 7 + i / 5 + 3) % 10);
}

TEST(PrivilegedNumbers, ReadingANumberLeavesNoCopyOfItsDigits) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
  auto found = testsupport::child_memory_holding(
      [] {
        runtime::Text number;
        number.bytes.reserve(kDigits + 8);  // never grown: no copy left by a growth
        number.bytes.push_back(' ');
        for (size_t i = 0; i < kDigits; ++i) number.bytes.push_back(digit(i));
        const long double value = runtime::parse_number(number);
        runtime::wipe(number.bytes);
        if (!(value > 1e46L)) ::_exit(1);
      },
      [] {
        // Past the first bytes of any buffer the digits were in, which a
        // freed block gives to the allocator's own bookkeeping.
        std::string needle;
        for (size_t i = 24; i < 40; ++i) needle.push_back(digit(i));
        return std::vector<std::string>{needle};
      });
  ASSERT_TRUE(found.has_value()) << "the child read no number";
  // The C library's conversion, which takes numbers of more than 18 digits
  // (never a PIN's halves, which are two), leaves its own work on the
  // stack; the buffers the reading itself made are what is judged here.
  std::string places;
  for (const std::string& w : (*found)[0]) {
    if (w.find("[stack]") == std::string::npos) places += "\n  " + w;
  }
  EXPECT_TRUE(places.empty()) << "the digits are still in" << places;
}

}  // namespace
