// SPDX-License-Identifier: GPL-2.0-or-later
// Generated texts that look like writing in no language in particular:
// words of random letters, sentences that begin with a capital, now and
// then a number or a word in capitals, lines of about 60 characters.
#pragma once

#include <random>
#include <string>

namespace testsupport {

inline std::string text_like(std::mt19937& rng, size_t length, const std::string& line_end) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> word_length(1, 9);
  std::uniform_int_distribution<int> chance(0, 19);
  std::string s;
  size_t line_start = 0;
  bool sentence_start = true;
  while (s.size() < length) {
    int n = word_length(rng);
    int kind = chance(rng);
    std::string word;
    for (int i = 0; i < n; ++i) {
      if (kind == 0) {
        word += static_cast<char>('0' + letter(rng) % 10);
      } else {
        char c = static_cast<char>(letter(rng));
        bool upper = kind == 1 || (i == 0 && sentence_start);
        word += upper ? static_cast<char>(c - 'a' + 'A') : c;
      }
    }
    s += word;
    sentence_start = false;
    int after = chance(rng);
    if (after < 2) {
      s += '.';
      sentence_start = true;
    } else if (after < 3) {
      s += ',';
    }
    if (s.size() - line_start > 60) {
      s += line_end;
      line_start = s.size();
    } else {
      s += ' ';
    }
  }
  return s.substr(0, length);
}

// Random printable ASCII.
inline std::string printable(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> c(32, 126);
  std::string s(length, ' ');
  for (char& b : s) b = static_cast<char>(c(rng));
  return s;
}

}  // namespace testsupport
