// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/left_out.h"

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

}  // namespace

void count_left_out(const cipher::ByteMap& code, std::span<const uint8_t> block, LeftOut& left) {
  for (uint8_t b : block) {
    if (left.ended || b == kEndOfText) {
      left.ended = true;
      return;
    }
    ++left.byte;
    if (code.ordinary[b] && code.length[b] == 0 && left.count++ == 0) {
      left.first_line = left.line;
      left.first_byte = left.byte;
      left.first = b;
    }
    if (b == '\n') {
      ++left.line;
      left.byte = 0;
    }
  }
}

std::string left_out_message(const LeftOut& left) {
  return std::to_string(left.count) + (left.count == 1 ? " character" : " characters") +
         " cannot be enciphered and " + (left.count == 1 ? "was" : "were") +
         " left out (the first at line " + std::to_string(left.first_line) + ", byte " +
         std::to_string(left.first_byte) + ": " + byte_named(left.first) + ")";
}

}  // namespace batch
