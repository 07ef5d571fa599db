// SPDX-License-Identifier: GPL-2.0-or-later
// Numbers of the program logic: single-precision variables, conversions
// computed with a 64-bit significand (long double on x86-64), positions and
// subscripts rounded to nearest with ties to even.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/error_numbers.h"
#include "runtime/text.h"

namespace runtime {

// Reads a number from the start of a text: blanks anywhere, an optional
// sign, digits, a point, an exponent (E, e, D or d), or the radix forms &H
// and &O. Whatever cannot be read ends the scan; error 6 and 0 for a radix
// number too long for 64 bits.
long double parse_number(const Text& t);

// Nearest integer, ties to even; the low 32 bits of the 64-bit result.
int32_t round_to_integer(long double x);

// Relative index 0 .. count-1 of a rounded subscript in an array with the
// given lower bound; error 9 and 0 when out of range.
int32_t check_index(int32_t subscript, int32_t lower, int32_t count);

// The same check for a caller that raises later: the index check_index
// gives, and the error it would raise.
struct CheckedIndex {
  int32_t index = 0;
  std::optional<ErrorNumber> error;
};
CheckedIndex checked_index(int32_t subscript, int32_t lower, int32_t count);

}  // namespace runtime
