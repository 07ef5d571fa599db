// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the quoting of names in messages: any bytes. The
// quoted text holds no control character (C0, DEL, C1) and no invalid
// UTF-8, is the name itself when it needs no quoting, is left alone when
// quoted again, and reads back as the name under the shell's rules for
// '...' and $'...' (decoded here for the escapes the quoting writes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/messages.h"

namespace {

// The length of the well-formed UTF-8 character at `at` and whether it is
// a control character; nullopt when the bytes there are no character.
std::optional<std::pair<size_t, bool>> character_at(std::string_view s, size_t at) {
  auto b = static_cast<uint8_t>(s[at]);
  if (b < 0x80) return std::make_pair(size_t{1}, b < 0x20 || b == 0x7f);
  size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
  if (n == 0 || b > 0xf4 || at + n > s.size()) return std::nullopt;
  uint32_t cp = b & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    auto c = static_cast<uint8_t>(s[at + i]);
    if ((c & 0xc0) != 0x80) return std::nullopt;
    cp = cp << 6 | (c & 0x3f);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return std::make_pair(n, cp >= 0x80 && cp <= 0x9f);
}

bool printable(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    auto c = character_at(s, at);
    if (!c || c->second) return false;
    at += c->first;
  }
  return true;
}

// What the shell makes of a word of '...' and $'...' parts and \' (only
// the escapes \a \b \t \n \v \f \r and \NNN inside $'...'); nullopt for
// anything else.
std::optional<std::string> shell_word(std::string_view q) {
  std::string out;
  size_t at = 0;
  while (at < q.size()) {
    if (q.substr(at, 2) == "\\'") {
      out += '\'';
      at += 2;
    } else if (q[at] == '\'') {
      size_t end = q.find('\'', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(q.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (q.substr(at, 2) == "$'") {
      at += 2;
      while (at < q.size() && q[at] != '\'') {
        if (q[at] != '\\' || at + 1 >= q.size()) return std::nullopt;
        static constexpr std::string_view kLetters = "abtnvfr";
        size_t letter = kLetters.find(q[at + 1]);
        if (letter != std::string_view::npos) {
          out += static_cast<char>(7 + letter);
          at += 2;
        } else if (at + 3 < q.size() && q[at + 1] >= '0' && q[at + 1] <= '3') {
          int value = 0;
          for (size_t i = 1; i <= 3; ++i) {
            if (q[at + i] < '0' || q[at + i] > '7') return std::nullopt;
            value = value * 8 + (q[at + i] - '0');
          }
          out += static_cast<char>(value);
          at += 4;
        } else {
          return std::nullopt;
        }
      }
      if (at >= q.size()) return std::nullopt;
      ++at;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string quoted = batch::quoted_name(name);
  if (!printable(quoted)) __builtin_trap();
  if (printable(name)) {
    if (quoted != name) __builtin_trap();
    return 0;
  }
  if (batch::quoted_name(quoted) != quoted) __builtin_trap();
  std::optional<std::string> back = shell_word(quoted);
  if (!back || *back != name) __builtin_trap();
  return 0;
}
