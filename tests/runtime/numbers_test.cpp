// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "runtime/run_state.h"

using namespace runtime;

namespace {

class NumbersTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a pending error from leaking into or out of each test.
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

struct ParseCase {
  const char* text;
  long double expected;
};

// Stored as a program variable would store them: single precision.
float stored(long double v) {
  return static_cast<float>(v);
}

TEST_F(NumbersTest, ParsesTheTwoCharacterPinHalves) {
  const ParseCase cases[] = {
      {"12", 12},   {"05", 5}, {"00", 0}, {"-5", -5}, {"+5", 5}, {" 7", 7}, {"7 ", 7}, {"1.", 1},
      {".5", 0.5L}, {"5-", 5}, {"--", 0}, {"-.", 0},  {"-0", 0}, {"..", 0}, {"ab", 0}, {"e1", 0},
      {"&H", 0},    {"&1", 0}, {"1e", 1}, {"1d", 1},  {"9x", 9}, {"", 0},
  };
  for (const auto& c : cases) {
    // Both sides are rounded to float first, so ".5" and 0.5L must agree only as a stored
    // variable.
    EXPECT_EQ(stored(parse_number(c.text)), stored(c.expected)) << '"' << c.text << '"';
  }
  EXPECT_EQ(stored(parse_number(".6")), 0.6f);
  EXPECT_FALSE(error_pending());
}

TEST_F(NumbersTest, ParsesLongerTexts) {
  const ParseCase cases[] = {
      {"1e3", 1000},
      {"1d2", 100},
      {"1 2", 12},
      {"- 5", -5},
      {"1E2E3", 100},
      {"1.2.3", 1.2L},
      {"1e1.5", 10},
      {"0.05", 0.05L},
      {"12%", 12},
      {"3.5#", 3.5L},
      {"9&", 9},
      {"1E-", 1},
      {"&H1", 1},
      {"&h1f", 31},
      {"&O17", 15},
      {"&B101", 0},
      {"&HG", 0},
      {"& H10", 0},
      {"&H 10", 0},
      {"-&H10", 0},
      {" &H10", 16},
      {"&H10&", 16},
      {"&HFFFFFFFFFFFFFFFF", -1},
      {"&H00000000000000001", 1},
      {"1e-2", 0.01L},
      {"-.5", -0.5L},
      {"000", 0},
      {"E5", 0},
      {".", 0},
      {"-", 0},
      {"1e0005", 100000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_FALSE(error_pending());
}

TEST_F(NumbersTest, RadixOverflowIsError6) {
  // Seventeen hex digits, or octal beyond 64 bits, raise pending error 6 and give 0.
  const char* overflowing[] = {"&H10000000000000000", "&O2000000000000000000000",
                               "&O10000000000000000000000"};
  for (const char* text : overflowing) {
    reset_run_state();
    EXPECT_EQ(parse_number(text), 0) << text;
    EXPECT_EQ(runtime::current_job().pending_error.load(), 6u) << text;
  }
  // The longest octal numbers that still fit: 22 digits led by a 1, 21 led by 7.
  reset_run_state();
  // 22 octal digits led by 1 hold 1 + 21 × 3 = 64 bits, all ones, read as signed -1. Twenty-one 7s
  // hold 63 bits, which is INT64_MAX.
  EXPECT_EQ(parse_number("&O1777777777777777777777"), -1);
  EXPECT_EQ(parse_number("&O777777777777777777777"), static_cast<long double>(INT64_MAX));
  EXPECT_FALSE(error_pending());
}

TEST_F(NumbersTest, ExponentSkipsLeadingZeros) {
  // These exponents have more digits than an integer holds, so leading zeros must be skipped
  // rather than accumulated.
  EXPECT_EQ(parse_number("1e00000000000000000000002"), 100);
  EXPECT_EQ(parse_number("1e-0000000000000000000000001"), 0.1L);
  EXPECT_EQ(parse_number("2d+000"), 2);
}

// The C library's correctly rounded conversion is an independent oracle for
// every decimal text the scan reads the ordinary way.
TEST_F(NumbersTest, AgreesWithStrtoldOnGeneratedDecimals) {
  // A fixed seed makes the same 20000 texts on every run.
  std::mt19937_64 rng(20261213);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (rng() % 3 == 0) text.push_back(rng() % 2 ? '-' : '+');
    text += digits(static_cast<int>(rng() % 25));
    if (rng() % 2) text += "." + digits(static_cast<int>(rng() % 25));
    if (rng() % 2) {
      text.push_back('e');
      if (rng() % 2) text.push_back(rng() % 2 ? '-' : '+');
      text += std::to_string(rng() % 400);
    }
    // Only texts holding at least one digit are compared with strtold.
    if (text.find_first_of("0123456789") == std::string::npos) continue;
    long double expected = std::strtold(text.c_str(), nullptr);
    ASSERT_EQ(parse_number(Text(text)), expected) << text;
  }
  EXPECT_FALSE(error_pending());
}

TEST_F(NumbersTest, RoundsToNearestWithTiesToEven) {
  const std::pair<long double, int32_t> cases[] = {
      {0.5L, 0},   {0.6L, 1},   {1.5L, 2},    {2.5L, 2},        {28.5L, 28},          {-0.5L, 0},
      {-1.5L, -2}, {-2.6L, -3}, {0.4999L, 0}, {0x1p32L + 5, 5}, {0x1p31L, INT32_MIN},
  };
  for (auto [x, expected] : cases) {
    EXPECT_EQ(round_to_integer(x), expected) << static_cast<double>(x);
  }
  // A PIN half of ".5" is offset 0, ".6" is offset 1.
  EXPECT_EQ(round_to_integer(stored(parse_number(".5"))), 0);
  EXPECT_EQ(round_to_integer(stored(parse_number(".6"))), 1);
}

TEST_F(NumbersTest, CheckIndexComparesUnsigned) {
  const struct {
    int32_t subscript;
    int32_t expected;
    bool error;
  } cases[] = {{0, 0, false}, {101, 101, false}, {102, 0, true}, {-5, 0, true}, {-1, 0, true}};
  for (const auto& c : cases) {
    reset_run_state();
    EXPECT_EQ(check_index(c.subscript, 0, 102), c.expected) << c.subscript;
    EXPECT_EQ(runtime::current_job().pending_error.load(), c.error ? 9u : 0u) << c.subscript;
    // The form that leaves the raising to its caller raises nothing.
    reset_run_state();
    CheckedIndex checked = checked_index(c.subscript, 0, 102);
    EXPECT_EQ(checked.index, c.expected) << c.subscript;
    EXPECT_EQ(checked.error,
              c.error ? std::optional(ErrorNumber::SubscriptOutOfRange) : std::nullopt)
        << c.subscript;
    EXPECT_FALSE(error_pending()) << c.subscript;
  }
  reset_run_state();
  // Lower bound 5 with count 1: 5 - 5 = 0, and 0 < 1, so index 0 returns without error.
  EXPECT_EQ(check_index(5, 5, 1), 0);
  EXPECT_FALSE(error_pending());
}

}  // namespace
