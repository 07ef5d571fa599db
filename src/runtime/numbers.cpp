// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/errors.h"
#include "runtime/secrets.h"

namespace runtime {

namespace {

bool is_blank(uint8_t b) {
  return b == ' ' || b == '\t';
}

int hex_digit(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

// The &H / &O form; `rest` starts right after the "&".
long double parse_radix(std::string_view rest) {
  // Fewer than two bytes leaves no room for a letter and a digit, so "&" or "&H" alone reads as 0;
  // any letter but H or O also gives 0.
  if (rest.size() < 2) return 0;
  int radix = 0;
  switch (rest[0]) {
    case 'H':
    case 'h':
      radix = 16;
      break;
    case 'O':
    case 'o':
      radix = 8;
      break;
    default:
      return 0;
  }
  uint64_t value = 0;
  int significant = 0;
  int first_significant = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    int d = hex_digit(static_cast<uint8_t>(rest[i]));
    if (d < 0 || d >= radix) break;
    if (significant > 0 || d != 0) {
      if (significant == 0) first_significant = d;
      ++significant;
      // Leading zeros are not counted. Hex overflows past 16 digits (64 bits); octal past 21
      // digits, or at 22 when the first is above 1, since 1 and 21 octal digits fill exactly 1 +
      // 63 = 64 bits.
      bool overflow = radix == 16
                          ? significant >= 17
                          : (significant >= 23 || (significant >= 22 && first_significant > 1));
      if (overflow) {
        raise_error(ErrorNumber::Overflow);
        return 0;
      }
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
  }
  // The 64 bits are read as signed, so "&HFFFFFFFFFFFFFFFF" gives -1.
  return static_cast<long double>(static_cast<int64_t>(value));
}

enum ScanState { kBlanks = 0, kInteger = 1, kFraction = 2, kExponentMark = 3, kExponent = 4 };

constexpr int kMaxExponentDigits = 18;
constexpr size_t kMaxExactIntegerDigits = 18;  // what the signed 64-bit value holds

}  // namespace

// Scanning ends at the first byte the current state does not accept, and what was read so far
// counts; blanks are skipped anywhere, so "1 2" reads as 12.
long double parse_number(const Text& t) {
  std::string_view s = t.bytes;
  ScanState state = kBlanks;
  bool negative = false;
  bool exponent_negative = false;
  std::string digits;  // significant digits, in order
  // The text read may be a PIN: no copy of its digits stays behind.
  WipedOnExit wiped_digits(digits);
  digits.reserve(s.size());    // never grown: a grown string leaves its old buffer as it was
  int64_t point_offset = 0;    // significant digits before the point, or -(zeros after it)
  uint64_t integer_value = 0;  // wraps past 18 digits; not used then
  int64_t exponent = 0;
  int exponent_digits = 0;

  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (is_blank(b)) continue;
    if (b == '&') {
      if (state == kBlanks) return parse_radix(s.substr(i + 1));
      break;
    }
    if (b == '-' || b == '+') {
      if (state == kBlanks) {
        negative = b == '-';
        state = kInteger;
        continue;
      }
      if (state == kExponentMark) {
        exponent_negative = b == '-';
        state = kExponent;
        continue;
      }
      break;
    }
    if (b >= '0' && b <= '9') {
      int d = b - '0';
      if (state == kBlanks || state == kInteger) {
        state = kInteger;
        // Leading zeros of the integer part are not kept, so "007" holds digits "7" and
        // point_offset 1.
        if (!digits.empty() || d != 0) {
          digits.push_back(static_cast<char>(b));
          ++point_offset;
          integer_value = integer_value * 10 + static_cast<uint64_t>(d);
        }
      } else if (state == kFraction) {
        // Zeros right after the point, before any significant digit, only move the point: "0.005"
        // ends with digits "5" and point_offset -2, giving the text "5E-3".
        if (digits.empty() && d == 0) {
          --point_offset;
        } else {
          digits.push_back(static_cast<char>(b));
        }
      } else {
        state = kExponent;
        // Leading zeros of the exponent are skipped; after 18 exponent digits a further digit ends
        // the scan.
        if (exponent_digits == 0 && d == 0) continue;
        if (exponent_digits == kMaxExponentDigits) break;
        exponent = exponent * 10 + d;
        ++exponent_digits;
      }
      continue;
    }
    if (b == '.') {
      if (state == kBlanks || state == kInteger) {
        state = kFraction;
        continue;
      }
      break;
    }
    if (b == 'E' || b == 'e' || b == 'D' || b == 'd') {
      if (state <= kFraction) {
        state = kExponentMark;
        continue;
      }
      break;
    }
    break;
  }

  // No significant digit, as for "", "-0" or "0.000", gives 0.
  if (digits.empty()) return 0;
  // A plain integer of at most 18 digits takes the exact value gathered while scanning, so "-123"
  // gives -123 with no text conversion.
  if (exponent == 0 && static_cast<int64_t>(digits.size()) == point_offset &&
      digits.size() <= kMaxExactIntegerDigits) {
    long double v = static_cast<long double>(static_cast<int64_t>(integer_value));
    return negative ? -v : v;
  }
  if (exponent_negative) exponent = -exponent;
  // The normalised decimal text, converted with correct rounding to the
  // 64-bit significand of long double.
  std::string normal;
  WipedOnExit wiped_normal(normal);
  normal.reserve(digits.size() + 32);
  if (negative) normal.push_back('-');
  normal.push_back(digits[0]);
  if (digits.size() > 1) {
    normal.push_back('.');
    normal.append(digits, 1, std::string::npos);
  }
  normal.push_back('E');
  // "-12.5E2" has digits "125", point_offset 2 and exponent 2, so the text is "-1.25E3", that is
  // -1250.
  normal.append(std::to_string(exponent + point_offset - 1));
  return std::strtold(normal.c_str(), nullptr);
}

int32_t round_to_integer(long double x) {
  long double r = std::nearbyint(x);        // the default mode: nearest, ties to even
  // A NaN also fails this test and gives 0.
  if (!(std::fabs(r) < 0x1p63L)) return 0;  // outside 64 bits: never produced here
  auto wide = static_cast<int64_t>(r);
  // Only the low 32 bits are kept: 3000000000 gives -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

CheckedIndex checked_index(int32_t subscript, int32_t lower, int32_t count) {
  // The difference is taken in 64 bits and cast to unsigned, so one compare rejects both ends:
  // with lower 1 and count 10, subscript 0 gives 0xFFFFFFFF and is refused, subscript 10 gives
  // index 9.
  auto d = static_cast<uint32_t>(static_cast<int64_t>(subscript) - lower);
  if (d < static_cast<uint32_t>(count)) return {static_cast<int32_t>(d), std::nullopt};
  return {0, ErrorNumber::SubscriptOutOfRange};
}

int32_t check_index(int32_t subscript, int32_t lower, int32_t count) {
  CheckedIndex checked = checked_index(subscript, lower, count);
  // On refusal the error is raised and index 0 is returned, so the caller carries on with the
  // error pending.
  if (checked.error) raise_error(*checked.error);
  return checked.index;
}

}  // namespace runtime
