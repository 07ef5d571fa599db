// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/left_out.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/char_codes.h"

namespace batch {

namespace {

using runtime::kEndOfText;

std::string byte_named(uint8_t b) {
  switch (b) {
    case 0:
      return "a NUL";
    case '\t':
      return "a tab";
    case '\f':
      return "a form feed";
    case '\v':
      return "a vertical tab";
    case '\b':
      return "a backspace";
    case '\r':
      return "a carriage return";
    case 27:
      return "an escape";
    case 127:
      return "a delete";
    default:
      break;
  }
  if (b > 127) return "byte " + std::to_string(b);
  if (b < 32) return "control character " + std::to_string(b);
  return std::string("'") + static_cast<char>(b) + "'";
}

// The first byte of `data` that `lost` marks (`size` when none). Sixteen
// bytes are looked up before each branch: text rarely holds one.
size_t first_lost(const std::array<uint8_t, 256>& lost, const uint8_t* data, size_t size) {
  constexpr size_t kGroup = 16;
  size_t at = 0;
  for (; at + kGroup <= size; at += kGroup) {
    unsigned any = 0;
    for (size_t i = 0; i < kGroup; ++i) any |= lost[data[at + i]];
    if (any != 0) break;
  }
  while (at < size && lost[data[at]] == 0) ++at;
  return at;
}

// The line ends in `data`, eight bytes at a time.
int64_t line_ends(const uint8_t* data, size_t size) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kEveryNewline = 0x0A0A0A0A0A0A0A0AULL;
  int64_t count = 0;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, data + at, 8);
    uint64_t x = word ^ kEveryNewline;  // a line end becomes a zero byte
    // The top bit of each byte that is not zero.
    uint64_t nonzero = (((x & kLow7) + kLow7) | x) & ~kLow7;
    // One in the low bit of each such byte, summed into the top byte.
    count += 8 - static_cast<int64_t>(((nonzero >> 7) * 0x0101010101010101ULL) >> 56);
  }
  return count + std::count(data + at, data + size, uint8_t{'\n'});
}

// Follows lines and bytes over the `size` bytes at `data`, none left out.
void advance(LeftOut& left, const uint8_t* data, size_t size) {
  const auto* line_end = static_cast<const uint8_t*>(::memrchr(data, '\n', size));
  if (line_end != nullptr) {
    left.line += line_ends(data, static_cast<size_t>(line_end + 1 - data));
    left.byte = 0;
  }
  const uint8_t* line_start = line_end != nullptr ? line_end + 1 : data;
  left.byte += data + size - line_start;
}

}  // namespace

void count_left_out(const cipher::ByteMap& code, std::span<const uint8_t> block, LeftOut& left) {
  if (left.ended || block.empty()) return;
  const uint8_t* data = block.data();
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, kEndOfText, block.size()));
  const size_t size = end != nullptr ? static_cast<size_t>(end - data) : block.size();
  left.ended = end != nullptr;
  std::array<uint8_t, 256> lost{};  // 1: the code pass writes nothing for the byte
  for (size_t b = 0; b < 256; ++b) lost[b] = code.ordinary[b] && code.length[b] == 0 ? 1 : 0;
  size_t at = 0;
  if (left.count == 0) {
    // Lines and bytes are followed only up to the first byte left out.
    at = first_lost(lost, data, size);
    advance(left, data, at);
    if (at == size) return;
    left.first_line = left.line;
    left.first_byte = left.byte + 1;
    left.first = data[at];
  }
  // Beyond the first, only the count.
  int64_t count = 0;
  for (; at < size; ++at) count += lost[data[at]];
  left.count += count;
}

void count_left_out(const cipher::ByteMap& code, std::span<const uint8_t> block, int64_t counted,
                    LeftOut& left) {
  if (left.ended || block.empty()) return;
  if (left.count > 0) {
    left.count += counted;
  } else if (counted == 0) {
    advance(left, block.data(), block.size());
  } else {
    count_left_out(code, block, left);
  }
}

std::string left_out_message(const LeftOut& left) {
  return std::to_string(left.count) + (left.count == 1 ? " character" : " characters") +
         " cannot be enciphered and " + (left.count == 1 ? "was" : "were") +
         " left out (the first at line " + std::to_string(left.first_line) + ", byte " +
         std::to_string(left.first_byte) + ": " + byte_named(left.first) + ")";
}

}  // namespace batch
