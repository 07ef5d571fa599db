// SPDX-License-Identifier: GPL-2.0-or-later
// Random inputs for the tests that compare two ways of running a job.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

// Every byte value at least once (26 only when `with_26`), then random
// bytes, in random order.
inline std::string every_byte(std::mt19937& rng, size_t length, bool with_26) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  for (int b = 0; b < 256; ++b) {
    if (b != 26 || with_26) s.push_back(static_cast<char>(b));
  }
  while (s.size() < length) {
    int b = byte(rng);
    if (b != 26 || with_26) s.push_back(static_cast<char>(b));
  }
  std::shuffle(s.begin(), s.end(), rng);
  return s;
}

// Mostly what the passes write: letters with many escape letters, spaces,
// full stops, line ends, and now and then any other byte but 26.
inline std::string cipher_like(std::mt19937& rng, size_t length) {
  static const std::string kCommon = "abcdefghijklmnopqrstuvwxyzjqxzjqxzjjqq .\r\n{|}ABZ09";
  std::uniform_int_distribution<size_t> pick(0, kCommon.size() - 1);
  std::uniform_int_distribution<int> rare(0, 30);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  while (s.size() < length) {
    int b = rare(rng) == 0 ? byte(rng) : static_cast<uint8_t>(kCommon[pick(rng)]);
    if (b != 26) s.push_back(static_cast<char>(b));
  }
  return s;
}

}  // namespace testsupport
