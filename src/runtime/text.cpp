// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/text.h"

#include <new>

#include "runtime/errors.h"

namespace runtime {

namespace {

// Texts report their length as a signed 32-bit value, so no result may be longer than this.
constexpr int64_t kMaxTextLength = INT32_MAX;

// Builds a text from a byte range. Running out of memory, or a length past
// the signed 32-bit limit, is the critical "Out of memory" of the text pool.
Text make_text(std::string_view a, std::string_view b = {}) {
  // The sizes are added in 64 bits, so two texts near the limit cannot wrap around and pass the
  // check.
  if (static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size()) > kMaxTextLength) {
    raise_error(ErrorNumber::TextOutOfMemory);
  }
  try {
    std::string s;
    // Reserving once means only one allocation can fail, and the catch below reports it.
    s.reserve(a.size() + b.size());
    s.append(a);
    s.append(b);
    return Text(std::move(s));
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::TextOutOfMemory);
  }
  return Text();  // not reached: a critical error ends the process
}

std::string_view view(const Text& t) {
  return t.bytes;
}

}  // namespace

int32_t text_length(const Text& t) {
  return static_cast<int32_t>(t.bytes.size());
}

Text concat(const Text& a, const Text& b) {
  return make_text(view(a), view(b));
}

int32_t text_equal(const Text& a, const Text& b) {
  return a.bytes == b.bytes ? -1 : 0;
}

Text left_part(const Text& t, int32_t n) {
  int32_t len = text_length(t);
  // n is clamped to 0..len: n = 10 on "abc" gives 3, and n = -2 gives 0.
  int32_t k = n < 0 ? 0 : (n > len ? len : n);
  return make_text(view(t).substr(0, static_cast<size_t>(k)));
}

Text right_part(const Text& t, int32_t n) {
  int32_t len = text_length(t);
  int32_t k = n < 0 ? 0 : (n > len ? len : n);
  // The last k bytes start at offset len - k: "hello" with n = 2 starts at offset 3 and gives
  // "lo".
  return make_text(view(t).substr(static_cast<size_t>(len - k)));
}

Text substring(const Text& t, int32_t start, int32_t count) {
  int64_t s = start;
  int64_t c = count;
  int64_t len = text_length(t);
  if (s < 1) {
    // A start before position 1 uses up part of the count: start -1, count 5 becomes start 1,
    // count 3.
    c = c + s - 1;
    s = 1;
  }
  if (c < 1 || s > len) return Text();
  // The count is cut at the end of the text: len 5, start 4, count 10 gives count 2.
  if (s + c > len) c = len - s + 1;
  return make_text(view(t).substr(static_cast<size_t>(s - 1), static_cast<size_t>(c)));
}

int32_t find(const Text& t, const Text& pattern) {
  // This is tested before the empty pattern, so find("", "") is 0.
  if (t.bytes.empty()) return 0;
  if (pattern.bytes.empty()) return 1;
  if (pattern.bytes.size() > t.bytes.size()) return 0;
  size_t at = t.bytes.find(pattern.bytes);
  return at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t char_code(const Text& t) {
  if (t.bytes.empty()) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return 0;
  }
  // The empty check above keeps position 1 in range for byte_at.
  return byte_at(t, 1);
}

Text char_from_code(int32_t code) {
  if (code < 0 || code > 255) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return Text();
  }
  char c = static_cast<char>(static_cast<uint8_t>(code));
  return make_text(std::string_view(&c, 1));
}

Text spaces(int32_t n) {
  if (n <= 0) return Text();
  try {
    return Text(std::string(static_cast<size_t>(n), ' '));
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::TextOutOfMemory);
  }
  return Text();
}

}  // namespace runtime
