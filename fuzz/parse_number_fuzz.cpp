// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the number scanner: never crashes, and agrees with
// the C library where the text is an ordinary decimal or a short &H number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/numbers.h"
#include "runtime/run_state.h"

namespace {

// Sign, digits, optional point and digits, optional e and signed digits:
// the texts that strtold reads exactly as the scanner does.
bool plain_decimal(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0 || exp_digits > 6) return false;
  }
  return i == s.size();
}

bool short_hex(const std::string& s) {
  if (s.size() < 3 || s.size() > 2 + 15 || s[0] != '&' || (s[1] != 'H' && s[1] != 'h'))
    return false;
  for (size_t i = 2; i < s.size(); ++i) {
    if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runtime::reset_run_state();
  std::string s(reinterpret_cast<const char*>(data), size);
  long double v = runtime::parse_number(runtime::Text(s));
  if (plain_decimal(s)) {
    long double expected = std::strtold(s.c_str(), nullptr);
    if (v != expected && !(v == 0 && expected == 0)) __builtin_trap();
  }
  if (short_hex(s)) {
    long double expected = static_cast<long double>(std::strtoull(s.c_str() + 2, nullptr, 16));
    if (v != expected || runtime::error_pending()) __builtin_trap();
  }
  (void)runtime::round_to_integer(v);
  return 0;
}
