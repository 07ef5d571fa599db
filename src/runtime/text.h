// SPDX-License-Identifier: GPL-2.0-or-later
// Texts: byte strings with a signed 32-bit length and 1-based positions.
// Every operation returns a new value; arguments are never changed. Starts
// and counts outside a text are clamped, never an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// The longest line a prompt takes.
inline constexpr int32_t kMaxTypedLength = 255;

struct Text {
  std::string bytes;  // byte 0 is an ordinary character; no terminator counts

  Text() = default;
  Text(const char* s) : bytes(s) {}  // NOLINT: literals read naturally
  explicit Text(std::string s) : bytes(std::move(s)) {}
  Text(const char* data, int32_t length) : bytes(data, static_cast<size_t>(length)) {}

  bool operator==(const Text&) const = default;
};

int32_t text_length(const Text& t);
Text concat(const Text& a, const Text& b);
// -1 when both hold the same bytes, else 0.
int32_t text_equal(const Text& a, const Text& b);
Text left_part(const Text& t, int32_t n);
Text right_part(const Text& t, int32_t n);
Text substring(const Text& t, int32_t start, int32_t count);
// 1-based position of the first occurrence; 0 when absent or t is empty;
// 1 for an empty pattern in a non-empty text.
int32_t find(const Text& t, const Text& pattern);
// Code 0-255 of the first byte; error 5 and 0 for an empty text.
int32_t char_code(const Text& t);
// One-byte text; error 5 and the empty text outside 0-255.
Text char_from_code(int32_t code);
Text spaces(int32_t n);

// Byte at 1-based position pos, read as unsigned (caller keeps pos in range).
inline uint8_t byte_at(const Text& t, int32_t pos) {
  return static_cast<uint8_t>(t.bytes[static_cast<size_t>(pos - 1)]);
}

}  // namespace runtime
