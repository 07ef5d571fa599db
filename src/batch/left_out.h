// SPDX-License-Identifier: GPL-2.0-or-later
// What enciphering leaves out of a file: the bytes the code table gives
// nothing for, up to the first byte 26 (after which nothing is read),
// counted as the bytes go by.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cipher/byte_runs.h"

namespace batch {

struct LeftOut {
  int64_t count = 0;
  int64_t line = 1;  // of the byte counted next, from 1
  int64_t byte = 0;  // within that line, bytes before it
  int64_t first_line = 0;
  int64_t first_byte = 0;  // of the first left out, within its line, from 1
  uint8_t first = 0;
  bool ended = false;  // a byte 26 was met
};

// Counts the bytes of `block`, which follows everything counted before;
// nothing after a byte 26.
void count_left_out(const cipher::ByteMap& code, std::span<const uint8_t> block, LeftOut& left);
// The same for a block with no byte 26 whose bytes left out, `counted`,
// are known already: only the place of the first is looked for.
void count_left_out(const cipher::ByteMap& code, std::span<const uint8_t> block, int64_t counted,
                    LeftOut& left);

// "12 characters cannot be enciphered and were left out (the first at
// line 3, byte 7: a tab)".
std::string left_out_message(const LeftOut& left);

}  // namespace batch
